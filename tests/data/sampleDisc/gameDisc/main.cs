// The sample disc's game screen (its scripts copied beside this file by the test) driven from a
// script: the engine's reply polled frame by frame with buttons pressed while it thinks,
// take-back and saving the game up to the shown position, mate and stalemate with the
// profile's statistics, clocks running out, slots out of range, and the screen deleted from a
// button's own command.
exec("testStart.cs");

function begin()
{
   Profiles::start();
   // Choices that are not the set-up's: a start position out of the 960 is refused, the others
   // fall back to the first choice.
   GameScreen::start(2, 960, 1, 3, 0);
   GameScreen::start(2, "x", 1, 3, 0);
   GameScreen::start("x", 518, "1x", 1, 2.5);
   // The engine plays white, fixed depth, no book (Zarod960 518: the standard placement).
   GameScreen::start(2, 518, 1, 3, 0);
   echo("flipped " @ GameBoard.flipped @ ", pointer side " @ GameBoard.playerSide);
   gameTick();
   echo("thinking " @ $Game::thinking @ ", board interactive " @ GameBoard.interactive);
   Game::takeBack();
   GameBoard.clickSquare("e7");
   Game::openSave();
   echo("save dialog " @ isObject(SaveDialog));
   Game::closeSave();
   waitEngine("afterFirstReply");
}

// Polls the engine once a frame, as the game's own tick does, then goes on.
function waitEngine(%then)
{
   gameTick();
   if ($Game::thinking)
      return schedule(16, 0, "waitEngine", %then);
   call(%then);
}

function afterFirstReply()
{
   echo("ply " @ Brask.GetPly() @ ", interactive " @ GameBoard.interactive @ ", status " @ $Game::status.getValue());
   GameBoard.clickSquare("e7");
   GameBoard.clickSquare("e5");
   waitEngine("afterSecondReply");
}

function afterSecondReply()
{
   echo("ply " @ Brask.GetPly() @ ", moves: " @ Game::moveText(1, Brask.GetPly()));
   // The captured pawn's image goes with the take-back, not just out of its row.
   %shown = $Game::topCaptured.getObject(0);
   Game::takeBack();
   echo("ply " @ Brask.GetPly() @ " of " @ Brask.GetNumPlys() @ " records");
   echo("captured images " @ $Game::topCaptured.getCount() @ ", the one shown before left " @ isObject(%shown));
   Game::saveTo(12);
   Game::saveTo(-1);
   Game::saveTo("x");
   Game::saveTo(4);
   echo("records after saving " @ Brask.GetNumPlys() @ ", slot name " @ Brask.ProfileGetSaveGameName(4));
   echo("slot line " @ Game::slotLine(4) @ ", empty slot line [" @ Game::slotLine(5) @ "]");
   // While the profiles cannot be saved, saving and resuming are refused, not reported done.
   Brask.SetProfileSaveable(0);
   Game::saveTo(6);
   echo("slot 6 name [" @ Brask.ProfileGetSaveGameName(6) @ "], status " @ $Game::status.getValue());
   GameScreen::resume(4);
   Brask.SetProfileSaveable(1);
   GameScreen::resume(7);
   GameScreen::resume("4.5");
   GameScreen::resume("4x");
   GameScreen::resume(4);
   echo("resumed ply " @ Brask.GetPly() @ ", colour " @ $Game::colour @ ", level " @ $Game::level);
   mateAndStalemate();
}

