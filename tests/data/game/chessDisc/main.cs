// The chess set as a disc's scripts meet it: the generated board answers its squares, 32 pieces
// stand on them, a local game ghosts them (their textures found beside the shapes), callbacks
// delete pieces, and methods are given wrong objects and wrong arguments.
echo("start");
datablock TableroData(BoardData) { shapeFile = "shapes/board.dts"; tableroDummy = "shapes/board.dts"; };
for (%i = 0; %i < 6; %i++) {
    %kind = getWord("pawn rook knight bishop queen king", %i);
    eval("datablock PiezaData(White" @ %kind @ ") { shapeFile = \"shapes/" @ %kind @ ".dts\"; };");
    eval("datablock PiezaData(Black" @ %kind @ ") { shapeFile = \"shapes/" @ %kind @ "-black.dts\"; };");
}
datablock PiezaData(Lost) { shapeFile = "shapes/amazon.dts"; };
datablock TableroData(NoDummy) { shapeFile = "shapes/board.dts"; tableroDummy = "shapes/none.dts"; };
echo("datablocks" SPC isObject(Whitequeen) SPC isObject(Blackrook) SPC isObject(Lost) SPC isObject(NoDummy));

new Tablero(Board) { dataBlock = BoardData; };
Board.setTransform("10 20 0 0 0 1 0");
for (%i = 0; %i < 7; %i++) {
    %sq = getWord("e4 E4 e4+ a1 h8 i9 e", %i);
    echo("square" SPC %sq SPC "[" @ Board.getCasillaTransform(%sq) @ "]");
}
echo("node board [" @ Board.getDummyTransform("board") @ "] node H-8 [" @ Board.getDummyTransform("H-8") @ "]");
Board.setTransform("10 20 0 0 0 1 1.5708");
echo("turned board e4 [" @ Board.getCasillaTransform("e4") @ "]");
Board.setTransform("0 0 0 0 0 1 0");

// The pieces at their squares.
$back = "rook knight bishop queen king bishop knight rook";
$files = "a b c d e f g h";
function place(%side, %kind, %square) {
    %p = new Pieza() { dataBlock = %side @ %kind; };
    %p.setTransform(Board.getCasillaTransform(%square));
    $pieces = $pieces + 1;
    $at[%square] = %p;
    return %p;
}
for (%i = 0; %i < 8; %i++) {
    %f = getWord($files, %i);
    place("White", getWord($back, %i), %f @ "1");
    place("White", "pawn", %f @ "2");
    place("Black", "pawn", %f @ "7");
    place("Black", getWord($back, %i), %f @ "8");
}
echo("pieces" SPC $pieces SPC "e2 at [" @ $at["e2"].getTransform() @ "] g8 at [" @ $at["g8"].getTransform() @ "]");

// A capture: the piece on d7 leaves, the one from e2 goes there, by its square's text.
$at["d7"].delete();
$at["e2"].setTransform(Board.getCasillaTransform("d7"));
echo("captured" SPC isObject($at["d7"]) SPC "[" @ $at["e2"].getTransform() @ "]");

// Power is the server's: on, off, from text.
%p = $at["e1"];
%p.setPoweredState("true");
echo("power" SPC %p.getPoweredState());
%p.setPoweredState(0);
echo("power" SPC %p.getPoweredState());

// Wrong objects and arguments.
echo("piece asked for a square [" @ $at["a1"].getCasillaTransform("e4") @ "]");
echo("datablock asked for a square [" @ BoardData.getCasillaTransform("e4") @ "]");
echo("no square [" @ Board.getCasillaTransform() @ "]");
echo("no such board [" @ NoBoard.getCasillaTransform("e4") @ "]");
echo("board on a piece datablock" SPC isObject(new Tablero() { dataBlock = Whitepawn; }));
echo("piece on a board datablock" SPC isObject(new Pieza() { dataBlock = BoardData; }));
echo("lost piece" SPC isObject(new Pieza() { dataBlock = Lost; }));
echo("power of the board datablock [" @ BoardData.getPoweredState() @ "]");

// Callbacks that delete objects: a piece deleted from its own onAdd, a board that deletes a piece
// from its onRemove.
function Blackqueen::onAdd(%this, %obj) {
    if ($deleteOnAdd) {
        echo("onAdd deletes its piece");
        %obj.delete();
    }
}
$deleteOnAdd = true;
%gone = new Pieza() { dataBlock = Blackqueen; };
$deleteOnAdd = false;
echo("deleted in onAdd" SPC isObject(%gone));
new Tablero(Spare) { dataBlock = BoardData; };
function BoardData::onRemove(%this, %obj) {
    echo("onRemove of" SPC %obj.getName() SPC "deletes a1 and itself again");
    $at["a1"].delete();
    %obj.delete();
}
Spare.delete();
echo("spare" SPC isObject(Spare) SPC "a1" SPC isObject($at["a1"]));

// Scenery beside the board: one from the set's marker shape, and two that cannot be added.
new TSStatic(Markers) { shapeName = "shapes/squares.dts"; position = "0 0 0"; };
echo("scenery" SPC isObject(Markers) SPC isObject(new TSStatic() { shapeName = "shapes/none.dts"; })
     SPC isObject(new TSStatic()));
echo("scenery asked for a square [" @ Markers.getCasillaTransform("e4") @ "] power [" @ Markers.getPoweredState() @ "]");

// A local game: the board is the control object, so the client sees the set.
function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnect(%this, %name) {
    $server = %this;
    %this.transmitDataBlocks(1);
}
function GameConnection::onDataBlocksDone(%this, %sequence) {
    %this.setControlObject(Board);
    %this.activateGhosting();
}
function GameConnection::initialControlSet(%this) {
    schedule(300, 0, "look");
}
function look() {
    %ghost = $client.resolveGhostID($server.getGhostID(Board));
    echo("ghosts" SPC $client.getGhostsActive());
    echo("ghost e4 [" @ %ghost.getCasillaTransform("e4") @ "] powered" SPC %ghost.getPoweredState());
    %piece = $client.resolveGhostID($server.getGhostID($at["e1"]));
    echo("ghost of e1 at [" @ %piece.getTransform() @ "]");
    %scenery = $client.resolveGhostID($server.getGhostID(Markers));
    echo("scenery ghost" SPC %scenery.getClassName() SPC %scenery.shapeName);
    $server.delete("done");
    $client.delete();
    echo("end");
    quit();
}
$client = new GameConnection();
$client.connectLocal();
