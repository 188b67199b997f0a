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
//
// Fields read by the board:
//   %board.onMove      name of a function called as onMove(%board, %move) when the player has
//                      chosen a legal move (with its promotion letter). When empty, the board
//                      enters the move itself with enterMove.
//   %board.giveaway    1 for giveaway chess, where a pawn may also become a king
//   %board.onDenied    optional function called as onDenied(%board, %square) after a refused click
//   Both must be global functions (no "::" in the name): isFunction and call see only those.
//
// The board needs the images art/board/*.png and art/pieces/*.png; a missing image draws plain.
// Sounds go through playSfx(%name) when the disc defines it.

$ChessBoard::files = "abcdefgh";
$ChessBoard::size = 48;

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
   // Squares, tints under the pieces (last move, check), pieces, then marks over them
   // (selection, targets), each a layer of 64 bitmap controls.
   ChessBoard::addLayer(%board, "square", true);
   ChessBoard::addLayer(%board, "tint", false);
   ChessBoard::addLayer(%board, "piece", false);
   ChessBoard::addLayer(%board, "mark", false);
   %board.input = new GuiMouseEventCtrl() {
      class = "ChessBoardInput";
      profile = "GuiDefaultProfile";
      position = "0 0";
      extent = (%s * 8) SPC (%s * 8);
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
      %cell = %this.cellOf(%i);
      %light = ((%i % 8) + mFloor(%i / 8)) % 2;
      %this.square[%cell].setBitmap(%light ? "art/board/light" : "art/board/dark");
   }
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
      if (%p $= "")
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
      if (%tint $= "")
         %this.tint[%cell].setVisible(false);
      else
      {
         %this.tint[%cell].setBitmap(%tint);
         %this.tint[%cell].setVisible(true);
      }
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

function ChessBoard::clearSelection(%this)
{
   if (!ChessBoard::isBoard(%this))
      return "";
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

function ChessBoard::deny(%this, %square)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   if (isFunction("playSfx"))
      playSfx("denied");
   if (%this.onDenied !$= "" && isFunction(%this.onDenied))
      call(%this.onDenied, %this, %square);
}

function ChessBoard::clickSquare(%this, %square)
{
   if (!ChessBoard::isBoard(%this))
      return "";
   %index = ChessBoard::squareIndex(%square);
   if (%this.pendingPromotion !$= "")
      return %this.closePromotion();
   if (!%this.interactive || %this.playerSide == -1 || !ChessBoard::isController(%this.controller))
      return %this.deny(%square);
   if (%index < 0)
      return %this.clearSelection();
   if (%this.selected !$= "")
   {
      if (%square $= %this.selected)
         return %this.clearSelection();
      %n = getWordCount(%this.targets);
      for (%k = 0; %k < %n; %k++)
      {
         %move = getWord(%this.targets, %k);
         if (getSubStr(%move, 2, 2) $= %square)
            return %this.chooseMove(%move);
      }
   }
   if (%this.mayPick(%index))
   {
      %this.selected = %square;
      %this.targets = %this.legalTargets(%square);
      %this.showSelection();
      return;
   }
   %this.clearSelection();
   %this.deny(%square);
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
   %c.EnterMove(%move, %time);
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
   %cell = %this.cellOf(ChessBoard::squareIndex(getSubStr(%move, 2, 2)));
   %x = (%cell % 8) * %s;
   if (%x + %count * %s > %s * 8)
      %x = %s * 8 - %count * %s;
   %y = mFloor(%cell / 8) * %s + (mFloor(%cell / 8) < 4 ? %s : -%s);
   %strip = new GuiControl() {
      profile = "ChessPromotionProfile";
      position = %x SPC %y;
      extent = (%count * %s) SPC %s;
   };
   for (%k = 0; %k < %count; %k++)
   {
      %letter = getWord(%letters, %k);
      %strip.add(new GuiBitmapCtrl() {
         profile = "GuiDefaultProfile";
         position = (%k * %s) SPC 0;
         extent = %s SPC %s;
         bitmap = ChessBoard::pieceBitmap(%white ? strupr(%letter) : %letter, 0);
      });
   }
   %this.promotion = %strip;
   %this.promotionLetters = %letters;
   %this.add(%strip);
   %this.pushToBack(%this.input);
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

// A click while the strip is open: on the strip picks, elsewhere cancels.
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
   %this.choosePromotion(mFloor(%lx / $ChessBoard::size));
}

// ---- pointer ----

function ChessBoardInput::onMouseDown(%this, %modifier, %point, %clicks)
{
   %board = %this.board;
   if (!ChessBoard::isBoard(%board))
      return;
   %x = getWord(%point, 0);
   %y = getWord(%point, 1);
   if (%board.pendingPromotion !$= "" && isObject(%board.promotion))
      return %board.promotionClick(%x, %y);
   %board.pressed = %board.squareAt(%x, %y);
   %board.clickSquare(%board.pressed);
}

// Dropping a picked piece on another square moves it there.
function ChessBoardInput::onMouseUp(%this, %modifier, %point, %clicks)
{
   %board = %this.board;
   if (!ChessBoard::isBoard(%board) || %board.selected $= "" || %board.selected !$= %board.pressed)
      return;
   %square = %board.squareAt(getWord(%point, 0), getWord(%point, 1));
   if (%square $= "" || %square $= %board.selected)
      return;
   %n = getWordCount(%board.targets);
   for (%k = 0; %k < %n; %k++)
      if (getSubStr(getWord(%board.targets, %k), 2, 2) $= %square)
         return %board.clickSquare(%square);
}
