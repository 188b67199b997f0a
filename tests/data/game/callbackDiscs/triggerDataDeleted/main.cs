// A trigger's datablock deleted while an object is inside the trigger: the trigger goes on
// ticking without it.
datablock RigidShapeData(Crate) { shapeFile = "rbox.dts"; integration = 4; };
datablock TriggerData(Gate) { tickPeriodMS = 50; };
function Gate::onEnterTrigger(%this, %trigger, %obj) {
    echo("check: trigger entered by" SPC %obj.getName() SPC "and deletes its datablock");
    %this.delete();
}
function Gate::onTickTrigger(%this, %trigger) { echo("check: tick after the datablock went"); }

new Trigger(Zone) { dataBlock = Gate; position = "-6 1 -10"; polyhedron = "0 0 0 2 0 0 0 -2 0 0 0 40"; };
new RigidShape(Faller) { dataBlock = Crate; position = "-5 0 10"; };
Faller.freezeSim(true);

function finish() {
    echo("check: datablock gone" SPC !isObject(Gate) SPC "shape inside" SPC Zone.getNumObjects());
    quit();
}
schedule(1000, 0, finish);
