// A living object's "dataBlock" field changes its datablock as setDataBlock does: a value that names
// no datablock, or one of another kind, is refused and the object keeps its own; one it can take is
// set up and sent to its ghosts. Written alone, the field left the object without a datablock (or
// with one of another kind) and its ghost's update ended the local connection.
echo("BEGIN");

datablock CameraData(EyeData) { category = "eye"; };
datablock ProjectileData(ShotA) { projectileShapeName = "shapes/piece.dts"; lifetime = 1000; };
datablock ProjectileData(ShotB) { projectileShapeName = "shapes/piece.dts"; lifetime = 1000; };
datablock StaticShapeData(BoxA) { shapeFile = "shapes/piece.dts"; };
datablock StaticShapeData(BoxB) { shapeFile = "shapes/piece.dts"; };

new SimGroup(MissionGroup) {
    new Camera(Eye) { dataBlock = EyeData; position = "0 -10 2"; };
};

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}

function GameConnection::onConnect(%this) {
    %this.transmitDataBlocks(1);
}

function GameConnection::onDataBlocksDone(%this, %sequence) {
    %this.setControlObject(Eye);
    %this.activateGhosting();
}

function GameConnection::initialControlSet(%this) {
    if ($started)
        return;
    $started = true;
    // Each change is made in the frame the object is added, before its first ghost is sent.
    %shot = new Projectile() { dataBlock = ShotA; position = "0 0 2"; };
    MissionGroup.add(%shot);
    %shot.dataBlock = "0";
    echo("shot, no datablock: " @ %shot.getDataBlock().getName());
    %shot.dataBlock = BoxA;
    echo("shot, a shape's datablock: " @ %shot.getDataBlock().getName());
    %shot.setDataBlock(BoxA);
    echo("shot, setDataBlock of a shape's: " @ %shot.getDataBlock().getName());
    %shot.dataBlock = ShotB;
    echo("shot, another shot's: " @ %shot.getDataBlock().getName());

    %box = new StaticShape() { dataBlock = BoxA; position = "2 0 2"; };
    MissionGroup.add(%box);
    %box.dataBlock = 2147483647;
    echo("box, no datablock: " @ %box.getDataBlock().getName());
    %box.dataBlock = ShotA;
    echo("box, a shot's datablock: " @ %box.getDataBlock().getName());
    %box.dataBlock = BoxB;
    echo("box, another box's: " @ %box.getDataBlock().getName());
    $box = %box;
    // Left as the field sets them, until the ghosts are sent.
    %left = new Projectile() { dataBlock = ShotA; position = "0 2 2"; };
    MissionGroup.add(%left);
    %left.dataBlock = "";
    echo("a shot left with an empty value: " @ %left.getDataBlock().getName());
    %other = new StaticShape() { dataBlock = BoxA; position = "2 2 2"; };
    MissionGroup.add(%other);
    %other.dataBlock = ShotB;
    echo("a box left with a shot's: " @ %other.getDataBlock().getName());
    schedule(500, 0, "finish");
}

function GameConnection::onConnectionError(%this, %text) {
    echo("onConnectionError " @ %text);
}

function finish() {
    if ($finished)
        return;
    $finished = true;
    %ghost = $client.resolveGhostID(LocalClientConnection.getGhostID($box));
    echo("client still connected: " @ isObject($client) @ "; the box's ghost has " @
         (isObject(%ghost) ? %ghost.getDataBlock().getName() : "no ghost"));
    if (isObject($client))
        $client.delete("Done");
    echo("END");
    quit();
}

$client = new GameConnection();
$client.connectLocal();
schedule(5000, 0, "finish");
