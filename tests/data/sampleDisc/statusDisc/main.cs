// Every text the status lines of the game, puzzle and historical-game screens can show, in
// English and in Spanish, with the longest combinations (a save's report followed by a finished
// game's result), is drawn whole: once drawn, a status line has no line left over. Each screen's
// own status line is checked with a long text of its own; the game screen stays with the longest
// text of all for the test's picture.
$GUI::fontCacheDirectory = "fonts";
exec("testStart.cs");

$Status::endKeys = "mateWhite mateBlack winWhite winBlack stalemate draw deadPosition repetition fiftyMoves " @
                   "timeWhite timeBlack timeUpWhiteDraw timeUpBlackDraw resignedWhite resignedBlack drawAgreed";
$Status::keys = "check yourMove thinking drawDeclined hintpickOwn hintnoMoves hintcannotGo hintinCheck " @
                "hintmustCapture solved replying wrongMove end1 end0 end-1";

function begin()
{
   Profiles::start();
   Canvas.hideCursor();
   $Count = 0;
   for (%lang = 1; %lang <= 4; %lang += 3)
   {
      $Profile::language = %lang;
      for (%k = 0; %k < getWordCount($Status::keys); %k++)
         addText(tr(getWord($Status::keys, %k)));
      addText(tr("hintPiece") SPC "h8");
      $Game::over = 1;
      for (%k = 0; %k < getWordCount($Status::endKeys); %k++)
      {
         $Game::endKey = getWord($Status::endKeys, %k);
         addText(tr($Game::endKey));
         addText(Game::withResult(tr("savedIn") SPC 10));
         addText(Game::withResult(tr("notSaved")));
         addText(Game::withResult(tr("notSavedFlash")));
      }
   }
   $Game::over = 0;
   // One status line for each text, all made as the screens make theirs.
   %gui = Screen::make("StatusGui", "");
   for (%i = 0; %i < $Count; %i++)
   {
      $Line[%i] = Screen::status(%gui);
      Screen::setStatus($Line[%i], $Text[%i]);
   }
   Screen::show(%gui, "");
   whenDrawn("checkAll");
}

function addText(%text)
{
   $Text[$Count] = %text;
   $Count++;
}

// Runs %then once the current screen has been drawn: a status line far too long for its room
// then says so.
function whenDrawn(%then)
{
   if (isObject(Sentinel))
      Sentinel.delete();
   %s = Screen::status(Canvas.getContent());
   %s.setName("Sentinel");
   %long = "";
   for (%i = 0; %i < 12; %i++)
      %long = %long @ " " @ tr("fiftyMoves");
   Screen::setStatus(%s, %long);
   $WhenDrawn = %then;
   schedule(16, 0, "waitForTheFrame");
}

function waitForTheFrame()
{
   if (!Sentinel.canAddLine())
      return schedule(16, 0, "waitForTheFrame");
   Sentinel.delete();
   call($WhenDrawn);
}

// A text with lines left over, or not the one set, is reported.
function isCut(%status, %text)
{
   return %status.getValue() !$= %text || %status.canAddLine();
}

function checkAll()
{
   %cut = 0;
   for (%i = 0; %i < $Count; %i++)
      if (isCut($Line[%i], $Text[%i]))
      {
         %cut++;
         echo("cut: " @ $Text[%i]);
      }
   echo("status texts checked: " @ $Count @ ", cut: " @ %cut);
   // The screens' own status lines, in Spanish.
   $Profile::language = 4;
   Brask.SetZarodMode(1);
   Brask.Init();
   HistoryScreen::open();
   HistoryScreen::filter("top");
   HistoryScreen::play(0);
   $Shown = tr("end0");
   Screen::setStatus($History::status, $Shown);
   whenDrawn("historyDrawn");
}

function historyDrawn()
{
   echo("history screen: " @ (isCut($History::status, $Shown) ? "cut" : "whole"));
   PuzzleScreen::open();
   PuzzleScreen::openSet(0);
   PuzzleScreen::play(0);
   $Shown = tr("hintmustCapture");
   Screen::setStatus($Puzzle::status, $Shown);
   whenDrawn("puzzleDrawn");
}

function puzzleDrawn()
{
   echo("puzzle screen: " @ (isCut($Puzzle::status, $Shown) ? "cut" : "whole"));
   GameScreen::start(0, 0, 0, 0, 0);
   $Game::over = 1;
   $Game::endKey = "timeUpWhiteDraw";
   $Shown = Game::withResult(tr("notSavedFlash"));
   Screen::setStatus($Game::status, $Shown);
   whenDrawn("gameDrawn");
}

function gameDrawn()
{
   echo("game screen: " @ (isCut($Game::status, $Shown) ? "cut" : "whole") @ ": " @ $Shown);
   echo("END");
}
