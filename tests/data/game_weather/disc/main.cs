// Storms, sky lightning and rain as a disc meets them: a local game ghosts a storm that strikes
// every tick (rate 30001), one with a negative rate, sky lightning and rain to a view through a
// camera; scripts send warning flashes, change the rain at once and over time, call the methods
// with wrong argument counts and on wrong objects, delete a storm while its thunder waits and
// one from its own datablock's callback. The client shows at most eight strikes of its storms at
// once: the storm striking every tick, and the one whose flashes come after it, say once that
// strikes beyond them are not shown.
echo("start");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Weather");
new GameTSCtrl(World) { profile = GuiDefaultProfile; extent = "640 480"; };
Canvas.setContent(World);

datablock CameraData(EyeData) { category = "weather"; };
datablock AudioDescription(Once) { is3D = false; };
datablock AudioProfile(Thunder) { filename = "thunder.wav"; description = Once; };
datablock LightningData(StormData) { category = "weather"; thunderSounds[0] = Thunder; strikeTextures[0] = "bolt"; };
datablock LightningData(DoomedStorm) { category = "weather"; };
datablock WeatherLightningData(SkyData) { category = "weather"; strikeTextures[0] = "bolt"; };
datablock PrecipitationData(RainData) { category = "weather"; dropTexture = "bolt"; splashTexture = "bolt"; };

// The camera stands far from the storms: their thunder waits seconds.
$eye = new Camera(Eye) { dataBlock = EyeData; position = "3000 0 10"; };
new Lightning(Fast) { dataBlock = StormData; strikesPerMinute = 30001; scale = "100 100 100"; };
new Lightning(Never) { dataBlock = StormData; strikesPerMinute = -5; scale = "100 100 100"; };
new WeatherLightning(Sky) { dataBlock = SkyData; strikesPerMinute = 600; scale = "100 100 100"; };
new Precipitation(Rain) { dataBlock = RainData; numDrops = 500; boxWidth = 0; };
echo("rain box " @ Rain.boxWidth SPC Rain.boxHeight);
echo("not a lightning datablock " @ isObject(new Lightning(NoBlock) { dataBlock = RainData; }));

// Wrong argument counts, each refused by the interpreter.
Fast.warningFlashes(1);
Fast.strikeObject();
Rain.setPercentage();
Rain.modifyStorm(0.5);
// Methods on objects of another class.
Lightning::warningFlashes(Rain);
Precipitation::setPercentage(Fast, 2);
Precipitation::modifyStorm(Sky, 0, 1);
// Striking an object looks it up and does nothing more.
Fast.strikeObject(Eye);
Fast.strikeObject(NoSuchThing);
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
function DoomedStorm::onNewDataBlock(%db, %obj) {
   echo("doomed storm deletes itself");
   %obj.schedule(0, "delete");
}
function step(%n) {
   if (%n == 0) {
      echo("ghosts " @ $client.getGhostsActive());
      Never.warningFlashes();
      Never.warningFlashes();
      Fast.strikeRandomPoint();
      Rain.setPercentage(0.5);
      Rain.modifyStorm(2, 0.3);
      new Lightning(Doomed) { dataBlock = DoomedStorm; };
   }
   if (%n == 1) {
      Rain.modifyStorm(-1, 0);
      Rain.setPercentage(1000);
      // Their thunder is still on its way.
      Fast.delete();
      Never.delete();
      echo("storms deleted " @ !isObject(Fast) @ !isObject(Never));
   }
   if (%n == 3) {
      echo("doomed gone " @ !isObject(Doomed));
      Sky.delete();
      Rain.delete();
      $client.delete();
      echo("end");
      quit();
      return;
   }
   schedule(100, 0, "step", %n + 1);
}
$client = new GameConnection();
$client.connectLocal();
