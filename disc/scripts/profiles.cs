// Player profiles: the start-up choice of the active profile, naming, and the profiles screen
// (create, rename, choose, delete). A profile with an empty name is a free one.
//
// The disc has no adventure mode, so each profile's adventure-progress number carries when it
// was last chosen: the highest one is the profile that comes back at the next start.

function Profiles::start()
{
   // Saves made while the profile is chosen are not reported one by one: the start says once
   // that saving is off (Profiles::warnIfSavingOff).
   $Profiles::starting = 1;
   $Profiles::startSaveFailed = 0;
   %active = -1;
   %best = -1;
   for (%i = 0; %i < 10; %i++)
   {
      Brask.SetActiveProfile(%i);
      if (Brask.ProfileGetPlayerName() $= "")
         continue;
      %stamp = Brask.ProfileGetAdventureProgress();
      if (%stamp > %best)
      {
         %best = %stamp;
         %active = %i;
      }
   }
   if (%active < 0)
      Profiles::create(0, tr("player") SPC 1);
   else
      Profiles::choose(%active);
   $Profiles::starting = 0;
}

// Saves the active profile; when it cannot be written the player is told, in their language,
// every time. Answers whether it reached flash.
function Profiles::save()
{
   if (Brask.SaveActiveProfile())
      return true;
   echo("profile not saved: " @ Brask.GetActiveProfile());
   if ($Profiles::starting)
   {
      $Profiles::startSaveFailed = 1;
      return false;
   }
   MessageBox::tell(tr(Brask.GetProfileSaveable() ? "saveFailed" : "savingOff"), "");
   return false;
}

// At start-up: when the player chose to go on without saving, or the save store refuses to
// write (a damaged file kept as it is turns the whole store off), the menu says so.
function Profiles::warnIfSavingOff()
{
   if (Brask.GetProfileSaveable() && !$Profiles::startSaveFailed)
      return;
   echo("saving is off");
   MessageBox::tell(tr("savingOff"), "");
}

// The active profile's settings that the screens use.
function Profiles::loadSettings()
{
   $Profile::language = Brask.ProfileGetLanguage();
   $Profile::soundVolume = Brask.ProfileGetSoundVolume();
   $Profile::musicVolume = Brask.ProfileGetMusicVolume();
   applyVolumes();
}

// A number that is not a slot would leave the controller on the active profile, which the
// caller would then reset or overwrite in its place.
function Profiles::isSlot(%slot)
{
   if (isIndex(%slot, 10))
      return true;
   playSfx("denied");
   return false;
}

// The highest last-chosen stamp among the named profiles.
function Profiles::lastStamp()
{
   %active = Brask.GetActiveProfile();
   %best = 0;
   for (%i = 0; %i < 10; %i++)
   {
      Brask.SetActiveProfile(%i);
      if (Brask.ProfileGetPlayerName() !$= "" && Brask.ProfileGetAdventureProgress() > %best)
         %best = Brask.ProfileGetAdventureProgress();
   }
   Brask.SetActiveProfile(%active);
   return %best;
}

function Profiles::choose(%slot)
{
   if (!Profiles::isSlot(%slot))
      return;
   %stamp = Profiles::lastStamp();
   Brask.SetActiveProfile(%slot);
   Profiles::loadSettings();
   echo("profile: " @ %slot SPC Brask.ProfileGetPlayerName());
   // The chosen profile is marked as the last one, unless it is already.
   if (Brask.ProfileGetAdventureProgress() < %stamp || %stamp == 0)
   {
      Brask.ProfileSetAdventureProgress(%stamp + 1);
      if (Brask.GetProfileSaveable())
         Profiles::save();
   }
}

// Names stay within what the record and the lists can show; an empty one is not a name.
function Profiles::cleanName(%name)
{
   %name = trim(%name);
   if (strlen(%name) > $Profiles::nameLength)
      %name = getSubStr(%name, 0, $Profiles::nameLength);
   return trim(%name);
}
$Profiles::nameLength = 15;

function Profiles::create(%slot, %name)
{
   if (!Profiles::isSlot(%slot))
      return;
   %name = Profiles::cleanName(%name);
   if (%name $= "")
      %name = tr("player") SPC (%slot + 1);
   %stamp = Profiles::lastStamp();
   Brask.SetActiveProfile(%slot);
   Brask.ResetActiveProfile();
   Brask.ProfileSetPlayerName(%name);
   // Marked as the last chosen in the same write.
   Brask.ProfileSetAdventureProgress(%stamp + 1);
   Profiles::save();
   Profiles::choose(%slot);
}

