// The promotion strip met by the pointer (input.txt): the pawn dragged from a7 onto a8 opens the
// strip, a press and release on its caption chooses nothing and refuses nothing, and the queen
// pressed on the strip is played.
exec("scripts/ui.cs");
exec("scripts/notation.cs");
exec("scripts/board.cs");
createCanvas("Promotion test");
echo("BEGIN");
function playSfx(%name) { echo("sound " @ %name); }
new CBrask(Chess);
Chess.SetTimeMode(2);
Chess.SetDepth(1);
Chess.SetPosition("4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
Chess.Init();
new GuiControl(Root) { profile = "ZBackdrop"; position = "0 0"; extent = "640 480"; };
Canvas.setContent(Root);
ChessBoard::create("TestBoard", Root, 16, 48, Chess);
function onBoardMove(%board, %move)
{
   echo("chosen " @ %move);
   %board.enterMove(%move, 0);
}
function onBoardDenied(%board, %square) { echo("denied " @ %square @ ": " @ %board.hint); }
TestBoard.onMove = "onBoardMove";
TestBoard.onDenied = "onBoardDenied";
// Reports the strip while it is open, and the position once the pawn is played.
function watch()
{
   if (isObject(TestBoard.promotion) && !$reported)
   {
      $reported = 1;
      echo("strip open for " @ TestBoard.pendingPromotion @ ": " @ TestBoard.promotion.caption.getValue());
   }
   if (Chess.GetPly() == 0)
      return schedule(16, 0, "watch");
   echo("after: " @ Chess.GetPlyFEN(1));
   echo("END");
   quit();
}
watch();
function onExit() {}
