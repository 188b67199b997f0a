// The clock in the 3-D view's corner: ten seconds in the menu, then a new game; the clock reads
// the game's time, just after the start and two seconds on.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

function begin()
{
   Profiles::start();
   MainMenu::open();
   schedule(10000, 0, "startTheGame");
}

function startTheGame()
{
   GameScreen::start(0, 0, 0, 2, 0);
   echo("game clock at the start: " @ mFloor($Game::sceneClock.getTime()));
   schedule(2000, 0, "readTheClock");
}

function readTheClock()
{
   echo("game clock two seconds on: " @ mFloor($Game::sceneClock.getTime()));
   echo("END");
   quit();
}
