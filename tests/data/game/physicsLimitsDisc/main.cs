// Physics datablock fields at extreme values, over a local connection as a player's disc meets
// them: each field past what a tick can integrate is clamped with a warning when the datablock is
// declared, every object made with it ticks for a second and its position and velocity stay finite,
// and the connection stays up (a non-finite update would end it).
echo("start");
datablock StaticShapeData(Post) { shapeFile = "sbody.dts"; };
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
    schedule(1000, 0, finish);
}

function finite(%text) { return strstr(%text, "nan") < 0 && strstr(%text, "inf") < 0; }

function finish() {
    for (%i = 0; %i < $count; %i++) {
        %o = $item[%i];
        echo("item" SPC $field[%i] SPC $value[%i] SPC "finite" SPC (finite(%o.getPosition()) && finite(%o.getVelocity())));
    }
    echo("connected" SPC isObject($client));
    echo("end");
    quit();
}
$client = new GameConnection();
$client.connectLocal();
