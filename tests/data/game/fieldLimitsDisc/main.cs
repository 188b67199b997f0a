// Datablocks whose fields share their range checks: each out-of-range value is reported under the
// field it was written to, and clamped.
echo("start");
datablock ProjectileData(WildShot) {
   velInheritFactor = 1.5;
   bounceFriction = -1;
   gravityMod = 2;
   lifetime = 1000000;
   armingDelay = -4;
   fadeDelay = 1000000;
};
datablock ExplosionData(WideBurst) { lightStartRadius = 30; lightEndRadius = -1; };
echo(WildShot.velInheritFactor SPC WildShot.bounceFriction SPC WildShot.gravityMod);
echo(WideBurst.lightStartRadius SPC WideBurst.lightEndRadius);
WildShot.delete();
echo("end");
quit();
