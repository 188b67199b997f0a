// A flag that falls: the side whose time ran out loses, unless the other side has nothing left
// to mate with, and then the game is drawn; in giveaway time up loses whatever is left. Each
// game starts from a position of the test's own with the clock of the side to move about to run
// out, and the profile's counts follow each end.
exec("testStart.cs");
// The board in 3-D has nothing to do with the clocks.
$Disc::has3D = 0;

// %mode 0 standard, 1 giveaway; %colour the player's.
function flag(%mode, %colour, %fen)
{
   Brask.ProfileSetGamesWon(0);
   Brask.ProfileSetGamesTied(0);
   Brask.ProfileSetGamesLost(0);
   GameScreen::start(%mode, 0, %colour, 1, 1);
   Brask.SetPosition(%fen);
   Brask.Init();
   GameBoard.refresh();
   GameScreen::update();
   Game::checkEnd();
   $Game::clock[Brask.GetTurno()] = 1;
   $Game::lastTime = getSimTime() - 5;
   gameTick();
   echo(%fen @ " (mode " @ %mode @ ", player " @ %colour @ "): over " @ $Game::over @ ": " @
        $Game::status.getValue() @ "; won " @ Brask.ProfileGetGamesWon() @ ", tied " @
        Brask.ProfileGetGamesTied() @ ", lost " @ Brask.ProfileGetGamesLost());
}

function begin()
{
   Profiles::start();
   // The player's flag with a queen against a bare king; the computer's with the player bare.
   flag(0, 0, "4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
   flag(0, 1, "4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
   // A lone knight mates nothing against a king with a queen, but can against a pawn that may
   // block its own king.
   flag(0, 0, "4k3/8/8/8/8/1n6/8/3QK3 w - - 0 1");
   flag(0, 0, "4k3/8/8/8/8/1n6/4P3/4K3 w - - 0 1");
   // Bishops all on one colour mate nothing; with a bishop on the other colour they can.
   flag(0, 1, "r3k3/8/8/8/8/8/8/2B1K1B1 b - - 0 1");
   flag(0, 1, "r3k3/8/8/8/8/8/8/2B1KB2 b - - 0 1");
   // Mating material left: the flag loses as before.
   flag(0, 0, "4k3/8/8/8/8/8/4P3/r3K3 w - - 0 1");
   // Giveaway: time up loses.
   flag(1, 0, "4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
   echo("END");
   quit();
}
