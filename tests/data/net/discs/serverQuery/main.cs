// Server queries as a disc meets them on a host without datagram addresses: the status callback
// cancelling its own query or starting another from inside itself, addresses that do not parse,
// master servers that are missing or badly written, list indexes that are not there, wrong
// argument counts, messages to objects that are no connection or to a connection that never
// connects and is deleted with the message queued.
function onServerQueryStatus(%state, %message, %progress)
{
   echo("status " @ %state @ " [" @ %message @ "] " @ %progress);
   if (%state !$= "start")
      return;
   if ($cancelInCallback)
   {
      $cancelInCallback = false;
      cancelServerQuery();
      echo("cancelled inside the callback");
   }
   if ($restartInCallback)
   {
      $restartInCallback = false;
      queryLanServers(28000, 0, "Any", "Any", 0, 255, 16, 2, 0, 0, 0);
      stopServerQuery();
      echo("restarted and stopped inside the callback");
   }
}

echo("BEGIN");
echo("servers " @ getServerCount());
echo("info -1: " @ setServerInfo(-1));
echo("info 0: " @ setServerInfo(0));
echo("info text: " @ setServerInfo("first"));
stopServerQuery();
cancelServerQuery();
querySingleServer("not an address", 0);
queryLanServers(28000, 0);
querySingleServer();

$cancelInCallback = true;
queryLanServers(28000, 0, "Any", "Any", 0, 255, 16, 2, 0, 0, 0);
echo("servers after the cancel " @ getServerCount());

$restartInCallback = true;
queryLanServers(28000, 0, "Any", "Any", 0, 255, 16, 2, 0, 0, 0);
echo("servers after the restart " @ getServerCount());

queryMasterServer(0, "Any", "Any", 0, 255, 16, 2, 0, 0, 0);
$Pref::Master0 = "0:IP:127.0.0.1:28002";
$Pref::Master1 = "no colon";
$Pref::Master2 = "2:IP:127.0.0.1:28002";
$cancelInCallback = true;
queryMasterServer(0, "Any", "Any", 0, 255, 16, 2, 0, 0, 0);
echo("servers " @ getServerCount());

%notConnection = new SimObject();
msg(%notConnection, "hello");
msg(424242, "hello");
msg("", "");
%notConnection.delete();
%never = new NetConnection();
msg(%never, "queued on a connection that never connects");
%never.delete();
msg(%never, "to a deleted connection");
echo("END");
