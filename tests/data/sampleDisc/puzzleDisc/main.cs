// The sample disc's puzzle and historical-game screens (their scripts copied beside this file by
// the test, with a mate-in-one set of the test's own: a back-rank mate with two mating moves and
// a mate in four) driven from a script: a wrong move and another mate than the recorded one,
// clicks while the reply is pending, a screen left mid-puzzle, screens deleted from their own
// callbacks, and numbers and objects that are not what the screens expect.
exec("testStart.cs");

function begin()
{
   Profiles::start();
   echo("screens " @ $Disc::hasPuzzles @ " " @ $Disc::hasHistory);
   // A giveaway game leaves the controller in its own mode; the puzzles need standard chess.
   Brask.SetZarodMode(1);
   Brask.Init();
   PuzzleScreen::open();
   PuzzleScreen::openSet(0);
   backRank();
}

// A move that does not mate fails the puzzle and leaves its position and solution as they were;
// the other rook's mate solves it.
function backRank()
{
   PuzzleScreen::play(0);
   PuzzleBoard.clickSquare("h2");
   PuzzleBoard.clickSquare("h3");
   echo("ply " @ Brask.GetPly() @ " of " @ Brask.GetNumPlys() @ ", status " @ $Puzzle::status.getValue() @ ", solved " @ Brask.Puzzle_GetSolved(0));
   PuzzleBoard.clickSquare("e1");
   PuzzleBoard.clickSquare("e8");
   echo("state " @ $Puzzle::state @ ", status " @ $Puzzle::status.getValue() @ ", solved " @ Brask.Puzzle_GetSolved(0));
   // Clicks on a solved puzzle are refused.
   PuzzleBoard.clickSquare("g1");
   mateInFour();
}

// Clicks and the hint while the reply is pending are refused; the reply comes from the tick.
function mateInFour()
{
   PuzzleScreen::next();
   echo("puzzle " @ $Puzzle::k @ ", flipped " @ PuzzleBoard.flipped @ ", side " @ PuzzleBoard.playerSide);
   PuzzleBoard.clickSquare("f4");
   PuzzleBoard.clickSquare("e3");
   PuzzleBoard.clickSquare("e3");
   puzzlePlayerMove(PuzzleBoard.getId(), "e3d3");
   PuzzleScreen::hint();
   echo("state " @ $Puzzle::state @ ", ply " @ Brask.GetPly());
   for (%i = 0; %i <= $Puzzle::replyTicks; %i++)
      puzzleTick();
   echo("state " @ $Puzzle::state @ ", ply " @ Brask.GetPly() @ ", moves: " @ MoveList::line($Puzzle::moves, 0));
   PuzzleScreen::hint();
   echo("selected " @ PuzzleBoard.selected);
   // The move callback deletes the screen while the board's click runs.
   PuzzleBoard.onMove = "deleteScreenThenMove";
   PuzzleBoard.clickSquare("d3");
   echo("screen left " @ isObject(PuzzlePlayGui) @ ", board left " @ isObject(PuzzleBoard));
   puzzleTick();
   PuzzleScreen::hint();
   PuzzleScreen::update();
   PuzzleScreen::result(true);
   echo("ply " @ Brask.GetPly() @ ", solved " @ Brask.Puzzle_GetSolved(1));
   leftMidPuzzle();
}

function deleteScreenThenMove(%board, %move)
{
   PuzzlePlayGui.delete();
   puzzlePlayerMove(%board, %move);
}

// Leaving while the reply is pending: the reply never comes.
function leftMidPuzzle()
{
   PuzzleScreen::play(1);
   PuzzleBoard.clickSquare("f4");
   PuzzleBoard.clickSquare("e3");
   PuzzleScreen::leave();
   for (%i = 0; %i <= $Puzzle::replyTicks; %i++)
      puzzleTick();
   echo("ply " @ Brask.GetPly() @ ", tick function [" @ $Tick::function @ "]");
   wrongPuzzleCalls();
}

function wrongPuzzleCalls()
{
   PuzzleScreen::openSet(7);
   PuzzleScreen::openSet("a");
   PuzzleScreen::openSet(-1);
   PuzzleScreen::play("x");
   PuzzleScreen::play(-1);
   PuzzleScreen::play(0.5);
   PuzzleScreen::play(2);
   PuzzleScreen::play("");
   puzzlePlayerMove(NoSuchBoard, "e2e4");
   puzzlePlayerMove(Brask, "e2e4");
   PuzzleScreen::play(0);
   puzzlePlayerMove(Brask, "a1a8");
   puzzlePlayerMove(PuzzleBoard.getId(), "a1a9");
   echo("ply " @ Brask.GetPly() @ ", state " @ $Puzzle::state);
   // The random choice is the one puzzle not solved yet.
   PuzzleScreen::openSet(0);
   PuzzleScreen::playRandom();
   echo("puzzles played " @ Brask.ProfileGetPuzzlesPlayed() @ ", solved " @ Brask.ProfileGetPuzzlesSolved());
   history();
}

// The replay steps within the game; a button of the replay deletes its own screen.
function history()
{
   HistoryScreen::open();
   HistoryScreen::filter("year", 1834, 0);
   HistoryScreen::play(0);
   HistoryScreen::step("back");
   HistoryScreen::step("forward");
   HistoryScreen::step("forward");
   HistoryScreen::step("first");
   HistoryScreen::step("sideways");
   HistoryScreen::step("last");
   HistoryScreen::step("forward");
   echo("status " @ $History::status.getValue() @ ", " @ $History::position.getValue());
   HistoryScreen::play(1);
   HistoryScreen::play(-1);
   HistoryScreen::play("x");
   HistoryScreen::filter("bogus", 1, 2);
   HistoryScreen::filter("name", "zz", "");
   HistoryScreen::play(0);
   HistoryScreen::filter("top");
   HistoryScreen::play(9);
   %b = Screen::button(ReplayGui, 0, 0, 10, 10, "x", "ReplayGui.delete();");
   %b.performClick();
   echo("screen left " @ isObject(ReplayGui) @ ", board left " @ isObject(ReplayBoard));
   HistoryScreen::step("forward");
   HistoryScreen::update();
   HistoryScreen::openList(-3);
   HistoryScreen::openList("x");
   // The replays changed the controller's selection: the puzzle is still one of the set shown.
   PuzzleScreen::play(0);
   echo("END");
   quit();
}
