// Fields and methods reached through the same instructions over and over, while the objects,
// names, classes and fields behind them change in between: each run must see the change.
echo("BEGIN");

function Tally::bump(%this, %by) {
    %this.count = %this.count + %by;
    return %this.count;
}
function Other::bump(%this, %by) { return "other" SPC %by; }
function Tally::show(%this) { return %this.getName() @ ":" @ %this.count; }

// One site meets the object by id held as a number, as text, by name, by path, and things
// that name no object.
new SimGroup(Box);
%t = new ScriptObject(Tick) { class = Tally; count = 5; };
Box.add(%t);
%idText = "" @ %t;
function reach(%label, %o) {
    echo(%label @ ": [" @ %o.count @ "] [" @ %o.bump(1) @ "] [" @ %o.count + 0.5 @ "]");
}
reach("number", %t);
reach("text", %idText);
reach("name", "Tick");
reach("path", "Box/Tick");
reach("root path", "/Box/Tick");
reach("digits then path", "0/Tick");
reach("trailing", %t @ "x");
reach("leading zeros", "000" @ %t);
reach("spaces", %t @ " 1");
reach("zero", 0);
reach("negative", -5);
reach("empty", "");
reach("huge", "99999999999999999999");
reach("float", %t + 0.25);

// Fields read through a local that holds the id, numbers written back in place.
%t.count = 0;
for (%i = 0; %i < 5; %i++)
    %t.bump(%i * 1.5);
echo("sum " @ %t.count);
%t.count = "1e3";
echo("float text " @ %t.count * 2 @ " " @ %t.bump(1));
%t.count = "12abc";
echo("partial " @ %t.count + 1);
%t.count = -7;
echo("negative " @ %t.count + 1 @ " int " @ (%t.count | 0));

// A function ending on a field read returns what the object expression left behind.
function tail(%o) { %x = %o.count + 1; }
echo("tail is the object [" @ (tail(%t) $= %t) @ "]");
function tailTest(%o) { if (%o.count * 2 < 1) %y = 1; }
echo("tail after a test is the object [" @ (tailTest(%t) $= %t) @ "]");
function tailName() { %x = Tick.count + 1; }
echo("tail name [" @ tailName() @ "]");

// Object deleted and its name and id reused between two runs of the same sites.
function cycle() {
    for (%i = 0; %i < 3; %i++) {
        %o = Tick;
        echo("run " @ %i @ ": [" @ %o.count @ "] [" @ Tick.count @ "] [" @ %o.bump(10) @ "] [" @ Tick.show() @ "]");
        Tick.delete();
        if (%i == 0)
            new ScriptObject(Tick) { class = Tally; count = 100; };
        else if (%i == 1)
            new ScriptObject(Tick) { class = Other; count = 200; };
    }
    echo("gone: [" @ Tick.count @ "] [" @ Tick.bump(1) @ "]");
}
cycle();

// Dynamic fields added and removed between two runs of the same site; array fields.
%d = new ScriptObject() { class = Tally; };
for (%i = 0; %i < 4; %i++) {
    echo("field [" @ %d.extra @ "] [" @ %d.extra[%i] @ "] [" @ %d.extra[%i - 1] @ "]");
    if (%i == 0) %d.extra = "set";
    if (%i == 1) %d.extra = "";
    %d.extra[%i] = "e" @ %i;
}
echo("case [" @ %d.EXTRA @ "] [" @ %d.Extra1 @ "]");

// Static fields and dynamic ones of the same name on objects of other classes at one site.
%s = new SimSet(Holder);
%plain = new ScriptObject();
%objs = %d SPC %s SPC %plain SPC Holder;
for (%i = 0; %i < 4; %i++) {
    %o = getWord(%objs, %i);
    %o.name = "n" @ %i;
    echo(%i @ " name [" @ %o.name @ "] [" @ %o.getName() @ "] class [" @ %o.class @ "]");
}
n1.delete();
%plain.delete();

// A method that deletes its own object, then the same loop reads its fields and calls it.
function Tally::vanish(%this) {
    %this.delete();
    return "vanished [" @ %this.count @ "]";
}
%v = new ScriptObject() { class = Tally; count = 3; };
echo("vanish: [" @ %v.count @ "] " @ %v.vanish() @ " [" @ %v.count @ "]");
for (%i = 0; %i < 2; %i++)
    echo("after: [" @ %v.count @ "] [" @ %v.count + 1 @ "] [" @ isObject(%v) @ "]");

// The namespace of an object relinked between two calls of the same site.
%r = new ScriptObject() { class = Tally; count = 1; };
for (%i = 0; %i < 2; %i++) {
    echo("relinked " @ %i @ ": [" @ %r.bump(2) @ "]");
    %r.delete();
    %r = new ScriptObject() { class = Other; };
}
%r.delete();

// Fields remembered from one run of a site to the next while they are removed, entered again,
// written through an index, and while their object dies and a new one takes its fields; each
// read is shown beside getFieldValue's answer for the same field.
function both(%o, %f) { return "[" @ %o.f @ "|" @ %o.getFieldValue(%f) @ "]"; }
function fieldRuns() {
    %a = new ScriptObject() { f = "a"; f1 = "one"; };
    %b = new ScriptObject() { class = Tally; };
    for (%i = 0; %i < 5; %i++) {
        echo("runs " @ %i @ ": " @ both(%a, "f") @ " [" @ %a.f1 @ "|" @ %a.f[1] @ "] [" @ %b.g @ "]");
        %a.f1 = %a.f1 @ %i;
        if (%i == 0) { %a.f = ""; %b.g = "taken"; }
        if (%i == 1) { %b.g = ""; %a.f = "back"; %a.f[1] = "indexed"; }
        if (%i == 2) { %b.f = "b"; %a.delete(); %a = %b; }
        if (%i == 3) %a.setFieldValue("f", "");
    }
    %b.delete();
    echo("dead: [" @ %b.f @ "] " @ isObject(%b));
}
fieldRuns();

// Wrong objects handed to methods.
echo("wrong [" @ Tally::bump(%d, 1) @ "] [" @ Tally::bump("nothing", 1) @ "] [" @ SimSet::getCount(%d) @ "]");
%d.delete();
Box.delete();
Holder.delete();
echo("END");
