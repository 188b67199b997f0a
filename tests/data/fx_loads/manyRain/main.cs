// A mission of forty rain objects of 50,000 drops each, ghosted to a local client: each object is
// within its own cap, together they are more than the heaps hold. The client refuses the one its
// heaps cannot hold by name, the connection is dropped, both ends' handlers hear it, and the game
// goes on to the end.
echo("start");
datablock CameraData(EyeData) { category = "weather"; };
datablock PrecipitationData(RainData) { category = "weather"; };
$eye = new Camera(Eye) { dataBlock = EyeData; position = "0 0 10"; };
for (%i = 0; %i < 40; %i++)
   new Precipitation("Rain" @ %i) { dataBlock = RainData; numDrops = 50000; };
echo("server objects " @ isObject(Rain39));

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnect(%this, %name) {
   $server = %this;
   %this.transmitDataBlocks(1);
}
function GameConnection::onDataBlocksDone(%this, %sequence) {
   %this.setControlObject(Eye);
   %this.activateGhosting();
}
function GameConnection::onConnectionDropped(%this, %reason) {
   echo("connection dropped: " @ %reason);
}
function GameConnection::onDrop(%this, %reason) {
   echo("client dropped: " @ %reason);
}
function GameConnection::onConnectionError(%this, %reason) {
   echo("connection error");
}
function finish() {
   echo("end");
   quit();
}
schedule(4000, 0, "finish");
$client = new GameConnection();
$client.connectLocal();
