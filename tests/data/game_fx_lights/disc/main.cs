// Animated lights, a sun flare and a test square as a disc meets them: a local game ghosts them
// to a view looking through a camera, the flare setters are called with wrong argument counts and
// on wrong objects, and a light is deleted while its flare fades in, then one from its own
// datablock's callback. A foliage replicator with nothing below it starts its replication.
echo("start");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Lights");
new GameTSCtrl(World) { profile = GuiDefaultProfile; extent = "640 480"; };
Canvas.setContent(World);

datablock CameraData(EyeData) { category = "fx"; };
datablock fxLightData(GlowData) {
   category = "fx";
   FlareOn = true;
   FlareBitmap = "flare";
   ConstantSizeOn = true;
   ConstantSize = 0.5;
   FadeTime = 2;
   AnimColour = true;
   SingleColourKeys = false;
   RedKeys = "AZAZAZ";
   GreenKeys = "A";
   BlueKeys = "Z";
   BlendMode = 9;
   OffsetTime = -1;
};
datablock fxLightData(DoomedData) { category = "fx"; FlareOn = true; FlareBitmap = "flare"; };
echo("blend before a light " @ GlowData.BlendMode);

$eye = new Camera(Eye) { dataBlock = EyeData; position = "0 -6 1"; };
$glow = new fxLight(Glow) { dataBlock = GlowData; position = "0 0 1"; };
$sun = new fxSunLight(Sol) { LockToRealSun = false; SunElevation = 10; LocalFlareBitmap = "flare"; RemoteFlareBitmap = "flare"; };
$square = new fxRenderObject(Square) { Texture = "flare"; QuadSize = 2; position = "2 0 1"; };
echo("blend after a light " @ GlowData.BlendMode);
$grass = new fxFoliageReplicator(Grass) { FoliageFile = "flare"; FoliageCount = 3; FoliageRetries = -4; Seed = 5; };
echo("foliage seed " @ Grass.Seed @ " count " @ Grass.FoliageCount);
echo("not a datablock " @ isObject(new fxLight(NoBlock) { dataBlock = EyeData; }));

// Wrong argument counts: each refused by the interpreter.
Sol.setFlareColour(1, 0);
Sol.setFlareColour(1, 0, 0, 1);
Sol.setSunAzimuth();
Sol.setFlareBitmaps("flare");
Sol.reset(1);
Glow.setEnable();
// Times of 0 or less are ignored.
Sol.setColourTime(0);
Sol.setColourTime(-2);
echo("colour time " @ Sol.ColourTime);
Sol.setFlareColour(0.5, 0.25, 1);
echo("colour " @ Sol.Colour);
// Methods of the flare on objects that are not one.
fxSunLight::setFlareSize(Eye, 2);
fxLight::setEnable(Sol, false);
echo("wrong objects refused");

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
function GameConnection::initialControlSet(%this) {
   schedule(200, 0, "step", 0);
}
function DoomedData::onNewDataBlock(%db, %obj) {
   echo("doomed light deletes itself");
   %obj.schedule(0, "delete");
}
function step(%n) {
   if (%n == 0) {
      echo("ghosts " @ $client.getGhostsActive());
      // Deleted half way through its fade-in.
      Glow.delete();
      echo("light deleted while fading " @ isObject(Glow));
      new fxLight(Doomed) { dataBlock = DoomedData; position = "1 0 1"; };
      Sol.setRedKeys("AZ");
      Sol.setUseColour(true);
      Sol.setBlendMode(7);
      StartFoliageReplication();
      StartFoliageReplication(1);
   }
   if (%n == 3) {
      echo("doomed gone " @ !isObject(Doomed));
      Sol.delete();
      Square.delete();
      Grass.delete();
      $client.delete();
      echo("end");
      quit();
      return;
   }
   schedule(100, 0, "step", %n + 1);
}
$client = new GameConnection();
$client.connectLocal();
