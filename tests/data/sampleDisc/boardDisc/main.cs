// The sample disc's board (scripts/board.cs, copied beside this file by the test) as other
// screens use it: squares and orientation, legal targets from the controller, moves by
// clicking with their callback, promotion, refused clicks, wrong objects passed to its methods,
// and a board deleted from its own move callback while the pointer's click is running.
exec("scripts/ui.cs");
exec("scripts/notation.cs");
exec("scripts/board.cs");
// After the screens' scripts: the canvas asks for their resetCanvas as it comes up.
createCanvas("Board test");
echo("BEGIN");
function playSfx(%name) { echo("sound " @ %name); }
new CBrask(Chess);
Chess.SetTimeMode(2);
Chess.SetDepth(1);
Chess.Init();
new GuiControl(Root) { profile = "ZBackdrop"; position = "0 0"; extent = "640 480"; };
Canvas.setContent(Root);
%b = ChessBoard::create("TestBoard", Root, 16, 48, Chess);
echo("board " @ isObject(TestBoard) SPC TestBoard.getExtent() SPC TestBoard.getCount());

// Squares and orientation.
echo("e2 at " @ TestBoard.squareCenter("e2") @ ", a8 at " @ TestBoard.squareCenter("a8"));
echo("under 40 400: " @ TestBoard.squareAt(40, 400) @ ", outside: [" @ TestBoard.squareAt(10, 10) @ "]");
// The labels name the ranks down the left edge, top first, and the files along the bottom.
function labels(%board)
{
   for (%k = 0; %k < 8; %k++)
   {
      %ranks = %ranks @ %board.rankLabel[%k].getValue();
      %files = %files @ %board.fileLabel[%k].getValue();
   }
   return "ranks " @ %ranks @ ", files " @ %files;
}
echo("labels: " @ labels(TestBoard));
TestBoard.setFlipped(1);
echo("flipped: e2 at " @ TestBoard.squareCenter("e2") @ ", under 40 400: " @ TestBoard.squareAt(40, 400));
echo("flipped labels: " @ labels(TestBoard));
TestBoard.setFlipped(0);
echo("labels again: " @ labels(TestBoard));
echo("bad squares: [" @ TestBoard.squareCenter("z9") @ "] [" @ TestBoard.squareCenter("") @ "]");

// Legal targets come from the controller.
echo("targets e2: " @ TestBoard.legalTargets("e2"));
echo("targets g1: " @ TestBoard.legalTargets("g1"));
echo("targets e7: [" @ TestBoard.legalTargets("e7") @ "] (blocked)");

// A move by clicking, handed to the callback; the callback enters it.
function onBoardMove(%board, %move)
{
   echo("chosen " @ %move);
   echo("kind " @ %board.enterMove(%move, 0));
}
function onBoardDenied(%board, %square) { echo("denied " @ %square @ (%board.hint $= "" ? "" : ": " @ %board.hint)); }
TestBoard.onMove = "onBoardMove";
TestBoard.onDenied = "onBoardDenied";
TestBoard.clickSquare("e2");
echo("selected " @ TestBoard.selected @ ": " @ TestBoard.targets);
TestBoard.clickSquare("e4");
echo("after: " @ Chess.GetPlyFEN(Chess.GetPly()));
// White's pieces are not black's to move; an empty square and a bad one are refused.
TestBoard.clickSquare("d2");
TestBoard.clickSquare("e5");
TestBoard.clickSquare("x1");
// A pick, then a click on the same square drops the selection.
TestBoard.clickSquare("d7");
TestBoard.clickSquare("d7");
echo("selected [" @ TestBoard.selected @ "]");
// Only black's pieces for the pointer, and nothing at all while not interactive.
TestBoard.setPlayerSide(1);
TestBoard.clickSquare("d7");
TestBoard.clickSquare("d5");
TestBoard.clickSquare("d1");
echo("capture " @ TestBoard.enterMove("e4d5", 0));
TestBoard.setInteractive(false);
TestBoard.clickSquare("d8");
TestBoard.setInteractive(true);
TestBoard.setPlayerSide(2);

