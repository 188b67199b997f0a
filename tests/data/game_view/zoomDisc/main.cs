// A zoom as a player's disc meets it, through a local client's view: a speed past the whole
// numbers is held at the slowest zoom, so the view is still on its way a fifth of a second
// later; one that is no number is refused and the speed kept; a speed of 0 jumps.
echo("start");
function resetCanvas() {}
function onExit() {}
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Zoom");
new GameTSCtrl(World) { profile = GuiDefaultProfile; extent = "640 480"; };

datablock CameraData(EyeData) { category = "eye"; };
new Camera(Eye) { dataBlock = EyeData; };

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnect(%this, %name) { %this.transmitDataBlocks(1); }
function GameConnection::onDataBlocksDone(%this, %sequence)
{
   %this.setControlObject(Eye);
   %this.activateGhosting();
}
function GameConnection::initialControlSet(%this)
{
   Canvas.setContent(World);
   schedule(100, 0, zoom);
}
function zoom()
{
   setZoomSpeed("3000000000");
   setZoomSpeed("nan");
   setFov(45);
   schedule(200, 0, slow);
}
function slow()
{
   echo("still zooming " @ ($cameraFov > 45 && $cameraFov < 90));
   setZoomSpeed(0);
   setFov(60);
   schedule(100, 0, finish);
}
function finish()
{
   echo("jumped " @ $cameraFov);
   $client.delete();
   echo("end");
   quit();
}
$client = new GameConnection();
$client.connectLocal();
