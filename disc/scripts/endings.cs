// How a game ends other than on the board: the player resigns, offers a draw, or leaves a game
// that is still running. Each asks or answers through the disc's boxes and counts the result in
// the active profile like a game played out.

// The computer takes a draw only when the profile lets it and it is not ahead by more than
// this (its own view, in hundredths of a pawn).
$Endings::drawMargin = 30;

// Whether the game screen shows; a box's answer or a button's command may come after it went.
function Endings::onGameScreen()
{
   %content = Canvas.getContent();
   return isObject(GameBoard) && isObject(%content) && %content.getName() $= "GameGui";
}

// Whether a game the player takes part in is running on the game screen.
function Endings::running()
{
   return Endings::onGameScreen() && !$Game::over && $Game::colour != 2;
}

function Endings::resign()
{
   if (!Endings::running())
      return playSfx("denied");
   MessageBox::ask(tr("resignAsk"), "Endings::resignNow();", "");
}

function Endings::resignNow()
{
   if (!Endings::running())
      return;
   Brask.StopAnalyse();
   echo("player resigns");
   Endings::concede();
}

// The player's side gives the game up: the computer wins it.
function Endings::concede()
{
   Game::end($Game::colour == 0 ? "resignedWhite" : "resignedBlack", 1 - $Game::colour);
}

// A draw offer is answered at once; the player offers on their own turn, while the computer
// does not think.
function Endings::offerDraw()
{
   if (!Endings::running() || Game::isEngineTurn() || $Game::thinking)
      return playSfx("denied");
   if (Endings::computerAcceptsDraw())
   {
      echo("draw offer accepted");
      return Game::end("drawAgreed", -1);
   }
   echo("draw offer declined");
   playSfx("denied");
   Screen::setStatus($Game::status, tr("drawDeclined"));
}

// The evaluation is White's view whoever is to move: the computer's own is that when it plays
// White, its opposite when it plays Black. Giveaway games have no evaluation: the setting alone
// decides there.
function Endings::computerAcceptsDraw()
{
   if (!Brask.ProfileGetAcceptDraw())
      return false;
   if ($Game::mode == 1)
      return true;
   %white = Brask.GetScore();
   return ($Game::colour == 1 ? %white : -%white) <= $Endings::drawMargin;
}

// "Menu" on the game screen: a running game changed since its last save is left only when the
// player says so, and then counts as lost. A game no one has moved in yet is not a game played:
// it is left without a word and counts nothing.
function Endings::leave()
{
   if (Endings::running() && $Game::changed && $Game::moved)
      return MessageBox::ask(tr("leaveAsk"), "Endings::leaveNow(1);", "");
   Endings::leaveNow(0);
}

function Endings::leaveNow(%count)
{
   if (!Endings::onGameScreen())
      return;
   if (%count && Endings::running() && $Game::moved)
   {
      echo("player leaves a running game");
      Endings::concede();
   }
   Game::leave();
}
