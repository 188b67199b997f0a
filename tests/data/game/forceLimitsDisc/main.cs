// Force fields of tyres, springs, wheeled, hover and flying vehicles and projectiles at extreme
// values, over a local connection as a player's disc meets them: each field past what its step
// integrates is clamped with a warning when the datablock is declared, every object made with it
// runs for a second with its position and velocity finite, and the connection stays up. Shots are
// also fired at each extreme speed. (Debris is made by explosions on a client, not by script.)
echo("start");
datablock StaticShapeData(Post) { shapeFile = "sbody.dts"; };
datablock CameraData(EyeData) { category = "eye"; };
datablock WheeledVehicleTire(Tyre) { staticFriction = 4; kineticFriction = 1.25;
    lateralForce = 6000; lateralDamping = 400; longitudinalForce = 6000; longitudinalDamping = 400; };
datablock WheeledVehicleSpring(Coil) { length = 0.5; force = 800; damping = 400; antiSwayForce = 3; };
datablock WheeledVehicleData(Car) { shapeFile = "wcar.dts"; mass = 40; massCenter = "0 0 0.5"; };

$values = "1e6 1e10 3.4e38 -1e10 0";
// Declares one datablock of %class per field and value, named %prefix and a number, with %base
// fields; the field and value of each are kept in $field[%prefix, i] and $value[%prefix, i].
function declare(%class, %prefix, %base, %fields) {
    %n = 0;
    for (%f = 0; %f < getWordCount(%fields); %f++) {
        for (%v = 0; %v < getWordCount($values); %v++) {
            $field[%prefix, %n] = getWord(%fields, %f);
            $value[%prefix, %n] = getWord($values, %v);
            eval("datablock " @ %class @ "(" @ %prefix @ %n @ ") { " @ %base @ " " @ $field[%prefix, %n] @ " = " @
                 $value[%prefix, %n] @ "; };");
            %n++;
        }
    }
    return %n;
}
$tyres = declare("WheeledVehicleTire", "Tread", "",
    "radius staticFriction kineticFriction lateralForce lateralDamping lateralRelaxation longitudinalForce " @
    "longitudinalDamping logitudinalRelaxation");
$springs = declare("WheeledVehicleSpring", "Spring", "", "length force damping antiSwayForce");
$cars = declare("WheeledVehicleData", "Wagon", "shapeFile = \"wcar.dts\"; mass = 40;",
    "maxWheelSpeed engineTorque engineBrake brakeTorque jetForce");
$hovers = declare("HoverVehicleData", "Skimmer", "shapeFile = \"rbox.dts\"; mass = 10; dragForce = 1;",
    "mainThrustForce reverseThrustForce strafeThrustForce turboFactor stabLenMin stabLenMax stabSpringConstant " @
    "stabDampingConstant gyroDrag normalForce restorativeForce steeringForce rollForce pitchForce " @
    "floatingGravMag brakingForce brakingActivationSpeed triggerTrailHeight");
$flyers = declare("FlyingVehicleData", "Flyer", "shapeFile = \"rbox.dts\"; mass = 10;",
    "maneuveringForce horizontalSurfaceForce verticalSurfaceForce autoInputDamping steeringForce " @
    "steeringRollForce rollForce autoAngularForce autoLinearForce maxAutoSpeed hoverHeight createHoverHeight " @
    "vertThrustMultiple jetForce");
$shots = declare("ProjectileData", "Shot", "isBallistic = true;",
    "muzzleVelocity gravityMod lifetime armingDelay fadeDelay bounceElasticity bounceFriction");
datablock ProjectileData(Bolt) { isBallistic = true; };

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnect(%this, %name) { %this.transmitDataBlocks(1); }

// A car on four wheels, each with the given tyre and spring.
function car(%block, %tyre, %spring, %x, %y) {
    %car = new WheeledVehicle() { dataBlock = %block; position = %x SPC %y SPC "1"; };
    for (%w = 0; %w < %car.getWheelCount(); %w++) {
        %car.setWheelTire(%w, %tyre);
        %car.setWheelSpring(%w, %spring);
    }
    %car.setVelocity("3 1 -5");
    return %car;
}

function GameConnection::onDataBlocksDone(%this, %sequence) {
    $eye = new Camera() { dataBlock = EyeData; position = "0 -30 5"; };
    %this.setControlObject($eye);
    %this.activateGhosting();
    new StaticShape(Floor) { dataBlock = Post; position = "0 0 -2"; scale = "400 400 1"; };
    for (%i = 0; %i < $tyres; %i++)
        $object["Tread", %i] = car(Car, "Tread" @ %i, Coil, %i * 4 - 100, -40);
    for (%i = 0; %i < $springs; %i++)
        $object["Spring", %i] = car(Car, Tyre, "Spring" @ %i, %i * 4 - 100, -30);
    for (%i = 0; %i < $cars; %i++)
        $object["Wagon", %i] = car("Wagon" @ %i, Tyre, Coil, %i * 4 - 100, -20);
    for (%i = 0; %i < $hovers; %i++) {
        $object["Skimmer", %i] = new HoverVehicle() { dataBlock = "Skimmer" @ %i; position = (%i * 4 - 200) SPC "0 2"; };
        $object["Skimmer", %i].setVelocity("3 1 -5");
    }
    for (%i = 0; %i < $flyers; %i++) {
        $object["Flyer", %i] = new FlyingVehicle() { dataBlock = "Flyer" @ %i; position = (%i * 4 - 150) SPC "20 3"; };
        $object["Flyer", %i].setVelocity("3 1 -5");
    }
    for (%i = 0; %i < $shots; %i++)
        $object["Shot", %i] = new Projectile() { dataBlock = "Shot" @ %i; initialPosition = (%i * 3 - 50) SPC "40 5";
            initialVelocity = "3 1 -5"; };
    // Shots fired at each extreme speed.
    for (%v = 0; %v < getWordCount($values); %v++)
        $fired[%v] = new Projectile() { dataBlock = Bolt; initialPosition = (%v * 3 - 50) SPC "50 5";
            initialVelocity = getWord($values, %v) SPC "1 -5"; };
    schedule(1000, 0, finish);
}

function finite(%text) { return strstr(%text, "nan") < 0 && strstr(%text, "inf") < 0; }

// "finite 1" for an object whose transform (and velocity, where it has one) is finite; a shot that
// has ended says "gone".
function state(%o) {
    if (!isObject(%o))
        return "gone";
    %velocity = %o.isMethod("getVelocity") ? %o.getVelocity() : "";
    return "finite" SPC (finite(%o.getTransform()) && finite(%velocity));
}

function report(%prefix, %count) {
    for (%i = 0; %i < %count; %i++)
        echo(%prefix SPC $field[%prefix, %i] SPC $value[%prefix, %i] SPC state($object[%prefix, %i]));
}

function finish() {
    report("Tread", $tyres);
    report("Spring", $springs);
    report("Wagon", $cars);
    report("Skimmer", $hovers);
    report("Flyer", $flyers);
    report("Shot", $shots);
    for (%v = 0; %v < getWordCount($values); %v++)
        echo("fired at" SPC getWord($values, %v) SPC state($fired[%v]));
    echo("connected" SPC isObject($client));
    echo("end");
    quit();
}
$client = new GameConnection();
$client.connectLocal();
