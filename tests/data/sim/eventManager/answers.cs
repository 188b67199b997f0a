// Subscribers are called in subscription order until one answers false.
new EventManager(Manager) { queue = "Answers"; };
Manager.registerEvent("Turn");
new ScriptObject(First);
new ScriptObject(Second);
function First::onTurn(%this, %data) { echo("First " @ %data); return $firstAnswer; }
function Second::onTurn(%this, %data) { echo("Second " @ %data); return "true"; }
Manager.subscribe(First, "Turn");
Manager.subscribe(Second, "Turn");

$firstAnswer = 0;
echo("answer 0: " @ Manager.postEvent("Turn", "a"));
$firstAnswer = "false";
echo("answer false: " @ Manager.postEvent("Turn", "b"));
$firstAnswer = "FALSE";
echo("answer FALSE: " @ Manager.postEvent("Turn", "c"));
$firstAnswer = "";
echo("answer nothing: " @ Manager.postEvent("Turn", "d"));
$firstAnswer = "true";
echo("answer true: " @ Manager.postEvent("Turn", "e"));
$firstAnswer = "2";
echo("answer 2: " @ Manager.postEvent("Turn", "f"));
$firstAnswer = "yes";
echo("answer yes: " @ Manager.postEvent("Turn", "g"));

// An object may subscribe twice; every subscription is called.
Manager.subscribe(First, "Turn", "again");
function First::again(%this, %data) { echo("First again " @ %data); }
Manager.remove(Second, "Turn");
$firstAnswer = 1;
echo("twice: " @ Manager.postEvent("Turn", "h"));
// A method that does not exist answers nothing, and the next subscriber runs.
Manager.subscribe(Second, "Turn", "noSuchMethod");
Manager.subscribe(Second, "Turn");
echo("missing method: " @ Manager.postEvent("Turn", "i"));
// The last subscriber's refusal is the post's answer.
function Second::onTurn(%this, %data) { echo("Second " @ %data); return "0"; }
echo("last refuses: " @ Manager.postEvent("Turn", "j"));
