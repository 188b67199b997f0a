// Skies whose material list names no file, a missing one or one that cannot be read, in a mission
// played over the local pair: each is refused where it is made, and the game goes on.
echo("start");
new SimGroup(MissionGroup) {
   new Sky(NoList) { visibleDistance = 300; };
   new Sky(Missing) { materialList = "sky/missing.dml"; };
   new Sky(Unreadable) { materialList = "sky/bad.dml"; };
   new ScriptObject(SkyMissionNote);
};
echo("skies " @ isObject(NoList) @ isObject(Missing) @ isObject(Unreadable) @ ", mission objects " @ MissionGroup.getCount());
echo("a later sky " @ isObject(new Sky() { materialList = "sky/missing.dml"; }));

function GameConnection::onConnectRequest(%this, %address, %name) { return ""; }
function GameConnection::onConnect(%this, %name) {
   $server = %this;
   %this.transmitDataBlocks(1);
}
function GameConnection::onDataBlocksDone(%this, %sequence) {
   %this.activateGhosting();
   schedule(300, 0, "later");
}
function GameConnection::onConnectionDropped(%this, %reason) {
   echo("dropped: " @ %reason);
}

function later() {
   echo("the game goes on: client " @ isObject($client) @ ", server side " @ isObject($server));
   echo("end");
   quit();
}

$client = new GameConnection();
echo("connect [" @ $client.connectLocal() @ "]");
