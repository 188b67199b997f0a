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
      Profiles::repairName(%i);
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
      $Profiles::storeOff = 1;
      return false;
   }
   MessageBox::tell(tr(Profiles::savingOff() ? "savingOff" : "saveFailed"), "");
   return false;
}

// Whether saving is off for the run: the player went on without saving, or the store refused
// the first save (a damaged file kept as it is turns the whole store off).
function Profiles::savingOff()
{
   return !Brask.GetProfileSaveable() || $Profiles::storeOff;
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

// ---- UTF-8 ----
// Names are UTF-8 and the string functions count bytes, so names are walked a character at a
// time: a byte's kind is found in these sets.
$Utf8::follow = "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF";
$Utf8::lead2 = "\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF";
$Utf8::lead3 = "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF";
$Utf8::lead4 = "\xF0\xF1\xF2\xF3\xF4";
$Utf8::never = "\xC0\xC1\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF";

// The bytes of the character at byte %at of %text: 0 at the end and for a broken byte (one that
// starts no character, or a character cut short).
function Utf8::charBytes(%text, %at)
{
   %b = getSubStr(%text, %at, 1);
   if (%b $= "")
      return 0;
   %n = 1;
   if (strpos($Utf8::lead2, %b) >= 0)
      %n = 2;
   else if (strpos($Utf8::lead3, %b) >= 0)
      %n = 3;
   else if (strpos($Utf8::lead4, %b) >= 0)
      %n = 4;
   else if (strpos($Utf8::follow, %b) >= 0 || strpos($Utf8::never, %b) >= 0)
      return 0;
   // (strpos finds the empty string anywhere: the end of the text must be caught first.)
   for (%i = 1; %i < %n; %i++)
   {
      %f = getSubStr(%text, %at + %i, 1);
      if (%f $= "" || strpos($Utf8::follow, %f) < 0)
         return 0;
   }
   return %n;
}

// The whole characters of %text from its start, at most %chars of them in at most %bytes bytes;
// broken bytes are dropped.
function Utf8::cut(%text, %chars, %bytes)
{
   %out = "";
   %count = 0;
   %length = strlen(%text);
   for (%at = 0; %at < %length && %count < %chars;)
   {
      %n = Utf8::charBytes(%text, %at);
      if (%n == 0)
      {
         %at++;
         continue;
      }
      if (strlen(%out) + %n > %bytes)
         break;
      %out = %out @ getSubStr(%text, %at, %n);
      %count++;
      %at += %n;
   }
   return %out;
}

// The characters of %text (broken bytes not counted).
function Utf8::length(%text)
{
   %count = 0;
   %length = strlen(%text);
   for (%at = 0; %at < %length;)
   {
      %n = Utf8::charBytes(%text, %at);
      %at += (%n > 0 ? %n : 1);
      if (%n > 0)
         %count++;
   }
   return %count;
}

// %text without its last character.
function Utf8::dropLast(%text)
{
   return Utf8::cut(%text, Utf8::length(%text) - 1, strlen(%text));
}

// The characters the disc's fonts draw: Latin-1's printable ones and the euro sign.
$Utf8::latinHigh = "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF";
function Utf8::drawn(%char)
{
   %n = strlen(%char);
   if (%n == 1)
      return strcmp(%char, " ") >= 0 && strcmp(%char, "~") <= 0;
   if (%n == 3)
      return strcmp(%char, "\xE2\x82\xAC") == 0;
   if (%n != 2)
      return false;
   %lead = getSubStr(%char, 0, 1);
   if (strcmp(%lead, "\xC3") == 0)
      return true;
   return strcmp(%lead, "\xC2") == 0 && strpos($Utf8::latinHigh, getSubStr(%char, 1, 1)) >= 0;
}

// Whether a name as typed fits the record and the lists: at most 15 characters in the record's
// 31 bytes, each one the fonts draw.
function Profiles::nameFits(%text)
{
   %length = strlen(%text);
   if (%length > $Profiles::nameBytes)
      return false;
   %count = 0;
   for (%at = 0; %at < %length; %at += %n)
   {
      %n = Utf8::charBytes(%text, %at);
      if (%n == 0 || !Utf8::drawn(getSubStr(%text, %at, %n)))
         return false;
      %count++;
   }
   return %count <= $Profiles::nameLength;
}

// Names stay within what the record and the lists can show: at most 15 characters in the
// record's 31 bytes, whole characters only. An empty one is not a name.
function Profiles::cleanName(%name)
{
   return trim(Utf8::cut(trim(%name), $Profiles::nameLength, $Profiles::nameBytes));
}
$Profiles::nameLength = 15;
$Profiles::nameBytes = 31;

// A name stored before names were cut by characters may end in half a character: it is made
// whole (and a name left empty by that gets the offered one) and saved again.
function Profiles::repairName(%slot)
{
   %name = Brask.ProfileGetPlayerName();
   if (%name $= "")
      return;
   %clean = Profiles::cleanName(%name);
   if (%clean $= "")
      %clean = tr("player") SPC (%slot + 1);
   if (strcmp(%clean, %name) == 0)
      return;
   Brask.ProfileSetPlayerName(%clean);
   echo("profile name repaired: " @ %slot SPC %clean);
   if (Brask.GetProfileSaveable())
      Profiles::save();
}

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
   %name = Profiles::playerName(%slot);
   return %name $= "" ? "" : %name @ "  " @ Profiles::recordOf(%slot);
}

