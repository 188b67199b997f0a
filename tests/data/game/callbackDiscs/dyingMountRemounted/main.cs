// A rider's onUnmount, run while its mount is being deleted, mounts the dying shape on another
// shape; later that shape is deleted, and then the program shuts down.
datablock ShapeBaseData(Carrier) { shapeFile = "sbody.dts"; };
datablock ShapeBaseData(Rider) { shapeFile = "scap.dts"; };

function Rider::onUnmount(%this, %obj, %mount, %node) {
    if (%mount.getName() $= "Doomed") {
        Other.mountObject(%mount, 0);
        echo("check: remount of the dying mount" SPC Other.getMountedObjectCount());
    }
}

new ShapeBase(Doomed) { dataBlock = Carrier; };
new ShapeBase(Other) { dataBlock = Carrier; };
new ShapeBase(Spare) { dataBlock = Carrier; };
new ShapeBase(Cap) { dataBlock = Rider; };
Doomed.mountObject(Cap, 0);
Doomed.delete();
echo("check: mount gone" SPC !isObject(Doomed) SPC "rider free" SPC !Cap.isMounted() SPC "other carries" SPC Other.getMountedObjectCount());

// Once the dying shape's memory is gone: the shape it was pushed onto is deleted, and the rider
// mounts elsewhere.
function later() {
    Spare.mountObject(Cap, 1);
    echo("check: rider on spare" SPC Cap.isMounted() SPC Spare.getMountedObjectCount());
    Other.delete();
    echo("check: other gone" SPC !isObject(Other));
    schedule(50, 0, finish);
}
function finish() {
    echo("check: end");
    quit();
}
schedule(50, 0, later);
