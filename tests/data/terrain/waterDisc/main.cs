echo("start");
%w = new WaterBlock(Lake) {
   position = "100 200 50";
   scale = "500 300 10";
   rotation = "0 0 1 45";
   liquidType = "Lava";
   surfaceTexture = "water/none";
};
echo("added " @ isObject(Lake));
echo("position " @ Lake.position);
echo("liquid " @ Lake.liquidType);
Lake.toggleWireFrame();
Lake.toggleWireFrame();
%s = new ScriptObject(NotWater);
WaterBlock::toggleWireFrame(NotWater);
WaterBlock::toggleWireFrame(12345);
Lake.toggleWireFrame(1);
%bad = new WaterBlock(Odd) { liquidType = "Mud"; scale = "-8 nan 2"; };
echo("odd " @ isObject(Odd) @ " " @ Odd.liquidType);
// A water block that deletes itself from the function it schedules on itself.
function WaterBlock::goAway(%this)
{
   echo("going " @ %this.getName());
   %this.delete();
}
%gone = new WaterBlock(Pond) { scale = "64 64 4"; };
Pond.schedule(1, "goAway");
function finish()
{
   echo("pond after its own call " @ isObject(Pond));
   NotWater.delete();
   Lake.delete();
   Odd.delete();
   echo("end");
   quit();
}
schedule(50, 0, finish);
