// A map without a name, with one binding, saved to the console: its lines name it by its id and
// read back while it exists. Saving it to a file is refused, as it has no name to recreate it by.
// Other methods that read a name, on objects without one.
function onKey(%value) {}

%map = new ActionMap();
%map.bind(keyboard, "a", onKey);
%map.save();
echo("check: bound" SPC strreplace(%map.getBinding(onKey), "\t", " "));
%map.unbind(keyboard, "a");
eval(%map.getId() @ ".bind(keyboard, \"a\", onKey);");
echo("check: read back" SPC strreplace(%map.getBinding(onKey), "\t", " "));
%map.save("maps/unnamed.cs");
%map.bindCmd(keyboard, "b", "echo(\"make\");", "");
%map.save();
echo("check: name [" @ %map.getName() @ "]");
%map.delete();

%set = new SimSet();
%object = new ScriptObject();
%set.add(%object);
%set.listObjects();
echo("check: object name [" @ %object.getName() @ "] internal [" @ %object.getInternalName() @ "]");
%object.save("unnamed.cs");
%set.delete();
%object.delete();

function finish() {
    echo("check: end");
    quit();
}
schedule(50, 0, finish);
