// Shapes in a water block: an item dropped into it and a player standing in it are told they
// entered the liquid, with its coverage and kind; a point test through the water.
echo("start");
datablock ItemData(Stone) { shapeFile = "sbody.dts"; mass = 2; };
datablock PlayerData(Swimmer) { shapeFile = "figure.dts"; };
function Stone::onEnterLiquid(%db, %obj, %coverage, %type) { echo("stone entered liquid " @ %type @ " coverage " @ %coverage); }
function Stone::onLeaveLiquid(%db, %obj, %type) { echo("stone left liquid " @ %type); }
function Swimmer::onEnterLiquid(%db, %obj, %coverage, %type) { echo("swimmer entered liquid " @ %type @ " coverage " @ %coverage); }
new WaterBlock(Pool) { position = "-16 -16 0"; scale = "32 32 10"; liquidType = "Water"; };
new WaterBlock(Hot) { position = "64 64 0"; scale = "32 32 10"; liquidType = "Lava"; };
new Item(Dropped) { dataBlock = Stone; position = "0 0 14"; static = false; };
new Player(Bather) { dataBlock = Swimmer; position = "2 2 1"; };
new Player(Warm) { dataBlock = Swimmer; position = "80 80 1"; };
function finish()
{
   echo("stone at " @ mFloor(getWord(Dropped.getPosition(), 2)));
   echo("end");
   quit();
}
schedule(1500, 0, finish);
