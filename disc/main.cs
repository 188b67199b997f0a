// Entry script of the sample disc.
echo("Brask Zarod sample disc");

new ScriptObject(TheGreeter) {
   class = "Greeter";
   text = "the script language and the object model are running";
};

function Greeter::greet(%this)
{
   echo("Greeter " @ %this.getId() @ ": " @ %this.text);
}

TheGreeter.greet();
echo("Root group holds " @ RootGroup.getCount() @ " objects");

function onExit()
{
   echo("Brask Zarod sample disc: goodbye");
}
