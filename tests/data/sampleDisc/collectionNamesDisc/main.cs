// What the puzzle and historical-game screens call each collection, and what the controller
// finds in it: each puzzle set's button text with its number of puzzles, and every game of the
// historical list with its players.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

function begin()
{
   Profiles::start();
   PuzzleScreen::open();
   for (%s = 0; %s < 4; %s++)
   {
      PuzzleScreen::select(%s);
      echo("puzzle set: " @ PuzzleGui.getObject(2 + %s).getObject(0).getText() @ ", " @ Brask.Puzzle_NumRecords());
   }
   HistoryScreen::open();
   HistoryScreen::filter("name", "", "");
   for (%k = 0; %k < Brask.Historical_NumRecords(); %k++)
      echo("historical game: " @ HistoryScreen::gameText(%k));
   HistoryScreen::filter("top");
   for (%k = 0; %k < Brask.Historical_NumRecords(); %k++)
      echo("top game: " @ HistoryScreen::gameText(%k));
   echo("END");
   quit();
}
