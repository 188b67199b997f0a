// The move list through a whole game as the game screen shows it, one move at a time: the
// longest of the disc's historical games that black ends, its moves entered again on the game
// screen, the list updated after each. At the end the list shows its last ten lines, the last move at the bottom.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

function begin()
{
   Profiles::start();
   Collections::standardChess();
   Brask.Historical_ByName("", "");
   %longest = 0;
   %most = 0;
   for (%k = 0; %k < Brask.Historical_NumRecords(); %k++)
   {
      Brask.Historical_Play(%k);
      if (Brask.GetNumPlys() > %most && (Brask.GetNumPlys() - 1) % 2 == 0)
      {
         %most = Brask.GetNumPlys();
         %longest = %k;
      }
   }
   Brask.Historical_Play(%longest);
   %plies = Brask.GetNumPlys() - 1;
   for (%i = 1; %i <= %plies; %i++)
      %move[%i] = Brask.GetPlyMove(%i);
   GameScreen::start(0, 0, 0, 2, 0);
   Brask.StopAnalyse();
   for (%i = 1; %i <= %plies; %i++)
   {
      Brask.EnterMove(%move[%i], 0);
      GameScreen::update();
   }
   %lines = MoveList::lineCount($Game::moves);
   echo("plies: " @ Brask.GetPly() @ ", lines: " @ %lines);
   echo("last line: " @ MoveList::line($Game::moves, %lines - 1));
   // The first line whose top is inside the list's view (its content starts 4 pixels down).
   %top = getWord($Game::moves.lines.getPosition(), 1);
   %first = mFloor((4 - %top + $MoveList::lineHeight - 1) / $MoveList::lineHeight);
   echo("first line shown: " @ MoveList::line($Game::moves, %first));
   echo("last line shown: " @ MoveList::line($Game::moves, %first + $Game::moves.rows - 1));
   echo("END");
   quit();
}
