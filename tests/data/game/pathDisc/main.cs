// A path camera flies along a mission path's markers as a disc meets it: "onNode" at every knot
// passed, a second camera that deletes itself from its own callback, methods handed wrong
// objects and wrong counts, mission objects refused.
echo("start");

datablock PathCameraData(Flyer) { category = "Cameras"; };
datablock PathCameraData(Quitter) { category = "Cameras"; };
datablock MissionMarkerData(Spot) { category = "Markers"; };

new SimGroup(MissionGroup) {
   new Path(Sweep) {
      new Marker(First) { position = "0 0 10"; msToNext = 500; smoothingType = "Linear"; };
      new Marker(Second) { position = "10 0 10"; msToNext = 500; smoothingType = "Linear"; };
      new Marker(Third) { position = "10 10 10"; type = "Position Only"; msToNext = 500; };
      new Marker(Fourth) { position = "0 10 10"; type = "Kink"; msToNext = 500; };
      new Marker(Fifth) { position = "0 0 20"; msToNext = 500; };
   };
   new MissionArea(MissionArea) { area = "0 0 64 64"; };
   new SpawnSphere(Spawn) { dataBlock = Spot; radius = 5; };
};
pathOnMissionLoadDone();
echo("path " @ Sweep.getPathId() @ " markers " @ First.seqNum @ Second.seqNum @ Third.seqNum @ Fourth.seqNum @ Fifth.seqNum);
echo("types " @ Third.type @ ", " @ Fourth.type @ ", " @ First.smoothingType @ ", " @ Fifth.smoothingType);
echo("area " @ MissionArea.getArea());
new MissionArea(SecondArea);
echo("second area " @ isObject(SecondArea));

function Flyer::onNode(%db, %cam, %node) {
   echo("onNode " @ %node @ " at " @ %cam.getPosition());
   if (%node == 4)
      finish();
}

new PathCamera(Cam) { dataBlock = Flyer; position = "0 0 10"; };
Cam.reset(20);
for (%i = 1; %i < Sweep.getCount(); %i++) {
   %m = Sweep.getObject(%i);
   Cam.pushBack(%m.getTransform(), 20, %m.type, %m.smoothingType);
}
Cam.setState("forward");

// A camera that deletes itself at its first knot.
function Quitter::onNode(%db, %cam, %node) {
   echo("quitter at " @ %node);
   %cam.delete();
   echo("quitter gone " @ isObject(QuitCam));
}
new PathCamera(QuitCam) { dataBlock = Quitter; position = "0 0 0"; };
QuitCam.pushBack("100 0 0", 400, "Normal", "Linear");

// Wrong objects and counts.
new ScriptObject(NotACamera);
PathCamera::setState(NotACamera, "forward");
NotACamera.pushBack("1 2 3", 1, "Normal", "Linear");
Cam.pushBack("1 2 3");
MissionArea::setArea(Cam, 1, 2, 3, 4);
Path::getPathId(Cam);
new PathCamera(NoBlock);
new PathCamera(WrongBlock) { dataBlock = Spot; };
echo("refused " @ isObject(NoBlock) @ isObject(WrongBlock));

function finish() {
   Cam.setState("stop");
   echo("stopped " @ Cam.getPosition());
   MissionGroup.delete();
   pathOnMissionLoadDone();
   Cam.delete();
   NotACamera.delete();
   echo("end");
   quit();
}
