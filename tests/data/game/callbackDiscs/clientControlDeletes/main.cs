// On the client, the control object's setControl script deletes the ghost it is called on. The
// connection keeps no deleted ghost as its control object; the server's next update names a
// ghost the client no longer has, and the connection ends with an error instead of a crash.
datablock CameraData(EyeData) { category = "eye"; };

function Camera::setControl(%this, %on) {
    if (%on && $deleteOnControl) {
        echo("check: the client's ghost is given control and deletes itself");
        %this.delete();
    }
}

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnect(%this, %name) {
    $server = %this;
    $first = new Camera() { dataBlock = EyeData; };
    $first.setTransform("0 0 5 1 0 0 0");
    $deleteOnControl = true;
    %this.setControlObject($first);
    %this.activateGhosting();
    schedule(2000, 0, finish);
}
function GameConnection::initialControlSet(%this) {
    echo("check: control set, client controls" SPC %this.getControlObject());
}
function finish() {
    echo("check: connection ended" SPC !isObject($client) SPC "server camera" SPC isObject($first));
    quit();
}
$client = new GameConnection();
$client.connectLocal();
