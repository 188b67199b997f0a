// Game set-up: chess mode (with the Zarod960 start number), colour, level and clock, and the
// saved games of the active profile to resume.

$Setup::mode = 0;
// The Zarod960 start the player chose; empty: a new random one for each game.
$Setup::number = "";
$Setup::colour = 0;
$Setup::level = 2;
$Setup::clock = 0;

function GameSetup::open()
{
   $Tick::function = "";
   %gui = Screen::make("GameSetupGui", tr("newGame"));
   %x = 40;
   Screen::label(%gui, %x, 60, 140, 20, tr("mode"));
   $Setup::modeButton = Screen::button(%gui, %x + 150, 56, 180, 28, "", "GameSetup::cycle(\"mode\", 3);");
   Screen::label(%gui, %x, 100, 140, 20, tr("number"));
   $Setup::minusButton = Screen::button(%gui, %x + 150, 96, 28, 28, "-", "GameSetup::step(-1);");
   $Setup::numberText = Screen::label(%gui, %x + 180, 100, 72, 20, "", "ZTextCenter");
   $Setup::plusButton = Screen::button(%gui, %x + 254, 96, 28, 28, "+", "GameSetup::step(1);");
   $Setup::randomButton = Screen::button(%gui, %x + 284, 96, 46, 28, "?", "GameSetup::randomNumber();");
   GameSetup::repeatWhileHeld($Setup::minusButton, -1);
   GameSetup::repeatWhileHeld($Setup::plusButton, 1);
   Screen::label(%gui, %x, 140, 140, 20, tr("colour"));
   $Setup::colourButton = Screen::button(%gui, %x + 150, 136, 180, 28, "", "GameSetup::cycle(\"colour\", 3);");
   Screen::label(%gui, %x, 180, 140, 20, tr("level"));
   $Setup::levelButton = Screen::button(%gui, %x + 150, 176, 180, 28, "", "GameSetup::cycleLevel();");
   Screen::label(%gui, %x, 220, 140, 20, tr("clock"));
   $Setup::clockButton = Screen::button(%gui, %x + 150, 216, 180, 28, "", "GameSetup::cycle(\"clock\", 3);");
   Screen::button(%gui, %x + 150, 270, 180, 36, tr("start"), "GameSetup::start();");
   $Setup::levelText = Screen::label(%gui, %x, 316, 330, 20, "", "ZText");
   $Setup::note = Screen::label(%gui, %x, 342, 330, 20, "", "ZTextCenter");

   Screen::label(%gui, 380, 60, 220, 20, tr("saved"), "ZTextCenter");
   for (%slot = 0; %slot < 10; %slot++)
   {
      %name = Game::slotLine(%slot);
      %y = 86 + %slot * 32;
      if (%name $= "")
         Screen::label(%gui, 380, %y + 4, 220, 20, (%slot + 1) @ ". " @ tr("empty"), "ZText");
      else
         Screen::button(%gui, 380, %y, 220, 28, (%slot + 1) @ ". " @ %name, "GameScreen::resume(" @ %slot @ ");");
   }
   Screen::button(%gui, 260, 430, 120, 32, tr("back"), "MainMenu::open();");
   Screen::show(%gui, "MainMenu::open();");
   GameSetup::update();
   echo("screen: game set-up");
}

function GameSetup::update()
{
   if (!isObject($Setup::modeButton))
      return;
   $Setup::modeButton.setText(tr("mode" @ $Setup::mode));
   $Setup::colourButton.setText(tr("colour" @ $Setup::colour));
   $Setup::levelButton.setText(Levels::name($Setup::level));
   $Setup::levelText.setText(Levels::meaning($Setup::level, $Setup::clock));
   $Setup::clockButton.setText(tr("clock" @ $Setup::clock));
   %is960 = $Setup::mode == 2;
   $Setup::numberText.setText(%is960 ? ($Setup::number $= "" ? tr("random") : $Setup::number) : "-");
   $Setup::minusButton.setActive(%is960);
   $Setup::plusButton.setActive(%is960);
   $Setup::randomButton.setActive(%is960);
   // A Zarod960 game starts from a shuffled back rank and has no castling.
   $Setup::note.setText(%is960 ? tr("no960Castling") : "");
}

