// A projectile over the generated rough terrain, seen through the game view: in flight with its
// trail of puffs and its orange light on the ground below, then the burst and light of its own
// explosion where it strikes the ground. The textures come from textures.py beside this file.
echo("start");
function resetCanvas() {}
function onExit() {}
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Projectile");
new GameTSCtrl(World) { profile = GuiDefaultProfile; extent = "640 480"; };
Canvas.setContent(World);
// The view takes no pointer: no pointer mark over the pictures.
Canvas.hideCursor();

datablock CameraData(EyeData) { category = "eye"; };

datablock ParticleData(TrailPuff) {
   textureName = "fx/puff";
   lifetimeMS = 1200;
   lifetimeVarianceMS = 0;
   dragCoefficient = 1;
   gravityCoefficient = -0.1;
   colors[0] = "1 0.9 0.6 0.9";
   colors[1] = "0.7 0.7 0.7 0.6";
   colors[2] = "0.5 0.5 0.5 0";
   sizes[0] = 0.6;
   sizes[1] = 1.4;
   sizes[2] = 2.2;
   times[0] = 0;
   times[1] = 0.4;
   times[2] = 1;
};
datablock ParticleEmitterData(TrailEmitter) {
   particles = "TrailPuff";
   ejectionPeriodMS = 10;
   periodVarianceMS = 0;
   ejectionVelocity = 0.5;
   velocityVariance = 0.2;
   thetaMin = 0;
   thetaMax = 90;
};

datablock ParticleData(BurstBit) {
   textureName = "fx/puff";
   lifetimeMS = 900;
   lifetimeVarianceMS = 200;
   dragCoefficient = 2;
   gravityCoefficient = 0.3;
   colors[0] = "1 1 0.6 1";
   colors[1] = "1 0.5 0.1 0.8";
   colors[2] = "0.3 0.1 0 0";
   sizes[0] = 1.5;
   sizes[1] = 3;
   sizes[2] = 4;
   times[0] = 0;
   times[1] = 0.3;
   times[2] = 1;
};
datablock ParticleEmitterData(BurstEmitter) {
   particles = "BurstBit";
   ejectionPeriodMS = 5;
   periodVarianceMS = 0;
   ejectionVelocity = 8;
   velocityVariance = 3;
   thetaMin = 0;
   thetaMax = 90;
};
datablock ExplosionData(BoltBurst) {
   particleEmitter = BurstEmitter;
   particleDensity = 60;
   particleRadius = 1;
   lifetimeMS = 1500;
   lightStartRadius = 20;
   lightEndRadius = 8;
   lightStartColor = "1 0.8 0.3";
   lightEndColor = "1 0.3 0";
};

datablock ProjectileData(Bolt) {
   projectileShapeName = "sbolt.dts";
   scale = "0.4 0.4 0.4";
   particleEmitter = TrailEmitter;
   explosion = BoltBurst;
   hasLight = true;
   lightRadius = 16;
   lightColor = "1 0.5 0.1";
   lifetime = 5000;
   armingDelay = 0;
};

// A camera transform: the eye, a turn about z and a downward pitch.
function view(%eye, %yaw, %pitch)
{
   %m = MatrixMultiply("0 0 0 0 0 1 " @ %yaw, "0 0 0 1 0 0 " @ %pitch);
   return %eye SPC getWords(%m, 3, 6);
}

new TerrainBlock(Terrain) { terrainFile = "terrains/rough.ter"; squareSize = 8; };
new Camera(Eye) { dataBlock = EyeData; };
Eye.setTransform(view("352 342 15", 0.2, 0.3));

function Bolt::onExplode(%this, %p, %pos, %fade)
{
   echo("explode");
   schedule(150, 0, "burstShot");
}
function burstShot()
{
   screenShot("burst.png", "PNG");
   echo("burst");
   // The burst, its light and the last puffs of the trail end on their own first.
   schedule(3000, 0, "finish");
}
function finish()
{
   $client.delete();
   echo("end");
   quit();
}
function fire()
{
   new Projectile(Shot) { dataBlock = Bolt; initialPosition = "330 380 14"; initialVelocity = "20 0 -3"; };
   echo("fired");
   schedule(1500, 0, "flightShot");
}
function flightShot()
{
   screenShot("flight.png", "PNG");
   echo("flight");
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
function GameConnection::initialControlSet(%this) { schedule(500, 0, "fire"); }
$client = new GameConnection();
$client.connectLocal();
