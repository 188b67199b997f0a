// The game screen's clocks on a headless run: a blitz game with the player (white) to move, so
// only white's clock runs, for as many frames as the host lets the run last; the clocks are
// printed at the end.
exec("testStart.cs");

function begin()
{
   Profiles::start();
   tickRun();
   GameScreen::start(0, 518, 0, 1, 1);
}

function onExit()
{
   echo("white clock " @ $Game::clock[0] @ ", black clock " @ $Game::clock[1]);
}
