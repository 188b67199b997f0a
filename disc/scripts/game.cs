// The game screen: the board, the engine's replies polled once a frame from the controller's
// worker thread, clocks, the move list, captured pieces, end-of-game messages, take-back, and
// saving into and resuming from the active profile's slots.

// Clock kinds of the set-up: controller time mode, seconds, moves per control, gain per move.
$Game::clockTimeMode[0] = 2;
$Game::clockSeconds[0] = 0;
$Game::clockMoves[0] = 0;
$Game::clockGain[0] = 0;
$Game::clockTimeMode[1] = 1;
$Game::clockSeconds[1] = 300;
$Game::clockMoves[1] = 0;
$Game::clockGain[1] = 5;
$Game::clockTimeMode[2] = 0;
$Game::clockSeconds[2] = 1800;
$Game::clockMoves[2] = 10;
$Game::clockGain[2] = 0;
// Milliseconds at least between two moves of the computer playing itself.
$Game::selfPlayPace = 1000;

// Depth and score window by level (scripts/levels.cs); the top levels play on the clock's time.
function Game::applyLevel(%level)
{
   $Game::level = Levels::apply(%level, $Game::clockKind != 0);
}

function Game::clockKindOfTimeMode(%timeMode)
{
   for (%k = 0; %k < 3; %k++)
      if ($Game::clockTimeMode[%k] == %timeMode)
         return %k;
   return 0;
}

// A new game from the set-up's choices.
// Choices that are not one of the set-up's fall back to the first; a Zarod960 start position
// must be one of the 960.
function GameScreen::start(%mode, %number, %colour, %level, %clock)
{
   %mode = isIndex(%mode, 3) ? %mode : 0;
   if (%mode == 2 && !isIndex(%number, 960))
      return playSfx("denied");
   Brask.StopAnalyse();
   %clock = isIndex(%clock, 3) ? %clock : 0;
   $Game::mode = %mode;
   $Game::colour = isIndex(%colour, 3) ? %colour : 0;
   $Game::clockKind = %clock;
   $Game::number = %number;
   Brask.SetBraskMode(0);
   Brask.SetZarodMode($Game::mode);
   Brask.SetTimeMode($Game::clockTimeMode[%clock]);
   Brask.SetTimeLeft($Game::clockSeconds[%clock]);
   Brask.SetTimeMoves($Game::clockMoves[%clock]);
   Brask.SetTimeGain($Game::clockGain[%clock]);
   Game::applyLevel(%level);
   // The last game's position stays in the controller until another one is set.
   Brask.SetPosition("");
   Brask.Init();
   Notation::forget();
   if ($Game::mode == 2)
      Brask.SetPosition960(%number);
   $Game::clock[0] = $Game::clockSeconds[%clock] * 1000;
   $Game::clock[1] = $Game::clock[0];
   Game::keepClocks(Brask.GetPly(), 1);
   echo("new game: mode " @ $Game::mode @ ", colour " @ $Game::colour @ ", level " @ $Game::level @ ", clock " @ %clock);
   if ($Game::mode == 2)
      echo("start position: " @ %number);
   echo("fen: " @ Brask.GetPlyFEN(Brask.GetPly()));
   $Game::inProfile = 0;
   $Game::tag = 0;
   $Game::moved = 0;
   $Game::slotEnding = "";
   Game::markChanged(1);
   GameScreen::open();
}

// A saved game of the active profile, standing on its last position.
function GameScreen::resume(%slot)
{
   if (!isIndex(%slot, 10) || Brask.ProfileGetSaveGameName(%slot) $= "")
      return playSfx("denied");
   Brask.StopAnalyse();
   // A damaged game, or any while the profiles cannot be used, is not resumed.
   if (!Brask.ProfileLoadGame(%slot))
   {
      echo("resume refused: slot " @ %slot);
      return playSfx("denied");
   }
   // Written move by move as the game is entered again, for the move list.
   Notation::forget();
   Game::reenter(Brask.GetPly());
   $Game::mode = Brask.ProfileGetSaveGameZarodMode(%slot);
   // A saved game keeps its start position, from which its number follows.
   $Game::number = $Game::mode == 2 ? Game::startNumberOf(getSubStr(Brask.GetPlyFEN(0), 0, 8)) : "";
   // The slot's colour byte carries the mark that the game's result is in the profile already,
   // and with it how a game that ended off the board ended, or else the game's tag.
   %stored = Brask.ProfileGetSaveGameColor(%slot);
   $Game::colour = %stored & 3;
   if ($Game::colour > 2)
      $Game::colour = 0;
   %counted = (%stored & $Game::countedMark) != 0;
   $Game::inProfile = %counted && $Game::colour != 2;
   $Game::slotEnding = %counted ? Game::endingOfCode(mFloor(%stored / $Game::highStep)) : "";
   $Game::tag = %counted ? 0 : mFloor(%stored / $Game::highStep);
   // A game saved before games had tags gets one now, so that its other slots made from here on
   // are known as the same game's.
   if (!%counted && $Game::colour != 2 && $Game::tag == 0)
   {
      $Game::tag = Game::freeTag();
      Brask.ProfileSaveGame(%slot, Brask.ProfileGetSaveGameName(%slot), $Game::colour + $Game::tag * $Game::highStep);
   }
   $Game::moved = Brask.GetPly() > 0;
   $Game::clockKind = Game::clockKindOfTimeMode(Brask.ProfileGetSaveGameTimeMode(%slot));
   Game::applyLevel(Brask.ProfileGetSaveGameLevel(%slot));
   %p = Brask.GetPly();
   Game::clocksFromRecords(%p);
   Game::keepClocks(%p, 1);
   echo("resumed: slot " @ %slot @ ", ply " @ %p);
   if ($Game::number !$= "")
      echo("start position: " @ $Game::number);
   echo("fen: " @ Brask.GetPlyFEN(%p));
   // As it stands the game is on flash: leaving it asks nothing.
   Game::markChanged(0);
   GameScreen::open();
}