function GameSetup::cycle(%what, %count)
{
   %name = "$Setup::" @ %what;
   %value = (getVariable(%name) + 1) % %count;
   eval(%name @ " = " @ %value @ ";");
   GameSetup::update();
}

function GameSetup::cycleLevel()
{
   $Setup::level = $Setup::level % 5 + 1;
   GameSetup::update();
}

// From a random start, + goes to the first number and - to the last.
function GameSetup::step(%delta)
{
   %from = $Setup::number $= "" ? (%delta > 0 ? -1 : 960) : $Setup::number;
   $Setup::number = ((%from + %delta) % 960 + 960) % 960;
   GameSetup::update();
}

// + and - held by the pointer go on stepping after a short wait, faster the longer they are
// held (up to four numbers a frame), so that any number is a few seconds away; the press itself
// steps once, as a click does. The pointer lets go of the button, or leaves it, to stop.
$Setup::repeatWait = 400;
$Setup::repeatMaxRate = 240;

// A layer over the button that hears the pointer's button held down; the button under it keeps
// the pad's presses.
function GameSetup::repeatWhileHeld(%button, %delta)
{
   %input = new GuiMouseEventCtrl() {
      class = "SetupStepInput";
      profile = "GuiDefaultProfile";
      position = "0 0";
      extent = %button.getExtent();
      lockMouse = true;
   };
   %input.button = %button;
   %input.delta = %delta;
   %button.fill.add(%input);
}

function SetupStepInput::onMouseDown(%this, %modifier, %point, %clicks)
{
   if (!isObject(%this.button) || !%this.button.isActive())
      return;
   %this.button.performClick();
   $Setup::held = %this;
   $Setup::heldSince = getSimTime();
   $Setup::heldSteps = 0;
   $Tick::function = "setupHeldTick";
}

function SetupStepInput::onMouseUp(%this, %modifier, %point, %clicks)
{
   GameSetup::letGo();
}

function SetupStepInput::onMouseEnter(%this, %modifier, %point, %clicks)
{
   if (isObject(%this.button))
      %this.button.onMouseEnter();
}

function SetupStepInput::onMouseLeave(%this, %modifier, %point, %clicks)
{
   if (isObject(%this.button))
      %this.button.onMouseLeave();
   GameSetup::letGo();
}

function GameSetup::letGo()
{
   $Setup::held = "";
   if ($Tick::function $= "setupHeldTick")
      $Tick::function = "";
}

// The steps due after %t seconds of repeating: eight a second at first, 48 a second faster with
// each second held (%t = 1: 32, 2: 112, 3: 240), up to the highest rate.
function GameSetup::stepsAfter(%t)
{
   %top = ($Setup::repeatMaxRate - 8) / 48;
   if (%t <= %top)
      return mFloor(8 * %t + 24 * %t * %t);
   return mFloor(8 * %top + 24 * %top * %top + $Setup::repeatMaxRate * (%t - %top));
}

function setupHeldTick()
{
   %input = $Setup::held;
   if (!isObject(%input) || !isObject(%input.button) || !%input.button.isActive())
      return GameSetup::letGo();
   %t = (getSimTime() - $Setup::heldSince - $Setup::repeatWait) / 1000;
   if (%t <= 0)
      return;
   %due = GameSetup::stepsAfter(%t);
   if (%due <= $Setup::heldSteps)
      return;
   GameSetup::step(%input.delta * (%due - $Setup::heldSteps));
   $Setup::heldSteps = %due;
}

function GameSetup::randomNumber()
{
   $Setup::number = "";
   GameSetup::update();
}

function GameSetup::start()
{
   %number = $Setup::number;
   if ($Setup::mode == 2 && %number $= "")
      %number = GameSetup::randomStart();
   GameScreen::start($Setup::mode, %number, $Setup::colour, $Setup::level, $Setup::clock);
}

// A Zarod960 start left to chance. The game's random numbers are seeded once, from the clock as
// the first such game starts; without real retraces that clock is the virtual one, so a run with
// the same input plays the same starts.
function GameSetup::randomStart()
{
   if (!$Setup::seeded)
   {
      // Never 0: the generator would stay there.
      setRandomSeed(getRealTime() + 1);
      $Setup::seeded = true;
   }
   return getRandom(959);
}
