// Player profiles: the start-up choice of the active profile and the profiles screen (create,
// choose, delete). A profile with an empty name is a free one.

function Profiles::start()
{
   %active = -1;
   for (%i = 0; %i < 10 && %active < 0; %i++)
   {
      Brask.SetActiveProfile(%i);
      if (Brask.ProfileGetPlayerName() !$= "")
         %active = %i;
   }
   if (%active < 0)
      Profiles::create(0);
   else
      Profiles::choose(%active);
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

function Profiles::choose(%slot)
{
   if (!Profiles::isSlot(%slot))
      return;
   Brask.SetActiveProfile(%slot);
   Profiles::loadSettings();
   echo("profile: " @ %slot SPC Brask.ProfileGetPlayerName());
}

function Profiles::create(%slot)
{
   if (!Profiles::isSlot(%slot))
      return;
   Brask.SetActiveProfile(%slot);
   Brask.ResetActiveProfile();
   Brask.ProfileSetPlayerName(tr("player") SPC (%slot + 1));
   Brask.SaveActiveProfile();
   Profiles::choose(%slot);
}

function Profiles::remove(%slot)
{
   if (!Profiles::isSlot(%slot))
      return;
   %active = Brask.GetActiveProfile();
   Brask.SetActiveProfile(%slot);
   Brask.ResetActiveProfile();
   Brask.SaveActiveProfile();
   if (%slot != %active)
      return Profiles::choose(%active);
   // The active one went: the first remaining profile takes over, or a new one.
   Profiles::start();
}

function Profiles::nameOf(%slot)
{
   %active = Brask.GetActiveProfile();
   Brask.SetActiveProfile(%slot);
   %name = Brask.ProfileGetPlayerName();
   %line = %name;
   if (%name !$= "")
      %line = %name @ "  (" @ Brask.ProfileGetGamesWon() SPC tr("won") @ ", " @ Brask.ProfileGetGamesTied() SPC tr("tied") @ ", " @ Brask.ProfileGetGamesLost() SPC tr("lost") @ ")";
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
      %label = Screen::label(%gui, 40, %y + 4, 360, 20, (%i + 1) @ ". " @ (%line $= "" ? tr("noProfile") : %line), "ZText");
      if (%line $= "")
         Screen::button(%gui, 420, %y, 180, 28, tr("create"), "ProfileScreen::create(" @ %i @ ");");
      else
      {
         %b = Screen::button(%gui, 420, %y, 86, 28, tr("choose"), "ProfileScreen::choose(" @ %i @ ");");
         if (%i == %active)
            %b.setActive(false);
         Screen::button(%gui, 514, %y, 86, 28, tr("delete"), "ProfileScreen::remove(" @ %i @ ");");
      }
   }
   Screen::button(%gui, 260, 430, 120, 32, tr("back"), "MainMenu::open();");
   Screen::show(%gui, "MainMenu::open();");
   echo("screen: profiles");
}

function ProfileScreen::create(%slot)
{
   Profiles::create(%slot);
   ProfileScreen::open();
}

function ProfileScreen::choose(%slot)
{
   Profiles::choose(%slot);
   ProfileScreen::open();
}

function ProfileScreen::remove(%slot)
{
   Profiles::remove(%slot);
   ProfileScreen::open();
}
