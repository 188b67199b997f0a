// Setting the queue, resetting it and posting without one.
new EventManager(Manager);
echo("queue field empty [" @ Manager.queue @ "]");
echo("post without queue " @ Manager.postEvent("Move", "x"));

Manager.queue = "First";
Manager.registerEvent("Move");
Manager.registerEvent("Take");
new ScriptObject(Alice);
function Alice::onMove(%this, %data) { echo("Alice onMove " @ %data); }
Manager.subscribe(Alice, "Move");

// The same name again drops every event and subscription.
Manager.queue = "First";
echo("Move after reset " @ Manager.isRegisteredEvent("Move"));
echo("post after reset " @ Manager.postEvent("Move", "x"));
Manager.dumpEvents();

// Another name leaves the old queue behind.
Manager.registerEvent("Move");
Manager.subscribe(Alice, "Move");
Manager.queue = "Second";
echo("First registered " @ isQueueRegistered("First"));
echo("Second registered " @ isQueueRegistered("Second"));
echo("queue field " @ Manager.queue);
echo("Move on Second " @ Manager.isRegisteredEvent("Move"));

// Queue names keep their letter case.
Manager.queue = "second";
echo("Second registered " @ isQueueRegistered("Second"));
echo("second registered " @ isQueueRegistered("second"));
echo("queue field " @ Manager.queue);

// The empty name leaves the queue; posting then reaches no queue.
Manager.registerEvent("Move");
Manager.queue = "";
echo("second registered " @ isQueueRegistered("second"));
echo("Move after leaving " @ Manager.isRegisteredEvent("Move"));
echo("post after leaving " @ Manager.postEvent("Move", "x"));

// Deleting the manager removes its queue.
Manager.queue = "Third";
Manager.delete();
echo("Third registered " @ isQueueRegistered("Third"));
