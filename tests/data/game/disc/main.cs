// Game objects and their datablocks as a disc meets them: created, ticked and deleted from
// their own datablocks' methods and from scheduled callbacks, with wrong objects passed in.
echo("start");

datablock GameBaseData(PieceData) { category = "Pieces"; className = "ChessPiece"; };
datablock GameBaseData(BoardData) { category = "Board"; };
echo("classNames " @ PieceData.className @ " " @ BoardData.className);

function GameBaseData::kind(%db) { return "datablock"; }
function ChessPiece::kind(%db) { return "piece"; }
function ChessPiece::family(%db) { return "chess"; }
echo("kinds " @ PieceData.kind() @ " " @ PieceData.family() @ " " @ BoardData.kind());

// The datablock spawns its own objects, and has them delete themselves a few frames later.
function ChessPiece::spawn(%db, %name) {
   %obj = new GameBase(%name) { dataBlock = %db; };
   echo("spawned " @ %obj.getName() @ " on " @ %obj.getDataBlock().getName());
   %db.schedule(50, "retire", %obj);
   return %obj;
}
function ChessPiece::retire(%db, %obj) {
   echo("retire " @ %obj.getName() @ " " @ isObject(%obj));
   %obj.delete();
   echo("retired " @ isObject(%obj));
}

PieceData.spawn("Pawn");
PieceData.spawn("Rook");

// Refused: no datablock, an empty one, a datablock of the wrong kind.
new GameBase(NoBlock);
new GameBase(EmptyBlock) { dataBlock = ""; };
new ScriptObject(NotABlock);
new GameBase(WrongBlock) { dataBlock = NotABlock; };
echo("refused " @ isObject(NoBlock) @ isObject(EmptyBlock) @ isObject(WrongBlock));

new GameBase(Board) { dataBlock = BoardData; };
echo("same " @ Board.setDataBlock(BoardData));
echo("other " @ Board.setDataBlock(PieceData) @ " " @ Board.getDataBlock().getName());
echo("back " @ Board.setDataBlock(BoardData));
echo("missing " @ Board.setDataBlock(NoSuchData));
echo("not a datablock " @ Board.setDataBlock(NotABlock));
echo("wrong object " @ GameBase::getDataBlock(NotABlock));
echo("wrong object set " @ GameBase::setDataBlock(NotABlock, BoardData));

echo("names [" @ strToPlayerName("  __Jo.hn   Smith") @ "] [" @ strToPlayerName("   ") @ "]");
echo("read-outs " @ getControlObjectSpeed() @ " " @ getControlObjectAltitude());
echo("search [" @ containerFindFirst($TypeMasks::GameBaseObjectType, "0 0 0", 5, 5, 5) @ "] [" @ containerFindNext() @ "]");
echo("fov " @ $cameraFov @ " speed " @ $movementSpeed);

// Decal datablocks: refused without a texture name, kept with one.
datablock DecalData(BadMark) { sizeX = -1; };
datablock DecalData(Scorch) { textureName = "marks/scorch"; sizeX = -2; LifeSpan = 3000; };
echo("decals " @ isObject(BadMark) @ isObject(Scorch) @ " " @ Scorch.sizeX @ " " @ Scorch.LifeSpan);

// The datablock deletes itself from its own method while objects still use it.
function BoardData::vanish(%db) {
   %db.delete();
   echo("vanished " @ isObject(BoardData));
}
function finish() {
   echo("board block " @ Board.getDataBlock() @ " " @ isObject(Pawn) @ isObject(Rook));
   BoardData.vanish();
   echo("board after " @ Board.getDataBlock());
   Board.delete();
   NotABlock.delete();
   echo("end");
   quit();
}
schedule(200, 0, "finish");
