// A mission whose first path has as many markers as the path table takes, with a path before and
// one after it, sent to the local client: the connection stays, and a change of the long path is
// sent again. Markers deleted from their own path and a path asked for by a wrong object too.
echo("start");
function onExit() {}

new SimGroup(MissionGroup) {
   new Path(Before) { new Marker() { position = "0 0 1"; msToNext = 100; }; };
   new Path(Long);
   new Path(After) {
      new Marker() { position = "1 0 1"; msToNext = 200; };
      new Marker() { position = "2 0 1"; msToNext = 300; };
   };
};
for (%i = 0; %i < 1024; %i++)
   Long.add(new Marker() { position = %i SPC "5 1"; msToNext = 10; smoothingType = %i % 2 ? "Spline" : "Linear"; });
pathOnMissionLoadDone();
echo("paths " @ Before.getPathId() SPC Long.getPathId() SPC After.getPathId() @ ", markers " @ Long.getCount());
Path::getPathId(MissionGroup);

function GameConnection::onConnectRequest(%this, %address, %name) { return ""; }
function GameConnection::onConnect(%this, %name)
{
   echo("connected");
   $server = %this;
   %this.transmitPaths();
   schedule(2000, 0, "change");
}
function GameConnection::onConnectionError(%this, %message) { echo("connection error: " @ %message); }
function GameConnection::onConnectionDropped(%this, %message) { echo("connection dropped: " @ %message); }
function GameConnection::onDrop(%this, %reason) { echo("dropped: " @ %reason); }

// The long path changes while the client has it: its last marker goes, deleted from within a
// schedule on itself.
function Marker::goAway(%this)
{
   %this.delete();
   echo("markers " @ Long.getCount());
}
function change()
{
   Long.getObject(Long.getCount() - 1).schedule(0, "goAway");
   schedule(1500, 0, "finish");
}
function finish()
{
   echo("still connected " @ isObject($client) SPC isObject($server));
   $client.delete();
   MissionGroup.delete();
   echo("end");
   quit();
}
$client = new GameConnection();
$client.connectLocal();
