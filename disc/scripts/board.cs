// The 2-D chess board: 64 squares of bitmap controls in a 384 x 384 area, drawn from a chess
// controller's current position, with moves made by pointing.
//
// Script interface (other screens reuse the board through it):
//
//   %board = ChessBoard::create(%name, %parent, %x, %y, %controller);
//       Builds the board as a child of %parent (any GuiControl) at %x %y and returns it. The
//       controller is a CBrask object; the board reads the position from it and never keeps
//       its own copy.
//   %board.setController(%controller)   another controller (or none: "")
//   %board.setFlipped(%flag)            0: white at the bottom; 1: black at the bottom
//   %board.setPlayerSide(%side)         which pieces the pointer may move: 0 white, 1 black,
//                                       2 the side to move, -1 none
//   %board.setInteractive(%flag)        0 while nobody may move (the engine thinks, a replay
//                                       runs): every click gets the denied sound
//   %board.refresh()                    redraws pieces, last move and check from the controller;
//                                       call it after any change of the controller's position
//   %board.clearSelection()
//   %board.clickSquare(%square)         as if the player pointed at the square ("e2") and
//                                       pressed A (pad play, tests)
//   %board.squareAt(%x, %y)             the square under a canvas point, or ""
//   %board.squareCenter(%square)        the canvas point at the middle of a square
//   %board.legalTargets(%from)          the legal moves from a square, space separated
//   %board.enterMove(%move, %time)      enters a move on the controller, plays its sound and
//                                       refreshes; returns "capture", "check" or "move"
//   %board.takeKeys()                   the pad's directions and 2 move a square cursor over
//                                       this board and pick and drop there (A clicks at it)
//   %board.cursorStep(%dx, %dy)         moves that cursor by screen columns and rows
//   %board.cursorPress()                picks or drops at the cursor
//   %board.setView(%view)               draws the board in 3-D through a ChessScene view lying
//                                       under it (scripts/scene.cs): squares, pieces and the marks
//                                       on squares are the scene's, pointing picks by the scene's
//                                       ray, a dragged piece follows the pointer over the board,
//                                       and the labels stand where the frame shows
//
// The pointer picks a piece by a click and plays it by a click on a target, or drags it with
// the button held and plays it where it is let go.
//
// Fields read by the board:
//   %board.onMove      name of a function called as onMove(%board, %move) when the player has
//                      chosen a legal move (with its promotion letter). When empty, the board
//                      enters the move itself with enterMove.
//   %board.giveaway    1 for giveaway chess, where a pawn may also become a king
//   %board.onDenied    optional function called as onDenied(%board, %square) after a refused click;
//                      the board's field hint then names why: pickOwn, noMoves, cannotGo,
//                      inCheck, mustCapture (giveaway), or "" when the board takes no moves
//   Both must be global functions (no "::" in the name): isFunction and call see only those.
//
// The board needs the images art/board/*.png and art/pieces/*.png; a missing image draws plain.
// Sounds go through playSfx(%name) when the disc defines it.

$ChessBoard::files = "abcdefgh";
$ChessBoard::size = 48;
$ChessBoard::captionHeight = 18;

// File and rank labels in the corners of the edge squares, in the colour of the other squares;
// the promotion strip's caption.
if (!isObject(ChessLabelOnLight))
   new GuiControlProfile(ChessLabelOnLight) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "150 108 76 255"; };
if (!isObject(ChessLabelOnDark))
   new GuiControlProfile(ChessLabelOnDark) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "238 220 186 255"; };
if (!isObject(ChessLabel3D))
   new GuiControlProfile(ChessLabel3D) {
      fontType = "DejaVu Sans"; fontSize = 14; fontColor = "238 220 186 255"; justify = "center";
   };
if (!isObject(ChessCaptionProfile))
   new GuiControlProfile(ChessCaptionProfile) {
      fontType = "DejaVu Sans"; fontSize = 14; fontColor = "40 40 40 255"; justify = "center";
   };

