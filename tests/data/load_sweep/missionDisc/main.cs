// A small mission as a game loads it: a GUI file with a text line and a picture over the game
// view, then a mission file with terrain, a building, a placed shape and a shape from a
// datablock, ghosted to the client over the local pair and drawn for some frames. The assets
// come from other test discs (tests/load_sweep/CMakeLists.txt lays them out).
echo("start");
function resetCanvas() {}
function onExit() {}
function onNeedRelight() {}
createCanvas("Mission");
exec("ui/hud.gui");
Canvas.setContent(Hud);
Canvas.hideCursor();

datablock CameraData(EyeData) { category = "eye"; };
datablock StaticShapeData(Crate) { shapeFile = "shapes/rbox.dts"; };
exec("missions/hill.mis");
echo("mission " @ isObject(MissionGroup) @ " " @ MissionGroup.getCount());

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnectRequest(%this, %address, %name) { return ""; }
function GameConnection::onConnect(%this, %name) { %this.transmitDataBlocks(1); }
function GameConnection::onDataBlocksDone(%this, %sequence)
{
   %this.setControlObject(Eye);
   %this.activateGhosting();
}
function GameConnection::initialControlSet(%this) { schedule(300, 0, "finish"); }

function finish()
{
   $client.delete();
   MissionGroup.delete();
   echo("end");
   quit();
}
$client = new GameConnection();
$client.connectLocal();
