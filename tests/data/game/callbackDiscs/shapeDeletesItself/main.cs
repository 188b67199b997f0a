// Shapes that delete themselves from the callbacks of their own tick: a repair step's onDamage, the
// onDestroyed that a repair step's onDamage brings about, and the end of a sequence.
datablock ShapeBaseData(Mending) { shapeFile = "sbody.dts"; maxDamage = 100; };
datablock ShapeBaseData(Wrecking) { shapeFile = "sbody.dts"; maxDamage = 100; };
datablock ShapeBaseData(Opening) { shapeFile = "sbody.dts"; maxDamage = 100; };

function Mending::onDamage(%this, %obj, %delta) {
    // The script's own setDamageLevel raises the damage; only the repair step lowers it.
    if (%delta >= 0)
        return;
    echo("check: Mender onDamage deletes it");
    %obj.delete();
}
function Wrecking::onDamage(%this, %obj, %delta) {
    if (%delta < 0 && !$wrecked) {
        $wrecked = true;
        %obj.setDamageState(Destroyed);
    }
}
function Wrecking::onDisabled(%this, %obj, %prev) { echo("check: Wreck onDisabled" SPC %prev); }
function Wrecking::onDestroyed(%this, %obj, %prev) {
    echo("check: Wreck onDestroyed" SPC %prev SPC "deletes it");
    %obj.delete();
}
function Opening::onEndSequence(%this, %obj, %slot) {
    echo("check: Opener onEndSequence" SPC %slot SPC "deletes it");
    %obj.delete();
}

new ShapeBase(Mender) { dataBlock = Mending; };
Mender.setDamageLevel(50);
Mender.setRepairRate(1);
new ShapeBase(Wreck) { dataBlock = Wrecking; };
Wreck.setDamageLevel(50);
Wreck.setRepairRate(1);
new ShapeBase(Opener) { dataBlock = Opening; };
Opener.playThread(0, "open");

function finish() {
    echo("check: gone" SPC isObject(Mender) SPC isObject(Wreck) SPC isObject(Opener));
    quit();
}
schedule(1500, 0, finish);
