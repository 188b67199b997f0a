// A lake in a hollow of the generated rough terrain under a sky, drawn through the game view
// from above the surface and from below it.
// The noise textures come from textures.py beside this file.
echo("start");
function resetCanvas() {}
function onExit() {}
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Lake");
new GameTSCtrl(World) { profile = GuiDefaultProfile; extent = "640 480"; };
Canvas.setContent(World);
// The view takes no pointer: no pointer mark over the pictures.
Canvas.hideCursor();

datablock CameraData(EyeData) { category = "water"; };

// A camera transform: the eye, a turn about z and a downward pitch.
function view(%eye, %yaw, %pitch)
{
   %m = MatrixMultiply("0 0 0 0 0 1 " @ %yaw, "0 0 0 1 0 0 " @ %pitch);
   return %eye SPC getWords(%m, 3, 6);
}

new Sky(Heavens) {
   materialList = "sky/test.dml";
   visibleDistance = 900;
   fogDistance = 500;
   fogColor = "0.6 0.65 0.75 1";
};
new TerrainBlock(Terrain) { terrainFile = "terrains/rough.ter"; squareSize = 8; };
new WaterBlock(Lake) {
   position = "320 320 0";
   scale = "400 400 20";
   surfaceTexture = "water/surface";
   ShoreTexture = "water/shore";
   envMapOverTexture = "water/env";
   envMapUnderTexture = "water/under";
   submergeTexture[0] = "water/under";
   UseDepthMask = true;
   surfaceOpacity = 0.7;
   envMapIntensity = 0.3;
   ShoreDepth = 12;
   MinAlpha = 0.1;
   MaxAlpha = 1;
   DepthGradient = 1;
   FlowRate = 0;
   DistortMag = 0;
   waveMagnitude = 0;
};
new Camera(Eye) { dataBlock = EyeData; };
Eye.setTransform(view("240 240 90", 0.7854, 0.2));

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
function step(%n)
{
   if (%n == 0) {
      screenShot("above.png", "PNG");
      echo("above");
      Eye.setTransform(view("470 470 12", 0.7854, -0.05));
   }
   if (%n == 2) {
      screenShot("below.png", "PNG");
      echo("below");
      $client.delete();
      echo("end");
      quit();
      return;
   }
   schedule(300, 0, "step", %n + 1);
}
$client = new GameConnection();
$client.connectLocal();
