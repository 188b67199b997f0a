// The rows of taken pieces on the game screen as a game with a promotion meets them: the player
// (white) has taken three pawns by 1. e4 d5 2. exd5 c6 3. dxc6 Nf6 4. cxb7 Nbd7; the pointer
// (input.txt) pushes the pawn from b7 to b8 and makes it a queen, which takes nothing, and the
// computer takes the new queen on b8: black has taken a queen, not a pawn. Then a pawn taken en
// passant, by a script.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

function begin()
{
   Profiles::start();
   GameScreen::start(0, 0, 0, 3, 0);
   %moves = "e2e4 d7d5 e4d5 c7c6 d5c6 g8f6 c6b7 b8d7";
   for (%i = 0; %i < getWordCount(%moves); %i++)
      Game::play(getWord(%moves, %i), "script");
   rows();
   // The game's own tick polls the computer's reply, as on the disc.
   tickRun();
   watch(9);
}

// The letters of the pieces shown in a row, in their order.
function rowText(%row)
{
   %text = "";
   for (%k = 0; %k < %row.getCount(); %k++)
   {
      %name = fileBase(%row.getObject(%k).bitmap);
      %letter = getSubStr(%name, 1, 1);
      %text = %text @ (getSubStr(%name, 0, 1) $= "w" ? strupr(%letter) : %letter);
   }
   return %text;
}

function rows()
{
   echo("ply " @ Brask.GetPly() @ ": taken by white [" @ rowText($Game::bottomCaptured) @ "], by black [" @ rowText($Game::topCaptured) @ "]");
}

// Reports the rows once the game reaches the ply, then the next ply.
function watch(%ply)
{
   if (Brask.GetPly() < %ply)
      return schedule(16, 0, "watch", %ply);
   rows();
   if (%ply < 10)
      return watch(%ply + 1);
   GameScreen::start(0, 0, 0, 3, 0);
   %moves = "e2e4 a7a6 e4e5 d7d5 e5d6";
   for (%i = 0; %i < getWordCount(%moves); %i++)
      Game::play(getWord(%moves, %i), "script");
   rows();
   echo("END");
   quit();
}
