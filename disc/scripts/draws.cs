// Draws by the laws of chess that the controller leaves to the disc: a dead position (no
// sequence of legal moves can mate), the third occurrence of a position, and fifty moves by each
// side without a capture or a pawn move. They are read from the game's record, the FEN of each
// ply, and end the game at once; nobody has to claim them.
//
// Letters compare without case ($=): pieces are told apart with strcmp.

// The key of the draw the shown position stands on ("deadPosition", "repetition",
// "fiftyMoves"), or "". Giveaway has no dead positions: its kings are pieces like the others.
function Draws::byLaw(%giveaway)
{
   %ply = Brask.GetPly();
   if (!%giveaway && Draws::isDead(Brask.GetPlyFEN(%ply)))
      return "deadPosition";
   %quiet = Draws::quietPlies(%ply);
   if (Draws::occurrences(%ply, %quiet) >= 3)
      return "repetition";
   if (%quiet >= 100)
      return "fiftyMoves";
   return "";
}

// Kings alone, with one knight or with bishops that all stand on squares of one colour: no mate
// can ever arise. Two knights, a knight beside a bishop, or bishops on both colours can still
// mate (with the other side's help), and so can any pawn, rook or queen.
function Draws::isDead(%fen)
{
   Draws::readBoard(%fen);
   %knights = 0;
   %light = 0;
   %dark = 0;
   for (%rank = 0; %rank < 8; %rank++)
      for (%file = 0; %file < 8; %file++)
      {
         %kind = strlwr($Draws::sq[%file, %rank]);
         if (%kind $= "" || %kind $= "k")
            continue;
         if (%kind $= "n")
            %knights++;
         else if (%kind $= "b")
         {
            if ((%file + %rank) % 2 == 0)
               %dark++;
            else
               %light++;
         }
         else
            return false;
      }
   if (%knights == 0)
      return %light == 0 || %dark == 0;
   return %knights == 1 && %light + %dark == 0;
}

// Plies since the last capture or pawn move up to %ply, counting on from the start position's
// own count when none was made since it.
function Draws::quietPlies(%ply)
{
   for (%i = %ply; %i >= 1; %i--)
   {
      %move = Brask.GetPlyMove(%i);
      %piece = Game::pieceInFEN(Brask.GetPlyFEN(%i - 1), getSubStr(%move, 0, 2));
      if (strlwr(%piece) $= "p" || Game::takenAt(%i) !$= "")
         return %ply - %i;
   }
   %before = getWord(Brask.GetPlyFEN(0), 4);
   if (%before !$= mFloor(%before) || %before < 0)
      %before = 0;
   return %ply + %before;
}

// How often the position of %ply has stood in the game, itself included: the same pieces on the
// same squares, the same side to move, the same castling rights and the same en passant capture
// (one that can really be made). Only the plies since the last capture or pawn move can hold it.
function Draws::occurrences(%ply, %quiet)
{
   %fen = Brask.GetPlyFEN(%ply);
   %key = Draws::key(%fen);
   %count = 1;
   for (%i = %ply - 2; %i >= 0 && %i >= %ply - %quiet; %i -= 2)
   {
      %other = Brask.GetPlyFEN(%i);
      if (strcmp(Draws::key(%other), %key) == 0 && strcmp(Draws::enPassant(%other), Draws::enPassant(%fen)) == 0)
         %count++;
   }
   return %count;
}

// Placement, side to move and castling rights of a FEN; the placement the controller writes
// after a move ends in a "/" that the start position's may lack.
function Draws::key(%fen)
{
   %placement = getWord(%fen, 0);
   if (getSubStr(%placement, strlen(%placement) - 1, 1) $= "/")
      %placement = getSubStr(%placement, 0, strlen(%placement) - 1);
   return %placement SPC getWord(%fen, 1) SPC getWord(%fen, 2);
}