function ChessBoard::create(%name, %parent, %x, %y, %controller)
{
   %s = $ChessBoard::size;
   // A board of the same name on its way out (a screen being replaced) gives the name up, so
   // that the name finds the new board.
   if (%name !$= "" && isObject(%name))
      nameToID(%name).setName("");
   %board = new GuiControl(%name) {
      class = "ChessBoard";
      profile = "GuiDefaultProfile";
      position = %x SPC %y;
      extent = (%s * 8) SPC (%s * 8);
   };
   if (isObject(%parent))
      %parent.add(%board);
   %board.isChessBoard = 1;
   %board.controller = ChessBoard::isController(%controller) ? %controller : "";
   %board.flipped = 0;
   %board.playerSide = 2;
   %board.interactive = 1;
   %board.selected = "";
   %board.pendingPromotion = "";
   %board.view = "";
   // Squares, tints under the pieces (last move, check), pieces, then marks over them
   // (selection, targets), each a layer of 64 bitmap controls.
   ChessBoard::addLayer(%board, "square", true);
   ChessBoard::addLabels(%board);
   ChessBoard::addLayer(%board, "tint", false);
   ChessBoard::addLayer(%board, "piece", false);
   ChessBoard::addLayer(%board, "mark", false);
   // The square cursor the pad and the keyboard move.
   %board.cursorMark = new GuiBitmapCtrl() {
      profile = "GuiDefaultProfile";
      position = "0 0";
      extent = %s SPC %s;
      bitmap = "art/board/cursor";
      visible = false;
   };
   %board.add(%board.cursorMark);
   %board.cursorCell = -1;
   // The piece being dragged, over everything else.
   %board.floater = new GuiBitmapCtrl() {
      profile = "GuiDefaultProfile";
      position = "0 0";
      extent = %s SPC %s;
      visible = false;
   };
   %board.add(%board.floater);
   // The pointer stays with the board while its button is held, so that a drop off the board
   // still ends the drag.
   %board.input = new GuiMouseEventCtrl() {
      class = "ChessBoardInput";
      profile = "GuiDefaultProfile";
      position = "0 0";
      extent = (%s * 8) SPC (%s * 8);
      lockMouse = true;
   };
   %board.input.board = %board;
   %board.add(%board.input);
   %board.paintSquares();
   %board.refresh();
   return %board;
}

// A layer of 64 bitmap controls, cell by cell from the top left, kept in the board's fields
// %layer0 to %layer63.
function ChessBoard::addLayer(%board, %layer, %visible)
{
   %s = $ChessBoard::size;
   for (%i = 0; %i < 64; %i++)
   {
      %c = new GuiBitmapCtrl() {
         profile = "GuiDefaultProfile";
         position = ((%i % 8) * %s) SPC (mFloor(%i / 8) * %s);
         extent = %s SPC %s;
         visible = %visible;
      };
      %board.add(%c);
      %board.setFieldValue(%layer @ %i, %c);
   }
}

// Rank digits at the top left of the left column's squares (%rankLabel0 to 7, top down) and
// file letters at the bottom right of the bottom row's (%fileLabel0 to 7, left to right).
function ChessBoard::addLabels(%board)
{
   %s = $ChessBoard::size;
   for (%i = 0; %i < 8; %i++)
   {
      %board.rankLabel[%i] = ChessBoard::addText(%board, 3 SPC (%i * %s + 1), "12 16", "ChessLabelOnLight");
      %board.fileLabel[%i] = ChessBoard::addText(%board, (%i * %s + %s - 11) SPC (8 * %s - 17), "10 16", "ChessLabelOnLight");
   }
}

function ChessBoard::addText(%parent, %position, %extent, %profile)
{
   %t = new GuiTextCtrl() { profile = %profile; position = %position; extent = %extent; };
   %parent.add(%t);
   return %t;
}

// ---- checks ----

// Only a CBrask object serves as the controller; anything else leaves the board empty.
function ChessBoard::isController(%c)
{
   return %c !$= "" && isObject(%c) && %c.getClassName() $= "CBrask";
}

// The methods called on something that is not a board do nothing.
function ChessBoard::isBoard(%this)
{
   return %this !$= "" && isObject(%this) && %this.isChessBoard == 1;
}

// ---- squares ----

// Square text ("e4") to index 0..63 over the files and ranks (a1 = 0, h8 = 63); -1 when malformed.
function ChessBoard::squareIndex(%square)
{
   if (strlen(%square) != 2)
      return -1;
   %f = strpos($ChessBoard::files, strlwr(getSubStr(%square, 0, 1)));
   %r = strpos("12345678", getSubStr(%square, 1, 1));
   if (%f < 0 || %r < 0)
      return -1;
   return %r * 8 + %f;
}

function ChessBoard::squareName(%index)
{
   return getSubStr($ChessBoard::files, %index % 8, 1) @ (mFloor(%index / 8) + 1);
}

// The cell (0..63, row by row from the top left) that shows a square. The mapping is its own
// inverse: the same call gives the square a cell shows.
function ChessBoard::cellOf(%this, %index)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %f = %index % 8;
   %r = mFloor(%index / 8);
   if (%this.flipped)
      return %r * 8 + (7 - %f);
   return (7 - %r) * 8 + %f;
}

function ChessBoard::squareAt(%this, %x, %y)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   if (%this.view !$= "")
      return ChessScene::squareAt(%this.view, %x, %y);
   %origin = %this.getGlobalPosition();
   %lx = %x - getWord(%origin, 0);
   %ly = %y - getWord(%origin, 1);
   %s = $ChessBoard::size;
   if (%lx < 0 || %ly < 0 || %lx >= %s * 8 || %ly >= %s * 8)
      return "";
   return ChessBoard::squareName(%this.cellOf(mFloor(%ly / %s) * 8 + mFloor(%lx / %s)));
}

