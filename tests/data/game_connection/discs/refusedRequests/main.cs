// Connect requests on the local pair as a disc's scripts make them: a server password the
// request does not carry and an "onConnectRequest" that answers with a reason refuse it, and
// connectLocal hands the reason back; a refused client is deleted and no server end is told of
// it. With no server password any join password is accepted.
echo("BEGIN");

function GameConnection::onConnectRequest(%this, %address, %colour) {
    echo("request from " @ %address @ " for " @ %colour);
    if (%colour $= "black")
        return "Seat taken";
    return "";
}

function GameConnection::onConnectionAccepted(%this) {
    echo("accepted");
}

function GameConnection::onConnect(%this, %colour) {
    echo("onConnect " @ %colour);
}

function GameConnection::onDrop(%this, %reason) {
    echo("onDrop " @ %reason);
}

$Pref::Server::Password = "rook";
%c = new GameConnection();
%c.setConnectArgs("white");
echo("no password: [" @ %c.connectLocal() @ "] still there: " @ isObject(%c));

%c = new GameConnection();
%c.setJoinPassword("pawn");
%c.setConnectArgs("white");
echo("wrong password: [" @ %c.connectLocal() @ "] still there: " @ isObject(%c));

%c = new GameConnection();
%c.setJoinPassword("rook");
%c.setConnectArgs("black");
echo("refused by script: [" @ %c.connectLocal() @ "] still there: " @ isObject(%c));
echo("server end after refusals: " @ isObject(LocalClientConnection));

$Pref::Server::Password = "";
%c = new GameConnection();
%c.setJoinPassword("anything");
%c.setConnectArgs("white");
echo("no server password: [" @ %c.connectLocal() @ "] still there: " @ isObject(%c));
echo("server end: " @ isObject(LocalClientConnection));
LocalClientConnection.delete("Closing");
%c.delete();

echo("END");
quit();
