// Particle datablocks deleted while the effects that use them run: one kind of particle of a
// two-kind emitter goes while its particles are in the air, then the emitter's own datablock,
// then the last kind of another emitter. The emitters go on without them.
function resetCanvas() {}
function onExit() {}
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Particles");
new GameTSCtrl(World) { profile = GuiDefaultProfile; extent = "640 480"; };
Canvas.setContent(World);

datablock CameraData(EyeData) { category = "eye"; };
datablock ParticleData(PuffA) { lifetimeMS = 3000; colors[0] = "1 1 1 1"; sizes[0] = 1; times[0] = 0; };
datablock ParticleData(PuffB) { lifetimeMS = 3000; colors[0] = "1 0 0 1"; sizes[0] = 2; times[0] = 0; };
datablock ParticleData(PuffC) { lifetimeMS = 3000; colors[0] = "0 0 1 1"; sizes[0] = 1; times[0] = 0; };
datablock ParticleEmitterData(Both) { particles = "PuffA PuffB"; ejectionPeriodMS = 20; ejectionVelocity = 1; };
datablock ParticleEmitterData(Single) { particles = "PuffC"; ejectionPeriodMS = 20; ejectionVelocity = 1; };
datablock ParticleEmitterNodeData(Spot) { timeMultiple = 1; };

new Camera(Eye) { dataBlock = EyeData; };
Eye.setTransform("0 -10 2 1 0 0 0");
new ParticleEmitterNode(Fountain) { dataBlock = Spot; emitter = Both; position = "0 0 0"; };
new ParticleEmitterNode(Spring) { dataBlock = Spot; emitter = Single; position = "3 0 0"; };

function dropKind() {
    echo("check: one kind of particle deleted mid-flight");
    PuffA.delete();
    schedule(500, 0, dropEmitterData);
}
function dropEmitterData() {
    echo("check: the emitter's datablock deleted");
    Both.delete();
    schedule(500, 0, dropLastKind);
}
function dropLastKind() {
    echo("check: another emitter's only kind deleted");
    PuffC.delete();
    schedule(1000, 0, finish);
}
function finish() {
    echo("check: nodes stay" SPC isObject(Fountain) SPC isObject(Spring));
    quit();
}

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnect(%this, %name) { %this.transmitDataBlocks(1); }
function GameConnection::onDataBlocksDone(%this, %sequence) {
    %this.setControlObject(Eye);
    %this.activateGhosting();
}
function GameConnection::initialControlSet(%this) { schedule(1000, 0, dropKind); }
$client = new GameConnection();
$client.connectLocal();
