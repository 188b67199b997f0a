// A building's own sound as a player walks in: the camera starts beside the building, steps through
// its front door into the first room (2 and then 6 units from the door), goes on into the second
// room (no door to the outside), then the building's alarm goes on and off, and the camera leaves.
// The building's loop is snd/hum.wav (500 Hz); the alarm's one-shots are snd/down.wav (2 kHz) and
// snd/up.wav (1250 Hz). The test reads what was heard from the --wav file.
echo("start");
setModPaths("snd");
function onNeedRelight() {}
echo("driver " @ OpenALInitDriver());
datablock AudioDescription(Loop) { volume = 1.0; isLooping = true; };
datablock AudioDescription(Once) { volume = 1.0; };
datablock AudioProfile(Hum) { filename = "snd/hum.wav"; description = Loop; };
datablock AudioProfile(PowerDown) { filename = "snd/down.wav"; description = Once; };
datablock AudioProfile(PowerUp) { filename = "snd/up.wav"; description = Once; };
datablock CameraData(EyeData) { category = "eye"; };
setPowerAudioProfiles(PowerUp, PowerDown);
// Wrong objects leave the slots empty.
setPowerAudioProfiles(EyeData, 12345);
setPowerAudioProfiles(PowerUp, PowerDown);

// The front door's centre is at 100 104 51.5.
new InteriorInstance(House) { interiorFile = "interiors/house.dif"; position = "100 100 50"; audioProfile = Hum; };
new Camera(Eye) { dataBlock = EyeData; position = "90 104 51.5"; };
echo("house " @ isObject(House) @ " camera " @ isObject(Eye));

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function onExit() {}
function GameConnection::onConnectRequest(%this, %address, %name) { return ""; }
function GameConnection::onConnect(%this, %name) {
   $server = %this;
   %this.transmitDataBlocks(1);
}
function GameConnection::onDataBlocksDone(%this, %sequence) {
   %this.setControlObject(Eye);
   %this.activateGhosting();
   schedule(1500, 0, "step", 0);
}

$steps = 0;
$step[$steps] = "move 102 104 51.5"; $steps++;
$step[$steps] = "move 106 104 51.5"; $steps++;
$step[$steps] = "move 112 104 51.5"; $steps++;
$step[$steps] = "alarm On"; $steps++;
$step[$steps] = "alarm Off"; $steps++;
$step[$steps] = "move 90 104 51.5"; $steps++;

function step(%i) {
   if (%i == $steps) {
      echo("end");
      quit();
      return;
   }
   %what = getWord($step[%i], 0);
   if (%what $= "move")
      Eye.setTransform(getWords($step[%i], 1, 3) SPC "1 0 0 0");
   else
      House.setAlarmMode(getWord($step[%i], 1));
   echo($step[%i]);
   schedule(1500, 0, "step", %i + 1);
}

$client = new GameConnection();
echo("connect [" @ $client.connectLocal() @ "]");
