// A mission relit by script: a generated hill, a two-room building, a sun and a point light made
// on the server and ghosted to the client over the local pair, then lit with "lightScene". The
// progress is watched until the job is gone; the callback deletes the light and a stray object.
// A second run over the same write folder reads the cache the first one wrote instead of lighting.
echo("start");
$pref::sceneLighting::cacheLighting = true;
datablock lkLightObjectData(Bulb) { LightOn = true; StaticLight = true; Radius = 12; Colour = "1 0.8 0.5 1"; CastsShadows = true; };
new TerrainBlock(Hill) { terrainFile = "terrains/hill.ter"; squareSize = 8; };
new InteriorInstance(House) { interiorFile = "interiors/house.dif"; position = "20 30 60"; };
new Sun(Sol) { azimuth = 30; elevation = 35; color = "0.8 0.8 0.7 1"; ambient = "0.2 0.2 0.25 1"; };
new lkLightObject(Lamp) { dataBlock = Bulb; position = "24 34 62"; };
// A pillar on the flat ground: its shadow falls on the baked terrain. The camera brings it into
// the client's scope (it is not ghosted always).
new TSStatic(Pillar) { shapeName = "shapes/rbox.dts"; position = "-500 500 30"; scale = "8 8 40"; };
datablock CameraData(EyeData) { category = "eye"; };
new Camera(Eye) { dataBlock = EyeData; position = "-500 440 40"; };
new ScriptObject(Stray);
echo("objects " @ isObject(Hill) @ isObject(House) @ isObject(Sol) @ isObject(Lamp) @ isObject(Pillar));
echo("lighting before a connection " @ lightScene("onLit"));

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnectRequest(%this, %address, %name) { return ""; }
function GameConnection::onConnect(%this, %name) {
   $server = %this;
   %this.transmitDataBlocks(1);
}
function GameConnection::onDataBlocksDone(%this, %sequence) {
   %this.setControlObject(Eye);
   %this.activateGhosting();
   %this.setMissionCRC(4242);
   schedule(300, 0, "relight");
}

function relight() {
   $Client::MissionFile = "missions/hill.mis";
   $seen = "";
   $started = lightScene("onLit");
   echo("lightScene " @ $started @ " progress " @ $SceneLighting::lightingProgress);
   // Script cannot stop a job.
   $SceneLighting::terminateLighting = true;
   watch();
}

function watch() {
   %p = $SceneLighting::lightingProgress;
   if (%p != $last && (%p == 0.5 || %p == 1)) {
      $seen = $seen @ " " @ %p;
      $last = %p;
   }
   if ($done) {
      echo("progress seen" @ $seen @ " then " @ $SceneLighting::lightingProgress);
      finish();
      return;
   }
   schedule(1, 0, "watch");
}

function onLit() {
   echo("callback, progress " @ $SceneLighting::lightingProgress);
   $callbacks++;
   Lamp.delete();
   Stray.delete();
   $done = true;
   if (!$started)
      schedule(10, 0, "watch");
}

function finish() {
   echo("callbacks " @ $callbacks @ " lamp " @ isObject(Lamp) @ " stray " @ isObject(Stray));
   echo("end");
   quit();
}

$client = new GameConnection();
echo("connect [" @ $client.connectLocal() @ "]");
