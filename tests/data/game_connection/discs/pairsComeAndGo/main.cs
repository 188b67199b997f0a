// Local pairs made and deleted round after round, their ends deleted in each order script can use,
// leave the heaps where they were: a second connectLocal on a paired client (from script or from
// the client's own callback) is refused and keeps the pair, and no end outlives its deletion.
// Eleven silent rounds run first (the first fills what the first pairing leaves for good: names,
// first calls); the heaps are measured over the last ten, then one round speaks.

datablock CameraData(EyeData) { category = "eye"; };
new SimGroup(MissionGroup) {
    new Camera(Eye) { dataBlock = EyeData; position = "0 -30 5"; };
};

function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnect(%this, %how) { %this.transmitDataBlocks(1); }
function GameConnection::onDataBlocksDone(%this, %sequence) { %this.activateGhosting(); }

function GameConnection::onConnectionAccepted(%this) {
    if (%this.againWhenAccepted)
        say("again from its own callback: [" @ %this.connectLocal() @ "]");
}

function GameConnection::onDrop(%this, %reason) { say("onDrop " @ %reason); }

// Only the last round speaks; the others repeat it.
function say(%text) {
    if ($round == $rounds)
        echo(%text);
}

// The heaps' bytes in use, as the surface sweep counts them.
function heapUsed() {
    %f = testHeapFigures();
    return getWord(%f, 6) - getWord(%f, 0) - getWord(%f, 1) - 32 * getWord(%f, 2) - 64 * getWord(%f, 3) -
           128 * getWord(%f, 4) - 512 * getWord(%f, 5);
}

function pair(%class) {
    %c = new (%class)();
    say(%class @ " connect: [" @ %c.connectLocal() @ "]");
    return %c;
}

// Each step runs a while later, so packets flow, datablocks go over and ghosting starts.
function step(%what) { schedule(100, 0, %what); }

function round() {
    say("round");
    // Connected again and again: the pair stays as it was.
    $twice = pair("GameConnection");
    for (%i = 0; %i < 4; %i++)
        say("again: [" @ $twice.connectLocal() @ "] clients " @ ClientGroup.getCount());
    // Connected again from its own callback while the pairing runs.
    $nested = new GameConnection();
    $nested.againWhenAccepted = true;
    say("nested connect: [" @ $nested.connectLocal() @ "] clients " @ ClientGroup.getCount());
    step("roundDropTwice");
}

function roundDropTwice() {
    $twice.delete("Twice over");
    $nested.delete("Nested over");
    say("clients " @ ClientGroup.getCount());
    // The server end goes first, then the client.
    $first = pair("AIConnection");
    step("roundDropServerEnd");
}

function roundDropServerEnd() {
    LocalClientConnection.delete("Server end first");
    if (isObject($first))
        $first.delete();
    // Two pairs at once, the later one's client deleted first.
    $a = pair("GameConnection");
    $b = pair("AIClient");
    say("clients " @ ClientGroup.getCount());
    step("roundDropTwoPairs");
}

function roundDropTwoPairs() {
    $b.delete("Later pair");
    $a.delete("Earlier pair");
    say("clients " @ ClientGroup.getCount() @ " connections " @ isObject(LocalClientConnection));
    step("roundOver");
}

function roundOver() {
    $round++;
    if ($round == 1)
        $heapAtStart = heapUsed();
    if ($round == $rounds) {
        %grown = heapUsed() - $heapAtStart;
        // A pair's ends alone hold some 400 KB (the server end's ghost tables).
        $heaps = %grown < 64 * 1024 ? "flat" : "grew " @ %grown @ " bytes";
        echo("BEGIN");
    }
    if ($round <= $rounds) {
        round();
        return;
    }
    echo("heaps over ten rounds: " @ $heaps);
    echo("wrong object: [" @ NetConnection::connectLocal(Eye) @ "]");
    echo("END");
    quit();
}

// The engine's own working memory fills for the first seconds of play and then holds: the rounds
// start once it has.
$round = 0;
$rounds = 11;
schedule(3000, 0, "round");
