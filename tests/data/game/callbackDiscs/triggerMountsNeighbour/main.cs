// A player stands in a trigger among some crates; its onEnterTrigger mounts every crate on a
// carrier far away, which drops the crates' collision hulls while the player's contact search
// still has them in hand.
datablock PlayerData(Hero) { shapeFile = "figure.dts"; };
datablock StaticShapeData(Box) { shapeFile = "rbox.dts"; };
datablock ShapeBaseData(Carrier) { shapeFile = "sbody.dts"; };
datablock TriggerData(Gate) { tickPeriodMS = 50; };
function Gate::onEnterTrigger(%this, %trigger, %obj) {
    if (%obj.getClassName() !$= "Player")
        return;
    echo("check: player entered and the crates are carried off");
    for (%i = 0; %i < 4; %i++)
        Cart.mountObject("Crate" @ %i, %i);
}
new ShapeBase(Cart) { dataBlock = Carrier; position = "100 100 0"; };
new StaticShape(Floor) { dataBlock = Box; position = "0 0 -2"; scale = "6 6 1"; };
new StaticShape(Crate0) { dataBlock = Box; position = "1 0 0"; };
new StaticShape(Crate1) { dataBlock = Box; position = "-1 0 0"; };
new Trigger(Zone) { dataBlock = Gate; position = "-3 3 -1"; polyhedron = "0 0 0 6 0 0 0 -6 0 0 0 3"; };
new StaticShape(Crate2) { dataBlock = Box; position = "0 1 0"; };
new StaticShape(Crate3) { dataBlock = Box; position = "0 -1 0"; };
new Player(Walker) { dataBlock = Hero; position = "0 0 0.5"; };

function finish() {
    echo("check: crates carried" SPC Cart.getMountedObjectCount() SPC "player stays" SPC isObject(Walker));
    quit();
}
schedule(2000, 0, finish);
