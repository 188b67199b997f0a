// Move notation and the move lists. A move is written in standard algebraic notation (Nf3,
// exd5, O-O, e8=Q+, Qh4#, Nbd7, R1e2, Qh4e1) from the controller's own answers: the piece on a
// square, which moves are legal, check and mate. The active profile chooses: with its notation
// on and of type 0 the lists show that; otherwise the controller's coordinates (e2e4, e7e8q).
//
// Script interface:
//   Notation::san(%c, %move)       the move (coordinates, legal in %c's current position) in
//                                  algebraic notation, without its check mark
//   Notation::checkMark(%c)        "#", "+" or "" for the position %c stands on
//   Notation::remember(%c, %san)   keeps the algebraic text of the move just entered on %c
//                                  (Notation::san of it, taken before it was entered)
//   Notation::ofPly(%ply)          the move of a ply of Brask in the profile's notation
//   Notation::forget()             drops what is kept (another game, another chess mode)
//   Notation::useSan()             whether the profile asks for algebraic notation
//   MoveList::panel(%parent, %x, %y, %w, %rows)
//                                  a scrolling list %rows lines high
//   MoveList::show(%panel, %ply)   Brask's moves up to %ply on it, scrolled to the last
//   MoveList::line(%panel, %k)     the text of its line %k (0 is the first move pair)
//   MoveList::lineCount(%panel)
//
// Squares are named and the controller recognised by board.cs (ChessBoard::squareIndex,
// ChessBoard::squareName, ChessBoard::isController), which every disc loads with this file.

$Notation::loaded = 1;
$Notation::giveaway = 0;

function Notation::useSan()
{
   if (!isObject(Brask))
      return false;
   return Brask.ProfileGetNotationEnabled() != 0 && Brask.ProfileGetNotationType() == 0;
}

function Notation::pieceAt(%c, %index)
{
   return %c.GetPiece(%index % 8 + 1, mFloor(%index / 8) + 1);
}

function Notation::san(%c, %move)
{
   %from = ChessBoard::squareIndex(getSubStr(%move, 0, 2));
   %to = ChessBoard::squareIndex(getSubStr(%move, 2, 2));
   if (%from < 0 || %to < 0 || !ChessBoard::isController(%c))
      return %move;
   %piece = Notation::pieceAt(%c, %from);
   if (%piece $= "")
      return %move;
   %kind = strupr(%piece);
   %target = Notation::pieceAt(%c, %to);
   %white = strcmp(%piece, %kind) == 0;
   // Castling: the king two files over, or onto its own rook.
   if (%kind $= "K")
   {
      %ownRook = %target !$= "" && strcmp(%target, %white ? "R" : "r") == 0;
      %files = (%to % 8) - (%from % 8);
      if (%ownRook || (mAbs(%files) == 2 && mFloor(%from / 8) == mFloor(%to / 8)))
         return %files > 0 ? "O-O" : "O-O-O";
   }
   %capture = %target !$= "";
   %toText = ChessBoard::squareName(%to);
   if (%kind $= "P")
   {
      // A pawn that changes file takes, en passant too.
      if ((%from % 8) != (%to % 8))
         %text = getSubStr("abcdefgh", %from % 8, 1) @ "x" @ %toText;
      else
         %text = %toText;
      %promotion = getSubStr(%move, 4, 1);
      if (%promotion !$= "")
         %text = %text @ "=" @ strupr(%promotion);
      return %text;
   }
   // Another piece of the same kind and colour that could go to the same square.
   %sameFile = 0;
   %sameRank = 0;
   %others = 0;
   for (%i = 0; %i < 64; %i++)
   {
      if (%i == %from || strcmp(Notation::pieceAt(%c, %i), %piece) != 0)
         continue;
      if (!%c.IsLegalMove(ChessBoard::squareName(%i) @ %toText))
         continue;
      %others++;
      if (%i % 8 == %from % 8)
         %sameFile = 1;
      if (mFloor(%i / 8) == mFloor(%from / 8))
         %sameRank = 1;
   }
   %which = "";
   if (%others > 0)
   {
      if (!%sameFile)
         %which = getSubStr("abcdefgh", %from % 8, 1);
      else if (!%sameRank)
         %which = mFloor(%from / 8) + 1;
      else
         %which = ChessBoard::squareName(%from);
   }
   return %kind @ %which @ (%capture ? "x" : "") @ %toText;
}

function Notation::checkMark(%c)
{
   if (!ChessBoard::isController(%c) || !%c.InCheck())
      return "";
   return %c.IsMate() ? "#" : "+";
}

function Notation::forget()
{
   $Notation::count = 0;
}

// What a kept text belongs to: the position before the move and the move.
function Notation::key(%c, %ply)
{
   return %c.GetPlyFEN(%ply - 1) @ "|" @ %c.GetPlyMove(%ply);
}

function Notation::remember(%c, %san)
{
   if (!ChessBoard::isController(%c))
      return;
   %ply = %c.GetPly();
   if (%ply < 1 || %san $= "")
      return;
   $Notation::key[%ply] = Notation::key(%c, %ply);
   $Notation::text[%ply] = %san @ Notation::checkMark(%c);
   if ($Notation::count < %ply)
      $Notation::count = %ply;
}