function ChessBoard::squareCenter(%this, %square)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %index = ChessBoard::squareIndex(%square);
   if (%index < 0)
      return "";
   // In 3-D the point where the square's node shows, to the nearest pixel.
   if (%this.view !$= "")
   {
      %at = ChessScene::project(%this.view, getWords(ChessScene::squareTransform(%square), 0, 2));
      return %at $= "" ? "" : mFloor(getWord(%at, 0) + 0.5) SPC mFloor(getWord(%at, 1) + 0.5);
   }
   %cell = %this.cellOf(%index);
   %origin = %this.getGlobalPosition();
   %s = $ChessBoard::size;
   return (getWord(%origin, 0) + (%cell % 8) * %s + %s / 2) SPC (getWord(%origin, 1) + mFloor(%cell / 8) * %s + %s / 2);
}

function ChessBoard::paintSquares(%this)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   for (%i = 0; %i < 64; %i++)
   {
      %this.square[%this.cellOf(%i)].setBitmap(ChessBoard::isLight(%i) ? "art/board/light" : "art/board/dark");
      %this.square[%i].setVisible(%this.view $= "");
   }
   for (%k = 0; %k < 8; %k++)
   {
      // The square of the left column in row %k and of the bottom row in column %k.
      %rankSquare = %this.cellOf(%k * 8);
      %fileSquare = %this.cellOf(56 + %k);
      %this.rankLabel[%k].setText(mFloor(%rankSquare / 8) + 1);
      %this.rankLabel[%k].setProfile(ChessBoard::isLight(%rankSquare) ? ChessLabelOnLight : ChessLabelOnDark);
      %this.fileLabel[%k].setText(getSubStr($ChessBoard::files, %fileSquare % 8, 1));
      %this.fileLabel[%k].setProfile(ChessBoard::isLight(%fileSquare) ? ChessLabelOnLight : ChessLabelOnDark);
      if (%this.view !$= "")
      {
         ChessBoard::placeLabel(%this, %this.rankLabel[%k], %rankSquare, -1, 0);
         ChessBoard::placeLabel(%this, %this.fileLabel[%k], %fileSquare, 0, -1);
      }
   }
}

// In 3-D a label stands on the board's frame beside the edge square it names: %dx, %dy step from
// the square's node across the frame (-1 0: to the player's left; 0 -1: towards the player).
function ChessBoard::placeLabel(%this, %label, %index, %dx, %dy)
{
   %w = ChessScene::squareWidth();
   // The frame's middle lies 0.7 squares out from the edge square's node.
   %step = ($ChessScene::side == 1 ? -0.7 : 0.7) * %w;
   %at = VectorAdd(getWords(ChessScene::squareTransform(ChessBoard::squareName(%index)), 0, 2), %dx * %step SPC %dy * %step SPC 0);
   %point = ChessScene::project(%this.view, %at);
   if (%point $= "")
      return %label.setVisible(false);
   // Its middle on that point, to the nearest pixel.
   %origin = %this.getGlobalPosition();
   %extent = %label.getExtent();
   %label.setProfile(ChessLabel3D);
   %label.setPosition(mFloor(getWord(%point, 0) - getWord(%origin, 0) - getWord(%extent, 0) / 2 + 0.5),
                      mFloor(getWord(%point, 1) - getWord(%origin, 1) - getWord(%extent, 1) / 2 + 0.5));
   %label.setVisible(true);
}

function ChessBoard::isLight(%index)
{
   return ((%index % 8) + mFloor(%index / 8)) % 2 == 1;
}

// ---- settings ----

function ChessBoard::setController(%this, %controller)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   if (%controller !$= "" && !ChessBoard::isController(%controller))
   {
      warn("ChessBoard::setController - not a chess controller: " @ %controller);
      return "";
   }
   %this.controller = %controller;
   %this.clearSelection();
   %this.refresh();
}

function ChessBoard::setFlipped(%this, %flag)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %flag = %flag ? 1 : 0;
   if (%this.flipped == %flag)
      return;
   %this.flipped = %flag;
   if (%this.view !$= "")
      ChessScene::setSide(%flag);
   %this.paintSquares();
   %this.refresh();
}

function ChessBoard::setView(%this, %view)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %this.view = isObject(%view) ? %view : "";
   if (%this.view !$= "")
      ChessScene::setSide(%this.flipped);
   %this.paintSquares();
   %this.refresh();
}

function ChessBoard::setPlayerSide(%this, %side)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %this.playerSide = %side;
   %this.clearSelection();
}

function ChessBoard::setInteractive(%this, %flag)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %this.interactive = %flag ? 1 : 0;
   if (!%this.interactive)
      %this.clearSelection();
}

// ---- drawing ----

function ChessBoard::pieceAt(%this, %index)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   if (!ChessBoard::isController(%this.controller))
      return "";
   return %this.controller.GetPiece(%index % 8 + 1, mFloor(%index / 8) + 1);
}

function ChessBoard::isWhitePiece(%letter)
{
   return %letter !$= "" && strcmp(%letter, strupr(%letter)) == 0;
}

