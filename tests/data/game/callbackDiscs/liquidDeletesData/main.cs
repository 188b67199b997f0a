// Shapes whose onEnterLiquid deletes their own datablock: a player, an item and a rigid shape
// dropped into water each stop their tick's work and stay in the world without a datablock.
datablock PlayerData(Swimmer) { shapeFile = "figure.dts"; };
datablock ItemData(Stone) { shapeFile = "sbody.dts"; mass = 2; };
datablock RigidShapeData(Crate) { shapeFile = "rbox.dts"; integration = 4; };
function Swimmer::onEnterLiquid(%db, %obj, %coverage, %type) { echo("check: player in water deletes its datablock"); %db.delete(); }
function Stone::onEnterLiquid(%db, %obj, %coverage, %type) { echo("check: item in water deletes its datablock"); %db.delete(); }
function Crate::onEnterLiquid(%db, %obj, %coverage, %type) { echo("check: shape in water deletes its datablock"); %db.delete(); }
new WaterBlock(Pool) { position = "-40 -40 0"; scale = "80 80 10"; liquidType = "Water"; };
new Player(Bather) { dataBlock = Swimmer; position = "0 0 12"; };
new Item(Dropped) { dataBlock = Stone; position = "10 0 12"; static = false; };
new RigidShape(Faller) { dataBlock = Crate; position = "-10 0 12"; };

function finish() {
    echo("check: still there" SPC isObject(Bather) SPC isObject(Dropped) SPC isObject(Faller));
    echo("check: datablocks gone" SPC isObject(Swimmer) SPC isObject(Stone) SPC isObject(Crate));
    quit();
}
schedule(2500, 0, finish);
