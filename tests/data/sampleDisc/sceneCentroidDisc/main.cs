// The game screen's board in 3-D from the disc's own camera, one piece at a time (the disc's
// scripts copied beside this file by the test, with the pieces' textures in flat colours): with
// the board and the clock hidden, a shot with no piece, then a shot of each piece alone, kept in
// the write directory. The camera, the field of view, the view's place and each piece's square
// transform are printed for the test's projection.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

function begin()
{
   Profiles::start();
   GameScreen::start(0, 0, 0, 1, 0);
   $ChessScene::board.setHidden(true);
   $Game::sceneClock.setVisible(false);
   %view = GameBoard.view;
   echo("view " @ %view.getGlobalPosition() SPC %view.getExtent() @ ", fov " @ $cameraFov);
   echo("camera " @ $ChessScene::camera.getTransform());
   $Shots::count = 0;
   for (%i = 0; %i < 64; %i++)
   {
      %piece = $ChessScene::piece[%i];
      if (!isObject(%piece))
         continue;
      %piece.setHidden(true);
      $Shots::piece[$Shots::count] = %piece;
      $Shots::count++;
      echo("piece " @ %piece.square SPC %piece.letter SPC ChessScene::squareTransform(%piece.square));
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
   $Shots::piece[%k].setHidden(false);
   schedule(150, 0, "shotPiece", %k);
}

function shotPiece(%k)
{
   screenShot("piece-" @ $Shots::piece[%k].square @ ".png", "PNG");
   showPiece(%k + 1);
}