// The Zarod960 number of a back rank ("bbqnnrkr" 0, "rnbqkbnr" 518, "rkrnnqbb" 959), or "" for
// a rank that is none of them: the bishops on the b, d, f or h file and on the a, c, e or g file
// count by fours, the queen's place among the six squares left by sixteens, the knights' among
// the five left after her by ninety-sixes.
function Game::startNumberOf(%rank)
{
   %rank = strlwr(%rank);
   %odd = -1;
   %even = -1;
   %rest = "";
   for (%f = 0; %f < strlen(%rank); %f++)
   {
      %p = getSubStr(%rank, %f, 1);
      if (%p !$= "b")
         %rest = %rest @ %p;
      else if (%f % 2 == 1)
         %odd = (%f - 1) / 2;
      else
         %even = %f / 2;
   }
   %queen = strpos(%rest, "q");
   if (strlen(%rank) != 8 || %odd < 0 || %even < 0 || strlen(%rest) != 6 || %queen < 0)
      return "";
   %rest = getSubStr(%rest, 0, %queen) @ getSubStr(%rest, %queen + 1, 5);
   %others = "nnrkr nrnkr nrknr nrkrn rnnkr rnknr rnkrn rknnr rknrn rkrnn";
   for (%k = 0; %k < 10; %k++)
      if (getWord(%others, %k) $= %rest)
         return %odd + 4 * %even + 16 * %queen + 96 * %k;
   return "";
}

function GameScreen::open()
{
   %title = tr("mode" @ $Game::mode);
   // A start position that is none of the 960 shows its back rank instead of a number.
   if ($Game::mode == 2)
      %title = %title @ ", " @ tr("number") SPC ($Game::number !$= "" ? $Game::number : getSubStr(Brask.GetPlyFEN(0), 0, 8));
   %gui = Screen::make("GameGui", %title);
   // The board in 3-D lies under the board's marks, labels and pointer; the clock in its corner
   // shows how long the game has run on this screen.
   %view = "";
   $Game::sceneClock = "";
   if ($Disc::has3D && ChessScene::start())
   {
      %view = ChessScene::view(%gui, 16, 48, 384, 384);
      $Game::sceneClock = new GuiClockHud() { profile = "GuiDefaultProfile"; position = "4 4"; extent = "60 20"; };
      // The control counts from the program's start unless told otherwise.
      $Game::sceneClock.setTime(0);
      %view.add($Game::sceneClock);
   }
   %board = ChessBoard::create("GameBoard", %gui, 16, 48, Brask);
   if (%view !$= "")
      %board.setView(%view);
   %board.onMove = "gamePlayerMove";
   %board.onDenied = "gameDenied";
   %board.giveaway = $Game::mode == 1;
   %board.setFlipped($Game::colour == 1);
   %board.setPlayerSide($Game::colour == 2 ? -1 : $Game::colour);

   %x = 416;
   $Game::topClock = Game::clockLabel(%gui, %x, 48);
   $Game::topCaptured = new GuiControl() { profile = "GuiDefaultProfile"; position = %x SPC 78; extent = "208 24"; };
   %gui.add($Game::topCaptured);
   $Game::moves = MoveList::panel(%gui, %x, 106, 208, 10);
   $Game::bottomCaptured = new GuiControl() { profile = "GuiDefaultProfile"; position = %x SPC 330; extent = "208 24"; };
   %gui.add($Game::bottomCaptured);
   $Game::bottomClock = Game::clockLabel(%gui, %x, 358);
   $Game::takeBackButton = Screen::button(%gui, %x, 394, 100, 30, tr("takeBack"), "Game::takeBack();");
   $Game::saveButton = Screen::button(%gui, %x + 108, 394, 100, 30, tr("save"), "Game::openSave();");
   $Game::resignButton = Screen::button(%gui, %x, 432, 68, 30, tr("resign"), "Endings::resign();");
   $Game::drawButton = Screen::button(%gui, %x + 72, 432, 68, 30, tr("offerDraw"), "Endings::offerDraw();");
   $Game::menuButton = Screen::button(%gui, %x + 144, 432, 64, 30, tr("menu"), "Endings::leave();");
   $Game::status = Screen::status(%gui);
   Screen::show(%gui, "Endings::leave();");
   %board.takeKeys();

   $Game::over = 0;
   $Game::thinking = 0;
   $Game::lastTime = getSimTime();
   GameScreen::update();
   // A resumed game may be over already: it shows so, without counting it again.
   $Game::counted = "";
   $Game::countedHere = 0;
   $Game::markedSlots = "";
   $Game::opening = 1;
   Game::checkEnd();
   // A game that ended off the board shows how, as it did when it ended.
   if (!$Game::over && $Game::slotEnding !$= "")
   {
      if (Game::isTimeEnding($Game::slotEnding))
         $Game::clock[Brask.GetTurno()] = 0;
      Game::end($Game::slotEnding, Game::winnerOf($Game::slotEnding));
   }
   $Game::slotEnding = "";
   $Game::opening = 0;
   $Tick::function = "gameTick";
   echo("screen: game");
}

