// The disc's algebraic notation (scripts/notation.cs, copied beside this file by the test)
// against a table of positions and moves: each row is written before the move is entered, with
// its check mark after it, and again from the game's history by stepping through it. The
// profile's notation settings choose between it and the coordinates.
exec("testStart.cs");

// mode (0 standard, 1 giveaway) | position | move | the move in algebraic notation
$row[0] = "0|rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1|g1f3|Nf3";
$row[1] = "0|rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2|e4d5|exd5";
$row[2] = "0|rnbqkbnr/pppp1ppp/8/4p3/2B1P3/8/PPPP1PPP/RNBQK1NR w KQkq - 0 3|c4f7|Bxf7+";
$row[3] = "0|r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1|e1g1|O-O";
$row[4] = "0|r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1|e1c1|O-O-O";
$row[5] = "0|r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1|e8g8|O-O";
$row[6] = "0|r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1|e8c8|O-O-O";
$row[7] = "0|k7/4P3/8/8/8/8/8/4K3 w - - 0 1|e7e8q|e8=Q+";
$row[8] = "0|k7/4P3/8/8/8/8/8/4K3 w - - 0 1|e7e8n|e8=N";
$row[9] = "0|k2r4/4P3/8/8/8/8/8/4K3 w - - 0 1|e7d8q|exd8=Q+";
$row[10] = "0|4k3/8/8/8/8/8/3p4/4K3 b - - 0 1|d2d1r|d1=R+";
$row[11] = "0|rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2|d8h4|Qh4#";
$row[12] = "0|rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3|e5f6|exf6";
$row[13] = "0|4k3/8/8/8/8/8/4K3/R6R w - - 0 1|a1d1|Rad1";
$row[14] = "0|4k3/8/8/8/8/8/4K3/R6R w - - 0 1|h1d1|Rhd1";
$row[15] = "0|4k3/8/8/R7/8/8/4K3/R7 w - - 0 1|a1a3|R1a3";
$row[16] = "0|4k3/8/8/R7/8/8/4K3/R7 w - - 0 1|a5a3|R5a3";
$row[17] = "0|4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1|a1b2|Qa1b2";
$row[18] = "0|4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1|a3b2|Q3b2";
$row[19] = "0|4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1|c1b2|Qcb2";
$row[20] = "0|4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1|b1d2|Nbd2";
$row[21] = "0|4k3/8/8/8/8/2N5/8/2N1K3 w - - 0 1|c3e2|N3e2";
$row[22] = "0|4k3/8/8/b7/8/2N5/8/4K1N1 w - - 0 1|g1e2|Ne2";
$row[23] = "0|4k3/8/8/8/8/8/8/4K2R w K - 0 1|h1h8|Rh8+";
$row[24] = "0|6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1|a1a8|Ra8#";
$row[25] = "0|4k3/8/8/8/8/8/4p3/3RK3 b - - 0 1|e2d1q|exd1=Q+";
$row[26] = "0|4k3/8/8/8/8/8/8/4K3 w - - 0 1|e1d2|Kd2";
$row[27] = "1|8/P7/8/8/8/8/8/7p w - - 0 1|a7a8k|a8=K";
$row[28] = "1|8/8/8/8/8/1p6/P7/8 w - - 0 1|a2b3|axb3";
$row[29] = "1|8/8/8/3n4/8/4N3/8/2N5 w - - 0 1|e3d5|Nxd5";

function begin()
{
   Profiles::start();
   for (%k = 0; $row[%k] !$= ""; %k++)
   {
      %fields = strreplace($row[%k], "|", "\t");
      %mode = getField(%fields, 0);
      %fen = getField(%fields, 1);
      %move = getField(%fields, 2);
      %expected = getField(%fields, 3);
      Brask.SetZarodMode(%mode);
      Brask.SetPosition(%fen);
      Brask.Init();
      %san = Notation::san(Brask, %move);
      Brask.EnterMove(%move, 0);
      %written = %san @ Notation::checkMark(Brask);
      // The same move written again from the history, by stepping back to its position.
      Notation::forget();
      %fromHistory = Notation::ofPly(1);
      // Stepping through the history leaves the game on the ply it stood on.
      echo(%move SPC %written SPC %fromHistory @ ", on ply " @ Brask.GetPly() @
           (%written $= %expected && %fromHistory $= %expected ? "" : "  WRONG, expected " @ %expected));
   }
   // The profile chooses: notation off, or of the coordinates' type, shows the coordinates.
   Brask.SetZarodMode(0);
   Brask.SetPosition("");
   Brask.Init();
   Brask.EnterMove("g1f3", 0);
   Brask.EnterMove("b8c6", 0);
   // From a game taken back to its start, the later plies are written and the game stays there.
   Brask.SetPly(0);
   Notation::forget();
   echo("notation on, type 0: " @ Notation::ofPly(1) SPC Notation::ofPly(2) @ ", on ply " @ Brask.GetPly());
   Brask.ProfileSetNotationType(1);
   echo("notation on, type 1: " @ Notation::ofPly(1) SPC Notation::ofPly(2));
   Brask.ProfileSetNotationType(0);
   Brask.ProfileSetNotationEnabled(0);
   echo("notation off: " @ Notation::ofPly(1) SPC Notation::ofPly(2));
   Brask.ProfileSetNotationEnabled(1);
   // A kept text belongs to its position: the same ply of another game is written anew.
   Brask.SetPosition("");
   Brask.Init();
   Brask.EnterMove("b1c3", 0);
   echo("another game: " @ Notation::ofPly(1));
   // Plies the game does not have, and a move text that is no move.
   echo("no such ply: [" @ Notation::ofPly(5) @ "] [" @ Notation::ofPly(-1) @ "]");
   echo("no move: [" @ Notation::san(Brask, "z9z9") @ "] [" @ Notation::san(Brask, "e4e5") @ "] [" @ Notation::san("NotAnObject", "e2e4") @ "]");
   echo("END");
   quit();
}
