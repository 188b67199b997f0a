// Joining a queue, registering events and subscribing.
new ScriptMsgListener(Watcher);
function Watcher::onMessageReceived(%this, %queue, %event, %data) {
   echo("watcher " @ %queue @ " " @ %event @ " " @ %data);
   return true;
}
registerMessageListener("Board", Watcher);

new EventManager(Manager) { queue = "Board"; };
echo("queue registered " @ isQueueRegistered("Board"));
echo("queue field " @ Manager.queue);

echo("register Move " @ Manager.registerEvent("Move"));
echo("register Move again " @ Manager.registerEvent("Move"));
echo("registered MOVE " @ Manager.isRegisteredEvent("MOVE"));
echo("registered Capture " @ Manager.isRegisteredEvent("Capture"));
echo("registered Capture still " @ Manager.isRegisteredEvent("Capture"));
echo("register Capture " @ Manager.registerEvent("Capture"));

new ScriptObject(Alice);
function Alice::onMove(%this, %data) { echo("Alice onMove " @ %data); }
function Alice::taken(%this, %data) { echo("Alice taken " @ %data); }
echo("subscribe default " @ Manager.subscribe(Alice, "Move"));
echo("subscribe named " @ Manager.subscribe(Alice, "Capture", "taken"));
echo("subscribe unknown event " @ Manager.subscribe(Alice, "Castle"));
echo("subscribe other case " @ Manager.subscribe(Alice, "move"));
echo("subscribe no object " @ Manager.subscribe(NoSuchObject, "Move"));

// The manager joined last, so its subscribers hear the event before the watcher.
echo("post Move " @ Manager.postEvent("Move", "e2e4"));
echo("post Capture " @ Manager.postEvent("Capture"));
echo("post other case " @ Manager.postEvent("MOVE", "d2d4"));
echo("post unknown " @ Manager.postEvent("Resign", "x"));

Manager.dumpEvents();
Manager.dumpSubscribers("Move");
Manager.dumpSubscribers("Castle");
Manager.dumpSubscribers();

Manager.remove(Alice, "Move");
Manager.remove(Alice, "Castle");
Manager.remove(NoSuchObject, "Move");
echo("post after remove " @ Manager.postEvent("Move", "g1f3"));
Manager.unregisterEvent("CAPTURE");
echo("registered Capture after unregister " @ Manager.isRegisteredEvent("Capture"));
echo("post after unregister " @ Manager.postEvent("Capture", "x"));
Manager.dumpEvents();
