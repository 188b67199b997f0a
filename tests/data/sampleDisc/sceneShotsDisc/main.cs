// The game screen's board in 3-D from the disc's own camera, with the scene's clock in the view's
// corner (the disc's scripts copied beside this file by the test): the start position, the
// position after 1.e4 e5, or that position from Black's side, as the test's stage.cs asks
// ($Shots::stage: start, e4e5 or black); the test keeps the last frame as a PNG.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");
exec("stage.cs");

function begin()
{
   Profiles::start();
   // The view takes no pointer: no pointer mark over the picture.
   Canvas.hideCursor();
   GameScreen::start(0, 0, 0, 1, 0);
   if ($Shots::stage !$= "start")
   {
      GameBoard.enterMove("e2e4", 0);
      GameBoard.enterMove("e7e5", 0);
      GameScreen::update();
   }
   if ($Shots::stage $= "black")
      GameBoard.setFlipped(1);
   echo("stage " @ $Shots::stage @ ", camera at " @ $ChessScene::camera.getTransform());
}