// "(2 won, 0 drawn, 1 lost)" for a slot's profile ("" for a free one).
function Profiles::recordOf(%slot)
{
   %active = Brask.GetActiveProfile();
   Brask.SetActiveProfile(%slot);
   %line = "";
   if (Brask.ProfileGetPlayerName() !$= "")
      %line = "(" @ Profiles::count(Brask.ProfileGetGamesWon(), "won") @ ", " @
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
      %name = Profiles::playerName(%i);
      // The name, and the record under it: a name of the longest kind and its record do not share
      // the room left of the buttons. The name's label reaches higher than its line, which it
      // centres, for the accents over capitals.
      if (%name $= "")
         Screen::label(%gui, 20, %y + 4, 340, 20, (%i + 1) @ ". " @ tr("noProfile"), "ZText");
      else
      {
         Screen::label(%gui, 20, %y - 5, 340, 25, (%i + 1) @ ". " @ %name, "ZText");
         Screen::label(%gui, 20, %y + 16, 340, 17, Profiles::recordOf(%i), "ZTextDim");
      }
      if (%name $= "")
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
      command = "NameEntry::edited();"; altCommand = "NameEntry::confirm();"; escapeCommand = "NameEntry::cancel();";
   };
   %gui.add($NameEntry::edit);
   $NameEntry::edit.setText(Profiles::cleanName(%start));
   NameEntry::keep();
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

// The text as it last fitted, and the cursor in it.
function NameEntry::keep()
{
   $NameEntry::kept = NameEntryEdit.getText();
   $NameEntry::keptCursor = NameEntryEdit.getCursorPos();
}

// A character typed on the keyboard that the record cannot hold, or the fonts cannot draw, is
// refused as it is typed, as the field refuses a sixteenth.
function NameEntry::edited()
{
   if (!isObject(NameEntryEdit))
      return;
   if (Profiles::nameFits(NameEntryEdit.getText()))
      return NameEntry::keep();
   NameEntryEdit.setText($NameEntry::kept);
   NameEntryEdit.setCursorPos($NameEntry::keptCursor);
   playSfx("denied");
}

function NameEntry::type(%letter)
{
   if (!isObject(NameEntryEdit))
      return;
   %text = NameEntryEdit.getText();
   if (Utf8::length(%text) >= $Profiles::nameLength || strlen(%text) + strlen(%letter) > $Profiles::nameBytes)
      return playSfx("denied");
   // After the first letter of a word the letters come in lower case, as names are written.
   if (%text !$= "" && getSubStr(%text, strlen(%text) - 1, 1) !$= " ")
      %letter = strlwr(%letter);
   NameEntryEdit.setText(%text @ %letter);
   NameEntryEdit.setCursorPos(Utf8::length(%text) + 1);
   NameEntry::keep();
}

function NameEntry::erase()
{
   if (!isObject(NameEntryEdit))
      return;
   %text = NameEntryEdit.getText();
   if (%text $= "")
      return playSfx("denied");
   NameEntryEdit.setText(Utf8::dropLast(%text));
   NameEntry::keep();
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