// A clock's text on a dark panel of its own.
function Game::clockLabel(%gui, %x, %y)
{
   %panel = new GuiControl() { profile = "ZClock"; position = %x SPC %y; extent = "208 26"; };
   %gui.add(%panel);
   %label = Screen::label(%panel, 0, 2, 208, 22, "", "ZClock");
   %label.panel = %panel;
   return %label;
}

// Marks a clock as running, or not.
function Game::markClock(%label, %running)
{
   %profile = %running ? ZClockRunning : ZClock;
   %label.setProfile(%profile);
   if (isObject(%label.panel))
      %label.panel.setProfile(%profile);
}

// A refused move says why in the status line.
function gameDenied(%board, %square)
{
   if (!isObject(GameBoard) || %board.hint $= "")
      return;
   Screen::setStatus($Game::status, tr("hint" @ %board.hint));
   echo("hint: " @ %board.hint);
}

function Game::isEngineTurn()
{
   return $Game::colour == 2 || Brask.GetTurno() != $Game::colour;
}

// ---- per frame ----

function gameTick()
{
   if (!isObject(GameBoard))
   {
      $Tick::function = "";
      return;
   }
   %now = getSimTime();
   %elapsed = %now - $Game::lastTime;
   $Game::lastTime = %now;
   if ($Game::over)
   {
      // The clock in the view's corner stands on the second the game ended on.
      if (isObject($Game::sceneClock))
         $Game::sceneClock.setTime($Game::sceneClockStopped);
      return;
   }
   %side = Brask.GetTurno();
   if ($Game::clockKind != 0)
   {
      $Game::clock[%side] -= %elapsed;
      if ($Game::clock[%side] <= 0)
      {
         $Game::clock[%side] = 0;
         Game::showClocks();
         // The other side wins on time only if it could still mate by some series of legal
         // moves; in giveaway time up loses whatever is left.
         if ($Game::mode != 1 && !Brask.CanMate(1 - %side))
            return Game::end(%side == 0 ? "timeUpWhiteDraw" : "timeUpBlackDraw", -1);
         return Game::end(%side == 0 ? "timeBlack" : "timeWhite", %side == 0 ? 1 : 0);
      }
      // The clocks show whole seconds: their texts change once a second, not every frame.
      if (Game::clockText($Game::clock[%side]) !$= $Game::clockShown[%side])
         Game::showClocks();
   }
   if (!Game::isEngineTurn())
      return;
   // The computer playing itself waits between its moves, so that a viewer can follow them.
   if (!$Game::thinking && $Game::colour == 2 && %now - $Game::movedAt < $Game::selfPlayPace)
      return;
   if (!$Game::thinking)
   {
      // The engine's own clock goes to the controller before each request.
      $Game::thinking = 1;
      GameBoard.setInteractive(false);
      if ($Game::clockKind != 0)
      {
         %moves = $Game::clockMoves[$Game::clockKind];
         %toGo = %moves > 0 ? %moves - (mFloor(Brask.GetPly() / 2) % %moves) : 0;
         Brask.SetTimeLeft(Levels::clockSeconds($Game::level, mFloor($Game::clock[%side] / 1000), %toGo));
         if (%moves > 0)
            Brask.SetTimeMoves(%toGo);
      }
      Screen::setStatus($Game::status, tr("thinking"));
   }
   %move = Brask.GetMove();
   if (%move $= "")
      return;
   $Game::thinking = 0;
   // The engine's move is checked like the player's before it is entered.
   if (!Brask.IsLegalMove(%move))
   {
      echo("engine move refused: " @ %move);
      return Game::end("draw", -1);
   }
   Game::play(%move, "engine");
}

// ---- moves ----

function gamePlayerMove(%board, %move)
{
   if (!isObject(GameBoard))
      return;
   // Only the game's own board plays into the game: a move from anything else is refused on it.
   %ours = isObject(%board) && %board.getId() == GameBoard.getId();
   if (!%ours || $Game::over || Game::isEngineTurn() || !Brask.IsLegalMove(%move))
   {
      GameBoard.deny(getSubStr(%move, 2, 2));
      return;
   }
   Game::play(%move, "player");
}

