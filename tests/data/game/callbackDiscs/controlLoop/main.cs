// Two players set to control each other: the second order would close a loop and is refused.
datablock PlayerData(Hero) { shapeFile = "figure.dts"; };
new Player(Ann) { dataBlock = Hero; position = "0 0 0.5"; };
new Player(Bob) { dataBlock = Hero; position = "3 0 0.5"; };
new Player(Cid) { dataBlock = Hero; position = "6 0 0.5"; };
echo("check: Ann controls Bob" SPC Ann.setControlObject(Bob));
echo("check: Bob controls Ann" SPC Bob.setControlObject(Ann));
echo("check: Bob controls Cid" SPC Bob.setControlObject(Cid));
echo("check: Cid controls Ann" SPC Cid.setControlObject(Ann));
echo("check: controls" SPC (Ann.getControlObject() == Bob.getId()) SPC (Bob.getControlObject() == Cid.getId()) SPC Cid.getControlObject());
function finish() {
    echo("check: end");
    quit();
}
schedule(200, 0, finish);
