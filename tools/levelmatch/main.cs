// Measures the sample disc's levels through the chess controller, as the game screen drives it:
// reply times by level on ten positions out of the book, then a match between two levels from
// varied openings with colours alternating; or one reply of a level in a game given by its moves
// (for a match against another program, one run per reply). Run by levelmatch.sh or
// sfmatch.py with --realtime, so that the clocks are the wall clock's. Arguments come in
// $Match::* from args.cs.
exec("scripts/levels.cs");
exec("args.cs");
function tr(%key) { return %key; }
function isIndex(%k, %count) { return %k !$= "" && %k $= mFloor(%k) && %k >= 0 && %k < %count; }

new CBrask(Brask);
Brask.SetZarodMode(0);

$Positions = 10;
$Position[0] = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
$Position[1] = "rnbqkb1r/pp3ppp/4pn2/2pp4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQkq - 0 5";
$Position[2] = "r2qkbnr/ppp2ppp/2np4/4p3/2B1P1b1/5N2/PPPP1PPP/RNBQ1RK1 w kq - 2 5";
$Position[3] = "rnbqk2r/ppp1bppp/4pn2/3p4/2PP4/5NP1/PP2PPBP/RNBQK2R b KQkq - 1 5";
$Position[4] = "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 1 7";
$Position[5] = "rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq - 0 6";
$Position[6] = "r1bqkbnr/pp1ppppp/2n5/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
$Position[7] = "rnbqkbnr/ppp2ppp/4p3/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq - 0 3";
$Position[8] = "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4";
$Position[9] = "rnbqkb1r/ppp1pppp/5n2/3p4/3P1B2/5N2/PPP1PPPP/RN1QKB1R b KQkq - 3 3";

// Sets the clock of the game (time mode, seconds, moves per control) and a level for a search.
function configure(%level, %secondsLeft, %movesToGo)
{
   Brask.SetTimeMode($Match::timeMode);
   Brask.SetTimeLeft(Levels::clockSeconds(%level, %secondsLeft, %movesToGo));
   Brask.SetTimeMoves(%movesToGo);
   Brask.SetTimeGain($Match::gain);
   Levels::apply(%level, $Match::timeMode != 2);
}

function startFrom(%fen)
{
   Brask.StopAnalyse();
   Brask.SetPosition(%fen);
   Brask.Init();
}

// ---- reply times ----

function timesStart()
{
   $T::level = 0;
   $T::pos = 0;
   timesNext();
}

function timesNext()
{
   if ($T::pos >= $Positions)
   {
      echo("level " @ getWord($Match::levels, $T::level) @ " total " @ $T::sum @ " ms over " @ $Positions @ " positions");
      $T::sum = 0;
      $T::pos = 0;
      $T::level++;
   }
   if ($T::level >= getWordCount($Match::levels))
      return matchStart();
   startFrom($Position[$T::pos]);
   configure(getWord($Match::levels, $T::level), $Match::seconds, $Match::moves);
   $T::started = getRealTime();
   timesPoll();
}

function timesPoll()
{
   %move = Brask.GetMove();
   if (%move $= "")
      return schedule(5, 0, "timesPoll");
   %ms = getRealTime() - $T::started;
   echo("reply level " @ getWord($Match::levels, $T::level) @ " position " @ $T::pos @ ": " @ %move @ " in " @ %ms @ " ms");
   $T::sum += %ms;
   $T::pos++;
   timesNext();
}

// ---- the match ----

$Opening[0] = "e2e4 e7e5";
$Opening[1] = "d2d4 d7d5";
$Opening[2] = "e2e4 c7c5";
$Opening[3] = "c2c4 e7e5";
$Opening[4] = "d2d4 g8f6";

function matchStart()
{
   $M::game = 0;
   $M::score = 0;
   if ($Match::games <= 0)
      return finish();
   matchGame();
}

