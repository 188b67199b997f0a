// Declarations whose objects refuse registration warn and leave nothing behind; a declaration
// whose object its own onAdd deletes fails without a warning.
echo("BEGIN");
function Fleeting::onAdd(%this) { %this.delete(); }
echo("[" @ new StaticShape(NoBlock) { dataBlock = ""; } @ "]");
echo("[" @ new Tablero(NoBoard) { dataBlock = ""; } @ "]");
echo("[" @ new GameBase(Bare) @ "]");
echo("[" @ new TSStatic(NoShape) { shapeName = "nothere.dts"; } @ "]");
echo("[" @ new ScriptObject(Gone) { class = Fleeting; } @ "]");
new SimGroup(Holder) { new StaticShape(Inner) { dataBlock = ""; }; new ScriptObject(Kept); };
echo(isObject(NoBlock) SPC isObject(NoBoard) SPC isObject(Bare) SPC isObject(NoShape) SPC isObject(Gone));
echo(Holder.getCount() SPC isObject(Inner) SPC isObject(Kept));
Holder.delete();
echo("END");
