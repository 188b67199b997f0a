// The network layer's script interface as a disc meets it, without a server: tagged strings,
// remote commands with nothing to carry them, a connection that cannot pair, wrong arguments.
echo("BEGIN");
$check = addTaggedString("Check %1 on %2");
$again = addTaggedString("Check %1 on %2");
echo($check $= $again);
echo(getTaggedString($check));
echo(buildTaggedString($check, "mate", "h7"));
echo(buildTaggedString($check, "mate"));
removeTaggedString($check);
echo(getTaggedString($check));
removeTaggedString($again);
echo("[" @ getTaggedString($check) @ "]");
removeTaggedString($again);
echo("[" @ getTaggedString(999999) @ "]");

commandToServer('Resign');
commandToServer("Resign");
%notConnection = new SimObject();
commandToClient(%notConnection, 'Resign');
commandToClient(424242, 'Resign');

%c = new NetConnection();
echo("address [" @ %c.getAddress() @ "]");
echo("ping " @ %c.getPing() SPC "loss " @ %c.getPacketLoss());
%c.setSimulatedNetParams(0.25, 40);
%c.checkMaxRate();
$pref::Net::PacketSize = 1000;
$pref::Net::PacketRateToServer = 2;
%c.checkMaxRate();
echo("rates " @ $pref::Net::PacketSize SPC $pref::Net::PacketRateToServer);
%c.connect("not an address");
echo("pairing: " @ %c.connectLocal());
echo("still there: " @ isObject(%c));
%notConnection.connectLocal();
allowConnections(false);
allowConnections(true);
DNetSetLogging(false);
%notConnection.delete();
echo("END");
