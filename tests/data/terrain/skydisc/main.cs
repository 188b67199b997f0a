// The sky as a disc meets it: made on the server, ghosted to the client over the local pair, its
// methods called on both copies and on wrong objects, and deleted from its own scheduled method.
echo("start");
new Sky(Sky) {
   materialList = "sky/test.dml";
   visibleDistance = 300;
   fogDistance = 200;
   fogVolume1 = "150 0 20";
   fogVolume2 = "250 20 40";
   fogStorm1 = true;
   windVelocity = "3 4 0";
};
echo("server sky " @ isObject(Sky) @ " " @ Sky.getName() @ " wind " @ Sky.getWindVelocity());
new Sky(NoList) { materialList = ""; visibleDistance = 0; };
echo("no visible distance " @ isObject(NoList));
new ScriptObject(NotSky);
Sky::stormClouds(NotSky, 1, 2);
echo("wrong wind [" @ Sky::getWindVelocity(NotSky) @ "]");
Sky::stormFog(12345, 1, 2);
Sky.stormClouds(1);
Sky.setWindVelocity(1, 2);
echo("still " @ Sky.getWindVelocity());

function GameConnection::onConnectRequest(%this, %address, %name) { return ""; }
function GameConnection::onConnect(%this, %name) {
   $server = %this;
   %this.transmitDataBlocks(1);
}
function GameConnection::onDataBlocksDone(%this, %sequence) {
   %this.activateGhosting();
   schedule(300, 0, "onClient");
}

function onClient() {
   %index = $server.getGhostID(Sky);
   $cs = $client.resolveGhostID(%index);
   echo("client sky " @ isObject($cs) @ " wind " @ $cs.getWindVelocity());
   // Scripts on the client copy change no wind.
   $cs.setWindVelocity(9, 9, 9);
   echo("client after its own call " @ $cs.getWindVelocity());
   Sky.setWindVelocity(2, 0, 0);
   Sky.stormClouds(1, 4);
   Sky.stormFog(1, 2);
   Sky.realFog(1, 1, 0.2, 0.01);
   Sky.stormCloudsShow(false);
   Sky.stormFogShow(true);
   schedule(300, 0, "afterStorms");
}

function afterStorms() {
   echo("client wind " @ $cs.getWindVelocity());
   Sky.applySkyChanges();
   Sky.schedule(100, "vanish");
}

function Sky::vanish(%this) {
   echo("vanish " @ %this.getName());
   %this.delete();
   echo("after delete " @ isObject(%this));
   schedule(300, 0, "finish");
}

function finish() {
   echo("client copy gone " @ !isObject($cs));
   NotSky.delete();
   echo("end");
   quit();
}

$client = new GameConnection();
echo("connect [" @ $client.connectLocal() @ "]");
