rem Object declarations, fields, nested objects, datablocks and methods.
$obj = new TestObject(First)
    color = "red"
    size = 3;
    list[0] = "zero"
    list[1] = "one"
end
echo($obj SPC First.color SPC $obj.size SPC First.list[0] SPC First.list1)
First.size += 2
First.size++
First.color = First.color @ "dish"
echo(First.size SPC First.color)
function TestObject::describe(%this) return %this.color @ "/" @ %this.size end
echo(TestObject::describe(First) SPC $obj.color)
function First::describe(%this) return "first: " @ Parent::describe(%this) end
echo(First.describe())
$g = new TestGroup(Box)
    new TestObject(InBox1) n = 1 end
    new TestObject(InBox2) n = 2 end;
end
echo(Box.memberCount SPC InBox1.n SPC InBox2.n)
$s = new TestSet(Bag)
    new TestObject(InBag) end
end
echo(Bag.memberCount)
$anon = new TestObject() end
echo($anon > 0)
$child = new TestObject(Child : First) size = 9 end
echo(Child.color SPC Child.size)
$args = new TestObject(WithArgs, "a", "b") end
echo(WithArgs.arg0 SPC WithArgs.arg1)
$refused = new TestObject(TooMany, 1, 2, 3) end
echo("refused value:" SPC $refused)
echo("missing class value:" SPC new NoSuchClass(Nope) new TestObject(NotMade) end end)
echo("[" @ NotMade.n @ "]")
new NotASimObject(Bad) end
datablock TestDatablock(Data1) speed = 10 end
echo(Data1.speed)
datablock TestDatablock(Data1) speed = 20; end
echo(Data1.speed)
datablock BadData(Data1) speed = 30 end
new TestDatablock(NotAsDatablock) end
datablock TestObject(NotData) x = 1 end
datablock BadData(Broken) x = 1 end
echo("[" @ Broken.x @ "]")
new Refuser(NoRegistration) end
echo("[" @ Nobody.field @ "]")
Nobody.method()
First.noMethod()
%name = "First"
echo(%name.color)
%cls = "TestObject"
$dyn = new (%cls)(Dynamic) made = "dynamic class" end
echo(Dynamic.made)
$obj.newField = "added later"
echo(First.newField)
echo(new TestObject(ValueAsString) end SPC "is an id")
rem A field named like the datablock keyword takes an index.
new TestObject(Indexed) Datablock[2] = "indexed" end
echo(Indexed.Datablock2)
