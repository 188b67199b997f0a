// Options of the active profile: the language of the screens, the sounds' volume (0 to 10),
// whether the computer accepts a draw offer and how moves are written.

$Options::languages = "255 1 4";

function OptionsScreen::open()
{
   %gui = Screen::make("OptionsGui", tr("options"));
   Screen::label(%gui, 80, 84, 200, 20, tr("language"));
   $Options::languageButton = Screen::button(%gui, 300, 80, 220, 28, "", "OptionsScreen::nextLanguage();");
   Screen::label(%gui, 80, 134, 200, 20, tr("soundVolume"));
   Screen::button(%gui, 300, 130, 40, 28, "-", "OptionsScreen::volume(\"sound\", -1);");
   $Options::soundText = Screen::label(%gui, 344, 134, 132, 20, "", "ZTextCenter");
   Screen::button(%gui, 480, 130, 40, 28, "+", "OptionsScreen::volume(\"sound\", 1);");
   Screen::label(%gui, 80, 184, 200, 20, tr("acceptDraw"));
   $Options::drawButton = Screen::button(%gui, 300, 180, 220, 28, "", "OptionsScreen::toggleDraw();");
   Screen::label(%gui, 80, 234, 200, 20, tr("notation"));
   $Options::notationButton = Screen::button(%gui, 300, 230, 220, 28, "", "OptionsScreen::toggleNotation();");
   Screen::button(%gui, 260, 430, 120, 32, tr("back"), "OptionsScreen::close();");
   Screen::show(%gui, "OptionsScreen::close();");
   OptionsScreen::update();
   echo("screen: options");
}

function OptionsScreen::update()
{
   if (!isObject($Options::languageButton))
      return;
   %l = $Profile::language;
   if (%l != 1 && %l != 4)
      %l = 255;
   $Options::languageButton.setText(tr("language" @ %l));
   $Options::soundText.setText($Profile::soundVolume);
   $Options::drawButton.setText(tr(Brask.ProfileGetAcceptDraw() ? "on" : "off"));
   $Options::notationButton.setText(tr(Notation::useSan() ? "notationSan" : "notationCoordinates"));
}

function OptionsScreen::nextLanguage()
{
   %n = getWordCount($Options::languages);
   %next = 0;
   for (%k = 0; %k < %n; %k++)
      if (getWord($Options::languages, %k) == $Profile::language)
         %next = (%k + 1) % %n;
   $Profile::language = getWord($Options::languages, %next);
   Brask.ProfileSetLanguage($Profile::language);
   // The screen's own texts change with the language: build it again.
   OptionsScreen::open();
}

function OptionsScreen::volume(%which, %step)
{
   // The disc has no music: only the sounds have a volume.
   if (%which !$= "sound")
      return playSfx("denied");
   %name = "$Profile::" @ %which @ "Volume";
   %v = getVariable(%name) + %step;
   %v = %v < 0 ? 0 : (%v > 10 ? 10 : %v);
   eval(%name @ " = " @ %v @ ";");
   Brask.ProfileSetSoundVolume(%v);
   applyVolumes();
   OptionsScreen::update();
}

function OptionsScreen::toggleDraw()
{
   Brask.ProfileSetAcceptDraw(!Brask.ProfileGetAcceptDraw());
   OptionsScreen::update();
}

// Algebraic notation is the profile's notation switched on with type 0; anything else writes
// coordinates.
function OptionsScreen::toggleNotation()
{
   if (Notation::useSan())
      Brask.ProfileSetNotationType(1);
   else
   {
      Brask.ProfileSetNotationEnabled(1);
      Brask.ProfileSetNotationType(0);
   }
   echo("options: notation " @ (Notation::useSan() ? "algebraic" : "coordinates"));
   OptionsScreen::update();
}

// Leaving the screen keeps the settings on flash.
function OptionsScreen::close()
{
   MainMenu::open();
   Profiles::save();
}
