// What the puzzle and historical-game screens share: the collections need the standard chess
// engine.

// The collections load only into standard chess; a giveaway game may have left the controller
// in its own mode.
function Collections::standardChess()
{
   Brask.StopAnalyse();
   Brask.SetBraskMode(0);
   Brask.SetZarodMode(0);
   Brask.SetTimeMode(2);
   Brask.SetPosition("");
   Brask.Init();
}
