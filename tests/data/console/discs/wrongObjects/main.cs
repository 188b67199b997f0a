// Native methods reached with no object or with an object of another class.
echo("BEGIN");
function ScriptObject::countAsSet(%this) { return SimSet::getCount(%this); }
function ScriptObject::nameAsGroup(%this) { return SimGroup::getObject(%this, 0); }
new ScriptObject(Lone);
new SimSet(Bag);
Bag.add(Lone);
SimObject::getId(1);
echo("count [" @ Lone.countAsSet() @ "]");
echo("object [" @ Lone.nameAsGroup() @ "]");
echo("top [" @ SimSet::getCount(Bag) @ "] " @ (SimObject::getId(Bag) + 1));
echo("own " @ Bag.getCount() SPC Lone.getName());
Bag.delete();
Lone.delete();
echo("END");
