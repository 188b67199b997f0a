// A member's onRemove adds a new object to the group that is being deleted; afterwards scripts
// look the newcomer up by name and by id, in this pass and the next.
function Leaver::onRemove(%this) {
    $late = new ScriptObject(LateByMember);
    Dying.add($late);
    $lateId = $late.getId();
}

new SimGroup(Dying) {
    new ScriptObject(Member) { class = Leaver; };
};
Dying.delete();
echo("check: group gone" SPC !isObject(Dying) SPC "member gone" SPC !isObject(Member));
echo("check: newcomer by name" SPC isObject(LateByMember) SPC "by id" SPC isObject($lateId) SPC "named" SPC LateByMember.getName());

// The newcomer lives on outside the dead group, and a later pass still finds and deletes it.
function later() {
    echo("check: next pass" SPC isObject(LateByMember) SPC isObject($lateId) SPC LateByMember.getName());
    LateByMember.delete();
    echo("check: deleted" SPC isObject($lateId));
    schedule(50, 0, finish);
}
function finish() {
    echo("check: end");
    quit();
}
schedule(50, 0, later);