function Game::play(%move, %who)
{
   if (!isObject(GameBoard))
      return;
   %side = Brask.GetTurno();
   if ($Game::clockKind != 0)
   {
      $Game::clock[%side] += $Game::clockGain[$Game::clockKind] * 1000;
      %moves = $Game::clockMoves[$Game::clockKind];
      if (%moves > 0 && (mFloor(Brask.GetPly() / 2) + 1) % %moves == 0)
         $Game::clock[%side] += $Game::clockSeconds[$Game::clockKind] * 1000;
   }
   %time = mFloor($Game::clock[%side] / 1000);
   GameBoard.enterMove(%move, %time);
   $Game::moved = 1;
   Game::keepClocks(Brask.GetPly(), 0);
   $Game::movedAt = getSimTime();
   echo(%who SPC (%side == 0 ? "white" : "black") SPC %move);
   Game::markChanged(1);
   GameScreen::update();
   Game::checkEnd();
}

// Mate, stalemate, a draw by the laws of chess, or check after a change of position. The
// evaluator's own idea of a draw ends nothing: it judges the last position it searched.
function Game::checkEnd()
{
   if (!isObject(GameBoard))
      return;
   %side = Brask.GetTurno();
   if (Brask.IsMate())
   {
      // In giveaway chess the side left without a move wins.
      if ($Game::mode == 1)
         return Game::end(%side == 0 ? "winWhite" : "winBlack", %side);
      return Game::end(%side == 0 ? "mateBlack" : "mateWhite", 1 - %side);
   }
   if (!Game::hasLegalMove())
      return Game::end("stalemate", -1);
   %draw = Draws::byLaw($Game::mode == 1);
   if (%draw !$= "")
      return Game::end(%draw, -1);
   Screen::setStatus($Game::status, Brask.InCheck() ? tr("check") : (Game::isEngineTurn() ? "" : tr("yourMove")));
   GameBoard.setInteractive(!Game::isEngineTurn());
}

function Game::hasLegalMove()
{
   %turn = Brask.GetTurno();
   for (%i = 0; %i < 64; %i++)
   {
      %p = GameBoard.pieceLetter[%i];
      if (%p $= "" || ChessBoard::isWhitePiece(%p) != (%turn == 0))
         continue;
      if (GameBoard.legalTargets(ChessBoard::squareName(%i)) !$= "")
         return true;
   }
   return false;
}

// Each game's result is in the profile once. It is counted as the game ends, and only a take-back
// on the screen that counted it, before the game is saved or left, takes it off again (the next
// end counts instead). Saved, the game carries the mark that its result is counted: resumed, a
// finished game is shown without counting, and a take-back there, or anything played on from it,
// counts nothing and takes nothing off. A game saved before it ended is the same game: its slots
// share a tag, and as the game is counted each of them gets the mark too, so that none of them
// counts it again.
//
// A slot's colour byte: the player's colour in the low two bits, the mark in the next, and above
// them, in a marked slot, how the game ended when that was not a move (the number of the ending
// in $Game::offBoardEndings, 0 for none), in an unmarked one the game's tag (0 for none).
$Game::countedMark = 4;
$Game::highStep = 8;
$Game::tags = 31;
$Game::offBoardEndings = "resignedWhite resignedBlack timeWhite timeBlack timeUpWhiteDraw timeUpBlackDraw drawAgreed draw";

// The number of an ending that was not a move, or 0 (an ending on the board, or none).
function Game::endingCode(%key)
{
   if (%key $= "")
      return 0;
   for (%k = 0; %k < getWordCount($Game::offBoardEndings); %k++)
      if (getWord($Game::offBoardEndings, %k) $= %key)
         return %k + 1;
   return 0;
}

// The ending of a number stored in a slot, or "" for 0 or one this disc does not know.
function Game::endingOfCode(%code)
{
   if (%code < 1 || %code > getWordCount($Game::offBoardEndings))
      return "";
   return getWord($Game::offBoardEndings, %code - 1);
}

function Game::isTimeEnding(%key)
{
   return getSubStr(%key, 0, 4) $= "time";
}

// 0 white, 1 black, -1 nobody, for an ending that was not a move.
function Game::winnerOf(%key)
{
   switch$ (%key)
   {
   case "resignedWhite" or "timeBlack":
      return 1;
   case "resignedBlack" or "timeWhite":
      return 0;
   }
   return -1;
}

// A tag that no slot's uncounted game has: each game that is not counted yet has its own.
function Game::freeTag()
{
   for (%k = 0; %k < 10; %k++)
   {
      %stored = Brask.ProfileGetSaveGameColor(%k);
      if (Brask.ProfileGetSaveGameName(%k) !$= "" && (%stored & $Game::countedMark) == 0)
         %used[mFloor(%stored / $Game::highStep)] = 1;
   }
   for (%t = 1; %t <= $Game::tags; %t++)
      if (!%used[%t])
         return %t;
   return 0;
}

// The slots that hold this game, not marked as counted.
function Game::ownSlots()
{
   %slots = "";
   if ($Game::tag == 0)
      return %slots;
   for (%k = 0; %k < 10; %k++)
   {
      %stored = Brask.ProfileGetSaveGameColor(%k);
      if (Brask.ProfileGetSaveGameName(%k) !$= "" && (%stored & $Game::countedMark) == 0 && mFloor(%stored / $Game::highStep) == $Game::tag)
         %slots = %slots SPC %k;
   }
   return trim(%slots);
}

