// The chess scene in 3-D. The server half of a local game places the board (a Tablero) and one
// Pieza per piece of the controller's position, and keeps a Camera looking on; the client half is
// a GameTSCtrl that looks through that camera. Pointing picks a square by a ray from the camera.
//
// Script interface:
//   ChessScene::start()                  the server half and the local connection (once)
//   ChessScene::stop()                   ends both halves
//   ChessScene::view(%parent, %x, %y, %w, %h)   a 3-D view of the scene as a child of %parent
//   ChessScene::place(%controller)       pieces as the controller's position has them
//   ChessScene::setSide(%side)           the camera behind White (0) or Black (1)
//   ChessScene::squareAt(%view, %x, %y)  the square under a canvas point of the view, or ""
//   ChessScene::squareTransform(%square) where a piece on that square stands
//   ChessScene::pieceOn(%square)         the Pieza standing on a square, or ""
//   ChessScene::pointerRay(%view, %x, %y)   the ray from the camera through a canvas point
//   ChessScene::boardPoint(%view, %x, %y)   where that ray meets the playing surface, or ""
//   ChessScene::project(%view, %point)   the canvas point where a point of the scene shows, or ""
//   ChessScene::showMarks(%kind, %squares)  the marks of a kind on these squares and no others:
//                                        select, target, capture, lastmove, check, cursor

// The camera looks at the board from behind the player's side, tilted down as a player sitting
// at the board sees it, so that the pieces show their silhouettes: its pitch (radians, down),
// its field of view (degrees across the view), its distance from the point it looks at, and how
// far that point lies from the board's centre towards the player (squares), so that the board
// with the far rank's pieces fills the view.
$ChessScene::pitch = 1.0;
$ChessScene::fov = 40;
$ChessScene::distance = 15;
$ChessScene::aim = 0.4;
// How high a dragged piece is held over the board (squares).
$ChessScene::lift = 0.25;
// The pieces' shapes by letter: shapes/NAME.dts for white, shapes/NAME-black.dts for black.
$ChessScene::shape["p"] = "pawn";
$ChessScene::shape["n"] = "knight";
$ChessScene::shape["b"] = "bishop";
$ChessScene::shape["r"] = "rook";
$ChessScene::shape["q"] = "queen";
$ChessScene::shape["k"] = "king";

$ChessScene::markKinds = "select target capture lastmove check cursor";

function ChessScene::makeDataBlocks()
{
   if (isObject(ChessObserverData))
      return;
   datablock CameraData(ChessObserverData) { category = "Chess"; cameraDefaultFov = $ChessScene::fov; };
   datablock TableroData(ChessBoardData) {
      category = "Chess";
      shapeFile = "shapes/board.dts";
      tableroDummy = "shapes/squares.dts";
   };
   // The marks cast no shadow: they lie on the board.
   for (%i = 0; %i < getWordCount($ChessScene::markKinds); %i++)
   {
      %k = getWord($ChessScene::markKinds, %i);
      eval("datablock StaticShapeData(ChessMark_" @ %k @ ") { category = \"Chess\"; shapeFile = \"shapes/mark-" @ %k @ ".dts\"; shadowEnable = false; };");
   }
   %kinds = "p n b r q k";
   for (%i = 0; %i < 6; %i++)
   {
      %k = getWord(%kinds, %i);
      %shape = "shapes/" @ $ChessScene::shape[%k];
      eval("datablock PiezaData(ChessWhite_" @ %k @ ") { category = \"Chess\"; shapeFile = \"" @ %shape @ ".dts\"; };");
      eval("datablock PiezaData(ChessBlack_" @ %k @ ") { category = \"Chess\"; shapeFile = \"" @ %shape @ "-black.dts\"; };");
   }
}

// ---- the server half ----

function ChessScene::start()
{
   if (isObject($ChessScene::client))
      return true;
   ChessScene::makeDataBlocks();
   if (!isObject(ChessSceneGroup))
      new SimGroup(ChessSceneGroup);
   // The scene has no sun: the set is lit by the even light objects get without one.
   $ChessScene::board = new Tablero() { dataBlock = ChessBoardData; receiveSunLight = false; };
   ChessSceneGroup.add($ChessScene::board);
   $ChessScene::camera = new Camera() { dataBlock = ChessObserverData; };
   ChessSceneGroup.add($ChessScene::camera);
   ChessScene::setSide(0);
   // The view's field of view is the camera's, taken at once.
   setZoomSpeed(0);
   setFov($ChessScene::fov);
   $cameraFov = $ChessScene::fov;
   for (%i = 0; %i < 64; %i++)
      $ChessScene::piece[%i] = "";
   $ChessScene::client = new GameConnection(ChessSceneClient);
   %refused = $ChessScene::client.connectLocal();
   if (%refused !$= "")
   {
      error("ChessScene: the local game refused: " @ %refused);
      ChessScene::stop();
      return false;
   }
   return true;
}

