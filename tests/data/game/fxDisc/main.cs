// Particles and explosions as a disc's scripts meet them: datablocks corrected and refused, an
// emitter node, reload, wrong objects handed to methods, and the coverage test on a bad id.
echo("start");
datablock ParticleData(Spark) { lifetimeMS = 0; lifetimeVarianceMS = 3; textureName = "spark"; };
echo("spark lifetime" SPC Spark.lifetimeMS SPC Spark.lifetimeVarianceMS);
datablock ParticleData(BadSpin) { spinSpeed = 20000; };
echo("bad spin refused" SPC !isObject(BadSpin));
datablock ParticleEmitterData(Sparks) { particles = "Spark  Nobody"; ejectionPeriodMS = 0; };
echo("emitter period" SPC Sparks.ejectionPeriodMS);
datablock ParticleEmitterData(Empty) { particles = ""; };
echo("empty refused" SPC !isObject(Empty));
datablock ParticleEmitterNodeData(Node) { timeMultiple = 250; };
echo("timeMultiple" SPC Node.timeMultiple);
datablock ExplosionData(Boom) { delayMS = -5; explosionScale = "0.001 1 1"; subExplosion[0] = Boom; };
echo("boom delay" SPC Boom.delayMS SPC "scale" SPC Boom.explosionScale);
datablock SplashData(Splish) { ejectionFreq = 0; numSegments = 50000; };
echo("splash" SPC Splish.ejectionFreq SPC Splish.numSegments);

new ParticleEmitterNode(Fountain) { dataBlock = Node; emitter = Sparks; position = "1 2 3"; };
echo("node" SPC isObject(Fountain) SPC Fountain.getPosition());
new ParticleEmitterNode(Bare) { dataBlock = Node; };
echo("node without emitter refused" SPC !isObject(Bare));
new ParticleEmitterNode(Wrong) { dataBlock = Spark; emitter = Sparks; };
echo("node with a particle datablock refused" SPC !isObject(Wrong));

Spark.lifetimeMS = -4;
Spark.reload();
echo("reload" SPC Spark.lifetimeMS);
Sparks.ejectionPeriodMS = -1;
Sparks.reload();
echo("emitter reload" SPC Sparks.ejectionPeriodMS);
Fountain.setEmitterDataBlock(NoSuchThing);
Fountain.setEmitterDataBlock(Spark);
Fountain.setEmitterDataBlock(Fountain);
echo("wrong emitters ignored" SPC Fountain.emitter);
Spark.reload(1, 2);
ParticleData::reload(Fountain);
echo("coverage of nothing" SPC calcExplosionCoverage("0 0 0", 99999, 0));
echo("coverage of a datablock" SPC calcExplosionCoverage("0 0 0", Spark, 0));

function finish() {
    Fountain.delete();
    echo("node gone" SPC !isObject(Fountain));
    // A size past what the wire carries is kept to it, both declared and reloaded.
    datablock ParticleData(Huge) { sizes[0] = 1e30; sizes[1] = 40; };
    echo("huge sizes" SPC Huge.sizes[0] SPC Huge.sizes[1]);
    Huge.sizes[1] = -1e30;
    Huge.reload();
    echo("reloaded sizes" SPC Huge.sizes[1]);
    echo("end");
    quit();
}
schedule(200, 0, finish);
