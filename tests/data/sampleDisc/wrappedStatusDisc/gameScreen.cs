// The game screen's status line with a save's report and a finished game's result, two lines in
// the console's language, for the picture.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

function begin()
{
   Profiles::start();
   Canvas.hideCursor();
   GameScreen::start(0, 0, 0, 0, 0);
   $Game::over = 1;
   $Game::endKey = "resignedBlack";
   %text = Game::withResult(tr("savedIn") SPC 3);
   Screen::setStatus($Game::status, %text);
   echo("status: " @ %text);
   echo("END");
}