// Writes the colour byte of each of %slots again: marked as counted (%counted 1), with the ending
// for a slot that holds the game as it ended, or back to the game's tag (0). Only a whole game
// can be written into a slot, so each is loaded and saved again, and the game on the screen is
// entered again afterwards, as it stood.
function Game::restamp(%slots, %counted)
{
   if (%slots $= "")
      return;
   Brask.StopAnalyse();
   $Game::thinking = 0;
   %ply = Brask.GetPly();
   %start = Brask.GetPlyFEN(0);
   for (%i = 0; %i <= %ply; %i++)
   {
      %move[%i] = Brask.GetPlyMove(%i);
      %time[%i] = Brask.GetPlyTime(%i);
   }
   %code = $Game::over ? Game::endingCode($Game::endKey) : 0;
   for (%n = 0; %n < getWordCount(%slots); %n++)
   {
      %slot = getWord(%slots, %n);
      %name = Brask.ProfileGetSaveGameName(%slot);
      %colour = Brask.ProfileGetSaveGameColor(%slot) & 3;
      // A damaged slot is left as it is: it cannot be resumed either.
      if (%name $= "" || !Brask.ProfileLoadGame(%slot))
         continue;
      %same = Brask.GetNumPlys() == %ply + 1 && Brask.GetPlyFEN(0) $= %start;
      for (%i = 1; %i <= %ply && %same; %i++)
         %same = Brask.GetPlyMove(%i) $= %move[%i];
      %high = %counted ? (%same ? %code : 0) : $Game::tag;
      %byte = %colour + (%counted ? $Game::countedMark : 0) + %high * $Game::highStep;
      if (!Brask.ProfileSaveGame(%slot, %name, %byte))
         echo("slot not marked: " @ %slot);
   }
   Brask.SetBraskMode(0);
   Brask.SetZarodMode($Game::mode);
   Brask.SetTimeMode($Game::clockTimeMode[$Game::clockKind]);
   Brask.SetTimeMoves($Game::clockMoves[$Game::clockKind]);
   Brask.SetTimeGain($Game::clockGain[$Game::clockKind]);
   Game::applyLevel($Game::level);
   Brask.SetTimeLeft(%time[0]);
   Brask.SetPosition(%start);
   Brask.Init();
   for (%i = 1; %i <= %ply; %i++)
      Brask.EnterMove(%move[%i], %time[%i]);
   echo("slots " @ (%counted ? "marked" : "unmarked") @ ": " @ %slots);
}

// %winner: 0 white, 1 black, -1 nobody.
function Game::end(%key, %winner)
{
   if (!isObject(GameBoard))
      return;
   $Game::over = 1;
   $Game::thinking = 0;
   if (isObject($Game::sceneClock))
      $Game::sceneClockStopped = mFloor($Game::sceneClock.getTime());
   GameBoard.setInteractive(false);
   Game::showClocks();
   $Game::endKey = %key;
   Screen::setStatus($Game::status, tr(%key));
   playSfx("gameend");
   echo("moves: " @ Game::moveText(1, Brask.GetPly()));
   echo("notation: " @ Notation::keptText(1, Brask.GetPly()));
   echo("game over: " @ %key @ " after " @ Brask.GetPly() @ " plies");
   if ($Game::colour == 2 || $Game::counted !$= "")
      return;
   // The result the game stands on, until a take-back reopens it.
   $Game::counted = %winner == -1 ? "tied" : (%winner == $Game::colour ? "won" : "lost");
   // A finished game from a slot was counted as it ended.
   if ($Game::opening || $Game::inProfile)
   {
      $Game::inProfile = 1;
      return;
   }
   Game::count($Game::counted, 1);
   $Game::inProfile = 1;
   $Game::countedHere = 1;
   // The game's saved slots go to flash with the count that covers them.
   $Game::markedSlots = Game::ownSlots();
   Game::restamp($Game::markedSlots, 1);
   Profiles::save();
   // The record is finished: leaving it loses nothing.
   Game::markChanged(0);
}

// The mark that the game differs from its last save (%changed 1) or does not (0); only a changed
// game that still runs is asked about before it is left.
function Game::markChanged(%changed)
{
   $Game::changed = %changed;
}

// Adds %delta to the profile's games won, tied or lost; a count never goes below none.
function Game::count(%result, %delta)
{
   if (%result $= "won")
      Brask.ProfileSetGamesWon(Game::atLeastNone(Brask.ProfileGetGamesWon() + %delta));
   else if (%result $= "tied")
      Brask.ProfileSetGamesTied(Game::atLeastNone(Brask.ProfileGetGamesTied() + %delta));
   else if (%result $= "lost")
      Brask.ProfileSetGamesLost(Game::atLeastNone(Brask.ProfileGetGamesLost() + %delta));
}

function Game::atLeastNone(%n)
{
   return %n < 0 ? 0 : %n;
}

function Game::moveText(%from, %to)
{
   %text = "";
   for (%i = %from; %i <= %to; %i++)
      %text = %text @ (%text $= "" ? "" : " ") @ Brask.GetPlyMove(%i);
   return %text;
}

// ---- the panel ----

function GameScreen::update()
{
   if (!isObject(GameBoard))
      return;
   Game::showClocks();
   MoveList::show($Game::moves, Brask.GetPly());
   Game::showCaptured();
}

function Game::clockText(%ms)
{
   %s = mFloor((%ms + 999) / 1000);
   %m = mFloor(%s / 60);
   %s = %s % 60;
   return %m @ ":" @ (%s < 10 ? "0" : "") @ %s;
}