function matchGame()
{
   if ($M::game >= $Match::games)
   {
      echo("match: level " @ $Match::a @ " scores " @ $M::score @ " of " @ $Match::games @ " against level " @ $Match::b);
      return finish();
   }
   startFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
   %opening = $Opening[mFloor($M::game / 2) % 5];
   for (%i = 0; %i < getWordCount(%opening); %i++)
      Brask.EnterMove(getWord(%opening, %i), $Match::seconds);
   // Level a plays white in even games.
   $M::aWhite = $M::game % 2 == 0;
   $M::clock[0] = $Match::seconds * 1000;
   $M::clock[1] = $Match::seconds * 1000;
   $M::requested = 0;
   matchPoll();
}

function sideLevel(%side)
{
   return (%side == 0) == $M::aWhite ? $Match::a : $Match::b;
}

// Score for level a: 1 win, 0.5 draw, 0 loss; %winner 0 white, 1 black, -1 nobody.
function matchEnd(%why, %winner)
{
   %points = %winner == -1 ? 0.5 : ((%winner == 0) == $M::aWhite ? 1 : 0);
   $M::score += %points;
   echo("game " @ ($M::game + 1) @ ": level " @ $Match::a @ (($M::aWhite) ? " white" : " black") @ ", " @ %why @ " after " @ Brask.GetPly() @ " plies, level " @ $Match::a @ " scores " @ %points);
   echo("moves: " @ movesText());
   $M::game++;
   matchGame();
}

function movesText()
{
   %t = "";
   for (%i = 1; %i <= Brask.GetPly(); %i++)
      %t = %t @ (%i > 1 ? " " : "") @ Brask.GetPlyMove(%i);
   return %t;
}

function matchPoll()
{
   %side = Brask.GetTurno();
   if (!$M::requested)
   {
      if (Brask.IsMate())
         return matchEnd("mate", 1 - %side);
      if (Brask.IsDraw())
         return matchEnd("draw", -1);
      if (Brask.GetPly() >= $Match::maxPlies)
         return matchEnd("ply limit", -1);
      configure(sideLevel(%side), mFloor($M::clock[%side] / 1000), movesLeft());
      $M::requested = 1;
      $M::started = getRealTime();
   }
   %move = Brask.GetMove();
   if (%move $= "")
      return schedule(5, 0, "matchPoll");
   $M::requested = 0;
   $M::clock[%side] -= getRealTime() - $M::started;
   if ($M::clock[%side] <= 0)
      return matchEnd("time", 1 - %side);
   if (!Brask.IsLegalMove(%move))
      return matchEnd("no legal move", -1);
   $M::clock[%side] += $Match::gain * 1000;
   if ($Match::moves > 0 && (mFloor(Brask.GetPly() / 2) + 1) % $Match::moves == 0)
      $M::clock[%side] += $Match::seconds * 1000;
   Brask.EnterMove(%move, mFloor($M::clock[%side] / 1000));
   // Threefold repetition by position text (placement, side, castling, en passant).
   %key = getWords(Brask.GetPlyFEN(Brask.GetPly()), 0, 3);
   $M::seen[$M::game, %key]++;
   if ($M::seen[$M::game, %key] >= 3)
      return matchEnd("repetition", -1);
   schedule(1, 0, "matchPoll");
}

// ---- one reply ----

// The level of $Match::a replies in the game of $Match::history (moves from the start position)
// with $Match::seconds left on its clock.
function replyStart()
{
   startFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
   for (%i = 0; %i < getWordCount($Match::history); %i++)
      Brask.EnterMove(getWord($Match::history, %i), $Match::seconds);
   configure($Match::a, $Match::seconds, movesLeft());
   $T::started = getRealTime();
   replyPoll();
}

function replyPoll()
{
   %move = Brask.GetMove();
   if (%move $= "")
      return schedule(5, 0, "replyPoll");
   echo("reply level " @ $Match::a @ ": " @ %move @ " in " @ (getRealTime() - $T::started) @ " ms");
   finish();
}

// Moves to the next time control of the side to move (0: sudden death).
function movesLeft()
{
   return $Match::moves > 0 ? $Match::moves - (mFloor(Brask.GetPly() / 2) % $Match::moves) : 0;
}

function finish()
{
   Brask.StopAnalyse();
   Brask.Quit();
   echo("END");
   quit();
}

if ($Match::timesOnly $= "reply")
   schedule(10, 0, "replyStart");
else
   schedule(10, 0, $Match::timesOnly $= "match" ? "matchStart" : "timesStart");