function ChessBoard::pieceBitmap(%letter, %small)
{
   %name = (ChessBoard::isWhitePiece(%letter) ? "w" : "b") @ strlwr(%letter);
   return (%small ? "art/pieces/small/" : "art/pieces/") @ %name;
}

function ChessBoard::refresh(%this)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %this.kingInCheck = -1;
   %c = %this.controller;
   %last = "";
   if (ChessBoard::isController(%c))
   {
      %ply = %c.GetPly();
      if (%ply > 0)
         %last = %c.GetPlyMove(%ply);
   }
   %from = ChessBoard::squareIndex(getSubStr(%last, 0, 2));
   %to = ChessBoard::squareIndex(getSubStr(%last, 2, 2));
   %check = ChessBoard::isController(%c) && %c.InCheck();
   %king = "";
   if (%check)
      %king = %c.GetTurno() == 0 ? "K" : "k";
   for (%i = 0; %i < 64; %i++)
   {
      %cell = %this.cellOf(%i);
      %p = %this.pieceAt(%i);
      %this.pieceLetter[%i] = %p;
      if (%p $= "" || %this.view !$= "")
         %this.piece[%cell].setVisible(false);
      else
      {
         %this.piece[%cell].setBitmap(ChessBoard::pieceBitmap(%p, 0));
         %this.piece[%cell].setVisible(true);
      }
      %tint = "";
      if (%i == %from || %i == %to)
         %tint = "art/board/lastmove";
      if (%king !$= "" && strcmp(%p, %king) == 0)
      {
         %tint = "art/board/check";
         %this.kingInCheck = %i;
      }
      if (%tint $= "" || %this.view !$= "")
         %this.tint[%cell].setVisible(false);
      else
      {
         %this.tint[%cell].setBitmap(%tint);
         %this.tint[%cell].setVisible(true);
      }
   }
   if (%this.view !$= "")
   {
      ChessScene::place(%c);
      ChessScene::showMarks("lastmove", %from >= 0 && %to >= 0 ? ChessBoard::squareName(%from) SPC ChessBoard::squareName(%to) : "");
      ChessScene::showMarks("check", %this.kingInCheck >= 0 ? ChessBoard::squareName(%this.kingInCheck) : "");
   }
   %this.showSelection();
}

function ChessBoard::showSelection(%this)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %sel = ChessBoard::squareIndex(%this.selected);
   for (%i = 0; %i < 64; %i++)
      %this.mark[%i].setVisible(false);
   if (%this.view !$= "")
      return %this.showSceneSelection(%sel);
   if (%sel < 0)
      return;
   %cell = %this.cellOf(%sel);
   %this.mark[%cell].setBitmap("art/board/select");
   %this.mark[%cell].setVisible(true);
   %targets = %this.targets;
   %n = getWordCount(%targets);
   for (%k = 0; %k < %n; %k++)
   {
      %to = ChessBoard::squareIndex(getSubStr(getWord(%targets, %k), 2, 2));
      if (%to < 0)
         continue;
      %cell = %this.cellOf(%to);
      %this.mark[%cell].setBitmap(%this.pieceLetter[%to] $= "" ? "art/board/target" : "art/board/capture");
      %this.mark[%cell].setVisible(true);
   }
}

// The picked piece's frame and its targets as marks on the 3-D board's squares.
function ChessBoard::showSceneSelection(%this, %sel)
{
   %free = "";
   %taking = "";
   %n = %sel < 0 ? 0 : getWordCount(%this.targets);
   for (%k = 0; %k < %n; %k++)
   {
      %square = getSubStr(getWord(%this.targets, %k), 2, 2);
      %to = ChessBoard::squareIndex(%square);
      if (%to < 0)
         continue;
      if (%this.pieceLetter[%to] $= "")
         %free = %free $= "" ? %square : %free SPC %square;
      else
         %taking = %taking $= "" ? %square : %taking SPC %square;
   }
   ChessScene::showMarks("select", %sel < 0 ? "" : %this.selected);
   ChessScene::showMarks("target", %free);
   ChessScene::showMarks("capture", %taking);
}

function ChessBoard::clearSelection(%this)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %this.endDrag();
   %this.selected = "";
   %this.targets = "";
   %this.closePromotion();
   %this.showSelection();
}

// ---- moves ----

// Every legal move from a square as coordinate text; a pawn's move to the last rank once, marked
// with "=" for the promotion piece still to choose.
function ChessBoard::legalTargets(%this, %from)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %c = %this.controller;
   %list = "";
   %index = ChessBoard::squareIndex(%from);
   if (!ChessBoard::isController(%c) || %index < 0)
      return "";
   %pawn = %this.pieceAt(%index) $= "p";
   for (%i = 0; %i < 64; %i++)
   {
      %move = %from @ ChessBoard::squareName(%i);
      %rank = mFloor(%i / 8);
      if (%pawn && (%rank == 0 || %rank == 7))
      {
         if (%c.IsLegalMove(%move @ "q") || (%this.giveaway && %c.IsLegalMove(%move @ "k")))
            %list = %list @ (%list $= "" ? "" : " ") @ %move @ "=";
      }
      else if (%c.IsLegalMove(%move))
         %list = %list @ (%list $= "" ? "" : " ") @ %move;
   }
   return %list;
}