function Game::showClocks()
{
   %bottom = $Game::colour == 1 ? 1 : 0;
   %names[0] = tr("white");
   %names[1] = tr("black");
   %top = 1 - %bottom;
   // The clock of the side to move is marked while the game runs.
   %running = $Game::over ? -1 : Brask.GetTurno();
   Game::markClock($Game::topClock, %running == %top);
   Game::markClock($Game::bottomClock, %running == %bottom);
   if ($Game::clockKind == 0)
   {
      $Game::topClock.setText(%names[%top]);
      $Game::bottomClock.setText(%names[%bottom]);
      return;
   }
   $Game::clockShown[0] = Game::clockText($Game::clock[0]);
   $Game::clockShown[1] = Game::clockText($Game::clock[1]);
   $Game::topClock.setText(%names[%top] SPC $Game::clockShown[%top]);
   $Game::bottomClock.setText(%names[%bottom] SPC $Game::clockShown[%bottom]);
}

// The pieces each side has taken, shown beside it: what stood on the squares taken in the game's
// moves up to the shown position, a promoted piece as the piece it had become. A promotion takes
// nothing.
function Game::showCaptured()
{
   %white = "";
   %black = "";
   %ply = Brask.GetPly();
   for (%i = 1; %i <= %ply; %i++)
   {
      %p = Game::takenAt(%i);
      if (%p $= "")
         continue;
      if (ChessBoard::isWhitePiece(%p))
         %whiteCount[strlwr(%p)]++;
      else
         %blackCount[%p]++;
   }
   // Letters compare without case, so both colours are counted apart.
   %kinds = "k q r b n p";
   for (%k = 0; %k < 6; %k++)
   {
      %kind = getWord(%kinds, %k);
      for (%j = 0; %j < %whiteCount[%kind]; %j++)
         %white = %white SPC strupr(%kind);
      for (%j = 0; %j < %blackCount[%kind]; %j++)
         %black = %black SPC %kind;
   }
   %bottom = $Game::colour == 1 ? 1 : 0;
   // The bottom side took the pieces of the other colour.
   Game::fillCaptured(%bottom == 0 ? $Game::bottomCaptured : $Game::topCaptured, trim(%black));
   Game::fillCaptured(%bottom == 0 ? $Game::topCaptured : $Game::bottomCaptured, trim(%white));
}

// The piece that the move of %ply took (its letter), or "": the other side's piece on the square
// it went to, or the pawn passed by a pawn that changed file onto an empty square.
function Game::takenAt(%ply)
{
   %move = Brask.GetPlyMove(%ply);
   %before = Brask.GetPlyFEN(%ply - 1);
   %white = getWord(%before, 1) !$= "b";
   %from = getSubStr(%move, 0, 2);
   %to = getSubStr(%move, 2, 2);
   %target = Game::pieceInFEN(%before, %to);
   // A king that castles onto its own rook takes nothing.
   if (%target !$= "")
      return ChessBoard::isWhitePiece(%target) != %white ? %target : "";
   %piece = Game::pieceInFEN(%before, %from);
   if (strlwr(%piece) $= "p" && getSubStr(%from, 0, 1) !$= getSubStr(%to, 0, 1))
      return %white ? "p" : "P";
   return "";
}

// The letter of the piece on a square ("e4") in a FEN's placement, or "" for an empty square.
function Game::pieceInFEN(%fen, %square)
{
   %file = strpos("abcdefgh", getSubStr(%square, 0, 1));
   %rank = strpos("12345678", getSubStr(%square, 1, 1));
   if (strlen(%square) != 2 || %file < 0 || %rank < 0)
      return "";
   // The placement lists rank 8 first, each rank from the a file, empty squares by their count.
   %placement = getWord(%fen, 0);
   %at = 0;
   for (%r = 7; %r > %rank; %r--)
   {
      %at = strpos(%placement, "/", %at) + 1;
      if (%at <= 0)
         return "";
   }
   %f = 0;
   for (%c = getSubStr(%placement, %at, 1); %c !$= "" && %c !$= "/" && %f <= %file; %c = getSubStr(%placement, %at, 1))
   {
      %at++;
      if (strpos("12345678", %c) >= 0)
         %f += %c;
      else if (%f == %file)
         return %c;
      else
         %f++;
   }
   return "";
}

function Game::fillCaptured(%row, %letters)
{
   if (!isObject(%row))
      return;
   // clear() would only take the images out of the row and leave them alive.
   while (%row.getCount() > 0)
      %row.getObject(0).delete();
   %n = getWordCount(%letters);
   // The icons overlap more as the row fills, so that the last one ends inside it (sixteen in
   // giveaway).
   %step = 13;
   %room = getWord(%row.getExtent(), 0) - 24;
   if (%n > 1 && (%n - 1) * %step > %room)
      %step = mFloor(%room / (%n - 1));
   for (%k = 0; %k < %n; %k++)
      %row.add(new GuiBitmapCtrl() {
         profile = "GuiDefaultProfile";
         position = (%k * %step) SPC 0;
         extent = "24 24";
         bitmap = ChessBoard::pieceBitmap(getWord(%letters, %k), 1);
      });
}