function Profiles::rename(%slot, %name)
{
   %name = Profiles::cleanName(%name);
   if (!Profiles::isSlot(%slot) || %name $= "")
      return playSfx("denied");
   %active = Brask.GetActiveProfile();
   Brask.SetActiveProfile(%slot);
   if (Brask.ProfileGetPlayerName() $= "")
   {
      Brask.SetActiveProfile(%active);
      return playSfx("denied");
   }
   Brask.ProfileSetPlayerName(%name);
   Profiles::save();
   echo("profile renamed: " @ %slot SPC %name);
   Brask.SetActiveProfile(%active);
}

function Profiles::remove(%slot)
{
   if (!Profiles::isSlot(%slot))
      return;
   %active = Brask.GetActiveProfile();
   Brask.SetActiveProfile(%slot);
   Brask.ResetActiveProfile();
   Profiles::save();
   echo("profile deleted: " @ %slot);
   if (%slot != %active)
      return Profiles::choose(%active);
   // The active one went: the last chosen of the others takes over, or a new one.
   Profiles::start();
}

// "1 won" but "2 won"; Spanish counts agree in number.
function Profiles::count(%n, %key)
{
   return %n SPC tr(%n == 1 ? %key @ "One" : %key);
}

// The name of a slot's profile ("" for a free one); the active profile stays as it is.
function Profiles::playerName(%slot)
{
   %active = Brask.GetActiveProfile();
   Brask.SetActiveProfile(%slot);
   %name = Brask.ProfileGetPlayerName();
   Brask.SetActiveProfile(%active);
   return %name;
}

function Profiles::nameOf(%slot)
{
   %active = Brask.GetActiveProfile();
   Brask.SetActiveProfile(%slot);
   %name = Brask.ProfileGetPlayerName();
   %line = %name;
   if (%name !$= "")
      %line = %name @ "  (" @ Profiles::count(Brask.ProfileGetGamesWon(), "won") @ ", " @
              Profiles::count(Brask.ProfileGetGamesTied(), "tied") @ ", " @
              Profiles::count(Brask.ProfileGetGamesLost(), "lost") @ ")";
   Brask.SetActiveProfile(%active);
   return %line;
}

// ---- the screen ----

function ProfileScreen::open()
{
   %gui = Screen::make("ProfileGui", tr("profiles"));
   %active = Brask.GetActiveProfile();
   Screen::label(%gui, 0, 46, 640, 20, tr("active") @ ": " @ Brask.ProfileGetPlayerName(), "ZTextCenter");
   for (%i = 0; %i < 10; %i++)
   {
      %y = 76 + %i * 34;
      %line = Profiles::nameOf(%i);
      %label = Screen::label(%gui, 20, %y + 4, 340, 20, (%i + 1) @ ". " @ (%line $= "" ? tr("noProfile") : %line), "ZText");
      if (%line $= "")
         Screen::button(%gui, 364, %y, 256, 28, tr("create"), "ProfileScreen::create(" @ %i @ ");");
      else
      {
         %b = Screen::button(%gui, 364, %y, 80, 28, tr("choose"), "ProfileScreen::choose(" @ %i @ ");");
         if (%i == %active)
            %b.setActive(false);
         Screen::button(%gui, 452, %y, 80, 28, tr("rename"), "ProfileScreen::rename(" @ %i @ ");");
         Screen::button(%gui, 540, %y, 80, 28, tr("delete"), "ProfileScreen::remove(" @ %i @ ");");
      }
   }
   Screen::button(%gui, 260, 430, 120, 32, tr("back"), "MainMenu::open();");
   Screen::show(%gui, "MainMenu::open();");
   echo("screen: profiles");
}

// A new profile is named first; cancelling the name makes none.
function ProfileScreen::create(%slot)
{
   if (!Profiles::isSlot(%slot))
      return;
   NameEntry::open(tr("nameNew"), tr("player") SPC (%slot + 1), "ProfileScreen::named(" @ %slot @ ", 1);",
                   "ProfileScreen::open();");
}

function ProfileScreen::rename(%slot)
{
   if (!Profiles::isSlot(%slot))
      return;
   %name = Profiles::playerName(%slot);
   if (%name $= "")
      return playSfx("denied");
   NameEntry::open(tr("nameChange"), %name, "ProfileScreen::named(" @ %slot @ ", 0);", "ProfileScreen::open();");
}