// The player mates and stalemates; the profile counts a win and a draw.
function mateAndStalemate()
{
   Brask.ProfileSetGamesWon(0);
   Brask.ProfileSetGamesTied(0);
   startFrom("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
   GameBoard.clickSquare("a1");
   GameBoard.clickSquare("a8");
   echo("over " @ $Game::over @ ": " @ $Game::status.getValue() @ ", won " @ Brask.ProfileGetGamesWon());
   GameBoard.clickSquare("g1");
   // A finished game saved keeps its result in view beside the save; resumed, it shows its end
   // without counting it again.
   Game::saveTo(5);
   echo("status after saving: " @ $Game::status.getValue());
   GameScreen::resume(5);
   echo("resumed over " @ $Game::over @ ": " @ $Game::status.getValue() @ ", won " @ Brask.ProfileGetGamesWon());
   startFrom("7k/8/6K1/8/8/8/8/5Q2 w - - 0 1");
   GameBoard.clickSquare("f1");
   GameBoard.clickSquare("f7");
   echo("over " @ $Game::over @ ": " @ $Game::status.getValue() @ ", drawn " @ Brask.ProfileGetGamesTied());
   clocks();
}

// A game of the player (white) against the engine from a position of the test's own.
function startFrom(%fen)
{
   GameScreen::start(0, 0, 0, 1, 0);
   Brask.SetPosition(%fen);
   Brask.Init();
   GameBoard.refresh();
   GameScreen::update();
   Game::checkEnd();
}

// Blitz: the clock of the side to move runs down and its fall ends the game.
function clocks()
{
   GameScreen::start(0, 0, 0, 1, 1);
   echo("clocks " @ $Game::topClock.getValue() @ " / " @ $Game::bottomClock.getValue());
   // The clock of the side to move shows each second it passes, rounded up.
   for (%step = 0; %step < 3; %step++)
   {
      $Game::clock[0] = 60400 + 500 * %step;
      $Game::lastTime = getSimTime() - 400;
      gameTick();
      echo("clock " @ $Game::bottomClock.getValue());
   }
   $Game::clock[0] = 1;
   $Game::lastTime = getSimTime() - 5;
   gameTick();
   echo("over " @ $Game::over @ ": " @ $Game::status.getValue() @ ", clock " @ $Game::bottomClock.getValue());
   padFocus();
}

// The pad's focus mark leaves the screen's button when the save dialog takes the pad, and does
// not come back with the screen's buttons.
function padFocus()
{
   GameScreen::start(0, 0, 0, 1, 0);
   // Sixteen pieces taken (giveaway) fit the row: the last one ends inside it.
   Game::fillCaptured($Game::topCaptured, "P P P P P P P P N N B B R R Q K");
   %last = $Game::topCaptured.getObject($Game::topCaptured.getCount() - 1);
   echo("captured " @ $Game::topCaptured.getCount() @ ", last ends at " @
        (getWord(%last.getPosition(), 0) + getWord(%last.getExtent(), 0)) @ " of " @
        getWord($Game::topCaptured.getExtent(), 0));
   Nav::move(1);
   Nav::move(1);
   echo("save button marked " @ $Game::saveButton.focused @ " " @ $Game::saveButton.fill.profile);
   Nav::press();
   echo("save dialog " @ isObject(SaveDialog) @ ", save button marked " @ $Game::saveButton.focused @ " " @ $Game::saveButton.fill.profile);
   Nav::back();
   Nav::move(1);
   echo("take back marked " @ $Game::takeBackButton.focused @ ", save button marked " @ $Game::saveButton.focused @ " " @ $Game::saveButton.fill.profile);
   selfDeletion();
}

// A button of the game screen deletes the screen from its own command; the game's functions
// then find no screen and do nothing.
function selfDeletion()
{
   GameScreen::start(0, 0, 2, 1, 0);
   %b = Screen::button(GameGui, 0, 0, 10, 10, "x", "GameGui.delete();");
   %b.performClick();
   echo("screen left " @ isObject(GameGui) @ ", board left " @ isObject(GameBoard));
   gameTick();
   echo("tick function [" @ $Tick::function @ "]");
   Game::takeBack();
   Game::play("e2e4", "player");
   Game::checkEnd();
   Game::saveTo(1);
   Game::openSave();
   gamePlayerMove(NoSuchBoard, "e2e4");
   Game::leave();
   // A move handed in with something that is not a board while a game runs.
   GameScreen::start(0, 0, 0, 1, 0);
   gamePlayerMove(NoSuchBoard, "e7e5");
   gamePlayerMove(NoSuchBoard, "e2e4");
   gamePlayerMove(Brask, "e2e4");
   echo("plies " @ Brask.GetNumPlys());
   Game::leave();
   echo("END");
   quit();
}