// Whether the kept text of a ply still belongs to Brask's game.
function Notation::known(%ply)
{
   return %ply <= $Notation::count && $Notation::text[%ply] !$= "" && $Notation::key[%ply] $= Notation::key(Brask, %ply);
}

// Writes the plies up to %last that are not kept yet by stepping Brask through its game, and
// comes back to the ply it stood on. Only while the engine does not think: stepping stops it.
function Notation::learn(%last)
{
   %missing = false;
   for (%i = 1; %i <= %last && !%missing; %i++)
      %missing = !Notation::known(%i);
   if (!%missing)
      return;
   %stand = Brask.GetPly();
   for (%i = 1; %i <= %last; %i++)
   {
      if (Notation::known(%i))
         continue;
      Brask.SetPly(%i - 1);
      %san = Notation::san(Brask, Brask.GetPlyMove(%i));
      Brask.SetPly(%i);
      Notation::remember(Brask, %san);
   }
   Brask.SetPly(%stand);
}

// The kept texts of plies %from to %to as they were written while the moves were entered, "?"
// for one that is not kept (the game's log).
function Notation::keptText(%from, %to)
{
   %text = "";
   for (%i = %from; %i <= %to; %i++)
      %text = %text @ (%i > %from ? " " : "") @ (Notation::known(%i) ? $Notation::text[%i] : "?");
   return %text;
}

function Notation::ofPly(%ply)
{
   %move = Brask.GetPlyMove(%ply);
   if (%move $= "" || !Notation::useSan())
      return %move;
   if (!Notation::known(%ply))
      Notation::learn(%ply);
   return Notation::known(%ply) ? $Notation::text[%ply] : %move;
}

// ---- move lists ----

new GuiControlProfile(ZMoveScroll) {
   opaque = true; fillColor = "44 56 80 255"; bitmap = "art/gui/scroll"; border = 0; borderThickness = 0;
};

$MoveList::lineHeight = 21;

// A scrolling list of numbered move pairs, %rows lines high.
function MoveList::panel(%parent, %x, %y, %w, %rows)
{
   %h = %rows * $MoveList::lineHeight + 10;
   %panel = new GuiScrollCtrl() {
      profile = "ZMoveScroll";
      position = %x SPC %y;
      extent = %w SPC %h;
      hScrollBar = "alwaysOff";
      vScrollBar = "dynamic";
      childMargin = "0 4";
   };
   %parent.add(%panel);
   %panel.lines = new GuiControl() { profile = "GuiDefaultProfile"; position = "0 0"; extent = (%w - 18) SPC (%h - 8); };
   %panel.add(%panel.lines);
   %panel.rows = %rows;
   %panel.lineWidth = %w - 18;
   return %panel;
}

// Fills the list with Brask's moves up to %ply, numbered on from the start position's move
// number (a puzzle starts in mid-game), and scrolls to the last.
function MoveList::show(%panel, %ply)
{
   if (!isObject(%panel) || !isObject(%panel.lines))
      return;
   %fen = Brask.GetPlyFEN(0);
   %blackFirst = getWord(%fen, 1) $= "b";
   %base = getWord(%fen, 5);
   if (%base !$= mFloor(%base) || %base < 1)
      %base = 1;
   %lines = 0;
   %i = 1;
   while (%i <= %ply)
   {
      %number = mFloor((%i - 1 + %blackFirst) / 2) + %base;
      %step = %blackFirst && %i == 1 ? 1 : 2;
      %line[%lines] = %number @ "." @ (%step == 1 ? " ..." : "") SPC Notation::ofPly(%i) @ (%step == 2 && %i < %ply ? "  " @ Notation::ofPly(%i + 1) : "");
      %i += %step;
      %lines++;
   }
   %box = %panel.lines;
   while (%box.getCount() > %lines)
      %box.getObject(%box.getCount() - 1).delete();
   while (%box.getCount() < %lines)
      Screen::label(%box, 8, %box.getCount() * $MoveList::lineHeight, %panel.lineWidth - 8, 20, "", "ZText");
   for (%k = 0; %k < %lines; %k++)
      %box.getObject(%k).setText(%line[%k]);
   %rows = %lines > %panel.rows ? %lines : %panel.rows;
   // The box stays where the list has scrolled it: moved without a change of size, the list
   // would not hear of it and would go on showing the first lines.
   %at = %box.getPosition();
   %box.resize(getWord(%at, 0), getWord(%at, 1), %panel.lineWidth, %rows * $MoveList::lineHeight);
   %panel.scrollToBottom();
}

function MoveList::line(%panel, %k)
{
   if (!isObject(%panel) || !isObject(%panel.lines) || !isIndex(%k, %panel.lines.getCount()))
      return "";
   return %panel.lines.getObject(%k).getValue();
}

function MoveList::lineCount(%panel)
{
   if (!isObject(%panel) || !isObject(%panel.lines))
      return 0;
   return %panel.lines.getCount();
}
