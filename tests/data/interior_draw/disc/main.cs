// The generated building placed in a mission and drawn through the game view: from outside, from
// inside its first room, then deleted by its own scheduled call while in view. Its methods are
// also handed objects that are not buildings. The textures come from ../textures.py.
echo("start");
function resetCanvas() {}
function onExit() {}
// Placing a building asks for a relight; this mission has no lighting to redo.
function onNeedRelight() {}
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Building");
new GameTSCtrl(World) { profile = GuiDefaultProfile; extent = "640 480"; };
Canvas.setContent(World);
// The view takes no pointer: no pointer mark over the pictures.
Canvas.hideCursor();

datablock CameraData(EyeData) { category = "building"; };

// A camera transform: the eye, a turn about z and a downward pitch.
function view(%eye, %yaw, %pitch)
{
   %m = MatrixMultiply("0 0 0 0 0 1 " @ %yaw, "0 0 0 1 0 0 " @ %pitch);
   return %eye SPC getWords(%m, 3, 6);
}

new InteriorInstance(House) { interiorFile = "interiors/building.dif"; position = "0 0 0"; };
new Camera(Eye) { dataBlock = EyeData; };
Eye.setTransform(view("-10 -12 8", 0.942, 0.217));

// Objects that are not buildings.
InteriorInstance::setAlarmMode(Eye, "On");
InteriorInstance::getNumDetailLevels(999999);
echo("levels " @ House.getNumDetailLevels());

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnect(%this, %name) { %this.transmitDataBlocks(1); }
function GameConnection::onDataBlocksDone(%this, %sequence)
{
   %this.setControlObject(Eye);
   %this.activateGhosting();
}
function GameConnection::initialControlSet(%this) { schedule(500, 0, "step", 0); }

// Deleted by its own call while the view shows it.
function InteriorInstance::fall(%this)
{
   echo("falling " @ %this.getName());
   %this.delete();
}

function step(%n)
{
   if (%n == 0) {
      screenShot("outside.png", "PNG");
      echo("outside");
      Eye.setTransform(view("1 4 1.8", 1.5708, 0.05));
   }
   if (%n == 2) {
      screenShot("inside.png", "PNG");
      echo("inside");
      House.schedule(0, "fall");
   }
   if (%n == 4) {
      echo("gone " @ isObject(House));
      screenShot("gone.png", "PNG");
      $client.delete();
      echo("end");
      quit();
      return;
   }
   schedule(300, 0, "step", %n + 1);
}
$client = new GameConnection();
$client.connectLocal();
