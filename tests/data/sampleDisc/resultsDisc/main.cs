// Sequences of play, resume, take-back, save, leave and restart through the game screen's
// scripts (sequences.cs, written by the test beside this file: $Seq[0 .. $Seqs - 1], each a list
// of actions), each from a fresh profile; after each action the profile's games won, tied and
// lost. The player is White in a position where one move mates and another stalemates.
exec("testStart.cs");
exec("sequences.cs");
// The counts have nothing to do with the board in 3-D.
$Disc::has3D = 0;
// Sequences played in one pass of the main loop: what the screens delete is given back between
// passes.
$Results::perPass = 20;

$Results::fen = "k7/2K5/8/1Q6/8/8/8/8 w - - 0 1";

function counts()
{
   return Brask.ProfileGetGamesWon() @ "." @ Brask.ProfileGetGamesTied() @ "." @ Brask.ProfileGetGamesLost();
}

// n new game, w mate, d stalemate, l resign, t take back, sK save in slot K, oK resume slot K,
// x leave (Yes to the question, when it is asked), r restart (the screen goes without a word and
// the profiles are read again from flash).
function act(%action)
{
   %kind = getSubStr(%action, 0, 1);
   %slot = getSubStr(%action, 1, 1);
   switch$ (%kind)
   {
   case "n":
      GameScreen::start(0, 0, 0, 1, 0);
      Brask.SetPosition($Results::fen);
      Brask.Init();
      GameBoard.refresh();
      GameScreen::update();
      Game::checkEnd();
   case "w":
      gamePlayerMove(GameBoard, "b5b7");
   case "d":
      gamePlayerMove(GameBoard, "b5b6");
   case "l":
      Endings::resignNow();
   case "t":
      Game::takeBack();
   case "s":
      Game::saveNow(%slot);
   case "o":
      GameScreen::resume(%slot);
   case "x":
      Endings::leaveNow(Endings::running() && $Game::changed);
   case "r":
      if (Endings::onGameScreen())
         Game::leave();
      Brask.LoadProfiles();
      Profiles::start();
   }
}

function begin()
{
   Profiles::start();
   play(0);
}

function play(%first)
{
   for (%i = %first; %i < $Seqs && %i < %first + $Results::perPass; %i++)
   {
      if (Endings::onGameScreen())
         Game::leave();
      Brask.ResetActiveProfile();
      Brask.ProfileSetPlayerName("Player");
      Profiles::save();
      %line = "";
      for (%k = 0; %k < getWordCount($Seq[%i]); %k++)
      {
         act(getWord($Seq[%i], %k));
         %line = %line SPC counts();
      }
      echo("seq " @ %i @ ":" @ %line);
   }
   if (%i < $Seqs)
      return schedule(0, 0, "play", %i);
   echo("END");
   quit();
}
