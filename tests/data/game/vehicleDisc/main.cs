// Vehicles as a disc's scripts meet them: a car without tyres dropped on the ground reports its
// impact and deletes itself from the callback; a car on four tyres and springs settles and drives
// off; a flyer and a hover are made and removed; methods get wrong objects and bad wheels.
echo("start");
datablock WheeledVehicleTire(Tyre) { shapeFile = "wtire.dts"; staticFriction = 4; kineticFriction = 1.25;
    lateralForce = 6000; lateralDamping = 400; longitudinalForce = 6000; longitudinalDamping = 400; };
datablock WheeledVehicleSpring(Coil) { length = 0.5; force = 800; damping = 400; antiSwayForce = 3; };
datablock WheeledVehicleData(Car) {
    shapeFile = "wcar.dts";
    mass = 40;
    massCenter = "0 0 0.5";
    bodyRestitution = 0.3;
    bodyFriction = 0.5;
    minImpactSpeed = 2;
    engineTorque = 200;
    brakeTorque = 400;
    maxWheelSpeed = 30;
    drag = 0;
};
datablock FlyingVehicleData(Flyer) { shapeFile = "rbox.dts"; mass = 10; hoverHeight = 3; };
datablock HoverVehicleData(Skimmer) { shapeFile = "rbox.dts"; mass = 10; dragForce = 0; mainThrustForce = 50; };
new TSStatic(Floor) { shapeName = "rground.dts"; };

function Car::onAdd(%this, %obj) {
    echo("onAdd" SPC %obj.getName() SPC "with" SPC %obj.getWheelCount() SPC "hubs");
}
function Car::onImpact(%this, %obj, %col, %vec, %len) {
    echo("onImpact" SPC %obj.getName() SPC (%len > 2) SPC "and deletes itself");
    %obj.delete();
}

new WheeledVehicle(Bare) { dataBlock = Car; position = "10 0 3"; };
new WheeledVehicle(Rolling) { dataBlock = Car; position = "0 0 1"; };
for (%i = 0; %i < Rolling.getWheelCount(); %i++)
    echo("wheel" SPC %i SPC Rolling.setWheelTire(%i, Tyre) SPC Rolling.setWheelSpring(%i, Coil));
echo("bad wheel" SPC Rolling.setWheelTire(4, Tyre));
echo("not a tyre" SPC Rolling.setWheelTire(0, Coil));
echo("not a spring" SPC Rolling.setWheelSpring(0, NoSuchSpring));
echo("wrong objects" SPC Floor.setWheelTire(0, Tyre) SPC Car.getWheelCount());
new FlyingVehicle(Hawk) { dataBlock = Flyer; position = "-10 0 20"; };
new HoverVehicle(Glider) { dataBlock = Skimmer; position = "-20 0 5"; };
Hawk.useCreateHeight(true);
Hawk.useCreateHeight();

function check() {
    echo("bare gone" SPC !isObject(Bare));
    echo("rolling above the floor" SPC (getWord(Rolling.getPosition(), 2) > -0.5));
    Rolling.delete();
    Hawk.delete();
    Glider.delete();
    echo("end");
    quit();
}
schedule(2000, 0, check);
