// A placed building as a disc meets it: made on the server, ghosted over the local pair, its
// methods called on both copies and on wrong objects, "isPointInside" asked with wrong arguments,
// its children made, and the building deleted from its own scheduled method.
echo("start");
// Setting a placed building's position, rotation or scale asks for a relight.
function onNeedRelight() { echo("relight asked"); }
datablock TriggerData(DefaultTrigger) { tickPeriodMS = 100; };
datablock PathedInteriorData(PathedDefault) { category = "Doors"; };

new SimGroup(MissionGroup) {
   new InteriorInstance(House) {
      interiorFile = "interiors/lights.dif";
      position = "10 20 0";
      scale = "1 1 1";
   };
   new InteriorInstance(Shed) {
      interiorFile = "interiors/children.dif";
      position = "-40 0 0";
   };
};
echo("server house " @ isObject(House) @ " levels " @ House.getNumDetailLevels());
new InteriorInstance(Missing) { interiorFile = "interiors/nothere.dif"; };
echo("missing " @ isObject(Missing));

// Wrong objects and argument counts.
new ScriptObject(NotAHouse);
InteriorInstance::setAlarmMode(NotAHouse, "On");
InteriorInstance::activateLight(12345, "t00");
House.setSkinBase();
House.setSkinBase("../escape");
House.setSkinBase("Rusty");
House.activateLight("t00");
House.activateLight("nosuchlight");
House.deactivateLight("amb");
House.setAlarmMode("on");
House.echoTriggerableLights();
echo("inside with two values " @ isPointInside(1, 2));
echo("inside with nothing " @ isPointInside());

// The shed's children.
Shed.magicButton();
pathOnMissionLoadDone();
echo("door group " @ isObject(door1_g) @ " door " @ isObject(door1) @ " plate " @ isObject(plate));
door1.setTargetPosition(-1);
door1.setPathPosition();
PathedInterior::setPathPosition(House, 5);

function GameConnection::onConnectRequest(%this, %address, %name) { return ""; }
function GameConnection::onConnect(%this, %name) {
   $server = %this;
   %this.transmitDataBlocks(1);
}
function GameConnection::onDataBlocksDone(%this, %sequence) {
   %this.activateGhosting();
   schedule(300, 0, "onClient");
}

function onClient() {
   $ch = $client.resolveGhostID($server.getGhostID(House));
   echo("client house " @ isObject($ch) @ " levels " @ $ch.getNumDetailLevels());
   $ch.setAlarmMode("Off");
   $ch.magicButton();
   $ch.setDetailLevel(1);
   echo("inside the house " @ isPointInside("14 24 2"));
   echo("inside the house by values " @ isPointInside(14, 24, 2));
   echo("outside " @ isPointInside("500 500 2"));
   House.schedule(100, "vanish");
}

function InteriorInstance::vanish(%this) {
   echo("vanish " @ %this.getName());
   %this.delete();
   echo("after delete " @ isObject(%this));
   schedule(300, 0, "finish");
}

function finish() {
   echo("client copy gone " @ !isObject($ch));
   echo("inside after the delete " @ isPointInside("14 24 2"));
   MissionGroup.delete();
   NotAHouse.delete();
   echo("end");
   quit();
}

$client = new GameConnection();
echo("connect [" @ $client.connectLocal() @ "]");
