// The Zarod960 number of a saved game's start: each of the 960 starts the controller sets up is
// read back from its back rank to its number; ranks that are none of the 960 have no number; a
// game saved and resumed has its number in the screen's title.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

function begin()
{
   Profiles::start();
   for (%n = 0; %n < 960; %n++)
   {
      Brask.SetPosition960(%n);
      %rank = getSubStr(Brask.GetPlyFEN(0), 0, 8);
      echo("back rank " @ %n @ " " @ %rank @ " " @ Game::startNumberOf(%rank));
   }
   %others = "rnbqkbnr1 rnbqkbn rrbqkbnn bbbbnnkr qqbnnkbr rnbkqbnr/ RNBQKBNR 8";
   for (%k = 0; %k < getWordCount(%others); %k++)
      echo("rank " @ getWord(%others, %k) @ " [" @ Game::startNumberOf(getWord(%others, %k)) @ "]");
   GameScreen::start(2, 707, 0, 3, 0);
   Game::saveTo(3);
   GameScreen::resume(3);
   echo("title: " @ GameGui.getObject(0).getValue());
   echo("END");
   quit();
}