// Check is marked on the king and reported by enterMove.
Chess.SetPosition("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
Chess.Init();
TestBoard.refresh();
echo("check move kind " @ TestBoard.enterMove("a1a8", 0) @ ", king marked on " @ ChessBoard::squareName(TestBoard.kingInCheck));

// Promotion: the strip opens, a piece is chosen, the move carries its letter.
Chess.SetPosition("4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
Chess.Init();
TestBoard.refresh();
echo("targets a7: " @ TestBoard.legalTargets("a7"));
TestBoard.clickSquare("a7");
TestBoard.clickSquare("a8");
echo("promotion open " @ isObject(TestBoard.promotion) @ " for " @ TestBoard.pendingPromotion @ ": " @ TestBoard.promotionLetters);
TestBoard.choosePromotion(1);
echo("promoted: " @ Chess.GetPlyFEN(Chess.GetPly()));
// A click elsewhere cancels an open strip.
Chess.SetPosition("4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
Chess.Init();
TestBoard.refresh();
TestBoard.clickSquare("a7");
TestBoard.clickSquare("a8");
TestBoard.clickSquare("h1");
echo("cancelled: open " @ isObject(TestBoard.promotion) @ ", plies " @ Chess.GetNumPlys());

// Why a click is refused: a piece without a move, a target it cannot reach, a king in check,
// and in giveaway chess a piece that cannot take while another can.
Chess.SetPosition("");
Chess.Init();
TestBoard.refresh();
TestBoard.clickSquare("a1");
TestBoard.clickSquare("g1");
TestBoard.clickSquare("g4");
Chess.SetPosition("4k3/8/8/8/8/8/4r3/R3K3 w - - 0 1");
Chess.Init();
TestBoard.refresh();
TestBoard.clickSquare("a1");
TestBoard.clickSquare("e1");
TestBoard.clickSquare("d2");
echo("picked after refusals: [" @ TestBoard.selected @ "]");
Chess.SetZarodMode(1);
Chess.SetPosition("8/8/8/3p4/4P3/8/8/N7 w - - 0 1");
Chess.Init();
TestBoard.giveaway = 1;
TestBoard.refresh();
TestBoard.clickSquare("a1");
TestBoard.clickSquare("e4");
TestBoard.clickSquare("e5");
TestBoard.giveaway = 0;
Chess.SetZarodMode(0);

// Wrong objects: a controller that is not one, board methods called on other objects.
new ScriptObject(NotAController);
TestBoard.setController(NotAController);
echo("controller kept: " @ TestBoard.controller);
ChessBoard::refresh(NotAController);
ChessBoard::clickSquare(Root, "e2");
ChessBoard::enterMove(NotAController, "e2e4", 0);
%loose = ChessBoard::create("LooseBoard", "", 0, 0, NotAController);
echo("loose board piece on e1: [" @ LooseBoard.pieceAt(4) @ "]");
LooseBoard.clickSquare("e1");
LooseBoard.delete();

// The square cursor: its first step shows it on the player's king, steps follow the screen
// (flipped too), a step off the board is refused, and presses pick and drop like clicks.
Chess.SetPosition("");
Chess.Init();
TestBoard.setController(Chess);
TestBoard.onMove = "onBoardMove";
function cursorSquare(%board)
{
   return isIndex(%board.cursorCell, 64) ? ChessBoard::squareName(%board.cellOf(%board.cursorCell)) : "none";
}
TestBoard.cursorStep(1, 0);
echo("cursor on " @ cursorSquare(TestBoard));
TestBoard.cursorStep(0, -1);
TestBoard.cursorPress();
echo("cursor on " @ cursorSquare(TestBoard) @ ", picked " @ TestBoard.selected);
TestBoard.cursorStep(0, -1);
TestBoard.cursorStep(0, -1);
TestBoard.cursorPress();
echo("off the board: " @ TestBoard.cursorStep(0, 1) SPC TestBoard.cursorStep(1, 0) SPC TestBoard.cursorStep(1, 0) SPC TestBoard.cursorStep(1, 0) SPC TestBoard.cursorStep(1, 0) @ ", cursor on " @ cursorSquare(TestBoard));
TestBoard.setCursor(-1);
TestBoard.setFlipped(1);
TestBoard.cursorStep(0, 0);
echo("flipped: cursor on " @ cursorSquare(TestBoard));
TestBoard.cursorStep(1, 1);
echo("flipped: a step right and down stays on " @ cursorSquare(TestBoard));
TestBoard.cursorStep(1, -1);
echo("flipped: a step right and up goes to " @ cursorSquare(TestBoard));
TestBoard.setCursor(-1);
TestBoard.setFlipped(0);
// Wrong objects handed to the cursor, the keys, the drag and the notation.
ChessBoard::takeKeys(NotAController);
echo("cursor on something else: [" @ ChessBoard::cursorStep(Root, 1, 0) @ "] [" @ ChessBoard::cursorPress(Root) @ "] [" @ ChessBoard::dragTo(Root, 10, 10) @ "]");
echo("notation of a move on something else: " @ Notation::san(NotAController, "e2e4") @ " [" @ Notation::checkMark(NotAController) @ "]");
Notation::remember(NotAController, "e4");
NotAController.delete();
Chess.SetPosition("");
Chess.Init();
TestBoard.refresh();

// The move callback deletes the board while the pointer's click runs (input.txt clicks e2, e4).
Chess.SetPosition("");
Chess.Init();
TestBoard.setController(Chess);
function onMoveThenDelete(%board, %move)
{
   echo("deleting the board on " @ %move);
   %board.delete();
}
TestBoard.onMove = "onMoveThenDelete";
// Waits for the pointer's clicks; the test's frame limit ends a run in which they never come.
function report()
{
   if (isObject(TestBoard))
      return schedule(16, 0, "report");
   echo("board left: " @ isObject(TestBoard));
   echo("END");
   quit();
}
report();
function onExit() {}
