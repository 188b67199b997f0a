// A script error in a callback that a native runs (onAdd, during registration) stops the entry
// script too: nothing after the declaration runs.
echo("BEGIN");
function runaway() { runaway(); }
function Faulty::onAdd(%this) {
   runaway();
   echo("onAdd went on");
}
new ScriptObject(FaultyOne) { class = "Faulty"; };
echo("caller went on");
echo("END");
