// Saved games for the tests of endings that were not a move, played through the screens' own
// buttons from the main menu on the board in 2-D. The player is White in each; the computer
// takes draws it is not ahead in.
//   slot 0: queens each, White to move, no clock
//   slot 1: the same on a clock of two seconds and five a move
//   slot 2: e2-e4 e7-e5, no clock
//   slot 3: the same on the clock of two seconds
//   slot 4: the start position, no clock
//   slot 6: the queens again, marked as counted the way older discs marked a game that had ended
exec("testStart.cs");
$Disc::has3D = 0;

$Made::queens = "3qk3/8/8/8/8/8/8/4K2Q w - - 0 1";
$Made::start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A slot written by the controller alone, as an older disc left it: no tag in its colour byte.
function save(%slot, %fen, %moves, %onClock, %colour)
{
   Brask.SetZarodMode(0);
   Brask.SetBraskMode(0);
   Brask.SetTimeMode(%onClock ? 1 : 2);
   Brask.SetTimeLeft(%onClock ? 2 : 0);
   Levels::apply(1, %onClock);
   Brask.SetPosition(%fen);
   Brask.Init();
   for (%i = 0; %i < getWordCount(%moves); %i++)
      Brask.EnterMove(getWord(%moves, %i), %onClock ? 2 : 0);
   echo("made: slot " @ %slot @ ", ply " @ Brask.GetPly() @ ", " @ Brask.ProfileSaveGame(%slot, "test", %colour));
}

function begin()
{
   Profiles::start();
   // The game screen's clocks go by the frame's tick, as on the disc.
   tickRun();
   Brask.ProfileSetAcceptDraw(1);
   save(0, $Made::queens, "", 0, 0);
   save(1, $Made::queens, "", 1, 0);
   save(2, $Made::start, "e2e4 e7e5", 0, 0);
   save(3, $Made::start, "e2e4 e7e5", 1, 0);
   save(4, $Made::start, "", 0, 0);
   save(6, $Made::queens, "", 0, 4);
   echo("written " @ Profiles::save());
   MainMenu::open();
}
