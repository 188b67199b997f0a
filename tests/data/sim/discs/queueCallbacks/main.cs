// Message listeners and event managers deleted from inside their own queue callbacks.
function check(%text) { echo("check: " @ %text); }

new ScriptMsgListener(Keeper);
function Keeper::onMessageReceived(%this, %queue, %event, %data) { check("Keeper hears " @ %event); return 1; }
registerMessageListener("Q2", Keeper);

// Deletes itself as it joins a queue.
new ScriptMsgListener(LC);
function LC::onAddToQueue(%this, %queue) { check("LC joins " @ %queue); %this.delete(); }
check("registered " @ registerMessageListener("Q2", LC) @ ", LC exists " @ isObject(LC));
check("dispatch " @ dispatchMessage("Q2", "first", ""));

// Deletes itself as it leaves a queue.
new ScriptMsgListener(Leaver);
registerMessageListener("Q2", Leaver);
function Leaver::onRemoveFromQueue(%this, %queue) { check("Leaver leaves " @ %queue); %this.delete(); }
unregisterMessageListener("Q2", Leaver);
check("Leaver exists " @ isObject(Leaver));
check("dispatch " @ dispatchMessage("Q2", "second", ""));

// While a queue goes, one listener deletes another that is still to be told.
new ScriptMsgListener(Victim);
new ScriptMsgListener(Killer);
function Victim::onRemoveFromQueue(%this, %queue) { check("Victim leaves " @ %queue); }
function Killer::onRemoveFromQueue(%this, %queue) { check("Killer leaves " @ %queue); Victim.delete(); }
registerMessageListener("Q3", Victim);
registerMessageListener("Q3", Killer);
unregisterMessageQueue("Q3");
check("Victim exists " @ isObject(Victim));

// An event manager deleted while another manager's queue change removes their shared queue,
// and a manager deleted while its own queue changes.
new EventManager(White) { queue = "Shared"; };
new EventManager(Black) { queue = "Shared"; };
new ScriptMsgListener(Watcher);
registerMessageListener("Shared", Watcher);
function Watcher::onRemoveFromQueue(%this, %queue) { check("Watcher leaves " @ %queue); Black.delete(); }
White.queue = "Other";
check("Black exists " @ isObject(Black));
registerMessageListener("Other", Watcher);
function Watcher::onRemoveFromQueue(%this, %queue) { check("Watcher leaves " @ %queue); White.delete(); }
White.queue = "Last";
check("White exists " @ isObject(White) @ ", Last registered " @ isQueueRegistered("Last"));
check("done");
