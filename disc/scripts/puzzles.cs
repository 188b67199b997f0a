// The puzzles: the four sets, each a list of puzzles with the active profile's solved marks, and
// the puzzle itself on the board. The player's moves are compared with the recorded solution,
// the opponent's recorded replies follow by themselves, and the result goes into the profile.
exec("scripts/collections.cs");

setText("puzzleSet0", "Mate in one", "Mate en una");
setText("puzzleSet1", "Find the best move", "Busca la mejor jugada");
// The sets' words are their collections' names: 200 Easy Tactics, 200 Advanced Tactics.
setText("puzzleSet2", "Easy tactics", "Tácticas fáciles");
setText("puzzleSet3", "Advanced tactics", "Tácticas avanzadas");
setText("chooseSet", "Choose a set of puzzles", "Elige una serie de problemas");
setText("randomUnsolved", "Random unsolved", "Uno sin resolver al azar");
setText("solvedCount", "Solved", "Resueltos");
setText("solvedMark", "* solved", "* resuelto");
setText("puzzle", "Puzzle", "Problema");
setText("whiteToPlay", "White to play", "Juegan las blancas");
setText("blackToPlay", "Black to play", "Juegan las negras");
setText("hint", "Hint", "Pista");
setText("hintPiece", "Move the piece on", "Mueve la pieza de");
setText("retry", "Retry", "Reintentar");
setText("next", "Next", "Siguiente");
setText("previousPage", "<", "<");
setText("nextPage", ">", ">");
setText("solved", "Solved!", "¡Resuelto!");
setText("wrongMove", "Not the move: try again", "No es la jugada: prueba otra vez");
setText("replying", "The reply...", "La respuesta...");

// Puzzles on one page of the list, and ticks (of 16 ms) before the opponent's reply.
$Puzzle::perPage = 60;
$Puzzle::replyTicks = 20;

// ---- the sets ----

function PuzzleScreen::open()
{
   PuzzleScreen::stop();
   Collections::standardChess();
   %gui = Screen::make("PuzzleGui", tr("puzzles"));
   Screen::label(%gui, 0, 60, 640, 20, tr("chooseSet"), "ZTextCenter");
   for (%s = 0; %s < 4; %s++)
      Screen::button(%gui, 200, 100 + %s * 50, 240, 36, tr("puzzleSet" @ %s), "PuzzleScreen::openSet(" @ %s @ ");");
   Screen::label(%gui, 0, 320, 640, 20, tr("solvedCount") @ ": " @ Brask.ProfileGetPuzzlesSolved(), "ZTextCenter");
   Screen::button(%gui, 260, 430, 120, 32, tr("back"), "MainMenu::open();");
   Screen::show(%gui, "MainMenu::open();");
   echo("screen: puzzles");
   echo("puzzles: played " @ Brask.ProfileGetPuzzlesPlayed() @ ", solved " @ Brask.ProfileGetPuzzlesSolved());
}

// The list of one set's puzzles, page by page.
function PuzzleScreen::openSet(%set, %page)
{
   if (!isIndex(%set, 4))
      return playSfx("denied");
   PuzzleScreen::stop();
   $Puzzle::set = %set;
   PuzzleScreen::select(%set);
   %count = Brask.Puzzle_NumRecords();
   %pages = mFloor((%count + $Puzzle::perPage - 1) / $Puzzle::perPage);
   if (!isIndex(%page, %pages))
      %page = 0;
   %gui = Screen::make("PuzzleSetGui", tr("puzzleSet" @ %set));
   %solved = 0;
   %numbers = "";
   for (%k = 0; %k < %count; %k++)
      if (Brask.Puzzle_GetSolved(%k))
      {
         %solved++;
         %numbers = %numbers SPC (%k + 1);
      }
   %heading = tr("solvedCount") @ ": " @ %solved @ " / " @ %count @ "     " @ tr("solvedMark");
   if (%pages > 1)
      %heading = %heading @ "     " @ pageOf(%page, %pages);
   Screen::label(%gui, 0, 46, 640, 20, %heading, "ZTextCenter");
   %first = %page * $Puzzle::perPage;
   for (%i = 0; %i < $Puzzle::perPage && %first + %i < %count; %i++)
   {
      %k = %first + %i;
      %text = (%k + 1) @ (Brask.Puzzle_GetSolved(%k) ? " *" : "");
      Screen::button(%gui, 25 + (%i % 10) * 60, 76 + mFloor(%i / 10) * 42, 52, 34, %text, "PuzzleScreen::play(" @ %k @ ");");
   }
   %random = Screen::button(%gui, 220, 340, 200, 34, tr("randomUnsolved"), "PuzzleScreen::playRandom();");
   %random.setActive(%solved < %count);
   if (%pages > 1)
   {
      Screen::button(%gui, 60, 340, 60, 34, tr("previousPage"), "PuzzleScreen::openSet(" @ %set @ ", " @ (%page + %pages - 1) % %pages @ ");");
      Screen::button(%gui, 520, 340, 60, 34, tr("nextPage"), "PuzzleScreen::openSet(" @ %set @ ", " @ (%page + 1) % %pages @ ");");
   }
   Screen::button(%gui, 260, 430, 120, 32, tr("back"), "PuzzleScreen::open();");
   Screen::show(%gui, "PuzzleScreen::open();");
   echo("screen: puzzle set " @ %set);
   echo("puzzle set: " @ %count @ " puzzles, " @ %solved @ " solved" @ (%solved ? ":" @ %numbers : ""));
}