// The en passant square of a FEN when a pawn of the side to move can take there without leaving
// its king in check, else "-".
function Draws::enPassant(%fen)
{
   %target = getWord(%fen, 3);
   %file = strpos("abcdefgh", getSubStr(%target, 0, 1));
   %rank = strpos("12345678", getSubStr(%target, 1, 1));
   if (strlen(%target) != 2 || %file < 0 || (%rank != 2 && %rank != 5))
      return "-";
   %white = getWord(%fen, 1) !$= "b";
   // The pawn that went two squares stands beyond the square it passed.
   %passed = %white ? %rank - 1 : %rank + 1;
   %pawn = %white ? "P" : "p";
   Draws::readBoard(%fen);
   for (%side = -1; %side <= 1; %side += 2)
   {
      %from = %file + %side;
      if (strcmp(Draws::at(%from, %passed), %pawn) != 0)
         continue;
      // The capture made on a copy: the taking pawn leaves its square, the passed pawn goes.
      $Draws::sq[%from, %passed] = "";
      $Draws::sq[%file, %passed] = "";
      $Draws::sq[%file, %rank] = %pawn;
      %safe = !Draws::kingAttacked(%white);
      Draws::readBoard(%fen);
      if (%safe)
         return %target;
   }
   return "-";
}

// $Draws::sq[file, rank] (from 0) holds the letter on each square of the FEN's placement, or "".
function Draws::readBoard(%fen)
{
   %placement = getWord(%fen, 0);
   for (%r = 0; %r < 8; %r++)
      for (%f = 0; %f < 8; %f++)
         $Draws::sq[%f, %r] = "";
   %file = 0;
   %rank = 7;
   %n = strlen(%placement);
   for (%i = 0; %i < %n; %i++)
   {
      %c = getSubStr(%placement, %i, 1);
      if (%c $= "/")
      {
         %rank--;
         %file = 0;
      }
      else if (strpos("12345678", %c) >= 0)
         %file += %c;
      else
      {
         if (%file < 8 && %rank >= 0)
            $Draws::sq[%file, %rank] = %c;
         %file++;
      }
   }
}

// The letter on a square of the board read, "" when empty, "#" off the board.
function Draws::at(%file, %rank)
{
   if (%file < 0 || %file > 7 || %rank < 0 || %rank > 7)
      return "#";
   return $Draws::sq[%file, %rank];
}

// Whether the king of a side (%white: 1 or 0) on the board read is attacked.
function Draws::kingAttacked(%white)
{
   %king = %white ? "K" : "k";
   for (%r = 0; %r < 8; %r++)
      for (%f = 0; %f < 8; %f++)
         if (strcmp($Draws::sq[%f, %r], %king) == 0)
            return Draws::attacked(%f, %r, !%white);
   return false;
}

// Whether a square is attacked by the pieces of a side (%white: 1 or 0) on the board read.
function Draws::attacked(%file, %rank, %white)
{
   %pawn = %white ? "P" : "p";
   %knight = %white ? "N" : "n";
   %king = %white ? "K" : "k";
   %straight = %white ? "RQ" : "rq";
   %diagonal = %white ? "BQ" : "bq";
   // A white pawn takes upwards, so it attacks from the rank below.
   %from = %white ? %rank - 1 : %rank + 1;
   if (strcmp(Draws::at(%file - 1, %from), %pawn) == 0 || strcmp(Draws::at(%file + 1, %from), %pawn) == 0)
      return true;
   %jumps = "1 2 2 1 2 -1 1 -2 -1 -2 -2 -1 -2 1 -1 2";
   %steps = "1 0 -1 0 0 1 0 -1 1 1 1 -1 -1 1 -1 -1";
   for (%k = 0; %k < 8; %k++)
   {
      if (strcmp(Draws::at(%file + getWord(%jumps, 2 * %k), %rank + getWord(%jumps, 2 * %k + 1)), %knight) == 0)
         return true;
      %df = getWord(%steps, 2 * %k);
      %dr = getWord(%steps, 2 * %k + 1);
      if (strcmp(Draws::at(%file + %df, %rank + %dr), %king) == 0)
         return true;
      // The first piece along each line, if it moves along that kind of line.
      %sliders = %k < 4 ? %straight : %diagonal;
      %f = %file + %df;
      %r = %rank + %dr;
      while (Draws::at(%f, %r) $= "")
      {
         %f += %df;
         %r += %dr;
      }
      %p = Draws::at(%f, %r);
      if (%p !$= "#" && strpos(%sliders, %p) >= 0)
         return true;
   }
   return false;
}
