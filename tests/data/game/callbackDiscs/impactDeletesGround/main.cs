// A player whose onImpact deletes the shape it lands on: it falls on through where the shape was.
datablock PlayerData(Hero) { shapeFile = "figure.dts"; minImpactSpeed = 2; };
datablock StaticShapeData(Slab) { shapeFile = "rbox.dts"; };
function Hero::onImpact(%this, %obj, %hit, %vec, %len) {
    if (!isObject(%hit) || %hit.getClassName() !$= "StaticShape")
        return;
    echo("check: landed on" SPC %hit.getName() SPC "and deletes it");
    %hit.delete();
}
new StaticShape(Floor1) { dataBlock = Slab; position = "0 0 0"; scale = "4 4 1"; };
new StaticShape(Floor2) { dataBlock = Slab; position = "0 0 -6"; scale = "4 4 1"; };
new Player(Jumper) { dataBlock = Hero; position = "0 0 8"; };

function finish() {
    echo("check: floors gone" SPC !isObject(Floor1) SPC !isObject(Floor2) SPC "player stays" SPC isObject(Jumper));
    quit();
}
schedule(3000, 0, finish);
