// Zarod960 from the set-up: three games with the start left to chance, then one with the number
// the player stepped to. Each game says its start and its screen's title shows it.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

function begin()
{
   Profiles::start();
   GameSetup::open();
   GameSetup::cycle("mode", 3);
   GameSetup::cycle("mode", 3);
   echo("set-up number: " @ $Setup::numberText.getValue());
   for (%game = 0; %game < 3; %game++)
      startFromTheSetUp();
   GameSetup::open();
   GameSetup::step(1);
   echo("set-up number: " @ $Setup::numberText.getValue());
   startFromTheSetUp();
   GameSetup::open();
   GameSetup::step(-1);
   GameSetup::step(-1);
   echo("set-up number: " @ $Setup::numberText.getValue());
   GameSetup::randomNumber();
   echo("set-up number: " @ $Setup::numberText.getValue());
   echo("END");
   quit();
}

function startFromTheSetUp()
{
   GameSetup::start();
   echo("title: " @ GameGui.getObject(0).getValue());
}
