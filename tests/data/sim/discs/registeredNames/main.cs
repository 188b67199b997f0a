// Functions and methods registered at start-up, defined again by the script, and fields that
// classes inherit unchanged from their parents; a method given an object of another class, and
// an object deleted from inside its own method.
function check(%t) { echo("check: " @ %t); }

check("native " @ strlen("four"));
function strlen(%s) { return "script " @ %s; }
check(strlen("four"));
function strlen(%s) { return "again " @ %s; }
check(strlen("four"));
check("other natives " @ strupr("abc") SPC getWordCount("a b c"));

function Shared::who(%this) { return "shared"; }
new SimSet(Pile) { internalName = "inner"; };
new SimGroup(Group) { internalName = "grouped"; };
new ScriptObject(Thing) { class = Shared; internalName = "thing"; };
check(Pile.internalName SPC Group.getFieldValue("internalName") SPC Thing.internalName SPC Thing.who());
check("counts " @ Pile.getCount() SPC Group.getCount());
Pile.add(Thing);
check("added " @ Pile.getCount() SPC Pile.getObject(0).getName());

check("wrong object [" @ SimSet::getCount(Thing) @ "]");

function Shared::vanish(%this) { %this.delete(); return "gone " @ !isObject(Thing); }
check(Thing.vanish());
check("pile after " @ Pile.getCount());
quit();
