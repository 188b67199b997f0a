// The sweep's mission drawn under pressure: the screen is made, then the script fills the heaps
// with open files until they refuse one, gives back $giveBack bytes (level.cs, written by the
// sweep) from the files it opened last, and only then loads the mission and has it ghosted and drawn.
// Each run either refuses a piece of the mission by name or draws it; none halts. The mission
// and its assets are the load sweep's (tests/load_sweep/makeMissionDisc.sh).
echo("start");
function resetCanvas() {}
function onExit() {}
function onNeedRelight() {}
createCanvas("Mission");
exec("ui/hud.gui");
Canvas.setContent(Hud);
Canvas.hideCursor();
datablock CameraData(EyeData) { category = "eye"; };
datablock StaticShapeData(Crate) { shapeFile = "shapes/rbox.dts"; };

$giveBack = 0;
$giveBackFirst = false;
exec("level.cs");

// Files of 256 KiB held open until the heaps refuse one, then files of 64 KiB (the sweep writes
// pads/large0.bin .. and pads/small0.bin ..).
function fill()
{
   $fillCount = 0;
   $filled = 0;
   for (%round = 0; %round < 2; %round++) {
      %name = %round == 0 ? "large" : "small";
      %size = %round == 0 ? 262144 : 65536;
      for (%i = 0; isFile("pads/" @ %name @ %i @ ".bin"); %i++) {
         %file = new FileObject();
         if (!%file.openForRead("pads/" @ %name @ %i @ ".bin")) {
            %file.delete();
            break;
         }
         $fill[$fillCount] = %file;
         $fillSize[$fillCount] = %size;
         $filled += %size;
         $fillCount++;
      }
   }
}

// The files opened last (in MEM2, the heaps filling MEM1 first) are closed first, until at least
// $giveBack bytes are given back; with $giveBackFirst, the files opened first (in MEM1), so that
// what must come from MEM2 meets it full.
function giveBack()
{
   $givenBack = 0;
   for (%n = 0; $givenBack < $giveBack && %n < $fillCount; %n++) {
      if ($giveBackFirst)
         %at = %n;
      else
         %at = $fillCount - 1 - %n;
      $givenBack += $fillSize[%at];
      $fill[%at].delete();
      $fill[%at] = "";
   }
}

fill();
giveBack();
echo("fill: " @ $filled @ " bytes in " @ ($fillCount + 0) @ " files, " @ $givenBack @ " given back");

exec("missions/hill.mis");
echo("mission " @ isObject(MissionGroup) @ " " @ (isObject(MissionGroup) ? MissionGroup.getCount() : 0));

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnectRequest(%this, %address, %name) { return ""; }
function GameConnection::onConnect(%this, %name) { %this.transmitDataBlocks(1); }
function GameConnection::onDataBlocksDone(%this, %sequence)
{
   %this.setControlObject(Eye);
   %this.activateGhosting();
}
function GameConnection::onConnectionDropped(%this, %reason) { echo("dropped: " @ %reason); }
function GameConnection::onConnectionError(%this, %reason) { echo("connection error: " @ %reason); }
// Drawn: the client has its eye and the game view draws the mission for a while.
function GameConnection::initialControlSet(%this) { schedule(500, 0, "finish", "drawn"); }

function finish(%how)
{
   if ($finished)
      return;
   $finished = true;
   echo(%how);
   if (isObject($client))
      $client.delete();
   if (isObject(MissionGroup))
      MissionGroup.delete();
   for (%i = 0; %i < $fillCount; %i++)
      if (isObject($fill[%i]))
         $fill[%i].delete();
   $fillCount = 0;
   echo("end");
   quit();
}
// A mission refused in part may never give the client its eye: the run ends all the same.
schedule(3000, 0, "finish", "not drawn");
$client = new GameConnection();
$client.connectLocal();
