// The same call sites and field accesses meeting objects that die, come back under the same
// name, or were never objects at all.
function check(%t) { echo("check: " @ %t); }
function Courier::carry(%this, %load) { %this.load = %load; return %this.tag @ ":" @ %this.load; }
function Courier::quit(%this) { %this.delete(); return isObject(%this) @ "[" @ %this.tag @ "]"; }
function Courier::onRemove(%this) { check("gone " @ %this.tag); }
function run(%name) {
    for (%i = 0; %i < 4; %i++) {
        check(%name.carry(%i) @ " " @ %name.load);
        if (%i == 1) check("quit " @ %name.quit());
        if (%i == 2) new ScriptObject(Runner) { class = Courier; tag = "second"; };
    }
}
new ScriptObject(Runner) { class = Courier; tag = "first"; };
run("Runner");
// Wrong objects handed to methods: a number that is no object, an empty text, a path to nothing.
%set = new SimSet();
%set.add(424242, "", "/NoGroup/NoObject");
check("set holds " @ %set.getCount());
check("[" @ "424242".carry(1) @ "][" @ "".tag @ "]");
%set.delete();
Runner.delete();
check("done");
