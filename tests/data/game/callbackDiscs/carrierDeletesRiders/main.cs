// A carrier with three riders is deleted; as each rider is let go, its onUnmount deletes the next
// rider still on the carrier, and the last deletes a rider of another carrier.
datablock ShapeBaseData(Carrier) { shapeFile = "sbody.dts"; };
datablock ShapeBaseData(Rider) { shapeFile = "scap.dts"; };

function Rider::onUnmount(%this, %obj, %mount, %node) {
    %next = $next[%obj.getName()];
    echo("check:" SPC %obj.getName() SPC "let go, deletes" SPC %next);
    if (isObject(%next))
        %next.delete();
}

new ShapeBase(Cart) { dataBlock = Carrier; };
new ShapeBase(Other) { dataBlock = Carrier; };
new ShapeBase(A) { dataBlock = Rider; };
new ShapeBase(B) { dataBlock = Rider; };
new ShapeBase(C) { dataBlock = Rider; };
new ShapeBase(D) { dataBlock = Rider; };
Cart.mountObject(A, 0);
Cart.mountObject(B, 1);
Cart.mountObject(C, 2);
Other.mountObject(D, 0);
$next["A"] = "B";
$next["B"] = "C";
$next["C"] = "D";
$next["D"] = "";
Cart.delete();
echo("check: left" SPC isObject(A) SPC isObject(B) SPC isObject(C) SPC isObject(D) SPC "other carries" SPC Other.getMountedObjectCount());

function finish() {
    echo("check: end");
    quit();
}
schedule(200, 0, finish);
