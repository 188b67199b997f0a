// Managers deleted by the script callbacks that their queue changes run.
new EventManager(White) { queue = "Shared"; };
new EventManager(Black) { queue = "Shared"; };
new ScriptMsgListener(Watcher);
registerMessageListener("Shared", Watcher);

// White leaves the shared queue, which goes for everybody: the watcher, told before Black's
// listener, deletes Black, whose listener is then not told.
function Watcher::onRemoveFromQueue(%this, %queue) {
   echo("watcher leaves " @ %queue);
   Black.delete();
}
White.queue = "Second";
echo("Black exists " @ isObject(Black) @ ", Shared registered " @ isQueueRegistered("Shared"));
echo("Second registered " @ isQueueRegistered("Second"));

// The watcher deletes the very manager that is changing its queue: the change stops there.
registerMessageListener("Second", Watcher);
function Watcher::onRemoveFromQueue(%this, %queue) {
   echo("watcher leaves " @ %queue);
   White.delete();
}
White.queue = "Third";
echo("White exists " @ isObject(White) @ ", Third registered " @ isQueueRegistered("Third"));

// The watcher deletes itself while the queue it is on goes.
registerMessageListener("Third", Watcher);
function Watcher::onRemoveFromQueue(%this, %queue) {
   echo("watcher leaves " @ %queue);
   %this.delete();
}
unregisterMessageQueue("Third");
echo("Watcher exists " @ isObject(Watcher));
