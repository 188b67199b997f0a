// Images, triggers and zones as a disc's scripts meet them: an image fires through its states on a
// held trigger, a state callback deletes its carrier, methods get wrong objects and slots; a
// trigger keeps its box text, deletes itself from its own callback; zones clamp their settings.
echo("start");
datablock ShapeBaseData(Body) { shapeFile = "sbody.dts"; };
datablock ShapeBaseImageData(Lamp) {
    shapeFile = "simage.dts";
    mass = 1;
    stateName[0] = "Activate";
    stateTimeoutValue[0] = 0.1;
    stateTransitionOnTimeout[0] = "Ready";
    stateName[1] = "Ready";
    stateTransitionOnTriggerDown[1] = "Fire";
    stateName[2] = "Fire";
    stateFire[2] = true;
    stateScript[2] = "onFire";
    stateTimeoutValue[2] = 0.25;
    stateTransitionOnTimeout[2] = "Ready";
};
datablock ShapeBaseImageData(Cycler) {
    shapeFile = "simage.dts";
    stateName[0] = "Ping";
    stateTransitionOnLoaded[0] = "Pong";
    stateName[1] = "Pong";
    stateTransitionOnLoaded[1] = "Ping";
};
datablock ShapeBaseImageData(Broken) { mass = 1; };

function Lamp::onMount(%this, %obj, %slot) { echo("onMount" SPC %obj.getName() SPC %slot); }
function Lamp::onUnmount(%this, %obj, %slot) { echo("onUnmount" SPC %obj.getName() SPC %slot); }
function Lamp::onFire(%this, %obj, %slot) {
    echo("onFire" SPC %obj.getName() SPC %slot SPC %obj.getImageState(%slot) SPC %obj.isImageFiring(%slot));
    if ($deleteOnFire) {
        echo("onFire deletes" SPC %obj.getName());
        %obj.delete();
    }
}

new ShapeBase(Holder) { dataBlock = Body; };
echo("broken image" SPC isObject(Broken));
echo("mount" SPC Holder.mountImage(Lamp, 0) SPC Holder.getImageState(0) SPC (Holder.getMountedImage(0) == Lamp.getId()));
echo("wrong" SPC Holder.mountImage(Body, 1) SPC Holder.mountImage(NoSuchThing, 1) SPC Holder.getMountedImage(1)
     SPC Holder.isImageMounted(Body) SPC Holder.getMountSlot(Holder) SPC Holder.setImageTrigger(5, true)
     SPC Holder.getImageState(4) SPC Holder.getMuzzlePoint(4) SPC Holder.unmountImage(3));
echo("cycle" SPC Holder.mountImage(Cycler, 2));
Holder.unmountImage(2);

function press() {
    echo("ready" SPC Holder.getImageState(0));
    echo("press" SPC Holder.setImageTrigger(0, true));
    schedule(100, 0, release);
}
function release() {
    echo("held" SPC Holder.getImageState(0));
    Holder.setImageTrigger(0, false);
    schedule(400, 0, afterFire);
}
function afterFire() {
    echo("after" SPC Holder.getImageState(0) SPC Holder.isImageFiring(0));
    // A state callback that deletes its own carrier.
    $deleteOnFire = true;
    Holder.setImageTrigger(0, true);
    echo("holder gone" SPC !isObject(Holder));
    triggers();
}

datablock TriggerData(Gate) { tickPeriodMS = 0; };
function Trigger::onAdd(%this, %id) {
    echo("trigger onAdd" SPC %this.getName());
    if ($deleteOnAdd) {
        echo("trigger onAdd deletes" SPC %this.getName());
        %this.delete();
    }
}
function Trigger::onRemove(%this, %id) { echo("trigger onRemove" SPC %this.getName()); }
function triggers() {
    new Trigger(Door) { dataBlock = Gate; polyhedron = "-5 5 0 10 0 0 0 -10 0 0 0 10"; };
    echo("door" SPC Door.polyhedron);
    echo("door objects" SPC Door.getNumObjects() SPC Door.getObject(0) SPC Door.getObject(-1));
    Door.polyhedron = "1 2 3";
    Door.polyhedron = "1 2 3 4 5 6 7 8 9 10 11 12 13";
    echo("door kept" SPC Door.polyhedron);
    new Trigger(Blank) { dataBlock = Gate; };
    echo("blank" SPC Blank.polyhedron);
    new Trigger(Refused) { dataBlock = Body; };
    echo("refused" SPC isObject(Refused));
    // A trigger that deletes itself from its own onAdd callback.
    $deleteOnAdd = true;
    new Trigger(Brief) { dataBlock = Gate; polyhedron = "0 0 0 1 0 0 0 -1 0 0 0 1"; };
    echo("brief" SPC isObject(Brief));
    zones();
}

function zones() {
    new PhysicalZone(Heavy) { gravityMod = 100; appliedForce = "0 0 50000"; polyhedron = "-5 5 0 10 0 0 0 -10 0 0 0 10"; };
    echo("zone" SPC Heavy.gravityMod SPC Heavy.appliedForce SPC Heavy.velocityMod);
    Heavy.deactivate();
    Heavy.activate();
    Door.delete();
    Blank.delete();
    Heavy.delete();
    echo("end");
    quit();
}

// The server's ticks run ahead of the script clock by the first frame's step; start after it.
schedule(1200, 0, press);
