// The sample disc's profile, options and set-up screens (their scripts copied beside this file by
// the test) driven from a script: profiles named, renamed, chosen and deleted, the last chosen
// one picked at the next start, numbers that are not profile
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
   // A new profile is named first: letters typed, erased, a name too long cut at the record's
   // limit, an empty name refused, cancelling makes no profile.
   ProfileScreen::create(3);
   NameEntry::erase();
   NameEntry::erase();
   NameEntry::erase();
   NameEntry::erase();
   NameEntry::erase();
   NameEntry::erase();
   NameEntry::erase();
   NameEntry::erase();
   NameEntry::erase();
   NameEntry::confirm();
   NameEntry::cancel();
   showProfiles();
   ProfileScreen::create(3);
   NameEntryEdit.setText("");
   for (%i = 0; %i < 20; %i++)
      NameEntry::type(getSubStr("MARIA JOSE DE LA LUZ", %i, 1));
   echo("typed [" @ NameEntryEdit.getText() @ "]");
   NameEntry::erase();
   NameEntry::type("Z");
   NameEntry::confirm();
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
   // Renaming keeps the results; a free slot cannot be renamed, a name of spaces is refused.
   ProfileScreen::rename(3);
   NameEntryEdit.setText("  Ana  ");
   NameEntry::confirm();
   Profiles::rename(3, "   ");
   Profiles::rename(5, "Eve");
   ProfileScreen::rename(5);
   echo("screen " @ Canvas.getContent().getName());
   showProfiles();
   // The last chosen profile is the one the next start picks.
   ProfileScreen::choose(0);
   Profiles::start();
   showProfiles();
   ProfileScreen::choose(3);
   Profiles::start();
   showProfiles();
   // Deleting asks; the active one gone, the last chosen of the others takes over.
   ProfileScreen::choose(0);
   ProfileScreen::remove(0);
   MessageBox::answer(MessageBoxYesNoDlg, "yesCallback");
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
   echo("volumes: sound " @ Brask.ProfileGetSoundVolume() @ ", music " @ Brask.ProfileGetMusicVolume() @ ", shown " @ $Options::soundText.getValue());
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
