// The sample disc's game screen with its board in 3-D (the disc's scripts copied beside this file
// by the test): the chess scene loaded, a standard game as white from the position after 1.e4 d5,
// moves made by the test's pointer input on the board through the scene's camera.
exec("testStart.cs");

function begin()
{
   Profiles::start();
   GameScreen::start(0, 0, 0, 1, 0);
   Brask.SetPosition("rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2");
   Brask.Init();
   GameBoard.refresh();
   %camera = $ChessScene::camera;
   echo("scene " @ $Disc::has3D @ ", view " @ GameBoard.view.getClassName() @ ", camera " @ %camera.getClassName());
   %e2 = GameBoard.squareCenter("e2");
   echo("under e2's centre: " @ GameBoard.squareAt(getWord(%e2, 0), getWord(%e2, 1)) @ ", off the board: [" @ GameBoard.squareAt(410, 100) @ "]");
   // The game's frame tick, as the disc's own start runs it: it polls the engine's replies.
   tickRun();
}
