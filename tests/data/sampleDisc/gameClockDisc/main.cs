// The clock in the 3-D view's corner: ten seconds in the menu, then a new game; the clock reads
// the game's time, just after the start and two seconds on. The player resigns then: two
// seconds after the end the clock still shows the time the game ended on.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

function begin()
{
   Profiles::start();
   // The screens' tick runs once a frame, as on the disc.
   tickRun();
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
   Endings::resignNow();
   schedule(2000, 0, "readTheStoppedClock");
}

function readTheStoppedClock()
{
   echo("game clock two seconds after the end: " @ mFloor($Game::sceneClock.getTime()));
   echo("END");
   quit();
}
