// Variables, call sites and objects met again by the same instructions after a script changed
// them in between: each run must see the change.
echo("BEGIN");

// eval shares the caller's frame: a local it creates or changes is the caller's own.
function shadowed(%n) {
    for (%i = 0; %i < 3; %i++) {
        echo("x=[" @ %x @ "]");
        eval("%x = " @ %n + %i @ ";");
    }
}
shadowed(10);

// A deleted global reads empty, even once another variable took its place.
$cacheA = "first";
function deleting() {
    for (%i = 0; %i < 2; %i++) {
        echo("a=[" @ $cacheA @ "]");
        deleteVariables("$cacheA");
        $cacheB = "taken";
    }
    $cacheA = "back";
    echo("a=[" @ $cacheA @ "]");
}
deleting();

// Each call has its own locals, however deep.
function depth(%n) {
    %v = "v" @ %n;
    if (%n > 0)
        depth(%n - 1);
    echo(%v);
}
depth(2);

// An object deleting itself in its own method, then read and called again by the same loop.
function Selfish::drop(%this) {
    %this.delete();
    return "dropped";
}
function dropping() {
    new ScriptObject(Temp) { class = Selfish; v = 1; };
    for (%i = 0; %i < 2; %i++) {
        echo("v=[" @ Temp.v @ "] " @ Temp.drop());
        new ScriptObject(Temp) { class = Selfish; v = 2; };
    }
    Temp.delete();
}
dropping();

// Methods reached with objects that are not there.
function Selfish::poke(%this) { return "poked"; }
echo("none [" @ NoSuchThing.poke() @ "]");
echo("number [" @ Selfish::poke(987654) @ "]");
// Numbers a loop keeps in locals, changed by eval between two runs of the loop body.
function counting() {
    %sum = 0;
    for (%i = 0; %i < 4; %i++) {
        %sum = %sum + %i * 2;
        if (%i == 1)
            eval("%sum = %sum - 100; %i = 2;");
    }
    echo("sum=" @ %sum SPC "i=" @ %i);
}
counting();

// A local read before it is set warns at each read, the loop's fused reads included.
function undefinedReads() {
    $Con::warnUndefinedVariables = true;
    for (%k = 0; %k < 2; %k++) {
        %total = %missing * 3 + %k;
        echo("total=" @ %total);
    }
    $Con::warnUndefinedVariables = false;
}
undefinedReads();
echo("END");