// ---- buttons ----

// Steps back to the player's previous turn; refused while the engine thinks or plays itself.
function Game::takeBack()
{
   if (!isObject(GameBoard))
      return;
   %ply = Brask.GetPly();
   // An ending that was not a move (a resignation, a clock, an agreed draw) is taken back alone
   // when it came on the player's turn: the game goes back to where it ended.
   %notAMove = $Game::over && Game::endingCode($Game::endKey) != 0;
   if ($Game::colour == 2 || $Game::thinking || (%ply == 0 && !%notAMove))
      return playSfx("denied");
   %target = %notAMove ? %ply : %ply - 1;
   while (%target > 0 && Game::sideToMoveAt(%target) != $Game::colour)
      %target--;
   Brask.SetPly(%target);
   // Each side's time goes back to what it was at that ply: a move taken back takes its
   // increment and the time spent on the moves after it with it.
   Game::clocksAt(%target);
   // A finished game reopened on the screen that counted it no longer stands on its result: the
   // next one counts instead.
   if ($Game::over && $Game::countedHere)
   {
      echo("result taken back: " @ $Game::counted);
      Game::count($Game::counted, -1);
      // The slots marked as it was counted are the game's again, to count when it ends.
      Game::restamp($Game::markedSlots, 0);
      Profiles::save();
      $Game::inProfile = 0;
   }
   $Game::countedHere = 0;
   $Game::markedSlots = "";
   $Game::counted = "";
   $Game::over = 0;
   Game::markChanged(1);
   GameBoard.clearSelection();
   GameBoard.refresh();
   GameScreen::update();
   echo("took back to ply " @ %target);
   Game::checkEnd();
}

// The clocks at each ply of this game to the millisecond, as they stood when its position was
// reached; %first starts the list afresh at %ply (a new or resumed game).
function Game::keepClocks(%ply, %first)
{
   if (%first)
      $Game::clocksFrom = %ply;
   $Game::clocksTo = %ply;
   $Game::clocksAt[%ply] = $Game::clock[0] SPC $Game::clock[1];
}

// Sets the clocks to what they were at %ply: kept ones where this run has them, else the game's
// records, each of which holds the whole seconds of the side that moved into it.
function Game::clocksAt(%ply)
{
   if (%ply >= $Game::clocksFrom && %ply <= $Game::clocksTo)
   {
      $Game::clock[0] = getWord($Game::clocksAt[%ply], 0);
      $Game::clock[1] = getWord($Game::clocksAt[%ply], 1);
      $Game::clocksTo = %ply;
      return;
   }
   Game::clocksFromRecords(%ply);
   Game::keepClocks(%ply, 1);
}

function Game::clocksFromRecords(%ply)
{
   %mover = 1 - Game::sideToMoveAt(%ply);
   %start = Brask.GetPlyTime(0) * 1000;
   $Game::clock[%mover] = %ply >= 1 ? Brask.GetPlyTime(%ply) * 1000 : %start;
   $Game::clock[1 - %mover] = %ply >= 2 ? Brask.GetPlyTime(%ply - 1) * 1000 : %start;
}

function Game::sideToMoveAt(%ply)
{
   return getWord(Brask.GetPlyFEN(%ply), 1) $= "b" ? 1 : 0;
}

function Game::leave()
{
   Brask.StopAnalyse();
   $Game::thinking = 0;
   $Tick::function = "";
   MainMenu::open();
}

function Game::openSave()
{
   if (!isObject(GameGui))
      return;
   if (isObject(SaveDialog))
      SaveDialog.delete();
   %dialog = new GuiControl(SaveDialog) { profile = "ZPanel"; position = "160 60"; extent = "320 372"; };
   GameGui.add(%dialog);
   Screen::label(%dialog, 0, 8, 320, 20, tr("saveWhere"), "ZTextCenter");
   Nav::reset();
   for (%slot = 0; %slot < 10; %slot++)
   {
      %name = Game::slotLine(%slot);
      Screen::button(%dialog, 20, 34 + %slot * 30, 280, 26, (%slot + 1) @ ". " @ (%name $= "" ? tr("empty") : %name), "Game::saveTo(" @ %slot @ ");");
   }
   Screen::button(%dialog, 100, 336, 120, 28, tr("cancel"), "Game::closeSave();");
   $Screen::back = "Game::closeSave();";
}

function Game::closeSave()
{
   // The dialog may be closing from its own button: it gives up its name now and goes later.
   if (isObject(SaveDialog))
   {
      SaveDialog.schedule(0, "delete");
      SaveDialog.setName("");
   }
   // The pad goes back to the screen's own buttons.
   Nav::reset();
   Nav::add($Game::takeBackButton);
   Nav::add($Game::saveButton);
   Nav::add($Game::resignButton);
   Nav::add($Game::drawButton);
   Nav::add($Game::menuButton);
   // A box about the save (the profile could not be written) keeps the pad until it goes.
   if ($NavSaved::depth > 0)
      return MessageBox::underNewScreen("Endings::leave();");
   $Screen::back = "Endings::leave();";
}

