// The game screen as the player sees it after eleven moves each (the test keeps the last frame
// as a PNG): the board with its file and rank labels, the move list in algebraic notation
// scrolled to its end, a refused move's hint in the status line, the promotion strip with its
// caption open, and the clock of the side to move marked.
// The disc's own fonts, as its entry script sets them.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

function begin()
{
   Profiles::start();
   // The picture is of the screen, not of the pointer.
   Canvas.hideCursor();
   // The set-up says that a Zarod960 game has no castling, and only for that mode.
   GameSetup::open();
   for (%mode = 0; %mode < 3; %mode++)
   {
      echo("set-up mode " @ $Setup::mode @ ": [" @ $Setup::note.getValue() @ "]");
      GameSetup::cycle("mode", 3);
   }
   GameScreen::start(0, 0, 0, 2, 0);
   %moves = "e2e4 d7d5 e4d5 c7c6 d5c6 g8f6 c6b7 c8d7 g1f3 e7e6 f1e2 f8e7 e1g1 e8g8 d2d3 d8c7 b1c3 e7d6 h2h3 h7h6 a2a3 a7a6";
   for (%i = 0; %i < getWordCount(%moves); %i++)
      Brask.EnterMove(getWord(%moves, %i), 0);
   GameBoard.refresh();
   GameScreen::update();
   Game::checkEnd();
   echo("clocks: top " @ $Game::topClock.profile @ ", bottom " @ $Game::bottomClock.profile);
   %lines = MoveList::lineCount($Game::moves);
   echo("move list: " @ %lines @ " lines, scrolled to " @ $Game::moves.getScrollPositionY());
   for (%k = 0; %k < %lines; %k++)
      echo("  " @ MoveList::line($Game::moves, %k));
   // b7 to b6 is no pawn's move: the status says so.
   GameBoard.clickSquare("b7");
   GameBoard.clickSquare("b6");
   echo("status: " @ $Game::status.getValue());
   // b7 takes on a8: the strip asks for the piece.
   GameBoard.clickSquare("b7");
   GameBoard.clickSquare("a8");
   echo("promotion: " @ GameBoard.pendingPromotion @ ", caption " @ GameBoard.promotion.caption.getValue());
   // Black to move: the other clock is marked.
   Brask.EnterMove("g2g3", 0);
   Game::showClocks();
   echo("clocks after white's move: top " @ $Game::topClock.profile @ ", bottom " @ $Game::bottomClock.profile);
   Brask.SetPly(Brask.GetPly() - 1);
   Game::showClocks();
   echo("END");
   // With scroll.txt the pointer holds the list's up arrow meanwhile: the list comes back to
   // its first line.
   waitForTheTop();
}

function waitForTheTop()
{
   if ($Game::moves.getScrollPositionY() > 0)
      return schedule(16, 0, "waitForTheTop");
   echo("scrolled by the pointer to the top, first line shown: " @ MoveList::line($Game::moves, 0));
}
