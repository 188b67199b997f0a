// Two managers on one queue, with a script listener beside them.
new ScriptMsgListener(Watcher);
function Watcher::onMessageReceived(%this, %queue, %event, %data) {
   echo("watcher " @ %event @ " " @ %data);
   return true;
}
registerMessageListener("Shared", Watcher);

new EventManager(White) { queue = "Shared"; };
new EventManager(Black) { queue = "Shared"; };
White.registerEvent("Move");
Black.registerEvent("Move");
Black.registerEvent("Resign");

new ScriptObject(WhitePlayer);
new ScriptObject(BlackPlayer);
function WhitePlayer::onMove(%this, %data) { echo("white hears " @ %data); }
function BlackPlayer::onMove(%this, %data) { echo("black hears " @ %data); }
function BlackPlayer::onResign(%this, %data) { echo("black resigns " @ %data); }
White.subscribe(WhitePlayer, "Move");
Black.subscribe(BlackPlayer, "Move");
Black.subscribe(BlackPlayer, "Resign");

// Either manager's post reaches both managers' subscribers, newest listener first.
echo("white posts " @ White.postEvent("Move", "e4"));
echo("black posts " @ Black.postEvent("Move", "e5"));
// White has no Resign event: its listener lets the event pass on to the watcher.
echo("white posts Resign " @ White.postEvent("Resign", "now"));

// A subscriber that declines stops the whole queue.
function BlackPlayer::onMove(%this, %data) { echo("black stops " @ %data); return 0; }
echo("stopped " @ White.postEvent("Move", "Nf3"));

// Deleting one manager removes the shared queue for everybody.
White.delete();
echo("Shared registered " @ isQueueRegistered("Shared"));
echo("black posts after " @ Black.postEvent("Move", "Nc6"));
Black.dumpEvents();
Black.delete();
echo("Shared registered " @ isQueueRegistered("Shared"));
