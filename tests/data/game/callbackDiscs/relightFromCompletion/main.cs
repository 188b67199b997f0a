// The lighting job's completion callback lights the scene again (the second job finds the cache
// the first wrote and completes at once), and the second callback deletes the connection.
$pref::sceneLighting::cacheLighting = true;
new InteriorInstance(House) { interiorFile = "interiors/house.dif"; position = "20 30 60"; };
new Sun(Sol) { azimuth = 30; elevation = 35; color = "0.8 0.8 0.7 1"; ambient = "0.2 0.2 0.25 1"; };
datablock CameraData(EyeData) { category = "eye"; };
new Camera(Eye) { dataBlock = EyeData; position = "20 0 70"; };

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnectRequest(%this, %address, %name) { return ""; }
function GameConnection::onConnect(%this, %name) { %this.transmitDataBlocks(1); }
function GameConnection::onDataBlocksDone(%this, %sequence) {
   %this.setControlObject(Eye);
   %this.activateGhosting();
   %this.setMissionCRC(4242);
   schedule(300, 0, "relight");
}

function relight() {
   $Client::MissionFile = "missions/house.mis";
   echo("check: lightScene" SPC lightScene("onLit"));
}

function onLit() {
   echo("check: first job done; lighting again" SPC lightScene("onRelit"));
}

function onRelit() {
   echo("check: second job done; the connection goes");
   $client.delete();
   schedule(100, 0, "finish");
}

function finish() {
   echo("check: connection gone" SPC !isObject($client));
   quit();
}

$client = new GameConnection();
$client.connectLocal();