function ChessScene::stop()
{
   if (isObject($ChessScene::client))
      $ChessScene::client.delete();
   if (isObject(ChessSceneGroup))
      ChessSceneGroup.delete();
   $ChessScene::client = "";
   $ChessScene::server = "";
   $ChessScene::placed = 0;
   $ChessScene::board = "";
   $ChessScene::camera = "";
   for (%i = 0; %i < 64; %i++)
      $ChessScene::piece[%i] = "";
   for (%i = 0; %i < getWordCount($ChessScene::markKinds); %i++)
      $ChessScene::marks[getWord($ChessScene::markKinds, %i)] = "";
}

// The server's end of the local connection: the datablocks go to the client first (its own
// copies load the shapes' textures), then the camera becomes its control object and the scene
// ghosts to it.
function GameConnection::onConnect(%this)
{
   $ChessScene::server = %this;
   %this.transmitDataBlocks(1);
}

function GameConnection::onDataBlocksDone(%this, %sequence)
{
   %this.setControlObject($ChessScene::camera);
   %this.activateGhosting();
}

// The client's loading steps: the scene shows itself when its ghosts arrive.
function onDataBlockObjectReceived(%index, %total)
{
}

function onGhostAlwaysStarted(%count)
{
}

function ChessScene::setSide(%side)
{
   if (!isObject($ChessScene::camera))
      return;
   %yaw = %side == 1 ? 3.14159265 : 0;
   // The point looked at, a little in front of the centre on the player's side.
   %aim = $ChessScene::aim * ChessScene::squareWidth();
   %at = VectorSub(ChessScene::boardCentre(), mSin(%yaw) * -%aim SPC mCos(%yaw) * %aim SPC 0);
   // Back from that point along the view axis, looking down at it.
   %p = $ChessScene::pitch;
   %back = $ChessScene::distance * ChessScene::squareWidth();
   %dx = -mSin(%yaw) * mCos(%p) * %back;
   %dy = mCos(%yaw) * mCos(%p) * %back;
   %dz = -mSin(%p) * %back;
   %eye = VectorSub(%at, %dx SPC %dy SPC %dz);
   // Yaw about z after pitch about x, as the camera builds its matrix.
   %m = MatrixMultiply("0 0 0 0 0 1 " @ %yaw, "0 0 0 1 0 0 " @ %p);
   $ChessScene::camera.setTransform(%eye SPC getWords(%m, 3, 6));
   $ChessScene::side = %side;
}

// The middle of the board, between the d4, e4, d5 and e5 nodes.
function ChessScene::boardCentre()
{
   %a = ChessScene::squareTransform("d4");
   %b = ChessScene::squareTransform("e5");
   if (%a $= "" || %b $= "")
      return "0 0 0";
   return VectorScale(VectorAdd(getWords(%a, 0, 2), getWords(%b, 0, 2)), 0.5);
}

function ChessScene::squareWidth()
{
   %a = ChessScene::squareTransform("a1");
   %b = ChessScene::squareTransform("b1");
   if (%a $= "" || %b $= "")
      return 1;
   return VectorDist(getWords(%a, 0, 2), getWords(%b, 0, 2));
}

function ChessScene::squareTransform(%square)
{
   if (!isObject($ChessScene::board))
      return "";
   return $ChessScene::board.getCasillaTransform(%square);
}

function ChessScene::pieceOn(%square)
{
   %i = ChessBoard::squareIndex(%square);
   return %i < 0 ? "" : $ChessScene::piece[%i];
}

