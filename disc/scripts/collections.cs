// What the puzzle and historical-game screens share: the collections need the standard chess
// engine, checks of the numbers that buttons and scripts hand in, and the move list of a
// replayed or solved game.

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

// Whether %k is a whole number from 0 to %count - 1.
function Collections::isIndex(%k, %count)
{
   return %k !$= "" && %k $= mFloor(%k) && %k >= 0 && %k < %count;
}

// A panel of move-list lines: %rows labels of one line each.
function Collections::movePanel(%parent, %x, %y, %w, %rows)
{
   %panel = new GuiControl() { profile = "ZPanel"; position = %x SPC %y; extent = %w SPC (%rows * 21 + 8); };
   %parent.add(%panel);
   for (%i = 0; %i < %rows; %i++)
      Screen::label(%panel, 8, 4 + %i * 21, %w - 12, 20, "", "ZText");
   return %panel;
}

// Fills the panel with the moves up to %ply as numbered pairs; the latest ones when they are
// more than the panel's lines.
function Collections::showMoves(%panel, %ply)
{
   if (!isObject(%panel))
      return;
   %rows = %panel.getCount();
   %fen = Brask.GetPlyFEN(0);
   %blackFirst = getWord(%fen, 1) $= "b";
   // Numbered on from the start position's move number (a puzzle starts in mid-game).
   %base = getWord(%fen, 5);
   if (%base !$= mFloor(%base) || %base < 1)
      %base = 1;
   %lines = 0;
   %i = 1;
   while (%i <= %ply)
   {
      %number = mFloor((%i - 1 + %blackFirst) / 2) + %base;
      %step = %blackFirst && %i == 1 ? 1 : 2;
      %line[%lines] = %number @ "." @ (%step == 1 ? " ..." : "") SPC Brask.GetPlyMove(%i) @ (%step == 2 && %i < %ply ? "  " @ Brask.GetPlyMove(%i + 1) : "");
      %i += %step;
      %lines++;
   }
   %first = %lines > %rows ? %lines - %rows : 0;
   for (%k = 0; %k < %rows; %k++)
      %panel.getObject(%k).setText(%first + %k < %lines ? %line[%first + %k] : "");
}
