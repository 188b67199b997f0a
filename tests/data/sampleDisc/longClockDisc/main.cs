// A Zarod960 game (no book: the engine searches) with the engine white at the top level on the
// clock of 30 minutes per 10 moves. The controller would share that clock out at three minutes a
// move; the level thinks a few seconds. On a headless run the search waits on the frames' time.
exec("testStart.cs");

function begin()
{
   Profiles::start();
   tickRun();
   GameScreen::start(2, 518, 1, 5, 2);
   echo("white clock " @ $Game::clock[0] / 1000);
}
