// Players on a placed building closed by collision hulls, as a disc meets them: one standing on
// the floor of the first room for ten seconds, one walked by its connection's moves into the
// room's far wall, and one that jumps; an item rests on the same floor beside them.
echo("start");
// Placing a building asks for a relight; this disc has no lighting to redo.
function onNeedRelight() {}
datablock PlayerData(Hero) { shapeFile = "figure.dts"; };
datablock ItemData(Stone) { shapeFile = "figure.dts"; };

new InteriorInstance(House) { interiorFile = "interiors/walkable.dif"; position = "100 100 200"; };
new Player(Stander) { dataBlock = Hero; position = "104 104 200.02"; };
new Item(Pebble) { dataBlock = Stone; position = "106 106 200.02"; };

// Room one spans x 100..108 and y 100..108 at this placement; the walker faces +y.
new Player(Walker) { dataBlock = Hero; position = "102 104 200.02"; };
$walk = aiConnect("walk");
$walk.setControlObject(Walker);

new Player(Jumper) { dataBlock = Hero; position = "112 104 200.02"; };
$jump = aiConnect("jump");
$jump.setControlObject(Jumper);

function height(%obj) { return getWord(%obj.getPosition(), 2); }
// On the floor: at most the traction distance (0.03) above it.
function onFloor(%obj) { %h = height(%obj) - 200; return %h > -0.001 && %h < 0.03; }

function settled() {
   echo("stander on the floor" SPC onFloor(Stander));
   echo("pebble on the floor" SPC onFloor(Pebble));
   $walk.setMove("y", 1);
   $jump.setTrigger(2, true);
   schedule(300, 0, "inTheAir");
}

function inTheAir() {
   $jump.setTrigger(2, false);
   echo("jumper rose" SPC (height(Jumper) > 200.3));
   schedule(3000, 0, "finish");
}

function finish() {
   %y = getWord(Walker.getPosition(), 1);
   echo("walker stopped at the wall" SPC (%y > 107 && %y < 108));
   echo("walker on the floor" SPC onFloor(Walker));
   echo("jumper landed" SPC onFloor(Jumper));
   echo("stander still on the floor" SPC onFloor(Stander));
   $walk.delete();
   $jump.delete();
   echo("end");
   quit();
}
schedule(7000, 0, "settled");
