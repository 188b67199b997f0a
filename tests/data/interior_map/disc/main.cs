// A brush map as a disc meets it: made from script inside a group, its field read back, rays
// through the container before and after moving and scaling it, a missing file, a file that is no
// brush map and no file at all, methods called on wrong objects, and the map deleted from its own
// scheduled method.
echo("start");

// What a downward ray meets of the brush maps: "miss", or whose it is with the point and normal.
function down(%x, %y) {
   %hit = containerRayCast(%x SPC %y SPC 40, %x SPC %y SPC -40, $TypeMasks::InteriorMapObjectType);
   if (%hit $= "0")
      return "miss";
   return (firstWord(%hit) == Brushes.getId() ? "map" : "other") SPC restWords(%hit);
}

new SimGroup(MissionGroup) {
   new InteriorMap(Brushes) {
      File = "maps/brushes.map";
      position = "10 20 0";
   };
};
echo("map " @ isObject(Brushes) @ " file " @ Brushes.File);
echo("object box " @ Brushes.getObjectBox());
echo("world box " @ Brushes.getWorldBox());
echo("slab " @ down(10, 20));
echo("block " @ down(2, 20));
echo("portal " @ down(10, 8));
echo("beside " @ down(60, 20));

new InteriorMap(NoFile) { File = "maps/nothere.map"; };
echo("missing " @ isObject(NoFile));
new InteriorMap(NotAMap) { File = "maps/tworooms.dif"; };
echo("not a map " @ isObject(NotAMap));
new InteriorMap(Nameless);
echo("no file " @ isObject(Nameless));

// Wrong objects and argument counts.
new ScriptObject(NotABrushMap);
InteriorMap::getObjectBox(NotABrushMap);
InteriorMap::setScale(12345, "1 1 1");
Brushes.setScale();
Brushes.File = "maps/other.map";
echo("file after a field write " @ Brushes.File);

Brushes.setScale("2 2 2");
echo("scaled block " @ down(-6, 20));
Brushes.setTransform("0 0 0 1 0 0 0");
echo("moved slab " @ down(0, 0));
echo("old place " @ down(40, 20));
Brushes.schedule(100, "vanish");

function InteriorMap::vanish(%this) {
   echo("vanish " @ %this.getName());
   %this.delete();
   echo("after delete " @ isObject(%this));
   schedule(100, 0, "finish");
}

function finish() {
   echo("after the delete " @ down(0, 0));
   MissionGroup.delete();
   NotABrushMap.delete();
   echo("end");
   quit();
}
