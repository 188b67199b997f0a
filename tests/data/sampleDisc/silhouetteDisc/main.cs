// Each white piece alone on e1, seen through the game screen's own camera (the disc's scripts
// copied beside this file by the test): with the board, the clock and every other piece hidden,
// a shot with no piece, then a shot of each kind in turn, kept in the write directory.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

function begin()
{
   Profiles::start();
   GameScreen::start(0, 0, 0, 1, 0);
   $ChessScene::board.setHidden(true);
   $Game::sceneClock.setVisible(false);
   $Shots::count = 0;
   for (%i = 0; %i < 64; %i++)
   {
      %piece = $ChessScene::piece[%i];
      if (!isObject(%piece))
         continue;
      %piece.setHidden(true);
      // The first white piece of each kind.
      if (strcmp(%piece.letter, strupr(%piece.letter)) == 0 && $Shots::kind[%piece.letter] $= "")
      {
         $Shots::kind[%piece.letter] = %piece;
         $Shots::piece[$Shots::count] = %piece;
         $Shots::count++;
      }
   }
   // The first frames after the screen opens are dark: the shots begin later.
   schedule(1500, 0, "shotEmpty");
}

function shotEmpty()
{
   screenShot("empty.png", "PNG");
   showPiece(0);
}

function showPiece(%k)
{
   if (%k > 0)
      $Shots::piece[%k - 1].setHidden(true);
   if (%k >= $Shots::count)
   {
      echo("END");
      return quit();
   }
   %piece = $Shots::piece[%k];
   %piece.setTransform(ChessScene::squareTransform("e1"));
   %piece.setHidden(false);
   schedule(150, 0, "shotPiece", %k);
}

function shotPiece(%k)
{
   echo("shot " @ $Shots::piece[%k].letter);
   screenShot("piece-" @ $Shots::piece[%k].letter @ ".png", "PNG");
   showPiece(%k + 1);
}
