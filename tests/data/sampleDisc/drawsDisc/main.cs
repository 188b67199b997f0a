// The sample disc's draws by the laws of chess (its scripts copied beside this file by the
// test): which material can never mate, which en passant captures make a position differ,
// repetitions told apart by castling and en passant rights, the fifty-move count carried on from
// the start position's own, and giveaway without dead positions.
exec("testStart.cs");

// A game from %fen with %moves entered; what the laws say after each of the plies listed.
function game(%name, %fen, %moves, %plies, %giveaway)
{
   Brask.SetZarodMode(%giveaway ? 1 : 0);
   Brask.SetPosition(%fen);
   Brask.Init();
   for (%i = 0; %i < getWordCount(%moves); %i++)
   {
      Brask.EnterMove(getWord(%moves, %i), 0);
      for (%k = 0; %k < getWordCount(%plies); %k++)
         if (getWord(%plies, %k) == Brask.GetPly())
            echo(%name @ " at ply " @ Brask.GetPly() @ ": quiet " @ Draws::quietPlies(Brask.GetPly()) @
                 ", occurrences " @ Draws::occurrences(Brask.GetPly(), Draws::quietPlies(Brask.GetPly())) @
                 ", draw [" @ Draws::byLaw(%giveaway) @ "]");
   }
   if (%moves $= "")
      echo(%name @ ": draw [" @ Draws::byLaw(%giveaway) @ "]");
}

function begin()
{
   Profiles::start();
   // Material: kings alone, one minor piece, bishops on one colour are dead; the rest is not.
   %dead = "4k3/8/8/8/8/8/8/4K3 4k3/8/8/8/8/8/8/2B1K3 4k3/8/8/8/8/8/8/1N2K3 2b1k3/8/8/8/8/8/8/4KB2 " @
           "4k3/8/8/8/8/8/8/B1B1K1B1 1b2k2b/8/8/8/8/8/8/B3K3 " @
           "4k3/8/8/8/8/8/8/1NN1K3 4k3/8/8/8/8/8/8/1NB1K3 3bk3/8/8/8/8/8/8/4KB2 4k3/8/8/8/8/8/8/2B1KB2 " @
           "1n2k3/8/8/8/8/8/8/1N2K3 1n2k3/8/8/8/8/8/8/2B1K3 4k3/8/8/8/8/8/4P3/4K3 4k3/8/8/8/8/8/8/R3K3 " @
           "4k3/8/8/8/8/8/8/3QK3";
   for (%i = 0; %i < getWordCount(%dead); %i++)
      echo("dead " @ Draws::isDead(getWord(%dead, %i) @ " w - -") SPC getWord(%dead, %i));
   // En passant: a capture that can be made, none beside the pawn, one that would bare the king
   // along the rank or the file, one along the pin's own diagonal, and one by White.
   %ep[0] = "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3";
   %ep[1] = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";
   %ep[2] = "8/8/8/8/k2pP2R/8/8/4K3 b - e3";
   %ep[3] = "3k4/8/8/8/3pP3/8/8/3RK3 b - e3";
   %ep[4] = "8/k7/8/8/3pP3/8/8/4K1B1 b - e3";
   %ep[5] = "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6";
   %ep[6] = "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq -";
   for (%i = 0; %i < 7; %i++)
      echo("en passant [" @ Draws::enPassant(%ep[%i]) @ "] " @ %ep[%i]);
   // The knights out and back twice: the start position a third time.
   game("knights", "", "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", "4 8");
   // The kings step aside and back: castling rights lost on the way make the start differ.
   game("castling", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
        "e1f1 e8f8 f1e1 f8e8 e1f1 e8f8 f1e1 f8e8 e1f1 e8f8 f1e1 f8e8", "8 12");
   // After e2-e4 black's d-pawn can take en passant: the next two of that placement come first.
   game("en passant", "4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1",
        "e2e4 e8d8 e1d1 d8e8 d1e1 e8d8 e1d1 d8e8 d1e1 e8d8 e1d1 d8e8 d1e1", "9 13");
   // Without a pawn beside it the square passed is no right: the third comes sooner.
   game("no en passant", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1",
        "e2e4 e8d8 e1d1 d8e8 d1e1 e8d8 e1d1 d8e8 d1e1", "9");
   // The count goes on from the start position's; a pawn move or a capture starts it again.
   game("fifty", "7k/8/8/8/8/8/1R6/K7 w - - 97 60", "b2c2 h8h7 c2d2", "2 3");
   game("pawn", "7k/8/8/8/8/8/1R5P/K7 w - - 98 60", "h2h3 h8g8", "1 2");
   game("capture", "7k/8/8/8/8/8/1R5p/K7 w - - 98 60", "b2h2 h8g8", "1 2");
   game("count not a number", "7k/8/8/8/8/8/1R6/K7 w - - x 60", "b2c2", "1");
   // A rook taken on its home square takes its castling right with it, in both engines: the
   // position right after the capture is the first of three.
   for (%g = 0; %g < 2; %g++)
   {
      %name = (%g ? "giveaway" : "standard") @ " rook taken at home";
      game(%name, "4k1Br/8/8/8/8/8/8/4K2R w Kk - 0 1", "h1h8 e8d8 e1d1 d8e8 d1e1 e8d8 e1d1 d8e8 d1e1", "5 9", %g);
      echo(%name @ ": castling after the capture [" @ getWord(Brask.GetPlyFEN(1), 2) @ "]");
   }
   // Giveaway kings alone are no dead position.
   game("giveaway kings", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "", "", 1);
   game("standard kings", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "", "", 0);
   echo("END");
   quit();
}
