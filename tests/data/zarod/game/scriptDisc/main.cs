// A short game on the disc: the computer (Black, fixed depth 2) against the first legal move,
// twenty plies at most, then a few calls a careless script might make.
exec("playGame.cs");

new CBrask(Board);
Board.SetTimeMode(2);
Board.SetDepth(2);
Board.Init();
playGame(Board, 20, 20000000, 0);
echo("plies recorded:" SPC Board.GetNumPlys() - 1);

// Methods of the controller asked of objects that are not controllers.
%other = new ScriptObject();
echo("other:" SPC %other.GetMove() @ "|" @ CBrask::GetFEN(%other) @ "|" @ CBrask::GetNumPlys(99999));

// A controller deleted while its computer is thinking; a new one takes over the board.
Board.SetDepth(40);
Board.GetMove();
Board.delete();
new CBrask(Second);
Second.SetTimeMode(2);
Second.SetDepth(1);
Second.SetPosition("");
Second.Init();
Second.EnterMove("e2e4", 0);
echo("second:" SPC Second.GetNumPlys() SPC Second.GetPlyMove(1));
Second.Quit();
Second.delete();
echo("disc game done");
