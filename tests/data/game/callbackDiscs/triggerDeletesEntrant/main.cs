// A trigger whose onEnterTrigger deletes the rigid shape, and the vehicle, that came in.
datablock RigidShapeData(Crate) { shapeFile = "rbox.dts"; integration = 4; };
datablock WheeledVehicleData(Cart) { shapeFile = "rbox.dts"; integration = 4; };
datablock TriggerData(Gate) { tickPeriodMS = 50; };
function Gate::onEnterTrigger(%this, %trigger, %obj) {
    echo("check: trigger entered by" SPC %obj.getName() SPC "and deletes it");
    %obj.delete();
}
function Gate::onLeaveTrigger(%this, %trigger, %obj) { echo("check: trigger left by a deleted shape"); }

new Trigger(Zone) { dataBlock = Gate; position = "-6 1 5"; polyhedron = "0 0 0 2 0 0 0 -2 0 0 0 2"; };
new Trigger(Zone2) { dataBlock = Gate; position = "14 1 5"; polyhedron = "0 0 0 2 0 0 0 -2 0 0 0 2"; };
new RigidShape(Faller) { dataBlock = Crate; position = "-5 0 10"; };
new WheeledVehicle(Roller) { dataBlock = Cart; position = "15 0 10"; };

function finish() {
    echo("check: gone" SPC isObject(Faller) SPC isObject(Roller) SPC "triggers empty" SPC Zone.getNumObjects() SPC Zone2.getNumObjects());
    quit();
}
schedule(2000, 0, finish);
