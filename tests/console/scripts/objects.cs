// Object declarations, fields, nested objects, datablocks and methods.
$obj = new TestObject(First) {
    color = "red";
    size = 3;
    list[0] = "zero";
    list[1] = "one";
};
echo($obj SPC First.color SPC $obj.size SPC First.list[0] SPC First.list1);
First.size += 2;
First.size++;
First.color = First.color @ "dish";
echo(First.size SPC First.color);
function TestObject::describe(%this) { return %this.color @ "/" @ %this.size; }
echo(TestObject::describe(First) SPC $obj.color);
function First::describe(%this) { return "first: " @ Parent::describe(%this); }
echo(First.describe());
$g = new TestGroup(Box) {
    new TestObject(InBox1) { n = 1; };
    new TestObject(InBox2) { n = 2; };
};
echo(Box.memberCount SPC InBox1.n SPC InBox2.n);
$s = new TestSet(Bag) {
    new TestObject(InBag);
};
echo(Bag.memberCount);
$anon = new TestObject();
echo($anon > 0);
$child = new TestObject(Child : First) { size = 9; };
echo(Child.color SPC Child.size);
$args = new TestObject(WithArgs, "a", "b");
echo(WithArgs.arg0 SPC WithArgs.arg1);
$refused = new TestObject(TooMany, 1, 2, 3);
echo("refused value:" SPC $refused);
echo("missing class value:" SPC new NoSuchClass(Nope) { new TestObject(NotMade); });
echo("[" @ NotMade.n @ "]");
new NotASimObject(Bad);
datablock TestDatablock(Data1) { speed = 10; };
echo(Data1.speed);
datablock TestDatablock(Data1) { speed = 20; };
echo(Data1.speed);
datablock BadData(Data1) { speed = 30; };
new TestDatablock(NotAsDatablock);
datablock TestObject(NotData) { x = 1; };
datablock BadData(Broken) { x = 1; };
echo("[" @ Broken.x @ "]");
new Refuser(NoRegistration);
echo("[" @ Nobody.field @ "]");
Nobody.method();
First.noMethod();
%name = "First";
echo(%name.color);
%cls = "TestObject";
$dyn = new (%cls)(Dynamic) { made = "dynamic class"; };
echo(Dynamic.made);
$obj.newField = "added later";
echo(First.newField);
echo(new TestObject(ValueAsString) SPC "is an id");
// A field named like the datablock keyword takes an index.
new TestObject(Indexed) { Datablock[2] = "indexed"; };
echo(Indexed.Datablock2);
