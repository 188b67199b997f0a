// Shape objects as a disc's scripts meet them: one shape carries another, plays a sequence to
// its end, fades, takes damage until it is destroyed; callbacks delete shapes and methods get
// wrong objects and slots.
echo("start");
datablock AudioDescription(Loop) { isLooping = true; };
datablock AudioProfile(Hum) { description = Loop; };
datablock ShapeBaseData(Body) { shapeFile = "sbody.dts"; maxDamage = 100; };
datablock ShapeBaseData(Cap) { shapeFile = "scap.dts"; };

function Body::onMount(%this, %obj, %mount, %node) { echo("onMount" SPC %obj.getName() SPC %mount.getName() SPC %node); }
function Cap::onMount(%this, %obj, %mount, %node) { echo("onMount" SPC %obj.getName() SPC %mount.getName() SPC %node); }
function Cap::onUnmount(%this, %obj, %mount, %node) { echo("onUnmount" SPC %obj.getName() SPC %mount.getName() SPC %node); }
function Body::onEndSequence(%this, %obj, %slot) {
    echo("onEndSequence" SPC %slot SPC %obj.getName());
}
function Body::onDamage(%this, %obj, %delta) {
    echo("onDamage" SPC %delta SPC %obj.getDamageLevel());
    if (%obj.getDamageLevel() >= 100)
        %obj.setDamageState(Destroyed);
}
function Body::onDisabled(%this, %obj, %prev) { echo("onDisabled" SPC %prev); }
function Body::onDestroyed(%this, %obj, %prev) { echo("onDestroyed" SPC %prev); }

new ShapeBase(Board) { dataBlock = Body; };
new ShapeBase(Piece) { dataBlock = Cap; };
new ShapeBase(Spare) { dataBlock = Cap; };
echo("nodes eye" SPC Board.getEyePoint() SPC "repair" SPC Board.getAIRepairPoint());
echo("mount" SPC Board.mountObject(Piece, 1) SPC (Piece.getObjectMount() == Board.getId()));
echo("wrong objects" SPC Board.mountObject(Hum, 0) SPC Board.mountObject(NoSuchThing, 0) SPC Board.unmountObject(Loop));
echo("wrong slots" SPC Board.playThread(-1, "open") SPC Board.playThread(4, "open") SPC Board.playAudio(4, Hum)
     SPC Board.playAudio(0, Body) SPC Board.getImageState(7) SPC Board.getMuzzleVector(7));
echo("missing sequence" SPC Board.playThread(0, "fly"));
echo("thread" SPC Board.playThread(0, "open") SPC Board.playAudio(1, Hum));
Board.startFade(500, 0, true);
Board.setShapeName("Queen");
echo("name" SPC Board.getShapeName());

// A callback that deletes its own shape.
function Cap::onUnmount(%this, %obj, %mount, %node) {
    echo("onUnmount" SPC %obj.getName() SPC %mount.getName() SPC %node SPC "and deletes itself");
    %obj.delete();
}
Board.mountObject(Spare, 2);
Board.unmountObject(Spare);
echo("spare gone" SPC !isObject(Spare) SPC Board.getMountedObjectCount());

function hurt() {
    Board.applyDamage(40);
    if (!Board.isDestroyed())
        schedule(100, 0, hurt);
    else
        schedule(100, 0, finish);
}
function finish() {
    echo("faded" SPC Board.getDamageState() SPC Board.isDisabled());
    Board.delete();
    echo("piece gone with its mount" SPC !isObject(Piece));
    echo("end");
    quit();
}
schedule(1200, 0, hurt);
