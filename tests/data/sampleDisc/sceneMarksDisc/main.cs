// The marks of the game screen's board in 3-D (the disc's scripts copied beside this file by the
// test): what the 2-D board showed on its squares stands on the 3-D squares as marks, the labels
// stand where the frame shows beside their squares, the square cursor and the pointer go to the
// square's point on the screen, a dragged piece follows the pointer over the board and goes back
// to its square when let go where it cannot go.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

// The squares each kind of mark stands on, from the server's marks that are shown: each must
// stand exactly at its square's transform.
function marksText(%kind)
{
   %text = "";
   %pool = $ChessScene::marks[%kind];
   for (%k = 0; %k < getWordCount(%pool); %k++)
   {
      %mark = getWord(%pool, %k);
      if (%mark.isHidden())
         continue;
      %square = "";
      for (%i = 0; %i < 64 && %square $= ""; %i++)
         if (%mark.getTransform() $= ChessScene::squareTransform(ChessBoard::squareName(%i)))
            %square = ChessBoard::squareName(%i);
      %text = %text SPC (%square $= "" ? "off:" @ %mark.getTransform() : %square);
   }
   return %kind @ ":" @ (%text $= "" ? " -" : %text);
}

function showMarks(%when)
{
   echo(%when @ " |" SPC marksText("select") SPC "|" SPC marksText("target") SPC "|" SPC marksText("capture") SPC "|" SPC marksText("lastmove") SPC "|" SPC marksText("check") SPC "|" SPC marksText("cursor"));
}

// A label's middle beside the point where the frame's middle shows next to its square.
function labelText(%label, %square, %dx, %dy)
{
   %w = ChessScene::squareWidth();
   %step = ($ChessScene::side == 1 ? -0.7 : 0.7) * %w;
   %at = VectorAdd(getWords(ChessScene::squareTransform(%square), 0, 2), %dx * %step SPC %dy * %step SPC 0);
   %p = ChessScene::project(GameBoard.view, %at);
   %g = GameBoard.getGlobalPosition();
   %mx = getWord(%g, 0) + getWord(%label.getPosition(), 0) + getWord(%label.getExtent(), 0) / 2;
   %my = getWord(%g, 1) + getWord(%label.getPosition(), 1) + getWord(%label.getExtent(), 1) / 2;
   %off = mAbs(%mx - getWord(%p, 0)) <= 1 && mAbs(%my - getWord(%p, 1)) <= 1;
   return %label.getValue() @ (%off ? "" : " off by " @ (%mx - getWord(%p, 0)) SPC (%my - getWord(%p, 1)));
}

function showLabels(%when)
{
   %ranks = "";
   %files = "";
   for (%k = 0; %k < 8; %k++)
   {
      %left = GameBoard.cellOf(%k * 8);
      %bottom = GameBoard.cellOf(56 + %k);
      %ranks = %ranks SPC labelText(GameBoard.rankLabel[%k], ChessBoard::squareName(%left), -1, 0);
      %files = %files SPC labelText(GameBoard.fileLabel[%k], ChessBoard::squareName(%bottom), 0, -1);
   }
   echo(%when @ " labels: ranks" @ %ranks @ ", files" @ %files);
}

function begin()
{
   Profiles::start();
   GameScreen::start(0, 0, 0, 1, 0);
   // White to move, in check from the bishop on b4.
   Brask.SetPosition("r3k3/1P6/8/8/1b6/8/8/4K1NR w K - 0 1");
   Brask.Init();
   GameBoard.refresh();
   showMarks("in check");
   showLabels("white");
   GameBoard.clickSquare("e1");
   showMarks("e1 picked");
   // A pawn that may move on and take, both onto the last rank.
   Brask.SetPosition("r3k3/1P6/8/8/8/8/8/4K1NR w K - 0 1");
   Brask.Init();
   GameBoard.clearSelection();
   GameBoard.refresh();
   GameBoard.clickSquare("b7");
   showMarks("b7 picked");
   GameBoard.clickSquare("a8");
   %strip = GameBoard.promotion;
   %a8 = GameBoard.squareCenter("a8");
   %g = %strip.getGlobalPosition();
   %below = getWord(%g, 1) + getWord(%strip.getExtent(), 1) <= getWord(%a8, 1) - 10;
   echo("promotion strip " @ (isObject(%strip) ? "open" : "closed") @ ", above a8: " @ %below);
   GameBoard.choosePromotion(-1);
   GameBoard.enterMove("g1f3", 0);
   showMarks("g1f3 played");
   // The square cursor: up from e1, and the pointer on the cursor's square.
   GameBoard.cursorStep(0, 0);
   GameBoard.cursorStep(0, -1);
   %c = Canvas.getCursorPos();
   echo("cursor on " @ GameBoard.squareAt(getWord(%c, 0), getWord(%c, 1)) @ ", pointer at the square's point: " @ (%c $= GameBoard.squareCenter("e2")));
   showMarks("cursor up");
   GameBoard.setCursor(-1);
   // A drag of the knight on g1: it follows the pointer over the board, then goes back to g1
   // from a square it cannot go to.
   Brask.SetPosition("4k3/8/8/8/8/8/8/4K1NR w K - 0 1");
   Brask.Init();
   GameBoard.refresh();
   GameBoard.clickSquare("g1");
   %knight = ChessScene::pieceOn("g1");
   %to = GameBoard.squareCenter("g4");
   GameBoard.dragTo(getWord(%to, 0), getWord(%to, 1));
   %at = %knight.getTransform();
   %under = ChessScene::boardPoint(GameBoard.view, getWord(%to, 0), getWord(%to, 1));
   %over = VectorDist(getWords(%at, 0, 1) SPC 0, getWords(%under, 0, 1) SPC 0) < 0.001;
   %held = getWord(%at, 2) > getWord(%under, 2);
   echo("dragged over g4: " @ %over @ ", held above the board: " @ %held);
   GameBoard.endDrag();
   echo("let go: back on g1 " @ (%knight.getTransform() $= ChessScene::squareTransform("g1")));
   GameBoard.clearSelection();
   // From black's side the labels turn with the camera.
   GameBoard.setFlipped(1);
   showLabels("black");
   echo("END");
   quit();
}
