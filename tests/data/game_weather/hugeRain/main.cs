// Rain whose drops and splashes are declared of the largest sizes a script can write, ghosted to
// a camera: the datablock keeps them to 50 with a warning naming each key, a size set on the
// server afterwards is held again when the datablock reaches the client, and each frame draws
// only the drops its fill allows, said once. The frames go on to the end.
echo("start");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("HugeRain");
new GameTSCtrl(World) { profile = GuiDefaultProfile; extent = "640 480"; };
Canvas.setContent(World);

datablock CameraData(EyeData) { category = "weather"; };
datablock PrecipitationData(HugeRain) { category = "weather"; dropSize = 2147483647; splashSize = 1e30; };
echo("declared " @ HugeRain.dropSize SPC HugeRain.splashSize);
// Past the declaration's check: the client's copy holds it again.
HugeRain.splashSize = -4294967295;
$eye = new Camera(Eye) { dataBlock = EyeData; position = "0 -30 5"; };

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnect(%this, %name) {
   %this.transmitDataBlocks(1);
}
function GameConnection::onDataBlocksDone(%this, %sequence) {
   echo("received " @ HugeRain.dropSize SPC HugeRain.splashSize);
   %this.setControlObject(Eye);
   %this.activateGhosting();
}
function GameConnection::initialControlSet(%this) {
   new Precipitation(Rain) { dataBlock = HugeRain; numDrops = 2000; };
   schedule(500, 0, "finish");
}
function finish() {
   echo("rain drawn " @ isObject(Rain));
   Rain.delete();
   $client.delete();
   echo("end");
   quit();
}
$client = new GameConnection();
$client.connectLocal();
