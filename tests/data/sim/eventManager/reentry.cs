// Subscribers that change the manager while an event is being delivered.
new EventManager(Manager) { queue = "Game"; };
Manager.registerEvent("Tick");
Manager.registerEvent("Tock");
new ScriptObject(Leaver);
new ScriptObject(Remover);
new ScriptObject(Victim);
new ScriptObject(Tail);
function Leaver::onTick(%this, %data) { echo("Leaver " @ %data); Manager.remove(%this, "Tick"); }
function Remover::onTick(%this, %data) { echo("Remover " @ %data); Manager.remove(Tail, "Tick"); }
function Victim::onTick(%this, %data) { echo("Victim " @ %data); }
function Tail::onTick(%this, %data) { echo("Tail " @ %data); }
Manager.subscribe(Leaver, "Tick");
Manager.subscribe(Remover, "Tick");
Manager.subscribe(Victim, "Tick");
Manager.subscribe(Tail, "Tick");

// Leaver leaves and Remover takes Tail away: Tail, no longer subscribed, is not called.
echo("post 1 " @ Manager.postEvent("Tick", "1"));
echo("post 2 " @ Manager.postEvent("Tick", "2"));

// A subscriber deletes a later one, which is then never called.
new ScriptObject(Later);
function Later::onTick(%this, %data) { echo("Later " @ %data); }
Manager.subscribe(Later, "Tick");
function Remover::onTick(%this, %data) {
   echo("Remover " @ %data);
   if (isObject(Later))
      Later.delete();
}
echo("post 3 " @ Manager.postEvent("Tick", "3"));
Victim.delete();
echo("post 4 " @ Manager.postEvent("Tick", "4"));
Manager.dumpSubscribers("Tick");

// An object deleted without remove leaves every event it was subscribed to.
new ScriptObject(Gone);
function Gone::onTick(%this, %data) { echo("Gone " @ %data); }
function Gone::onTock(%this, %data) { echo("Gone tock " @ %data); }
Manager.subscribe(Gone, "Tick");
Manager.subscribe(Gone, "Tock");
Manager.subscribe(Gone, "Tock");
Gone.delete();
echo("post 5 " @ Manager.postEvent("Tick", "5"));
echo("post tock " @ Manager.postEvent("Tock", "6"));
Manager.dumpSubscribers();

// A subscriber deletes itself.
function Remover::onTick(%this, %data) { echo("Remover deletes itself " @ %data); %this.delete(); }
new ScriptObject(Late);
function Late::onTick(%this, %data) { echo("Late " @ %data); }
Manager.subscribe(Late, "Tick");
echo("post 7 " @ Manager.postEvent("Tick", "7"));
echo("post 8 " @ Manager.postEvent("Tick", "8"));

// A subscriber posts another event and subscribes a newcomer, who hears only later posts.
function Late::onTick(%this, %data) {
   echo("Late " @ %data);
   Manager.postEvent("Tock", "from Late");
   Manager.subscribe(Newcomer, "Tick");
}
new ScriptObject(Newcomer);
function Newcomer::onTick(%this, %data) { echo("Newcomer " @ %data); }
function Newcomer::onTock(%this, %data) { echo("Newcomer tock " @ %data); }
Manager.subscribe(Newcomer, "Tock");
echo("post 9 " @ Manager.postEvent("Tick", "9"));
Manager.remove(Newcomer, "Tick");

// A subscriber unregisters the event that is being delivered.
function Late::onTick(%this, %data) { echo("Late unregisters " @ %data); Manager.unregisterEvent("Tick"); }
echo("post 10 " @ Manager.postEvent("Tick", "10"));
echo("Tick registered " @ Manager.isRegisteredEvent("Tick"));

// A subscriber sets the queue again, which drops every event while it is being delivered.
Manager.registerEvent("Tick");
function Late::onTick(%this, %data) { echo("Late resets the queue " @ %data); Manager.queue = "Game"; return true; }
Manager.subscribe(Late, "Tick");
Manager.subscribe(Newcomer, "Tick");
echo("post reset " @ Manager.postEvent("Tick", "r"));
echo("Tick registered " @ Manager.isRegisteredEvent("Tick"));
echo("Game registered " @ isQueueRegistered("Game"));

// A subscriber deletes the manager itself; the queue goes with it.
Manager.registerEvent("Tick");
function Late::onTick(%this, %data) { echo("Late deletes the manager " @ %data); Manager.delete(); }
Manager.subscribe(Late, "Tick");
Manager.subscribe(Newcomer, "Tick");
echo("post 11 " @ Manager.postEvent("Tick", "11"));
echo("manager exists " @ isObject(Manager));
echo("Game registered " @ isQueueRegistered("Game"));
