// Every game and puzzle of the disc's collections written in the disc's algebraic notation,
// one "san:" line per game, each move written from the game's history the way the move lists
// write it. The test compares the lines with pgn-extract's reading of the same files.
exec("testStart.cs");

function begin()
{
   Profiles::start();
   Brask.SetZarodMode(0);
   Brask.Historical_ByName("", "");
   writeSelection("history", "Historical");
   Brask.Historical_ByTopTen();
   writeSelection("top ten", "Historical");
   for (%set = 0; %set < 4; %set++)
   {
      PuzzleScreen::select(%set);
      writeSelection("puzzle set " @ %set, "Puzzle");
   }
   echo("END");
   quit();
}

function writeSelection(%what, %kind)
{
   %history = %kind $= "Historical";
   %count = %history ? Brask.Historical_NumRecords() : Brask.Puzzle_NumRecords();
   for (%k = 0; %k < %count; %k++)
   {
      if (%history)
         Brask.Historical_Play(%k);
      else
         Brask.Puzzle_Play(%k);
      Notation::forget();
      %last = Brask.GetNumPlys() - 1;
      %line = "";
      for (%i = 1; %i <= %last; %i++)
         %line = %line @ (%i > 1 ? " " : "") @ Notation::ofPly(%i);
      echo("san: " @ %line);
   }
   echo(%what @ ": " @ %count @ " games");
}
