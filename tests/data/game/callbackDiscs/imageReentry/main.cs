// Images whose onUnmount mounts or unmounts an image in the same slot: the change is refused
// with a warning instead of recursing.
datablock ShapeBaseData(Body) { shapeFile = "sbody.dts"; };
datablock ShapeBaseImageData(Gun) { shapeFile = "simage.dts"; };
datablock ShapeBaseImageData(Torch) { shapeFile = "simage.dts"; };
function Gun::onUnmount(%this, %obj, %slot) {
    echo("check: Gun onUnmount mounts Gun again");
    %obj.mountImage(Gun, %slot);
}
function Torch::onUnmount(%this, %obj, %slot) {
    echo("check: Torch onUnmount unmounts the slot");
    %obj.unmountImage(%slot);
}
new ShapeBase(Holder) { dataBlock = Body; };
Holder.mountImage(Gun, 0);
Holder.unmountImage(0);
echo("check: slot 0 after unmount" SPC Holder.getMountedImage(0));
Holder.mountImage(Torch, 1);
Holder.mountImage(Gun, 1);
echo("check: slot 1 holds Gun" SPC (Holder.getMountedImage(1) == Gun.getId()));
function finish() {
    echo("check: end");
    quit();
}
schedule(200, 0, finish);
