// The sample disc's profile, options and set-up screens (their scripts copied beside this file by
// the test) driven from a script: profiles made, chosen and deleted, numbers that are not profile
// slots, volumes and languages stepped past their ends, a volume that is neither, the set-up's
// choices cycled, and a screen deleted from its own button.
exec("testStart.cs");

function showProfiles()
{
   %list = "";
   for (%i = 0; %i < 10; %i++)
      if ((%line = Profiles::nameOf(%i)) !$= "")
         %list = %list @ " [" @ %i @ " " @ %line @ "]";
   echo("active " @ Brask.GetActiveProfile() SPC Brask.ProfileGetPlayerName() @ ":" @ %list);
}

function begin()
{
   Profiles::start();
   ProfileScreen::open();
   ProfileScreen::create(3);
   Brask.ProfileSetGamesWon(5);
   Brask.SaveActiveProfile();
   showProfiles();
   // Numbers that are not slots change no profile.
   ProfileScreen::create(-1);
   ProfileScreen::create(10);
   ProfileScreen::create("x");
   ProfileScreen::choose(12);
   ProfileScreen::choose("");
   ProfileScreen::remove(-1);
   ProfileScreen::remove("x");
   ProfileScreen::remove(0.5);
   showProfiles();
   ProfileScreen::choose(0);
   ProfileScreen::remove(0);
   showProfiles();
   options();
}

function options()
{
   OptionsScreen::open();
   for (%i = 0; %i < 2; %i++)
      OptionsScreen::volume("sound", 1);
   for (%i = 0; %i < 12; %i++)
      OptionsScreen::volume("music", -1);
   OptionsScreen::volume("bogus", 1);
   echo("volumes: sound " @ Brask.ProfileGetSoundVolume() @ ", music " @ Brask.ProfileGetMusicVolume() @ ", shown " @ $Options::soundText.getValue() @ " / " @ $Options::musicText.getValue());
   for (%i = 0; %i < 4; %i++)
   {
      OptionsScreen::nextLanguage();
      echo("language " @ Brask.ProfileGetLanguage() @ ": " @ $Options::languageButton.getText() @ ", " @ tr("options"));
   }
   OptionsScreen::close();
   setup();
}

function setup()
{
   GameSetup::open();
   GameSetup::cycle("mode", 3);
   GameSetup::cycle("mode", 3);
   GameSetup::step(-1);
   GameSetup::step(1);
   GameSetup::step(1);
   for (%i = 0; %i < 4; %i++)
      GameSetup::cycleLevel();
   echo("set-up: " @ $Setup::modeButton.getText() @ " " @ $Setup::numberText.getValue() @ ", level " @ $Setup::levelButton.getText() @ ", minus active " @ $Setup::minusButton.isActive());
   GameSetup::cycle("mode", 3);
   echo("set-up: " @ $Setup::modeButton.getText() @ " " @ $Setup::numberText.getValue() @ ", minus active " @ $Setup::minusButton.isActive());
   // A button deletes its own screen; the set-up's functions then find no screen.
   %b = Screen::button(GameSetupGui, 0, 0, 10, 10, "x", "GameSetupGui.delete();");
   %b.performClick();
   echo("screen left " @ isObject(GameSetupGui));
   GameSetup::step(1);
   GameSetup::update();
   echo("END");
   quit();
}
