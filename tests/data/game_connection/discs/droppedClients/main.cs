// A client end of the local pair that goes takes its server end with it, told as a network one is
// by the disconnect packet: "onDrop" with the client's reason, and nothing left in the client
// group, however often a stage drops and reconnects, and whichever callback deletes the client.
echo("BEGIN");

function GameConnection::onConnectionAccepted(%this) {
    echo("accepted");
    if (%this.dropWhenAccepted)
        %this.delete("Gone at once");
}

function GameConnection::onConnect(%this, %how) {
    echo("onConnect " @ %how);
    if (%how $= "dropped by server")
        $client.delete("Dropped by the server's callback");
}

function GameConnection::onDrop(%this, %reason) {
    echo("onDrop " @ %reason);
}

function connectOne(%how) {
    $client = new GameConnection();
    $client.setConnectArgs(%how);
    return $client.connectLocal();
}

for (%i = 0; %i < 3; %i++) {
    echo("connect: [" @ connectOne("round " @ %i) @ "] clients: " @ ClientGroup.getCount());
    $client.delete("Round " @ %i @ " over");
    echo("after delete: clients " @ ClientGroup.getCount() @ " server end " @ isObject(LocalClientConnection));
}

$client = new GameConnection();
$client.dropWhenAccepted = true;
$client.setConnectArgs("dropped when accepted");
echo("connect: [" @ $client.connectLocal() @ "] clients: " @ ClientGroup.getCount());

echo("connect: [" @ connectOne("dropped by server") @ "] clients: " @ ClientGroup.getCount() @
     " client " @ isObject($client));

echo("connect: [" @ connectOne("last") @ "] clients: " @ ClientGroup.getCount());
$client.delete();
echo("after plain delete: clients " @ ClientGroup.getCount());

echo("END");
quit();