// Whether the pointer may pick up the piece on a square.
function ChessBoard::mayPick(%this, %index)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %p = %this.pieceLetter[%index];
   if (%p $= "" || !ChessBoard::isController(%this.controller))
      return false;
   %white = ChessBoard::isWhitePiece(%p);
   %turn = %this.controller.GetTurno();
   if (%white != (%turn == 0))
      return false;
   if (%this.playerSide == 2)
      return true;
   return %this.playerSide == %turn;
}

// Refuses a click with the denied sound; %why names the reason for the screen to show
// (the board's field hint keeps it: "" when there is nothing to say).
function ChessBoard::deny(%this, %square, %why)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %this.hint = %why;
   if (isFunction("playSfx"))
      playSfx("denied");
   if (%this.onDenied !$= "" && isFunction(%this.onDenied))
      call(%this.onDenied, %this, %square);
}

// Whether the side to move can take something: in giveaway chess it then must.
function ChessBoard::canCapture(%this)
{
   if (!ChessBoard::isBoard(%this) || !ChessBoard::isController(%this.controller))
      return false;
   %white = %this.controller.GetTurno() == 0;
   for (%i = 0; %i < 64; %i++)
   {
      %p = %this.pieceLetter[%i];
      if (%p $= "" || ChessBoard::isWhitePiece(%p) != %white)
         continue;
      %targets = %this.legalTargets(ChessBoard::squareName(%i));
      %n = getWordCount(%targets);
      for (%k = 0; %k < %n; %k++)
      {
         %move = getWord(%targets, %k);
         if (%this.pieceLetter[ChessBoard::squareIndex(getSubStr(%move, 2, 2))] !$= "")
            return true;
         // A pawn that changes file onto an empty square takes en passant.
         if (strlwr(%p) $= "p" && getSubStr(%move, 0, 1) !$= getSubStr(%move, 2, 1))
            return true;
      }
   }
   return false;
}

// Why the picked piece (or, with nothing picked, the piece on %square) cannot go where asked.
function ChessBoard::whyNot(%this, %square)
{
   if (!ChessBoard::isBoard(%this) || !ChessBoard::isController(%this.controller))
      return "";
   if (%this.giveaway && %this.canCapture())
      return "mustCapture";
   if (%this.controller.InCheck())
      return "inCheck";
   return %this.selected $= "" ? "noMoves" : "cannotGo";
}

function ChessBoard::clickSquare(%this, %square)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %index = ChessBoard::squareIndex(%square);
   if (%this.pendingPromotion !$= "")
      return %this.closePromotion();
   if (!%this.interactive || %this.playerSide == -1 || !ChessBoard::isController(%this.controller))
      return %this.deny(%square, "");
   if (%index < 0)
      return %this.clearSelection();
   if (%this.selected !$= "")
   {
      if (%square $= %this.selected)
         return %this.clearSelection();
      %move = %this.targetMove(%square);
      if (%move !$= "")
         return %this.chooseMove(%move);
   }
   if (%this.mayPick(%index))
   {
      %targets = %this.legalTargets(%square);
      // A piece that cannot move is not picked: the player learns why.
      if (%targets $= "")
      {
         %this.clearSelection();
         return %this.deny(%square, %this.whyNot(%square));
      }
      %this.selected = %square;
      %this.targets = %targets;
      %this.showSelection();
      return;
   }
   // A click off the targets of a picked piece, or on nothing of the player's.
   %why = %this.selected !$= "" ? %this.whyNot(%square) : "pickOwn";
   %this.clearSelection();
   %this.deny(%square, %why);
}

// A move with "=" still needs its promotion piece.
function ChessBoard::chooseMove(%this, %move)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   if (getSubStr(%move, 4, 1) $= "=")
      return %this.openPromotion(getSubStr(%move, 0, 4));
   %this.selected = "";
   %this.targets = "";
   %this.showSelection();
   if (%this.onMove !$= "" && isFunction(%this.onMove))
      call(%this.onMove, %this, %move);
   else if (isObject(%this))
      %this.enterMove(%move, 0);
}

// Enters a move on the controller and reports what kind it was, with its sound.
function ChessBoard::enterMove(%this, %move, %time)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %c = %this.controller;
   if (!ChessBoard::isController(%c))
      return "";
   %to = ChessBoard::squareIndex(getSubStr(%move, 2, 2));
   %capture = %to >= 0 && %this.pieceAt(%to) !$= "";
   // A pawn that changes file onto an empty square takes en passant.
   %from = ChessBoard::squareIndex(getSubStr(%move, 0, 2));
   %p = %from >= 0 ? %this.pieceAt(%from) : "";
   if (!%capture && (%p $= "P") && (%from % 8) != (%to % 8))
      %capture = true;
   // The move's notation is written while its position is still on the controller.
   %san = $Notation::loaded ? Notation::san(%c, %move) : "";
   %ply = %c.GetPly();
   %c.EnterMove(%move, %time);
   if ($Notation::loaded && %c.GetPly() == %ply + 1)
      Notation::remember(%c, %san);
   %this.selected = "";
   %this.targets = "";
   %this.refresh();
   %kind = %this.kingInCheck >= 0 ? "check" : (%capture ? "capture" : "move");
   if (isFunction("playSfx"))
      playSfx(%kind);
   return %kind;
}

