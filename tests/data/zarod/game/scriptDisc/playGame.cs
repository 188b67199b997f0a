// A whole game against the computer, played the way the game's screens do it: the player's side
// (White) takes the first legal move in board order, the computer's reply is polled with GetMove
// until it is ready. The move list is printed ten moves a line, then the result; the player's
// statistics are counted in the active profile. In giveaway chess the side left without a move
// wins.

function isWhitePiece(%p)
{
   return %p !$= "" && strcmp(%p, strupr(%p)) == 0;
}

function playerMove(%b)
{
   %white = %b.GetTurno() == 0;
   for (%ff = 1; %ff <= 8; %ff++)
      for (%fr = 1; %fr <= 8; %fr++)
      {
         %p = %b.GetPiece(%ff, %fr);
         if (%p $= "" || isWhitePiece(%p) != %white)
            continue;
         %from = getSubStr("abcdefgh", %ff - 1, 1) @ %fr;
         for (%tf = 1; %tf <= 8; %tf++)
            for (%tr = 1; %tr <= 8; %tr++)
            {
               %m = %from @ getSubStr("abcdefgh", %tf - 1, 1) @ %tr;
               if (%b.IsLegalMove(%m))
                  return %m;
               if ((%p $= "P" || %p $= "p") && (%tr == 1 || %tr == 8) && %b.IsLegalMove(%m @ "q"))
                  return %m @ "q";
            }
      }
   return "";
}

// Polls until the computer's move is ready; "" when it is not ready after %maxPolls polls.
function computerMove(%b, %maxPolls)
{
   for (%i = 0; %i < %maxPolls; %i++)
   {
      %m = %b.GetMove();
      if (%m !$= "")
      {
         $polls = $polls + %i + 1;
         return %m;
      }
   }
   return "";
}

function playGame(%b, %maxPlies, %maxPolls, %giveaway)
{
   $polls = 0;
   %line = "";
   %count = 0;
   %result = "unfinished";
   for (%ply = 0; %ply < %maxPlies; %ply++)
   {
      if (%b.IsMate())
      {
         %result = (%b.GetTurno() == 0) != (%giveaway == 1) ? "lost" : "won";
         break;
      }
      if (%b.IsDraw())
      {
         %result = "drawn";
         break;
      }
      if (%b.GetTurno() == 0)
         %m = playerMove(%b);
      else
         %m = computerMove(%b, %maxPolls);
      if (%m $= "")
      {
         %result = "no move";
         break;
      }
      %b.EnterMove(%m, 0);
      %line = %line @ (%line $= "" ? "" : " ") @ %m;
      %count++;
      if (%count % 10 == 0)
      {
         echo("moves:" SPC %line);
         %line = "";
      }
   }
   if (%line !$= "")
      echo("moves:" SPC %line);
   if (%result $= "won")
      %b.ProfileSetGamesWon(%b.ProfileGetGamesWon() + 1);
   else if (%result $= "lost")
      %b.ProfileSetGamesLost(%b.ProfileGetGamesLost() + 1);
   else if (%result $= "drawn")
      %b.ProfileSetGamesTied(%b.ProfileGetGamesTied() + 1);
   echo("result:" SPC %result SPC %count SPC "plies");
   return %result;
}