// The confirmed name waits in $NameEntry::name.
function ProfileScreen::named(%slot, %new)
{
   %name = $NameEntry::name;
   if (%new)
      Profiles::create(%slot, %name);
   else
      Profiles::rename(%slot, %name);
   ProfileScreen::open();
}

function ProfileScreen::choose(%slot)
{
   Profiles::choose(%slot);
   ProfileScreen::open();
}

// Deleting asks first: a profile holds the player's games and results.
function ProfileScreen::remove(%slot)
{
   if (!Profiles::isSlot(%slot))
      return;
   %name = Profiles::playerName(%slot);
   if (%name $= "")
      return playSfx("denied");
   MessageBox::ask(strreplace(tr("deleteAsk"), "%1", %name), "ProfileScreen::removeNow(" @ %slot @ ");", "");
}

function ProfileScreen::removeNow(%slot)
{
   Profiles::remove(%slot);
   ProfileScreen::open();
}

// ---- naming ----
// A text edit line with the letters under it: the remote's pointer (or the pad) types by
// clicking them, and a keyboard types into the line (Enter confirms, Escape cancels). %then runs
// with %name set to the text when it is confirmed.

new GuiControlProfile(ZEdit) {
   fontType = "DejaVu Sans"; fontSize = 18; fontColor = "20 24 32 255"; opaque = true; fillColor = "235 232 215 255";
   fontColorHL = "255 255 255 255"; fillColorHL = "70 90 130 255"; cursorColor = "20 24 32 255"; textOffset = "6 4";
   canKeyFocus = true;
};

$NameEntry::keys = "A B C D E F G H I J K L M N O P Q R S T U V W X Y Z 0 1 2 3 4 5 6 7 8 9";

function NameEntry::open(%title, %start, %then, %cancel)
{
   %gui = Screen::make("NameEntryGui", %title);
   $NameEntry::then = %then;
   $NameEntry::cancel = %cancel;
   $NameEntry::edit = new GuiTextEditCtrl(NameEntryEdit) {
      profile = "ZEdit"; position = "170 64"; extent = "300 30"; maxLength = $Profiles::nameLength;
      altCommand = "NameEntry::confirm();"; escapeCommand = "NameEntry::cancel();";
   };
   %gui.add($NameEntry::edit);
   $NameEntry::edit.setText(Profiles::cleanName(%start));
   %n = getWordCount($NameEntry::keys);
   for (%k = 0; %k < %n; %k++)
   {
      %key = getWord($NameEntry::keys, %k);
      %x = 60 + (%k % 10) * 54;
      %y = 120 + mFloor(%k / 10) * 46;
      Screen::button(%gui, %x, %y, 48, 38, %key, "NameEntry::type(\"" @ %key @ "\");");
   }
   Screen::button(%gui, 60, 310, 256, 34, tr("space"), "NameEntry::type(\" \");");
   Screen::button(%gui, 324, 310, 256, 34, tr("erase"), "NameEntry::erase();");
   Screen::button(%gui, 150, 420, 160, 36, "OK", "NameEntry::confirm();");
   Screen::button(%gui, 330, 420, 160, 36, tr("cancel"), "NameEntry::cancel();");
   Screen::show(%gui, "NameEntry::cancel();");
   $NameEntry::edit.makeFirstResponder(true);
   echo("screen: name entry");
}

function NameEntry::type(%letter)
{
   if (!isObject(NameEntryEdit))
      return;
   %text = NameEntryEdit.getText();
   if (strlen(%text) >= $Profiles::nameLength)
      return playSfx("denied");
   // After the first letter of a word the letters come in lower case, as names are written.
   if (%text !$= "" && getSubStr(%text, strlen(%text) - 1, 1) !$= " ")
      %letter = strlwr(%letter);
   NameEntryEdit.setText(%text @ %letter);
   NameEntryEdit.setCursorPos(strlen(%text) + 1);
}

function NameEntry::erase()
{
   if (!isObject(NameEntryEdit))
      return;
   %text = NameEntryEdit.getText();
   if (%text $= "")
      return playSfx("denied");
   NameEntryEdit.setText(getSubStr(%text, 0, strlen(%text) - 1));
}

function NameEntry::confirm()
{
   if (!isObject(NameEntryEdit))
      return;
   %name = Profiles::cleanName(NameEntryEdit.getText());
   if (%name $= "")
      return playSfx("denied");
   echo("name entered: " @ %name);
   $NameEntry::name = %name;
   eval($NameEntry::then);
}

function NameEntry::cancel()
{
   eval($NameEntry::cancel);
}
