// Seeds the global generator from the real clock, once that reads 200 ms or more, and draws three
// numbers. A playback run is given a $wait past the recorded clock, so its own clock has moved:
// the journal must give the seed.
echo("start");
if ($wait $= "")
   $wait = 200;
while (getRealTime() < $wait) {}
echo("clock " @ getRealTime());
setRandomSeed();
echo("numbers " @ getRandom(1000000) SPC getRandom(1000000) SPC getRandom(1000000));
quit();