// ---- promotion ----

function ChessBoard::openPromotion(%this, %move)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %this.closePromotion();
   %this.pendingPromotion = %move;
   %white = %this.controller.GetTurno() == 0;
   %letters = %this.giveaway ? "q r b n k" : "q r b n";
   %count = getWordCount(%letters);
   %s = $ChessBoard::size;
   %caption = $ChessBoard::captionHeight;
   %cell = %this.cellOf(ChessBoard::squareIndex(getSubStr(%move, 2, 2)));
   %x = (%cell % 8) * %s;
   if (%x + %count * %s > %s * 8)
      %x = %s * 8 - %count * %s;
   // Next to the promotion square, on the board's side of it, with its caption on top.
   %row = mFloor(%cell / 8);
   %y = %row < 4 ? (%row + 1) * %s : %row * %s - %s - %caption;
   // In 3-D beside where the square shows: above it in the upper half of the view (the far rank
   // lies under the view's empty top), below it in the lower half; over the same columns.
   %at = %this.view !$= "" ? %this.squareCenter(getSubStr(%move, 2, 2)) : "";
   if (%at !$= "")
   {
      %origin = %this.getGlobalPosition();
      %ax = getWord(%at, 0) - getWord(%origin, 0);
      %ay = getWord(%at, 1) - getWord(%origin, 1);
      %x = ChessBoard::clamp(mFloor(%ax / %s + 0.5 - %count / 2) * %s, 0, %s * 8 - %count * %s);
      %y = %ay < 4 * %s ? %ay - %s / 2 - %s - %caption : %ay + %s / 2;
      %y = ChessBoard::clamp(mFloor(%y), 0, 8 * %s - %s - %caption);
   }
   %strip = new GuiControl() {
      profile = "ChessPromotionProfile";
      position = %x SPC %y;
      extent = (%count * %s) SPC (%s + %caption);
   };
   %text = isFunction("tr") ? tr("promoteTo") : "";
   %strip.caption = ChessBoard::addText(%strip, "0 1", (%count * %s) SPC (%caption - 2), "ChessCaptionProfile");
   %strip.caption.setText(%text);
   for (%k = 0; %k < %count; %k++)
   {
      %letter = getWord(%letters, %k);
      %strip.add(new GuiBitmapCtrl() {
         profile = "GuiDefaultProfile";
         position = (%k * %s) SPC %caption;
         extent = %s SPC %s;
         bitmap = ChessBoard::pieceBitmap(%white ? strupr(%letter) : %letter, 0);
      });
   }
   %this.promotion = %strip;
   %this.promotionLetters = %letters;
   %this.add(%strip);
   %this.pushToBack(%this.input);
}

function ChessBoard::clamp(%v, %lo, %hi)
{
   return %v < %lo ? %lo : (%v > %hi ? %hi : %v);
}

function ChessBoard::closePromotion(%this)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %this.pendingPromotion = "";
   if (isObject(%this.promotion))
      %this.promotion.delete();
   %this.promotion = "";
}

// Picks the promotion piece number %k of the strip (0 = queen); -1 cancels.
function ChessBoard::choosePromotion(%this, %k)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %move = %this.pendingPromotion;
   %letter = getWord(%this.promotionLetters, %k);
   %this.closePromotion();
   if (%move $= "" || %k < 0 || %letter $= "")
      return %this.clearSelection();
   %this.chooseMove(%move @ %letter);
}

// A click while the strip is open: on a piece of the strip picks it, on its caption does
// nothing, elsewhere cancels.
function ChessBoard::promotionClick(%this, %x, %y)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %strip = %this.promotion;
   %origin = %strip.getGlobalPosition();
   %lx = %x - getWord(%origin, 0);
   %ly = %y - getWord(%origin, 1);
   %extent = %strip.getExtent();
   if (%lx < 0 || %ly < 0 || %lx >= getWord(%extent, 0) || %ly >= getWord(%extent, 1))
      return %this.choosePromotion(-1);
   if (%ly < $ChessBoard::captionHeight)
      return;
   %this.choosePromotion(mFloor(%lx / $ChessBoard::size));
}

// ---- the square cursor ----
// The pad (and the keyboard's arrows) move a cursor over the squares, in the directions seen on
// the screen, and put the pointer's arrow on it, so that A (Enter) picks and drops there the way
// a click does; 2 does the same.

