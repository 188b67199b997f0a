// The computer's levels. The lower ones look a fixed few plies ahead and may pick a move a little
// worse than their best (the score window); the top ones, on a clock, search until the
// controller's time budget for the move runs out, with no depth of their own to stop them
// sooner. Without a clock there is no budget: the top levels then search a fixed depth too,
// deeper than the lower ones.
//
// The controller shares the clock's time out over the moves still to go: on 30 minutes per 10
// moves that is three minutes a move, too long for a player to wait. So the top levels hand it
// no more time than their seconds a move for each of those moves (Levels::clockSeconds); the
// clock itself still runs on the player's real time. With a share of S seconds the controller
// ends its search after S/2 to S seconds as a rule: sooner when its best move has stayed the same
// for some iterations, later (2S at most) when that move turns out worse than it looked. The
// descriptions (levelMeaning4, levelMeaning5) give S: "about 2 s a move".

$Levels::count = 5;
// Depth by level without a clock, and on a clock (0: the budget alone decides).
$Levels::depth[1] = 2;
$Levels::depth[2] = 3;
$Levels::depth[3] = 4;
$Levels::depth[4] = 5;
$Levels::depth[5] = 6;
$Levels::clockDepth[1] = 2;
$Levels::clockDepth[2] = 3;
$Levels::clockDepth[3] = 4;
$Levels::clockDepth[4] = 0;
$Levels::clockDepth[5] = 0;
// The controller's share of seconds for each move of a level on a clock (0: the clock's own).
$Levels::moveSeconds[1] = 0;
$Levels::moveSeconds[2] = 0;
$Levels::moveSeconds[3] = 0;
$Levels::moveSeconds[4] = 2;
$Levels::moveSeconds[5] = 6;
// The controller's sudden-death clock shares the time out over this many moves.
$Levels::suddenDeathMoves = 30;
// How far below its best score (hundredths of a pawn) a level may pick a move.
$Levels::window[1] = -60;
$Levels::window[2] = -25;
$Levels::window[3] = 0;
$Levels::window[4] = 0;
$Levels::window[5] = 0;

// The level's depth and window go to the controller; %onClock says whether the game has one.
function Levels::apply(%level, %onClock)
{
   if (!isIndex(%level - 1, $Levels::count))
      %level = 2;
   Brask.SetLevel(%level);
   %depth = %onClock ? $Levels::clockDepth[%level] : $Levels::depth[%level];
   // The clock's budget ends the search long before this depth.
   Brask.SetDepth(%depth == 0 ? 64 : %depth);
   Brask.SetScores(0, $Levels::window[%level]);
   return %level;
}

// The seconds to tell the controller it has left before a search on a clock: the clock's own,
// or fewer, so that the controller's share for this move (over %movesToGo, 0 for sudden death)
// is the level's seconds a move. The controller keeps one second of what it is told in hand,
// so it is told one more.
function Levels::clockSeconds(%level, %secondsLeft, %movesToGo)
{
   if (!isIndex(%level - 1, $Levels::count) || $Levels::moveSeconds[%level] <= 0)
      return %secondsLeft;
   %budget = $Levels::moveSeconds[%level] * (%movesToGo > 0 ? %movesToGo : $Levels::suddenDeathMoves) + 1;
   return %secondsLeft < %budget ? %secondsLeft : %budget;
}

// "3 of 5" on the set-up's button.
function Levels::name(%level)
{
   return strreplace(tr("levelOf"), "%1", %level);
}

// What the level means on the set-up's clock (%clock 0: none), for the line under its choices.
// The top levels think by the clock's time on a clock and to a fixed depth without one.
function Levels::meaning(%level, %clock)
{
   if (%clock == 0 && $Levels::moveSeconds[%level] > 0)
      return tr("levelMeaningNoClock" @ %level);
   return tr("levelMeaning" @ %level);
}
