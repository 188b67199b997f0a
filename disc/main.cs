// Entry script of the sample disc: the computer plays itself a short game on the controller,
// polled once a frame, prints the moves and quits.
echo("Brask Zarod sample disc");

new CBrask(Board);
Board.SetTimeMode(2);
Board.SetDepth(3);
Board.Init();
$demoPlies = 0;
$demoLine = "";

function demoEnd(%why)
{
   if ($demoLine !$= "")
      echo("moves:" SPC $demoLine);
   echo("game over:" SPC %why SPC "after" SPC $demoPlies SPC "plies");
   quit();
}

function demoTick()
{
   if (Board.IsMate())
      return demoEnd("mate");
   if (Board.IsDraw())
      return demoEnd("draw");
   if ($demoPlies >= 40)
      return demoEnd("ply limit");
   %m = Board.GetMove();
   if (%m !$= "")
   {
      Board.EnterMove(%m, 0);
      $demoPlies++;
      $demoLine = $demoLine @ ($demoLine $= "" ? "" : " ") @ %m;
      if ($demoPlies % 10 == 0)
      {
         echo("moves:" SPC $demoLine);
         $demoLine = "";
      }
   }
   schedule(16, 0, "demoTick");
}

schedule(16, 0, "demoTick");

function onExit()
{
   Board.Quit();
   echo("Brask Zarod sample disc: goodbye");
}
