// An AI client whose onReachDestination deletes the player it steers.
new TSStatic(Floor) { shapeName = "rground.dts"; };
datablock PlayerData(Hero) { shapeFile = "figure.dts"; };
function AIClient::onReachDestination(%this) {
    echo("check: bot arrived and deletes its body");
    Body.delete();
}
$bot = aiAddPlayer("Bot");
new Player(Body) { dataBlock = Hero; position = "-5 0 0.5"; };
$bot.setControlObject(Body);
$bot.setMoveDestination("-5 0");
$bot.move();

function finish() {
    echo("check: body gone" SPC !isObject(Body) SPC "bot stays" SPC isObject($bot) SPC "controls" SPC $bot.getControlObject());
    $bot.delete();
    quit();
}
schedule(1000, 0, finish);
