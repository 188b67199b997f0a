// Datablock fields that name shape files only a client draws are loaded by the server as well: a
// value that names no file is refused where the datablock is declared, with the field named, and
// never reaches a client, whose refusal would end its connection. Shapes that load pass on both ends.
echo("BEGIN");

datablock ShapeBaseData(NoDebrisShape) { debrisShapeName = "0"; };
datablock DebrisData(NoPieceShape) { shapeFile = "0"; };
datablock ShapeBaseData(GoodDebrisShape) { debrisShapeName = "shapes/piece.dts"; };
datablock DebrisData(GoodPieceShape) { shapeFile = "shapes/piece.dts"; };
echo("declared: " @ isObject(NoDebrisShape) SPC isObject(NoPieceShape) SPC isObject(GoodDebrisShape) SPC
     isObject(GoodPieceShape));

function onDataBlockObjectReceived(%index, %total) {
    $received++;
}

function GameConnection::onConnect(%this) {
    echo("onConnect");
    %this.transmitDataBlocks(1);
}

function GameConnection::onDataBlocksDone(%this, %sequence) {
    echo("onDataBlocksDone " @ %sequence @ " after " @ $received);
    finish();
}

function GameConnection::onConnectionError(%this, %text) {
    echo("onConnectionError " @ %text);
}

function GameConnection::onDrop(%this, %reason) {
    echo("onDrop " @ %reason);
}

function finish() {
    if ($finished)
        return;
    $finished = true;
    echo("client still connected: " @ isObject($client) @ " clients: " @ ClientGroup.getCount());
    if (isObject($client))
        $client.delete("Done");
    echo("END");
    quit();
}

$client = new GameConnection();
echo("connect: [" @ $client.connectLocal() @ "]");
schedule(3000, 0, "finish");