// The controller's selection of a set by its number on the screen.
function PuzzleScreen::select(%set)
{
   if (%set == 0)
      Brask.Puzzle_ByMateInOne();
   else if (%set == 1)
      Brask.Puzzle_ByBestMove();
   else if (%set == 2)
      Brask.Puzzle_ByMedium();
   else
      Brask.Puzzle_ByHard();
}

// A puzzle the player has not solved yet: the ones never played first, then the failed ones.
function PuzzleScreen::playRandom()
{
   %count = Brask.Puzzle_NumRecords();
   %k = Brask.Puzzle_GetRandom();
   if (!isIndex(%k, %count) || Brask.Puzzle_GetSolved(%k))
      return playSfx("denied");
   PuzzleScreen::play(%k);
}

// ---- one puzzle ----

function PuzzleScreen::play(%k)
{
   if (!isIndex($Puzzle::set, 4))
      return playSfx("denied");
   // The historical games share the controller's selection.
   PuzzleScreen::select($Puzzle::set);
   if (!isIndex(%k, Brask.Puzzle_NumRecords()))
      return playSfx("denied");
   PuzzleScreen::stop();
   Brask.Puzzle_Play(%k);
   $Puzzle::k = %k;
   $Puzzle::last = Brask.GetNumPlys() - 1;
   $Puzzle::side = Brask.GetTurno();
   $Puzzle::wrong = 0;

   %gui = Screen::make("PuzzlePlayGui", tr("puzzleSet" @ $Puzzle::set) @ ": " @ tr("puzzle") SPC (%k + 1));
   %board = ChessBoard::create("PuzzleBoard", %gui, 16, 48, Brask);
   %board.onMove = "puzzlePlayerMove";
   %board.onDenied = "puzzleDenied";
   %board.setFlipped($Puzzle::side == 1);
   %board.setPlayerSide($Puzzle::side);
   Notation::forget();
   %x = 416;
   Screen::label(%gui, %x, 48, 208, 22, tr($Puzzle::side == 0 ? "whiteToPlay" : "blackToPlay"), "ZTextCenter");
   $Puzzle::goal = PuzzleScreen::goal();
   Screen::label(%gui, %x, 70, 208, 22, $Puzzle::goal, "ZTextCenter");
   $Puzzle::moves = MoveList::panel(%gui, %x, 96, 208, 9);
   $Puzzle::hintButton = Screen::button(%gui, %x, 320, 100, 30, tr("hint"), "PuzzleScreen::hint();");
   Screen::button(%gui, %x + 108, 320, 100, 30, tr("retry"), "PuzzleScreen::play(" @ %k @ ");");
   Screen::button(%gui, %x, 358, 208, 30, tr("next"), "PuzzleScreen::next();");
   Screen::button(%gui, %x, 432, 208, 30, tr("back"), "PuzzleScreen::leave();");
   $Puzzle::status = Screen::status(%gui);
   Screen::show(%gui, "PuzzleScreen::leave();");
   %board.takeKeys();
   $Puzzle::state = "player";
   PuzzleScreen::update();
   $Tick::function = "puzzleTick";
   echo("screen: puzzle " @ %k);
   echo("puzzle: " @ Brask.GetPlyFEN(0));
   echo("puzzle goal: " @ $Puzzle::goal);
}

// What the puzzle asks: a mate in so many of the player's moves when its solution ends in mate,
// otherwise the best move. Looked up by standing on the solution's end and coming back.
function PuzzleScreen::goal()
{
   %last = Brask.GetNumPlys() - 1;
   %stand = Brask.GetPly();
   if (%last <= %stand)
      return tr("goalBest");
   Brask.SetPly(%last);
   %mate = Brask.IsMate();
   Brask.SetPly(%stand);
   if (!%mate)
      return tr("goalBest");
   return tr("goalMate") SPC mFloor((%last - %stand + 1) / 2);
}

// A refused move says why in the status line.
function puzzleDenied(%board, %square)
{
   if (!isObject(PuzzleBoard) || %board.hint $= "")
      return;
   Screen::setStatus($Puzzle::status, tr("hint" @ %board.hint));
   echo("hint: " @ %board.hint);
}

