// A building whose light slot is shared by a one-texel surface and a four-by-four one, the map
// its state data names fitting only the small one, placed beside the same building made well.
// The damaged one is refused by its file's name; the good one is placed, ghosted and drawn with
// its light running.
echo("start");
function onNeedRelight() {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
new InteriorInstance(Good) { interiorFile = "interiors/good.dif"; position = "0 0 0"; };
echo("good " @ isObject(Good));
new InteriorInstance(Shared) { interiorFile = "interiors/shared.dif"; position = "40 0 0"; };
echo("shared " @ isObject(Shared));

function GameConnection::onConnectRequest(%this, %address, %name) { return ""; }
function GameConnection::onConnect(%this, %name) {
   $server = %this;
   %this.transmitDataBlocks(1);
}
function GameConnection::onDataBlocksDone(%this, %sequence) {
   %this.activateGhosting();
   schedule(500, 0, "finish");
}

function finish() {
   echo("client copy " @ isObject($client.resolveGhostID($server.getGhostID(Good))));
   echo("end");
   quit();
}

$client = new GameConnection();
echo("connect [" @ $client.connectLocal() @ "]");
