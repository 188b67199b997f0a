// Rigid shapes as a disc's scripts meet them: one dropped on the ground reports its impact and
// deletes itself from the callback; another is frozen, thawed and reset; a third falls through a
// trigger; methods get wrong objects.
echo("start");
datablock RigidShapeData(Crate) {
    shapeFile = "rbox.dts";
    dragForce = 0.01;
    bodyRestitution = 0.5;
    bodyFriction = 0.5;
    minImpactSpeed = 5;
    integration = 40;
};
datablock RigidShapeData(Plain) { shapeFile = "rbox.dts"; dragForce = 0.5; vertFactor = 2; };
new TSStatic(Floor) { shapeName = "rground.dts"; };

function Crate::onAdd(%this, %obj) { echo("onAdd" SPC %obj.getName()); }
function Crate::onImpact(%this, %obj, %col, %vec, %len) {
    echo("onImpact" SPC %obj.getName() SPC (%len > 5) SPC "and deletes itself");
    %obj.delete();
}

new RigidShape(Dropped) { dataBlock = Crate; position = "0 0 3"; };
new RigidShape(Held) { dataBlock = Plain; position = "5 0 10"; };
Held.freezeSim(true);
echo("wrong objects" SPC Crate.reset() SPC Floor.freezeSim(true) SPC NoSuchThing.reset());
echo("wrong argument count");
Held.freezeSim();

// A shape falling through a trigger: the trigger notices it come in and go out.
datablock TriggerData(Gate) { tickPeriodMS = 50; };
function Gate::onEnterTrigger(%this, %trigger, %obj) { echo("trigger entered by" SPC %obj.getName()); }
function Gate::onLeaveTrigger(%this, %trigger, %obj) { echo("trigger left by" SPC %obj.getName()); }
new Trigger(Zone) { dataBlock = Gate; position = "-6 1 5"; polyhedron = "0 0 0 2 0 0 0 -2 0 0 0 2"; };
new RigidShape(Faller) { dataBlock = Plain; position = "-5 0 10"; };

function check() {
    echo("faller below the trigger" SPC (getWord(Faller.getPosition(), 2) < 5));
    echo("dropped gone" SPC !isObject(Dropped));
    echo("held where it was" SPC Held.getPosition());
    Held.freezeSim(false);
    Held.reset();
    schedule(500, 0, finish);
}
function finish() {
    echo("held fell" SPC (getWord(Held.getPosition(), 2) < 10));
    Held.delete();
    Faller.delete();
    Zone.delete();
    echo("end");
    quit();
}
schedule(2000, 0, check);
