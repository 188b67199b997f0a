// The main menu.

function MainMenu::open()
{
   $Tick::function = "";
   %gui = Screen::make("MainMenuGui", tr("title"));
   Screen::label(%gui, 0, 52, 640, 20, tr("player") @ ": " @ Brask.ProfileGetPlayerName(), "ZTextCenter");
   %x = 220;
   %y = 110;
   Screen::button(%gui, %x, %y, 200, 36, tr("play"), "GameSetup::open();");
   Screen::button(%gui, %x, %y + 50, 200, 36, tr("puzzles"), "MainMenu::openPuzzles();");
   Screen::button(%gui, %x, %y + 100, 200, 36, tr("history"), "MainMenu::openHistory();");
   Screen::button(%gui, %x, %y + 150, 200, 36, tr("profiles"), "ProfileScreen::open();");
   Screen::button(%gui, %x, %y + 200, 200, 36, tr("options"), "OptionsScreen::open();");
   Screen::button(%gui, %x, %y + 250, 200, 36, tr("quit"), "MainMenu::quit();");
   Screen::show(%gui, "");
   echo("screen: main menu");
}

function MainMenu::openPuzzles()
{
   if ($Disc::hasPuzzles)
      PuzzleScreen::open();
   else
      playSfx("denied");
}

function MainMenu::openHistory()
{
   if ($Disc::hasHistory)
      HistoryScreen::open();
   else
      playSfx("denied");
}

// Quitting asks first, as leaving a game does.
function MainMenu::quit()
{
   MessageBox::ask(tr("quitAsk"), "MainMenu::quitNow();", "");
}

function MainMenu::quitNow()
{
   echo("quit from the menu");
   quit();
}