// The opponent's reply waits a moment so that the player sees the own move first.
function puzzleTick()
{
   if (!isObject(PuzzleBoard) || $Puzzle::state !$= "reply")
      return;
   if ($Puzzle::wait-- > 0)
      return;
   %move = Brask.GetPlyMove(Brask.GetPly() + 1);
   if (%move $= "" || !Brask.IsLegalMove(%move))
   {
      // A solution that cannot go on: nothing left for the player to find.
      echo("puzzle reply refused: " @ %move);
      return PuzzleScreen::result(true);
   }
   PuzzleBoard.enterMove(%move, 0);
   echo("puzzle reply " @ %move);
   $Puzzle::state = "player";
   PuzzleScreen::update();
}

function puzzlePlayerMove(%board, %move)
{
   if (!isObject(PuzzleBoard) || !isObject(%board) || %board.getId() != PuzzleBoard.getId())
      return;
   if ($Puzzle::state !$= "player" || !Brask.IsLegalMove(%move))
      return PuzzleBoard.deny(getSubStr(%move, 2, 2));
   %ply = Brask.GetPly();
   %expected = Brask.GetPlyMove(%ply + 1);
   echo("puzzle move " @ %move @ (%move $= %expected ? "" : " (expected " @ %expected @ ")"));
   if (%move $= %expected)
   {
      // The recorded move: the solution stays in the history behind it.
      PuzzleBoard.enterMove(%move, 0);
      if (Brask.GetPly() >= $Puzzle::last)
         return PuzzleScreen::result(true);
      $Puzzle::state = "reply";
      $Puzzle::wait = $Puzzle::replyTicks;
      PuzzleScreen::update();
      return;
   }
   // Another mate in place of the recorded one solves the puzzle just as well.
   if (%ply + 1 == $Puzzle::last)
   {
      Brask.EnterMove(%move, 0);
      if (Brask.IsMate())
      {
         PuzzleBoard.refresh();
         playSfx("check");
         return PuzzleScreen::result(true);
      }
      // Back to the puzzle as it stood, with its solution.
      Brask.Puzzle_Play($Puzzle::k);
      Brask.SetPly(%ply);
      PuzzleBoard.refresh();
   }
   PuzzleScreen::result(false);
}

// The result goes into the active profile, saved at once. A wrong move counts the puzzle as
// failed (a solved one stays solved) and the player tries again from the same position.
function PuzzleScreen::result(%solved)
{
   if (!isObject(PuzzleBoard))
      return;
   if (%solved)
   {
      $Puzzle::state = "done";
      Brask.Puzzle_SetSolved($Puzzle::k);
   }
   else
   {
      $Puzzle::wrong = 1;
      Brask.Puzzle_SetFailed($Puzzle::k);
   }
   %saved = Profiles::save();
   PuzzleScreen::update();
   playSfx(%solved ? "gameend" : "denied");
   echo("puzzle " @ (%solved ? "solved: " : "failed: ") @ $Puzzle::k @ (%saved ? "" : " (not on flash)"));
}

function PuzzleScreen::update()
{
   if (!isObject(PuzzleBoard))
      return;
   %state = $Puzzle::state;
   PuzzleBoard.setInteractive(%state $= "player");
   if (isObject($Puzzle::hintButton))
      $Puzzle::hintButton.setActive(%state $= "player");
   MoveList::show($Puzzle::moves, Brask.GetPly());
   if (%state $= "done")
      %text = tr("solved");
   else if (%state $= "reply")
      %text = tr("replying");
   else
      %text = $Puzzle::wrong ? tr("wrongMove") : tr("yourMove");
   Screen::setStatus($Puzzle::status, %text);
}

// Points at the piece that makes the next move of the solution.
function PuzzleScreen::hint()
{
   if (!isObject(PuzzleBoard) || $Puzzle::state !$= "player")
      return playSfx("denied");
   %from = getSubStr(Brask.GetPlyMove(Brask.GetPly() + 1), 0, 2);
   PuzzleBoard.clearSelection();
   PuzzleBoard.clickSquare(%from);
   Screen::setStatus($Puzzle::status, tr("hintPiece") SPC %from);
   echo("puzzle hint " @ %from);
}

function PuzzleScreen::next()
{
   %k = $Puzzle::k + 1;
   if (isIndex(%k, Brask.Puzzle_NumRecords()))
      return PuzzleScreen::play(%k);
   PuzzleScreen::leave();
}

// Back to the set's list, on the page of the puzzle.
function PuzzleScreen::leave()
{
   PuzzleScreen::stop();
   PuzzleScreen::openSet($Puzzle::set, mFloor($Puzzle::k / $Puzzle::perPage));
}

// Nothing of a puzzle goes on once its screen is left.
function PuzzleScreen::stop()
{
   $Puzzle::state = "";
   if ($Tick::function $= "puzzleTick")
      $Tick::function = "";
}
