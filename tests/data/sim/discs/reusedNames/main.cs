// Names reused with another class, controls deleted from their own sleep callback, and scheduled
// events that delete objects and cancel other events while they run.
function check(%t) { echo("check: " @ %t); }

function First::who(%this) { return "first"; }
function Second::who(%this) { return "second"; }
function Second::only(%this) { return "only"; }
new ScriptObject(Reused) { class = First; };
check(Reused.who());
Reused.delete();
new ScriptObject(Reused) { class = Second; };
check(Reused.who() SPC Reused.only());
Reused.delete();

createCanvas("Brask Zarod");
$sleeps = 0;
function Sleeper::onSleep(%this) { $sleeps++; %this.delete(); }
new GuiControl(Screen) { new GuiScrollCtrl(Sleeper); };
new GuiControl(Other);
Canvas.setContent(Screen);
Canvas.setContent(Other);
check("sleeps " @ $sleeps @ ", gone " @ !isObject(Sleeper) @ ", children " @ Screen.getCount());
new GuiControl(Sleeper);
Screen.add(Sleeper);
Canvas.setContent(Screen);
Screen.remove(Sleeper);
check("removed while awake: sleeps " @ $sleeps @ ", gone " @ !isObject(Sleeper));

new SimGroup(Pile) { new ScriptObject(Doomed); new ScriptObject(Kept); };
function dropAndCancel() {
    Doomed.delete();
    cancel($later);
    check("event ran: doomed gone " @ !isObject(Doomed) @ ", pile " @ Pile.getCount() @ ", later pending " @ isEventPending($later));
}
function later() { check("cancelled event ran"); }
function finish() { check("done"); quit(); }
schedule(10, 0, dropAndCancel);
$later = schedule(20, 0, later);
schedule(30, 0, finish);
