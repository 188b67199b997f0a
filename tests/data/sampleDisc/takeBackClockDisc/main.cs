// A blitz game of three seconds and five a move, the player white: the input plays e2-e4, lets
// the clock run out after the engine's answer, and takes back. The clocks the screen shows, and
// those it keeps, are printed at the end.
exec("testStart.cs");

function begin()
{
   Profiles::start();
   tickRun();
   $Game::clockSeconds[1] = 3;
   GameScreen::start(0, 518, 0, 1, 1);
}

function onExit()
{
   echo("shown: " @ $Game::topClock.text @ " / " @ $Game::bottomClock.text);
   echo("white clock " @ $Game::clock[0] @ ", black clock " @ $Game::clock[1]);
}
