// A giveaway game (no book: the engine searches) with the engine white on a clock with two
// seconds left: the search waits on the game's clock, which on a headless run moves with the
// frames, and must still end with a move.
exec("testStart.cs");

function begin()
{
   Profiles::start();
   tickRun();
   GameScreen::start(1, 518, 1, 5, 1);
   $Game::clock[0] = 2000;
}
