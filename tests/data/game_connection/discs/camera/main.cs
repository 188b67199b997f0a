// A camera as a disc's scripts use it: the client's control object on the local pair, flown,
// set orbiting a shape and then the shape deleted from a scheduled call on itself; methods given
// objects of the wrong kind and short transforms; the camera deleted from its own scheduled call.
echo("BEGIN");

datablock CameraData(Observer) { category = "test"; };
datablock ShapeBaseData(Box) { category = "test"; };

function GameConnection::onConnect(%this) {
    $server = %this;
    $cam = new Camera() { dataBlock = Observer; };
    $cam.setTransform("1 2 3 0 0 1 0");
    echo("camera at " @ $cam.getPosition() @ ", a shape: " @ $cam.isMemberOfClass("ShapeBase"));
    echo("control set: " @ %this.setControlObject($cam));
    $piece = new ShapeBase() { dataBlock = Box; };
    $piece.setTransform("10 0 5 0 0 1 0");
    %this.activateGhosting();
}

function GameConnection::initialControlSet(%this) {
    echo("client controls a camera: " @ %this.getControlObject().isMemberOfClass("Camera"));
    schedule(100, 0, "orbit");
}

function orbit() {
    echo("client camera at " @ $client.getControlObject().getPosition());
    // Not game objects, or nothing at all: each leaves the camera in fly mode with a warning.
    $cam.setOrbitMode("NoSuchPiece", "0 0 0 0 0 1 0", 0, 4, 2);
    $cam.setOrbitMode(Observer, "0 0 0 0 0 1 0", 0, 4, 2);
    $cam.setOrbitMode($server, "0 0 0 0 0 1 0", 0, 4, 2);
    $cam.setOrbitMode("", "", 0, 4, 2);
    // Too few arguments: the console refuses the call.
    $cam.setOrbitMode($piece);
    // A short transform: no rotation.
    $cam.setOrbitMode($piece, "1 2", 0, 4, 2);
    echo("orbiting, camera at " @ $cam.getPosition());
    $piece.schedule(100, "delete");
    schedule(300, 0, "afterDelete");
}

function afterDelete() {
    echo("piece left: " @ isObject($piece) @ ", camera at " @ $cam.getPosition());
    echo("client camera at " @ $client.getControlObject().getPosition());
    $cam.setFlyMode();
    $cam.schedule(50, "delete");
    schedule(200, 0, "finish");
}

function finish() {
    echo("camera left: " @ isObject($cam) @ ", control object: " @ $server.getControlObject());
    echo("END");
    quit();
}

$client = new GameConnection();
echo("connectLocal: [" @ $client.connectLocal() @ "]");
