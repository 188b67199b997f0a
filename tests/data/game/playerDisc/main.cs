// Players as a disc's scripts meet them: the eight methods, hit locations, control objects given
// as the player itself, nothing and another player's object, wrong objects and arguments, and a
// player that deletes itself from its own "animationDone".
echo("start");
datablock PlayerData(Hero) { shapeFile = "figure.dts"; };
datablock PlayerData(Wide) { shapeFile = "figure.dts"; boundingBox = "2 2 4"; };

function Hero::onAdd(%this, %obj) { echo("onAdd" SPC %obj.getName()); }
function Hero::onRemove(%this, %obj) { echo("onRemove" SPC %obj.getName()); }

new Player(Ann) { dataBlock = Hero; position = "0 0 50"; };
new Player(Bob) { dataBlock = Hero; position = "10 0 50"; };
new Player(Cid) { dataBlock = Wide; position = "20 0 50"; };

echo("state" SPC Ann.getState());
echo("torso at 0.6" SPC Ann.getDamageLocation("0.2 0.1" SPC 50 + 0.6 * 2.3));
echo("legs at 0.55" SPC Ann.getDamageLocation("-0.2 -0.1" SPC 50 + 0.55 * 2.3));
echo("head" SPC Ann.getDamageLocation("0 0" SPC 50 + 2.2));
echo("junk position" SPC Ann.getDamageLocation("junk"));

echo("arm look" SPC Ann.setArmThread("look") SPC "arm head" SPC Ann.setArmThread("head") SPC "arm none" SPC Ann.setArmThread("nothing"));
echo("action root" SPC Ann.setActionThread("root") SPC "action ambient" SPC Ann.setActionThread("ambient", true));
echo("action none" SPC Ann.setActionThread("") SPC Ann.setActionThread("no such", 1, 0));

echo("control self" SPC Ann.setControlObject(Ann) SPC Ann.getControlObject());
echo("control null" SPC Ann.setControlObject(0) SPC Ann.getControlObject());
echo("control Cid" SPC Ann.setControlObject(Cid) SPC (Ann.getControlObject() == Cid.getId()));
echo("Bob takes Cid" SPC Bob.setControlObject(Cid) SPC (Bob.getControlObject() == Cid.getId()) SPC Ann.getControlObject());
echo("control datablock" SPC Bob.setControlObject(Hero) SPC Bob.getControlObject());
echo("control missing" SPC Bob.setControlObject(NoSuchThing) SPC Bob.getControlObject());
Bob.setControlObject(Cid);
Bob.clearControlObject();
echo("cleared" SPC Bob.getControlObject());
Bob.setControlObject(Cid);
Cid.delete();
echo("control deleted" SPC Bob.getControlObject());

echo("dismount unmounted" SPC Ann.checkDismountPoint("0 0 50", "1 0 50"));
echo("dismount junk" SPC Ann.checkDismountPoint("a b c", ""));

// Wrong objects: a player method on a datablock, too few arguments.
Hero.getState();
Ann.getDamageLocation();

function Hero::animationDone(%this, %obj) {
    echo("animationDone" SPC %obj.getName() SPC "and deletes itself");
    %obj.delete();
}
echo("celebrate" SPC Bob.setActionThread("celebrate", false, true));

function finish() {
    echo("Bob gone" SPC !isObject(Bob));
    echo("Ann falls" SPC (getWord(Ann.getPosition(), 2) < 50) SPC Ann.getState());
    Ann.delete();
    echo("end");
    quit();
}
schedule(1000, 0, finish);