// A slot that holds a game is written over only when the player says so; No goes back to the
// list of slots.
function Game::saveTo(%slot)
{
   if (!isObject(GameBoard) || !isIndex(%slot, 10))
      return playSfx("denied");
   if (Brask.ProfileGetSaveGameName(%slot) !$= "")
      return MessageBox::ask(strreplace(tr("replaceAsk"), "%1", %slot + 1), "Game::saveNow(" @ %slot @ ");", "");
   Game::saveNow(%slot);
}

// Saves the game up to the shown position: moves taken back are not part of it.
function Game::saveNow(%slot)
{
   if (!isObject(GameBoard) || !isIndex(%slot, 10))
      return playSfx("denied");
   Game::dropTakenBack();
   %name = Game::saveName();
   // A finished game keeps how it ended; one not counted yet keeps its tag, which its first save
   // gives it.
   if (!$Game::inProfile && $Game::colour != 2 && $Game::tag == 0)
      $Game::tag = Game::freeTag();
   %counted = $Game::inProfile || ($Game::colour == 2 && $Game::over);
   %high = %counted ? ($Game::over ? Game::endingCode($Game::endKey) : 0) : $Game::tag;
   %colour = $Game::colour + (%counted ? $Game::countedMark : 0) + %high * $Game::highStep;
   // The controller refuses a game too long for a slot, or any while the profiles cannot be saved.
   if (!Brask.ProfileSaveGame(%slot, %name, %colour))
   {
      Game::closeSave();
      Screen::setStatus($Game::status, Game::withResult(tr("notSaved")));
      echo("save refused: slot " @ %slot);
      return playSfx("denied");
   }
   %ok = Profiles::save();
   Game::closeSave();
   // Only a save that reached flash is reported as one; a finished game's result stays in view.
   // A counted result kept in a save is the profile's for good.
   if (%ok)
   {
      Game::markChanged(0);
      $Game::countedHere = 0;
      $Game::markedSlots = "";
   }
   if (isObject($Game::status))
      Screen::setStatus($Game::status, Game::withResult(%ok ? tr("savedIn") SPC (%slot + 1) : tr("notSavedFlash")));
   echo("saved: slot " @ %slot @ ", ply " @ Brask.GetPly() @ (%ok ? "" : " (not on flash)"));
   echo("fen: " @ Brask.GetPlyFEN(Brask.GetPly()));
}

// A status text followed by the result of a finished game: "Saved in slot 1 · Checkmate: white wins".
function Game::withResult(%text)
{
   return $Game::over && $Game::endKey !$= "" ? %text @ " · " @ tr($Game::endKey) : %text;
}

// "12/15/26 m.12": the day of saving in the language's order and the move the game stands at;
// a slot's name keeps 15 characters. The lists of saved games add the chess mode from the slot.
function Game::saveName()
{
   %t = getLocalTime();
   %date = tr("dateShort");
   %date = strreplace(%date, "%d", Game::twoDigits(getWord(%t, 4)));
   %date = strreplace(%date, "%m", Game::twoDigits(getWord(%t, 3) + 1));
   %date = strreplace(%date, "%y", Game::twoDigits(getWord(%t, 6) % 100));
   return getSubStr(%date SPC Game::moveName(), 0, 15);
}

function Game::twoDigits(%n)
{
   return (%n < 10 ? "0" : "") @ %n;
}

// A saved game's line in the lists: its name and its chess mode.
function Game::slotLine(%slot)
{
   %name = Brask.ProfileGetSaveGameName(%slot);
   if (%name $= "")
      return "";
   %mode = Brask.ProfileGetSaveGameZarodMode(%slot);
   return %name @ (isIndex(%mode, 3) ? "  " @ tr("mode" @ %mode) : "");
}

// "m.12": the number of the move the game stands at, counted from its start position's.
function Game::moveName()
{
   %base = getWord(Brask.GetPlyFEN(0), 5);
   if (%base !$= mFloor(%base) || %base < 1)
      %base = 1;
   %blackFirst = getWord(Brask.GetPlyFEN(0), 1) $= "b";
   return tr("moveAbbr") @ (%base + mFloor((Brask.GetPly() + %blackFirst) / 2));
}

// The controller keeps the moves after a take-back until another move is entered; a save
// would bring them back, so the game is rebuilt up to the current position first.
function Game::dropTakenBack()
{
   %ply = Brask.GetPly();
   if (%ply >= Brask.GetNumPlys() - 1)
      return;
   Game::reenter(%ply);
}

// Enters the game's moves up to %ply again on its start position, each written in algebraic
// notation from its own position on the way; the engine keeps the game's history for its draw
// rules, which stepping through the plies would lose.
function Game::reenter(%ply)
{
   for (%i = 1; %i <= %ply; %i++)
   {
      %move[%i] = Brask.GetPlyMove(%i);
      %time[%i] = Brask.GetPlyTime(%i);
   }
   Brask.StopAnalyse();
   Brask.SetTimeLeft(Brask.GetPlyTime(0));
   Brask.SetPosition(Brask.GetPlyFEN(0));
   Brask.Init();
   for (%i = 1; %i <= %ply; %i++)
   {
      %san = Notation::san(Brask, %move[%i]);
      Brask.EnterMove(%move[%i], %time[%i]);
      Notation::remember(Brask, %san);
   }
   $Game::thinking = 0;
}
