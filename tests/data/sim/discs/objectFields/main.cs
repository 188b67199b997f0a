// Numbers and texts stored into fields and read back through locals, the same sites meeting
// other objects, fields entered late, and methods of two classes called from one site.
function check(%t) { echo("check: " @ %t); }
function Meter::store(%this, %v) { %this.n = %v + 0; return %this.n; }
function Meter::bump(%this, %by) { %this.n = %this.n + %by; return %this.n; }
function Meter::kind(%this) { return "meter"; }
function Gauge::bump(%this, %by) { %this.n = %this.n - %by; return %this.n; }
function Gauge::kind(%this) { return "gauge"; }
function Gauge::onRemove(%this) { check("gauge gone " @ %this.n); }
function Gauge::vanish(%this) {
    %this.delete();
    %this.n = 1;
    return %this.n @ "|" @ %this.bump(1) @ "|" @ isObject(%this);
}
function run() {
    %m = new ScriptObject() { class = Meter; n = 0; };
    %values = "5 -7 0.5 -0.25 999999 1000000 123456789 -2147483648 1e+10 3.25e-05 05 007.0 abc";
    for (%i = 0; %i < getWordCount(%values); %i++) {
        %w = getWord(%values, %i);
        check(%w SPC %m.store(%w) SPC %m.n SPC (%m.n | 0) SPC %m.n * 2 SPC %m.bump(1));
    }
    %m.n = -1 * 0;
    check("[" @ %m.n @ "] " @ %m.n + 1);
    // The same number stored again after another text of it.
    %m.n = 5;
    %m.setFieldValue("n", "05");
    %m.n = 5;
    check(%m.n);
    %m.n = "5.0";
    check(%m.n SPC %m.n + 0 SPC %m.bump(0));
    // A field entered after its sites first ran, removed, entered again.
    for (%i = 0; %i < 3; %i++) {
        %m.late = %i * 2;
        check("late " @ %m.late + 1 SPC %m.late);
    }
    %m.late = "";
    check("[" @ %m.late @ "] " @ %m.late + 1);
    %m.late = 4;
    check(%m.late);
    // One call site and one field site alternating between objects of two classes.
    %g = new ScriptObject() { class = Gauge; n = 100; };
    %objs = %m SPC %g SPC %m SPC %g;
    for (%i = 0; %i < 4; %i++) {
        %o = getWord(%objs, %i);
        check(%o.kind() SPC %o.bump(%i) SPC %o.n);
    }
    // Wrong objects for methods and fields.
    %bad = 987654;
    check("[" @ %bad.bump(1) @ "][" @ %bad.n @ "]");
    %bad.n = 3;
    %neg = -5;
    check("[" @ %neg.kind() @ "]");
    // An object deleting itself from its own method, then its fields.
    check(%g.vanish());
    check("[" @ %g.n @ "]");
    %m.delete();
}
run();
check("done");
