// Sets and groups as scripts use them: order through adds, removals, deletions and moves; members
// that delete others from their callbacks; wrong objects handed to the methods; a large group.
function check(%t) { echo("check: " @ %t); }
function names(%set) {
    %s = "";
    for (%i = 0; %i < %set.getCount(); %i++)
        %s = %s SPC %set.getObject(%i).getName();
    return trim(%s);
}

new SimSet(Lst);
for (%i = 0; %i < 6; %i++)
    Lst.add(new ScriptObject("O" @ %i));
check(names(Lst));
Lst.add(O2);
check("again " @ Lst.getCount());
O1.delete();
O4.delete();
check(names(Lst));
Lst.bringToFront(O5);
check("front " @ names(Lst));
Lst.pushToBack(O5);
check("back " @ names(Lst));
Lst.reorderChild(O5, O2);
check("before O2 " @ names(Lst));
Lst.remove(O0);
check("removed " @ names(Lst) @ " member " @ Lst.isMember(O0) @ Lst.isMember(O3));

// Wrong objects: none changes the list.
Lst.remove(Nobody);
Lst.remove(O0);
Lst.add(Nobody);
Lst.reorderChild(O0, O2);
Lst.reorderChild(O2, O0);
Lst.bringToFront(O0);
Lst.pushToBack(Nobody);
check("after wrong objects " @ names(Lst) @ " / " @ Lst.getObject(7));

// A member that deletes another as it goes.
function Killer::onRemove(%this) {
    if (isObject(%this.victim))
        %this.victim.delete();
}
Lst.add(new ScriptObject(K) { class = Killer; victim = O3; });
K.delete();
check("killer gone " @ names(Lst) @ " O3 " @ isObject(O3));

// A group whose members delete each other while it goes.
new SimGroup(G);
G.add(new ScriptObject(A) { class = Killer; victim = "C"; });
G.add(new ScriptObject(B));
G.add(new ScriptObject(C) { class = Killer; victim = "A"; });
G.add(new ScriptObject(D) { class = Killer; victim = "Lst"; });
Lst.add(B);
check("group " @ names(G) @ " set " @ names(Lst));
G.delete();
check("group gone " @ isObject(A) @ isObject(B) @ isObject(C) @ isObject(D) @ isObject(G) @ " set " @ isObject(Lst));

// Emptied from the front, as scripts do, and a large group made and deleted.
new SimSet(Many);
for (%i = 0; %i < 20000; %i++)
    Many.add(new ScriptObject());
while (Many.getCount() > 0)
    Many.getObject(0).delete();
check("emptied " @ Many.getCount());
new SimGroup(Big);
for (%i = 0; %i < 50000; %i++)
    Big.add(new ScriptObject("Big" @ %i));
check("big " @ Big.getCount() @ " " @ Big.getObject(49999).getName() @ " " @ isObject(Big123));
Big.delete();
check("big gone " @ isObject(Big) @ isObject(Big123));