// Each square gets the piece the controller has there: a piece that stays keeps its object, a
// moved one is the same kind's object taken from where it left, a captured one is deleted. Moves
// and captures are logged ("scene: ..."), and a few frames later where each moved piece's ghost
// stands on the client beside its square's transform.
function ChessScene::place(%controller)
{
   if (!isObject($ChessScene::board) || !ChessBoard::isController(%controller))
      return;
   // The first placement sets the whole position up; later ones are moves.
   %log = $ChessScene::placed;
   $ChessScene::placed = 1;
   %moved = "";
   // The pieces standing where the position has another piece or none go to a spare list.
   %spare = "";
   for (%i = 0; %i < 64; %i++)
   {
      %want[%i] = %controller.GetPiece(%i % 8 + 1, mFloor(%i / 8) + 1);
      %have = $ChessScene::piece[%i];
      if (%have !$= "" && (!isObject(%have) || strcmp(%have.letter, %want[%i]) != 0))
      {
         if (isObject(%have))
            %spare = %spare $= "" ? %have : %spare SPC %have;
         $ChessScene::piece[%i] = "";
      }
   }
   for (%i = 0; %i < 64; %i++)
   {
      if (%want[%i] $= "" || $ChessScene::piece[%i] !$= "")
         continue;
      %piece = "";
      %n = getWordCount(%spare);
      for (%k = 0; %k < %n; %k++)
      {
         %candidate = getWord(%spare, %k);
         if (strcmp(%candidate.letter, %want[%i]) == 0)
         {
            %piece = %candidate;
            %spare = removeWord(%spare, %k);
            break;
         }
      }
      if (%piece $= "")
         %piece = ChessScene::newPiece(%want[%i]);
      %square = ChessBoard::squareName(%i);
      if (%log)
         echo("scene: " @ %want[%i] @ " " @ (%piece.square $= "" ? "new" : %piece.square) @ " to " @ %square);
      %piece.setTransform(ChessScene::squareTransform(%square));
      %piece.square = %square;
      $ChessScene::piece[%i] = %piece;
      %moved = %moved $= "" ? %piece : %moved SPC %piece;
   }
   // What is left was taken.
   %n = getWordCount(%spare);
   for (%k = 0; %k < %n; %k++)
   {
      %taken = getWord(%spare, %k);
      if (%log)
         echo("scene: taken " @ %taken.letter @ " on " @ %taken.square);
      %taken.delete();
   }
   if (%log && %moved !$= "")
      schedule(100, 0, "chessSceneReportGhosts", %moved);
}

// Where the client's ghost of each piece stands, beside where its square is.
function chessSceneReportGhosts(%pieces)
{
   %n = getWordCount(%pieces);
   for (%k = 0; %k < %n; %k++)
   {
      %piece = getWord(%pieces, %k);
      if (!isObject(%piece) || !isObject($ChessScene::server) || !isObject($ChessScene::client))
         continue;
      %ghost = $ChessScene::client.resolveGhostID($ChessScene::server.getGhostID(%piece));
      %at = isObject(%ghost) ? %ghost.getTransform() : "none";
      echo("scene: ghost on " @ %piece.square @ " at " @ %at @ ", square " @ ChessScene::squareTransform(%piece.square));
   }
}

function ChessScene::newPiece(%letter)
{
   %data = (ChessBoard::isWhitePiece(%letter) ? "ChessWhite_" : "ChessBlack_") @ strlwr(%letter);
   %piece = new Pieza() { dataBlock = %data; receiveSunLight = false; };
   %piece.letter = %letter;
   ChessSceneGroup.add(%piece);
   return %piece;
}

// ---- the client half ----

function ChessScene::view(%parent, %x, %y, %w, %h)
{
   %view = new GameTSCtrl() {
      profile = "GuiDefaultProfile";
      position = %x SPC %y;
      extent = %w SPC %h;
   };
   if (isObject(%parent))
      %parent.add(%view);
   return %view;
}

// The ray from the camera through a canvas point of the view: start and end, six numbers. The
// view spans the field of view across its width and keeps square pixels.
function ChessScene::pointerRay(%view, %x, %y)
{
   %xf = ChessScene::viewCamera().getTransform();
   %origin = %view.getGlobalPosition();
   %extent = %view.getExtent();
   %w = getWord(%extent, 0);
   %h = getWord(%extent, 1);
   // The middle of the pixel, from -1 at the left and bottom edges to 1 at the right and top.
   %nx = 2 * (%x - getWord(%origin, 0) + 0.5) / %w - 1;
   %ny = 1 - 2 * (%y - getWord(%origin, 1) + 0.5) / %h;
   %halfW = mTan(mDegToRad($cameraFov) / 2);
   %halfH = %halfW * %h / %w;
   %dir = MatrixMulVector(%xf, (%nx * %halfW) SPC 1 SPC (%ny * %halfH));
   %start = getWords(%xf, 0, 2);
   return %start SPC VectorAdd(%start, VectorScale(VectorNormalize(%dir), 1000));
}

// The camera the view looks through: the server's object of the client's control object (its
// ghost follows a frame later), or the scene's own camera.
function ChessScene::viewCamera()
{
   %camera = isObject($ChessScene::server) ? $ChessScene::server.getControlObject() : "";
   return isObject(%camera) ? %camera : $ChessScene::camera;
}

