// A group deleted by the onAdd of one of its own declared members takes no more: that member and
// those declared after it are deleted with an error, where they lived on outside any group.
echo("BEGIN");
function Killer::onAdd(%this) {
    echo("deleting the group");
    Outer.delete();
}
new SimGroup(Outer) {
    new ScriptObject(First);
    new ScriptObject(Kill) { class = Killer; };
    new ScriptObject(Late) {
        new ScriptObject(Inner);
    };
};
echo("outer:" SPC isObject(Outer) SPC "first:" SPC isObject(First) SPC "kill:" SPC isObject(Kill) SPC "late:" SPC
     isObject(Late) SPC "inner:" SPC isObject(Inner));
new SimGroup(Kept) {
    new ScriptObject(Member);
};
echo("kept member in its group:" SPC (Member.getGroup() == Kept.getId()));
Kept.delete();
echo("END");