// Shows the cursor on a cell (0..63 from the top left), or hides it with -1.
function ChessBoard::setCursor(%this, %cell)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   if (!isIndex(%cell, 64))
   {
      %this.cursorCell = -1;
      %this.cursorMark.setVisible(false);
      if (%this.view !$= "")
         ChessScene::showMarks("cursor", "");
      return;
   }
   %s = $ChessBoard::size;
   %this.cursorCell = %cell;
   %this.cursorMark.setPosition((%cell % 8) * %s, mFloor(%cell / 8) * %s);
   %this.cursorMark.setVisible(%this.view $= "");
   if (%this.view !$= "")
      ChessScene::showMarks("cursor", ChessBoard::squareName(%this.cellOf(%cell)));
   %centre = %this.squareCenter(ChessBoard::squareName(%this.cellOf(%cell)));
   if (isObject(Canvas))
      Canvas.setCursorPos(getWord(%centre, 0), getWord(%centre, 1));
}

// Moves the cursor by columns and rows on the screen; the first step shows it on the picked
// piece, or on the player's king's file in front of the player. Returns false when the step
// would leave the board (the cursor stays).
function ChessBoard::cursorStep(%this, %dx, %dy)
{
   if (!ChessBoard::isBoard(%this))
      return false;
   %cell = %this.cursorCell;
   if (!isIndex(%cell, 64))
   {
      %picked = ChessBoard::squareIndex(%this.selected);
      %this.setCursor(%this.cellOf(%picked >= 0 ? %picked : (%this.flipped ? 60 : 4)));
      return true;
   }
   %col = %cell % 8 + %dx;
   %row = mFloor(%cell / 8) + %dy;
   if (%col < 0 || %col > 7 || %row < 0 || %row > 7)
      return false;
   %this.setCursor(%row * 8 + %col);
   return true;
}

// The screen's board takes the pad's directions and 2; off its right edge they go on to the
// screen's buttons, and left from the buttons comes back to the board. Without a board they
// move through the buttons as on every screen.
function ChessBoard::takeKeys(%this)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   $ChessBoard::keyBoard = %this;
   $ChessBoard::onButtons = 0;
   // A dialog over the screen takes the pad's order over with its own buttons: the board lets
   // it have the pad until the screen's own first button leads the order again.
   %this.firstButton = $Nav::item[0];
}

function ChessBoard::hasKeys(%board)
{
   return ChessBoard::isBoard(%board) && %board.isVisible() && $Nav::item[0] $= %board.firstButton;
}

function ChessBoard::padStep(%dx, %dy)
{
   %board = $ChessBoard::keyBoard;
   %next = %dx + %dy > 0 ? 1 : -1;
   if (!ChessBoard::hasKeys(%board))
      return Nav::move(%next);
   if ($ChessBoard::onButtons)
   {
      if (%dx >= 0)
         return Nav::move(%next);
      $ChessBoard::onButtons = 0;
      Nav::unmark();
      $Nav::focus = -1;
      return %board.setCursor(%board.lastCursor);
   }
   if (%board.cursorStep(%dx, %dy) || %dx <= 0)
      return;
   $ChessBoard::onButtons = 1;
   %board.lastCursor = %board.cursorCell;
   %board.setCursor(-1);
   Nav::move(1);
}

function ChessBoard::padPress()
{
   %board = $ChessBoard::keyBoard;
   if (ChessBoard::hasKeys(%board) && !$ChessBoard::onButtons && isIndex(%board.cursorCell, 64))
      return %board.cursorPress();
   Nav::press();
}

// The pad's own map (ui.cs) sends its directions and 2 through the board, which hands them on
// to the buttons whenever no board takes them. Only the top map hears a key, so the board adds
// no map of its own.
if (isObject(NavMap))
{
   NavMap.bindCmd(keyboard, "u", "ChessBoard::padStep(0, -1);", "");
   NavMap.bindCmd(keyboard, "d", "ChessBoard::padStep(0, 1);", "");
   NavMap.bindCmd(keyboard, "l", "ChessBoard::padStep(-1, 0);", "");
   NavMap.bindCmd(keyboard, "r", "ChessBoard::padStep(1, 0);", "");
   NavMap.bindCmd(keyboard, "2", "ChessBoard::padPress();", "");
}

// A press at the cursor, as the pointer's click there: picks, drops, or chooses in the
// promotion strip (the cursor's column there).
function ChessBoard::cursorPress(%this)
{
   if (!ChessBoard::isBoard(%this) || !isIndex(%this.cursorCell, 64))
      return "";
   %square = ChessBoard::squareName(%this.cellOf(%this.cursorCell));
   if (%this.pendingPromotion !$= "" && isObject(%this.promotion))
   {
      %strip = %this.promotion;
      %k = %this.cursorCell % 8 - mFloor(getWord(%strip.getPosition(), 0) / $ChessBoard::size);
      return %this.choosePromotion(%k < getWordCount(%this.promotionLetters) ? %k : -1);
   }
   %this.clickSquare(%square);
}

// ---- pointer ----
// A press picks a piece (or plays the picked one onto a target); while the button is held the
// piece follows the pointer, and the release plays it where it is dropped: onto a target it moves
// there, anywhere else it goes back to its square, still picked, and nothing is played.

