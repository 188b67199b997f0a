// The sample disc's chess scene seen through a path camera (the disc's scripts copied beside this
// file by the test): the set in its start position, and a camera that flies from behind White
// round to White's right along a path's markers and stops halfway between the first and the second.
exec("testStart.cs");
datablock PathCameraData(SweepData) { category = "Cameras"; };

// A knot: the eye, and the camera's yaw and downward pitch.
function sweepKnot(%eye, %yaw, %pitch)
{
   %m = MatrixMultiply("0 0 0 0 0 1 " @ %yaw, "0 0 0 1 0 0 " @ %pitch);
   return %eye SPC getWords(%m, 3, 6);
}

function SweepData::onNode(%db, %camera, %node)
{
   echo("path camera at knot " @ %node);
}

// The server hands the client the path camera instead of the scene's own.
function GameConnection::onDataBlocksDone(%this, %sequence)
{
   %this.setControlObject(Sweep);
   %this.activateGhosting();
}

function begin()
{
   // The camera starts at the first knot: made there, its spline's first knot is where it stands.
   %first = sweepKnot("0 -12 8", 0, 0.59);
   new PathCamera(Sweep) {
      dataBlock = SweepData;
      position = getWords(%first, 0, 2);
      rotation = getWords(%first, 3, 5) SPC mRadToDeg(getWord(%first, 6));
   };
   Sweep.reset(6);
   // The mission's path: markers standing where the knots are.
   new Path(Round) {
      new Marker(Corner) { seqNum = 1; };
      new Marker(Side) { seqNum = 2; };
   };
   Corner.setTransform(sweepKnot("9 -9 8", -0.7854, 0.55));
   Side.setTransform(sweepKnot("12 0 8", -1.5708, 0.59));
   for (%i = 0; %i < Round.getCount(); %i++)
      Sweep.pushBack(Round.getObject(%i).getTransform(), 6, "Normal", "Spline");
   Sweep.setState("forward");
   Sweep.setTarget(1.5);
   ChessScene::start();
   ChessSceneGroup.add(Sweep);
   setFov(60);
   $cameraFov = 60;
   %gui = new GuiControl(SweepGui) { profile = "GuiDefaultProfile"; position = "0 0"; extent = "640 480"; };
   ChessScene::view(%gui, 0, 0, 640, 480);
   Canvas.setContent(%gui);
   // The view takes no pointer: no pointer mark over the picture.
   Canvas.hideCursor();
   ChessScene::place(Brask);
   schedule(6000, 0, "sweepDone");
}

function sweepDone()
{
   echo("stopped at " @ Sweep.getPosition());
}
