// The sample disc's game collections through the controller's script interface, as the disc's
// puzzle and historical-game screens use them: every puzzle starts at ply 0 with a solution of
// odd length that ends in mate; the historical selections; and calls a careless script makes.
echo("BEGIN");
new CBrask(Brask);
Brask.SetTimeMode(2);
Brask.SetDepth(1);
Brask.Init();

// Plays every game of the selection to its end: the number of games and of those ending in mate,
// and the number of puzzles that do not start at ply 0 with an odd number of plies.
function playAll(%puzzles)
{
   %n = %puzzles ? Brask.Puzzle_NumRecords() : Brask.Historical_NumRecords();
   %mates = 0;
   %odd = 0;
   for (%k = 0; %k < %n; %k++)
   {
      if (%puzzles)
         Brask.Puzzle_Play(%k);
      else
         Brask.Historical_Play(%k);
      %last = Brask.GetNumPlys() - 1;
      if (%puzzles && (Brask.GetPly() != 0 || %last % 2 != 1))
         %odd++;
      Brask.SetPly(%last);
      if (Brask.IsMate() && Brask.InCheck())
         %mates++;
   }
   return (%n >= 40 ? "40 or more" : %n) SPC "games," SPC (%mates == %n ? "all" : %mates) SPC "mate," SPC %odd SPC "odd";
}

Brask.Puzzle_ByMateInOne();
echo("mate in one:" SPC playAll(true));
Brask.Puzzle_ByBestMove();
echo("best move:" SPC playAll(true));
Brask.Puzzle_ByMedium();
echo("medium:" SPC playAll(true));
Brask.Puzzle_ByHard();
echo("hard:" SPC playAll(true));
Brask.Historical_ByTopTen();
echo("top ten:" SPC playAll(false));
Brask.Historical_ByName("", "");
echo("history:" SPC playAll(false));
Brask.Historical_ByName("morphy", "");
echo("morphy:" SPC Brask.Historical_NumRecords() SPC Brask.Historical_WhiteName(0) SPC "-" SPC Brask.Historical_BlackName(0)
     SPC Brask.Historical_Year(0) SPC Brask.Historical_HowWon(0));
Brask.Historical_ByYear(1850, 1859);
echo("1850s:" SPC Brask.Historical_NumRecords());
// The history screen's year filters.
%eras = "0-1849 1850-1859 1860-1899 1900-9999";
%line = "";
for (%i = 0; %i < getWordCount(%eras); %i++)
{
   %range = strreplace(getWord(%eras, %i), "-", " ");
   Brask.Historical_ByYear(getWord(%range, 0), getWord(%range, 1));
   %line = %line SPC getWord(%eras, %i) @ ":" @ Brask.Historical_NumRecords();
}
echo("eras:" @ %line);
Brask.Historical_ByName("brask", "");
echo("self-play:" SPC Brask.Historical_NumRecords());

// Out of range, negative, and a controller's methods asked of another object.
Brask.Puzzle_ByHard();
Brask.Puzzle_Play(100000);
Brask.Historical_ByTopTen();
Brask.Historical_Play(-1);
echo("out of range:" SPC Brask.Historical_WhiteName(99) @ "|" @ Brask.Historical_Year(-1) @ "|" @ Brask.Historical_HowWon(10));
%other = new ScriptObject();
CBrask::Puzzle_Play(%other, 0);
echo("other:" SPC CBrask::Puzzle_NumRecords(%other) @ "|" @ CBrask::Historical_BlackName(%other, 0));
%other.delete();
Brask.Quit();
Brask.delete();
echo("END");