function ChessBoardInput::onMouseDown(%this, %modifier, %point, %clicks)
{
   %board = %this.board;
   if (!ChessBoard::isBoard(%board))
      return;
   %x = getWord(%point, 0);
   %y = getWord(%point, 1);
   %board.endDrag();
   if (%board.pendingPromotion !$= "" && isObject(%board.promotion))
      return %board.promotionClick(%x, %y);
   %square = %board.squareAt(%x, %y);
   %board.pressed = %square;
   // A press on the picked piece keeps it picked: a drag may follow, and a release without one
   // puts it down again.
   %board.pressedPicked = %square !$= "" && %square $= %board.selected;
   if (%board.pressedPicked)
      return;
   %board.clickSquare(%square);
}

// The pointer moving over the board takes over from the square cursor.
function ChessBoardInput::onMouseMove(%this, %modifier, %point, %clicks)
{
   %board = %this.board;
   if (!ChessBoard::isBoard(%board) || !isIndex(%board.cursorCell, 64))
      return;
   if (%board.squareAt(getWord(%point, 0), getWord(%point, 1)) !$= ChessBoard::squareName(%board.cellOf(%board.cursorCell)))
      %board.setCursor(-1);
}

function ChessBoardInput::onMouseDragged(%this, %modifier, %point, %clicks)
{
   %board = %this.board;
   if (!ChessBoard::isBoard(%board) || %board.selected $= "" || %board.selected !$= %board.pressed)
      return;
   %board.dragTo(getWord(%point, 0), getWord(%point, 1));
}

function ChessBoardInput::onMouseUp(%this, %modifier, %point, %clicks)
{
   %board = %this.board;
   if (!ChessBoard::isBoard(%board))
      return;
   %dragged = %board.dragging;
   %board.endDrag();
   %from = %board.pressed;
   %board.pressed = "";
   if (%board.selected $= "" || %board.selected !$= %from)
      return;
   %square = %board.squareAt(getWord(%point, 0), getWord(%point, 1));
   if (%square $= %from)
   {
      // A second click on the picked piece, without leaving its square, puts it down.
      if (%board.pressedPicked && !%dragged)
         %board.clearSelection();
      return;
   }
   // Off the board the piece just goes back.
   if (%square $= "")
      return;
   if (%board.targetMove(%square) !$= "")
      return %board.clickSquare(%square);
   %board.deny(%square, %board.whyNot(%square));
}

// The picked piece's move onto a square, or "" when the square is none of its targets.
function ChessBoard::targetMove(%this, %square)
{
   if (!ChessBoard::isBoard(%this) || %square $= "")
      return "";
   %n = getWordCount(%this.targets);
   for (%k = 0; %k < %n; %k++)
      if (getSubStr(getWord(%this.targets, %k), 2, 2) $= %square)
         return getWord(%this.targets, %k);
   return "";
}

// The picked piece under the pointer at a canvas point; its own square shows empty meanwhile.
function ChessBoard::dragTo(%this, %x, %y)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %index = ChessBoard::squareIndex(%this.selected);
   if (%index < 0 || %this.pieceLetter[%index] $= "")
      return;
   // A drag begins once the pointer leaves the square it pressed.
   if (!%this.dragging && %this.squareAt(%x, %y) $= %this.selected)
      return;
   %this.dragging = 1;
   // In 3-D the piece itself follows the pointer, held a little above the board.
   if (%this.view !$= "")
   {
      %piece = ChessScene::pieceOn(%this.selected);
      %at = ChessScene::boardPoint(%this.view, %x, %y);
      if (isObject(%piece) && %at !$= "")
         %piece.setTransform(VectorAdd(%at, "0 0" SPC $ChessScene::lift * ChessScene::squareWidth()) SPC getWords(ChessScene::squareTransform(%this.selected), 3, 6));
      return;
   }
   %origin = %this.getGlobalPosition();
   %s = $ChessBoard::size;
   %this.floater.setBitmap(ChessBoard::pieceBitmap(%this.pieceLetter[%index], 0));
   %this.floater.setPosition(%x - getWord(%origin, 0) - %s / 2, %y - getWord(%origin, 1) - %s / 2);
   %this.floater.setVisible(true);
   %this.piece[%this.cellOf(%index)].setVisible(false);
}

function ChessBoard::endDrag(%this)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   if (!%this.dragging)
      return;
   %this.dragging = 0;
   %this.floater.setVisible(false);
   %index = ChessBoard::squareIndex(%this.selected);
   if (%index >= 0)
      %this.piece[%this.cellOf(%index)].setVisible(%this.pieceLetter[%index] !$= "" && %this.view $= "");
   // The 3-D piece goes back to its square; a move played from the drop moves it on from there.
   if (%this.view !$= "" && isObject(ChessScene::pieceOn(%this.selected)))
      ChessScene::pieceOn(%this.selected).setTransform(ChessScene::squareTransform(%this.selected));
}
