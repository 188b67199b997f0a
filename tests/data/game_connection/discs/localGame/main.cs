// A game on the local pair as a disc's scripts run it: connect, stream 50 datablocks, ghost,
// give the client a control object, record a demo and play it back. Callbacks delete objects
// of their own, and methods are given objects of the wrong kind.
echo("BEGIN");

for (%i = 0; %i < 50; %i++)
    eval("datablock ShapeBaseData(Piece" @ %i @ ") { cameraMaxDist = " @ %i @ "; };");

function onDataBlockObjectReceived(%index, %total) {
    $received++;
    $lastTotal = %total;
}

function GameConnection::onConnectRequest(%this, %address, %name) {
    echo("request from " @ %address @ " for " @ %name);
    return "";
}

function GameConnection::onConnect(%this, %name) {
    echo("onConnect " @ %name);
    $server = %this;
    %this.transmitDataBlocks(4);
}

function GameConnection::onConnectionAccepted(%this) {
    echo("accepted");
}

function GameConnection::onDataBlocksDone(%this, %sequence) {
    echo("onDataBlocksDone " @ %sequence @ " after " @ $received @ " of " @ $lastTotal);
    $piece = new ShapeBase() { dataBlock = Piece7; };
    echo("wrong control objects: " @ %this.setControlObject(%this) SPC %this.setControlObject("NoSuchPiece")
         SPC %this.setCameraObject(Piece7));
    echo("control object set: " @ %this.setControlObject($piece));
    echo("control object is the piece: " @ (%this.getControlObject() == $piece));
    %this.activateGhosting();
}

function GameConnection::initialControlSet(%this) {
    echo("initialControlSet on the client: " @ (%this == $client));
    // A throwaway object deleted from inside a callback.
    %junk = new ScriptObject();
    %junk.delete();
    %this.startRecording("demos/game.rec");
    echo("recording: " @ %this.isDemoRecording());
    schedule(500, 0, "stopAndLeave");
}

function GameConnection::onDrop(%this, %reason) {
    echo("onDrop " @ %reason);
    // The callback deletes the object it controlled.
    %control = %this.getControlObject();
    if (isObject(%control))
        %control.delete();
}

function stopAndLeave() {
    $client.stopRecording();
    echo("recording: " @ $client.isDemoRecording());
    $server.delete("Game over");
    echo("piece left: " @ isObject($piece));
    $client.delete();
    $missing = new GameConnection();
    echo("missing demo plays: " @ $missing.playDemo("demos/none.rec"));
    $player = new GameConnection();
    echo("playing: " @ $player.playDemo("demos/game.rec") SPC $player.isDemoPlaying());
}

function demoPlaybackComplete() {
    echo("demoPlaybackComplete");
    schedule(100, 0, "finish");
}

function finish() {
    echo("server connection: " @ GameConnection::getServerConnection());
    echo("END");
    quit();
}

$client = new GameConnection();
$client.setConnectArgs("white");
echo("connectLocal: [" @ $client.connectLocal() @ "]");
