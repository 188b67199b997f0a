// Hover vehicles skimming the rough terrain with their dust trails, seen by a local client: one
// whose trail modifier is a millionth and one whose modifier is 0. Each frame's trail is sized by
// the speed over the modifier, so both are brought up to the least modifier when made; the run
// must end within its frame count, with the trails still emitting. The world is drawn only while
// the crafts skim, for 400 ms of frames: drawing is what costs.
echo("start");
function resetCanvas() {}
function onExit() {}
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Dust");
new GameTSCtrl(World) { profile = GuiDefaultProfile; extent = "640 480"; };
new GuiControl(Waiting) { profile = GuiDefaultProfile; extent = "640 480"; };
Canvas.setContent(Waiting);

datablock CameraData(EyeData) { category = "eye"; };
datablock ParticleData(DustPuff) {
   textureName = "fx/puff";
   lifetimeMS = 100;
   lifetimeVarianceMS = 0;
   dragCoefficient = 1;
   colors[0] = "0.6 0.5 0.4 0.8";
   colors[1] = "0.6 0.5 0.4 0";
   sizes[0] = 1;
   sizes[1] = 3;
   times[0] = 0;
   times[1] = 1;
};
datablock ParticleEmitterData(DustEmitter) {
   particles = "DustPuff";
   ejectionPeriodMS = 1;
   periodVarianceMS = 0;
   ejectionVelocity = 1;
   thetaMin = 0;
   thetaMax = 90;
};
datablock HoverVehicleData(Tiny) {
   shapeFile = "rbox.dts"; mass = 10; dragForce = 1; mainThrustForce = 50;
   dustTrailEmitter = DustEmitter; triggerTrailHeight = 6; dustTrailFreqMod = 0.000001;
};
datablock HoverVehicleData(Zero) {
   shapeFile = "rbox.dts"; mass = 10; dragForce = 1; mainThrustForce = 50;
   dustTrailEmitter = DustEmitter; triggerTrailHeight = 6; dustTrailFreqMod = 0;
};
echo("check: modifiers" SPC Tiny.dustTrailFreqMod SPC Zero.dustTrailFreqMod);

function view(%eye, %yaw, %pitch)
{
   %m = MatrixMultiply("0 0 0 0 0 1 " @ %yaw, "0 0 0 1 0 0 " @ %pitch);
   return %eye SPC getWords(%m, 3, 6);
}

// The trail takes its colours from the ground's material: without a mapping there is no trail.
addMaterialMapping("mud", "color: 0.5 0.4 0.3 1 0");
addMaterialMapping("grass", "color: 0.3 0.5 0.2 1 0");
new TerrainBlock(Terrain) { terrainFile = "terrains/rough.ter"; squareSize = 8; };
new Camera(Eye) { dataBlock = EyeData; };
Eye.setTransform(view("352 342 25", 0.2, 0.3));

function place(%name, %data, %x, %y)
{
   %h = getTerrainHeight(%x SPC %y);
   new HoverVehicle(%name) { dataBlock = %data; position = %x SPC %y SPC (%h + 1); };
}
place(TinyCraft, Tiny, 330, 380);
place(ZeroCraft, Zero, 330, 390);

// Both keep skimming along x at 20 metres a second, a metre over the ground, set again each frame.
function push()
{
   for (%i = 0; %i < 2; %i++) {
      %craft = getWord("TinyCraft ZeroCraft", %i);
      %p = %craft.getPosition();
      %x = getWord(%p, 0);
      %y = getWord(%p, 1);
      %craft.setTransform(%x SPC %y SPC (getTerrainHeight(%x SPC %y) + 1));
      %craft.setVelocity("20 0 0");
   }
   $pushes++;
   $pushSchedule = schedule(16, 0, push);
}
function finish()
{
   cancel($pushSchedule);
   echo("check: pushed" SPC ($pushes > 20));
   TinyCraft.delete();
   ZeroCraft.delete();
   $client.delete();
   echo("check: end");
   quit();
}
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
   push();
   schedule(400, 0, finish);
}
$client = new GameConnection();
$client.connectLocal();
