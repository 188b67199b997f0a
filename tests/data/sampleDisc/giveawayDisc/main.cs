// The game screen in giveaway chess, where taking is compulsory: a piece that cannot take is
// refused with that reason in the status line, and so is a move of the piece that can take
// to a square where it takes nothing; the capture is played.
exec("testStart.cs");

function begin()
{
   Profiles::start();
   GameScreen::start(1, 0, 0, 1, 0);
   Brask.EnterMove("e2e4", 0);
   Brask.EnterMove("d7d5", 0);
   GameBoard.refresh();
   GameScreen::update();
   Game::checkEnd();
   GameBoard.clickSquare("g1");
   echo("status: " @ $Game::status.getValue());
   GameBoard.clickSquare("e4");
   GameBoard.clickSquare("e5");
   echo("status: " @ $Game::status.getValue());
   GameBoard.clickSquare("e4");
   echo("e4 may go to " @ GameBoard.targets);
   GameBoard.clickSquare("d5");
   echo("move list: " @ MoveList::line($Game::moves, 0) SPC MoveList::line($Game::moves, 1));
   echo("END");
   quit();
}
