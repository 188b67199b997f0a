// An item that deletes itself from the onDamage of its own repair step.
datablock ItemData(Vase) { shapeFile = "sbody.dts"; maxDamage = 100; };
function Vase::onDamage(%this, %obj, %delta) {
    // The script's own setDamageLevel raises the damage; only the repair step lowers it.
    if (%delta >= 0)
        return;
    echo("check: item onDamage deletes it");
    %obj.delete();
}
new Item(Urn) { dataBlock = Vase; position = "0 0 10"; static = true; };
Urn.setDamageLevel(50);
Urn.setRepairRate(1);

function finish() {
    echo("check: gone" SPC !isObject(Urn));
    quit();
}
schedule(500, 0, finish);
