// Entry script of the sample disc: a small chess game on the 2-D board. It sets up the screen,
// the sounds and the chess controller, loads the player profiles from flash and shows the main
// menu; the rest lives in scripts/.
echo("Brask Zarod sample disc");

$GUI::fontCacheDirectory = "fonts";
OpenALInitDriver();

exec("scripts/load.cs");

createCanvas("Brask Zarod");
// The pointer's arrow (tools/cursorart); its tip is the hot spot.
new GuiCursor(ZArrow) { bitmapName = "art/cursor"; hotSpot = "1 1"; };
Canvas.setCursor(ZArrow);
// The pad's bindings go on top of the action maps once the canvas is up.
NavMap.push();

// One chess controller serves every screen.
new CBrask(Brask);
Brask.SetTimeMode(2);
Brask.SetDepth(2);
Brask.Init();

// The save store starts on the next pass of the main loop and loads the ten profiles; the
// menu comes once they are in.
Brask.KioFlashInit();
Screen::show(Screen::make("LoadingGui", tr("title")), "");
$Tick::function = "startupTick";
tickRun();

function startupTick()
{
   $Tick::function = "";
   Profiles::start();
   MainMenu::open();
   Profiles::warnIfSavingOff();
}

function onExit()
{
   if (isObject(Brask))
   {
      Brask.StopAnalyse();
      Brask.Quit();
   }
   echo("Brask Zarod sample disc: goodbye");
}
