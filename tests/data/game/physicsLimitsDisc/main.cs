// Physics datablock fields of items, players and vehicles at extreme values, over a local
// connection as a player's disc meets them: each field past what a tick can integrate is clamped with a warning when the datablock is
// declared, every object made with it ticks for a second and its position and velocity stay finite,
// and the connection stays up (a non-finite update would end it).
echo("start");
datablock StaticShapeData(Post) { shapeFile = "sbody.dts"; };
new TSStatic(Ground) { shapeName = "rground.dts"; };
datablock CameraData(EyeData) { category = "eye"; };

$values = "1e6 1e10 3.4e38 -1e10 0";
$itemFields = "drag mass density friction elasticity gravityMod maxVelocity";
$count = 0;
for (%f = 0; %f < getWordCount($itemFields); %f++) {
    for (%v = 0; %v < getWordCount($values); %v++) {
        $field[$count] = getWord($itemFields, %f);
        $value[$count] = getWord($values, %v);
        eval("datablock ItemData(Loose" @ $count @ ") { shapeFile = \"sbody.dts\"; elasticity = 0.5; " @
             $field[$count] @ " = " @ $value[$count] @ "; };");
        $count++;
    }
}

// Walkers and flyers, each with one field at each value.
$playerFields = "drag mass runForce jumpForce horizResistSpeed horizResistFactor upResistSpeed maxForwardSpeed";
$players = 0;
for (%f = 0; %f < getWordCount($playerFields); %f++) {
    for (%v = 0; %v < getWordCount($values); %v++) {
        $playerField[$players] = getWord($playerFields, %f);
        $playerValue[$players] = getWord($values, %v);
        eval("datablock PlayerData(Walker" @ $players @ ") { shapeFile = \"figure.dts\"; " @
             $playerField[$players] @ " = " @ $playerValue[$players] @ "; };");
        $players++;
    }
}
$vehicleFields = "drag mass minDrag maxDrag rotationalDrag bodyRestitution bodyFriction";
$vehicles = 0;
for (%f = 0; %f < getWordCount($vehicleFields); %f++) {
    for (%v = 0; %v < getWordCount($values); %v++) {
        $vehicleField[$vehicles] = getWord($vehicleFields, %f);
        $vehicleValue[$vehicles] = getWord($values, %v);
        eval("datablock FlyingVehicleData(Flyer" @ $vehicles @ ") { shapeFile = \"rbox.dts\"; mass = 10; " @
             $vehicleField[$vehicles] @ " = " @ $vehicleValue[$vehicles] @ "; };");
        $vehicles++;
    }
}

// Fields changed on a living datablock skip its preload: the step itself refuses a state that is
// not finite.
datablock ItemData(Live) { shapeFile = "sbody.dts"; };

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnect(%this, %name) { %this.transmitDataBlocks(1); }
function GameConnection::onDataBlocksDone(%this, %sequence) {
    $eye = new Camera() { dataBlock = EyeData; position = "0 -30 5"; };
    %this.setControlObject($eye);
    %this.activateGhosting();
    new StaticShape(Floor) { dataBlock = Post; position = "0 0 -2"; scale = "200 200 1"; };
    for (%i = 0; %i < $count; %i++) {
        $item[%i] = new Item() { dataBlock = "Loose" @ %i; position = (%i * 3 - 50) SPC "0 5"; };
        $item[%i].setVelocity("3 1 -5");
    }
    for (%i = 0; %i < $players; %i++) {
        $player[%i] = new AIPlayer() { dataBlock = "Walker" @ %i; position = (%i * 3 - 60) SPC "20 0"; };
        $player[%i].setMoveDestination((%i * 3 - 60) SPC "60 0");
        $player[%i].setVelocity("3 1 5");
    }
    for (%i = 0; %i < $vehicles; %i++) {
        $vehicle[%i] = new FlyingVehicle() { dataBlock = "Flyer" @ %i; position = (%i * 4 - 70) SPC "-20 3"; };
        $vehicle[%i].setVelocity("3 1 -5");
    }
    $live = new Item() { dataBlock = Live; position = "60 0 5"; };
    $live.setVelocity("3 1 -5");
    Live.gravityMod = 3.4e38;
    Live.drag = -3.4e38;
    schedule(1000, 0, finish);
}

function finite(%text) { return strstr(%text, "nan") < 0 && strstr(%text, "inf") < 0; }

function finish() {
    for (%i = 0; %i < $count; %i++) {
        %o = $item[%i];
        echo("item" SPC $field[%i] SPC $value[%i] SPC "finite" SPC (finite(%o.getPosition()) && finite(%o.getVelocity())));
    }
    for (%i = 0; %i < $players; %i++) {
        %o = $player[%i];
        echo("player" SPC $playerField[%i] SPC $playerValue[%i] SPC "finite" SPC (finite(%o.getPosition()) && finite(%o.getVelocity())));
    }
    for (%i = 0; %i < $vehicles; %i++) {
        %o = $vehicle[%i];
        echo("vehicle" SPC $vehicleField[%i] SPC $vehicleValue[%i] SPC "finite" SPC (finite(%o.getPosition()) && finite(%o.getVelocity())));
    }
    echo("live item finite" SPC (finite($live.getPosition()) && finite($live.getVelocity())));
    echo("connected" SPC isObject($client));
    echo("end");
    quit();
}
$client = new GameConnection();
$client.connectLocal();
