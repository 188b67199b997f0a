// AI as a disc's scripts meet it: an AI player walking on generated ground to a destination, an
// AI client driving a player whose arrival deletes its own connection, steering methods on a
// plain AI connection and on a client whose control object is no player, and methods handed
// wrong objects.
echo("start");
new TSStatic(Floor) { shapeName = "rground.dts"; };
datablock PlayerData(Hero) { shapeFile = "figure.dts"; };
datablock StaticShapeData(Crate) { shapeFile = "rbox.dts"; };

function near(%pos) { return mFloatLength(getWord(%pos, 0), 1) SPC mFloatLength(getWord(%pos, 1), 1); }

function Hero::onReachDestination(%this, %obj) { echo(%obj.getName() SPC "reached" SPC near(%obj.getPosition())); }
function Hero::onMoveStuck(%this, %obj) { echo(%obj.getName() SPC "stuck"); }

new AIPlayer(Walker) { dataBlock = Hero; position = "0 0 0.5"; };
Walker.setMoveDestination("4 3 0");
echo("Walker walks to" SPC Walker.getMoveDestination() SPC "aiming at" SPC Walker.getAimObject());

function AIConnection::onConnect(%this, %name) { echo("onConnect" SPC %name SPC %this.getAddress()); }
function AIClient::onAdd(%this) { echo("onAdd" SPC %this.getClassName()); }
function AIClient::onMove(%this) { echo("bot moves"); }
function AIClient::onStop(%this) { echo("bot stops"); }
function AIClient::onReachDestination(%this) {
    echo("bot arrived at" SPC near(%this.getLocation()) SPC "and deletes its connection");
    %this.delete();
}

$bot = aiAddPlayer("Bot");
new Player(Body) { dataBlock = Hero; position = "-5 0 0.5"; };
echo("control" SPC $bot.setControlObject(Body));
$bot.setMoveDestination("-5 4");
$bot.move();
echo("bot heads for" SPC $bot.getMoveDestination());

// A plain AI connection has no steering: each method warns and answers nothing.
$plain = aiConnect("plain");
$plain.setMove("y", 0.5);
echo("plain move y" SPC $plain.getMove("y") SPC "trigger 6" SPC $plain.getTrigger(6, 0));
$plain.move();
echo("plain location [" @ $plain.getLocation() @ "] target" SPC $plain.getTargetObject());

// A client whose control object is a crate: null moves, one warning.
new StaticShape(Box) { dataBlock = Crate; position = "10 10 0.5"; };
$boxBot = aiAddPlayer("BoxBot", "Boxes");
$boxBot.setControlObject(Box);
$boxBot.setMoveDestination("20 20");
$boxBot.move();

// Wrong objects: a connection method on a player, a player method on a static, a datablock.
Walker.setMove("x", 1);
Floor.setAimObject(Walker);
Hero.setMoveDestination("1 1 1");
Walker.setAimObject(Floor);
echo("aim at a static" SPC (Walker.getAimObject() == Floor.getId()));
Walker.setAimObject(NoSuchThing);
echo("aim at nothing" SPC Walker.getAimObject());

function finish() {
    echo("Walker at" SPC near(Walker.getPosition()));
    echo("bot gone" SPC !isObject($bot) SPC "body stays" SPC isObject(Body));
    echo("box stays at" SPC near(Box.getPosition()));
    $plain.delete();
    $boxBot.delete();
    echo("end");
    quit();
}
schedule(4000, 0, finish);