// Where the pointer's ray meets the plane of the playing surface (z of the square nodes), or ""
// when it points away from it.
function ChessScene::boardPoint(%view, %x, %y)
{
   if (!isObject($ChessScene::board) || !isObject(%view) || !isObject(ChessScene::viewCamera()))
      return "";
   %ray = ChessScene::pointerRay(%view, %x, %y);
   %sz = getWord(%ray, 2);
   %ez = getWord(%ray, 5);
   %z = getWord(ChessScene::squareTransform("a1"), 2);
   if (%sz == %ez)
      return "";
   %t = (%z - %sz) / (%ez - %sz);
   if (%t < 0 || %t > 1)
      return "";
   return VectorAdd(getWords(%ray, 0, 2), VectorScale(VectorSub(getWords(%ray, 3, 5), getWords(%ray, 0, 2)), %t));
}

// The canvas point (x y, fractions kept) where a point of the scene shows in the view: the
// inverse of the pointer's ray. "" for a point behind the camera.
function ChessScene::project(%view, %point)
{
   %camera = ChessScene::viewCamera();
   if (!isObject(%view) || !isObject(%camera))
      return "";
   %xf = %camera.getTransform();
   // Into the camera's axes: x right, y forward, z up.
   %rel = VectorSub(%point, getWords(%xf, 0, 2));
   %local = MatrixMulVector("0 0 0" SPC getWords(%xf, 3, 5) SPC -getWord(%xf, 6), %rel);
   %depth = getWord(%local, 1);
   if (%depth <= 0.001)
      return "";
   %origin = %view.getGlobalPosition();
   %extent = %view.getExtent();
   %w = getWord(%extent, 0);
   %h = getWord(%extent, 1);
   %halfW = mTan(mDegToRad($cameraFov) / 2);
   %halfH = %halfW * %h / %w;
   %nx = getWord(%local, 0) / (%depth * %halfW);
   %ny = getWord(%local, 2) / (%depth * %halfH);
   return (getWord(%origin, 0) + (%nx + 1) * %w / 2 - 0.5) SPC (getWord(%origin, 1) + (1 - %ny) * %h / 2 - 0.5);
}

// The marks of one kind stand on the given squares (space separated) and nowhere else. Each kind
// keeps the marks it has made and hides those it does not need.
function ChessScene::showMarks(%kind, %squares)
{
   if (!isObject(ChessSceneGroup) || !isObject("ChessMark_" @ %kind))
      return;
   %pool = $ChessScene::marks[%kind];
   %n = getWordCount(%squares);
   %have = getWordCount(%pool);
   for (%k = 0; %k < %n || %k < %have; %k++)
   {
      %mark = getWord(%pool, %k);
      if (%k >= %n)
      {
         if (isObject(%mark))
            %mark.setHidden(true);
         continue;
      }
      %at = ChessScene::squareTransform(getWord(%squares, %k));
      if (%at $= "")
         continue;
      if (!isObject(%mark))
      {
         %mark = new StaticShape() { dataBlock = "ChessMark_" @ %kind; receiveSunLight = false; };
         ChessSceneGroup.add(%mark);
         %pool = %k < %have ? setWord(%pool, %k, %mark) : (%pool $= "" ? %mark : %pool SPC %mark);
         %have = getWordCount(%pool);
      }
      %mark.setTransform(%at);
      %mark.setHidden(false);
   }
   $ChessScene::marks[%kind] = %pool;
}

// The square whose node lies nearest the point where the ray meets the board, within half a
// square's width; the ray passes through the pieces, as the 2-D board's pointer does.
function ChessScene::squareAt(%view, %x, %y)
{
   if (!isObject($ChessScene::board) || !isObject(%view))
      return "";
   %ray = ChessScene::pointerRay(%view, %x, %y);
   %start = getWords(%ray, 0, 2);
   %end = getWords(%ray, 3, 5);
   // Each piece the ray meets is passed: the ray goes on from there without it. There are at
   // most a few on its way.
   %object = "";
   for (%tries = 0; %tries < 8; %tries++)
   {
      if (%object $= "")
         %hit = containerRayCast(%start, %end, $TypeMasks::StaticShapeObjectType);
      else
         %hit = containerRayCast(%start, %end, $TypeMasks::StaticShapeObjectType, %object);
      %object = getWord(%hit, 0);
      if (%object == 0)
         return "";
      if (%object == $ChessScene::board)
         break;
      %start = getWords(%hit, 1, 3);
   }
   if (%object != $ChessScene::board)
      return "";
   %point = getWords(%hit, 1, 2) SPC 0;
   %best = "";
   %bestDist = ChessScene::squareWidth() / 2;
   for (%i = 0; %i < 64; %i++)
   {
      %square = ChessBoard::squareName(%i);
      %d = VectorDist(%point, getWords(ChessScene::squareTransform(%square), 0, 1) SPC 0);
      if (%d < %bestDist)
      {
         %best = %square;
         %bestDist = %d;
      }
   }
   return %best;
}
