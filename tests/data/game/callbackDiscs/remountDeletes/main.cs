// Re-mounting a shape whose onUnmount deletes the rider, or the new mount it is being moved to.
datablock ShapeBaseData(Carrier) { shapeFile = "sbody.dts"; };
datablock ShapeBaseData(Rider) { shapeFile = "scap.dts"; };

function Rider::onMount(%this, %obj, %mount, %node) { echo("check: onMount" SPC %obj.getName() SPC %mount.getName()); }
function Rider::onUnmount(%this, %obj, %mount, %node) {
    echo("check: onUnmount" SPC %obj.getName() SPC %mount.getName() SPC "deletes" SPC $victim.getName());
    $victim.delete();
}

new ShapeBase(First) { dataBlock = Carrier; };
new ShapeBase(Second) { dataBlock = Carrier; };
new ShapeBase(Third) { dataBlock = Carrier; };
new ShapeBase(Fourth) { dataBlock = Carrier; };
new ShapeBase(Cap) { dataBlock = Rider; };
new ShapeBase(Lid) { dataBlock = Rider; };

// The rider deletes itself while it leaves its first mount for a second.
First.mountObject(Cap, 0);
$victim = Cap;
Second.mountObject(Cap, 1);
echo("check: rider gone" SPC !isObject(Cap) SPC Second.getMountedObjectCount());

// The rider deletes the mount it is moving to.
Third.mountObject(Lid, 0);
$victim = Fourth;
Fourth.mountObject(Lid, 1);
echo("check: new mount gone" SPC !isObject(Fourth) SPC "rider left" SPC isObject(Lid) SPC Lid.isMounted());

function finish() {
    echo("check: end");
    quit();
}
schedule(200, 0, finish);
