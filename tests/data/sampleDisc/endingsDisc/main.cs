// The sample disc's ways to end a game other than on the board (its scripts copied beside this
// file by the test): draw offers answered by the profile's setting and the position, resigning,
// leaving a running game, asked about through the disc's boxes; each result counted once in the
// profile; offers and resignations refused where they make no sense; counts in Spanish.
exec("testStart.cs");

function counts()
{
   return Brask.ProfileGetGamesWon() SPC Brask.ProfileGetGamesTied() SPC Brask.ProfileGetGamesLost();
}

function startFrom(%fen, %colour)
{
   GameScreen::start(0, 0, %colour, 1, 0);
   Brask.SetPosition(%fen);
   Brask.Init();
   GameBoard.refresh();
   GameScreen::update();
   Game::checkEnd();
}

function box(%dialog)
{
   return Canvas.isMember(%dialog) ? %dialog.getName() @ ": " @ nameToID(%dialog @ "_Text").getValue() : "no box";
}

function begin()
{
   Profiles::start();
   echo("counts " @ counts());
   // The profile does not let the computer take draws: every offer is declined.
   Brask.ProfileSetAcceptDraw(0);
   startFrom("4k3/8/8/8/8/8/8/QQQ1K3 w - - 0 1", 0);
   Endings::offerDraw();
   echo("over " @ $Game::over @ ", status " @ $Game::status.getValue() @ ", counts " @ counts());
   // Allowed: a computer a queen behind takes it, one a queen ahead does not.
   Brask.ProfileSetAcceptDraw(1);
   startFrom("4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 0);
   echo("score with the player a queen up " @ Brask.GetScore());
   Endings::offerDraw();
   echo("over " @ $Game::over @ ", status " @ $Game::status.getValue() @ ", counts " @ counts());
   startFrom("3qk3/8/8/8/8/8/8/4K3 w - - 0 1", 0);
   echo("score with the player a queen down " @ Brask.GetScore());
   Endings::offerDraw();
   echo("over " @ $Game::over @ ", status " @ $Game::status.getValue() @ ", counts " @ counts());
   // The player Black, on the move: the computer's own side decides, not the side to move's.
   startFrom("4k3/8/8/8/8/8/8/3QK3 b - - 0 1", 1);
   echo("score with the computer a queen up " @ Brask.GetScore());
   Endings::offerDraw();
   echo("over " @ $Game::over @ ", counts " @ counts());
   startFrom("3qk3/8/8/8/8/8/8/4K3 b - - 0 1", 1);
   echo("score with the computer a queen down " @ Brask.GetScore());
   Endings::offerDraw();
   echo("over " @ $Game::over @ ", status " @ $Game::status.getValue() @ ", counts " @ counts());
   // A game that is over takes neither offer nor resignation, and counts nothing more.
   Endings::offerDraw();
   Endings::resign();
   echo(box(MessageBoxYesNoDlg) @ ", counts " @ counts());
   // Offering while the computer is to move is refused; resigning then is asked and counted.
   startFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1);
   gameTick();
   echo("thinking " @ $Game::thinking);
   Endings::offerDraw();
   echo("over " @ $Game::over);
   Endings::resign();
   echo(box(MessageBoxYesNoDlg));
   MessageBox::answer(MessageBoxYesNoDlg, "noCallback");
   echo("after No: over " @ $Game::over @ ", counts " @ counts());
   Endings::resign();
   MessageBox::answer(MessageBoxYesNoDlg, "yesCallback");
   echo("after Yes: over " @ $Game::over @ ", status " @ $Game::status.getValue() @ ", counts " @ counts());
   // The computer playing itself: the player has no game to resign, offer or lose by leaving.
   GameScreen::start(0, 0, 2, 1, 0);
   Endings::resign();
   Endings::offerDraw();
   Endings::leave();
   echo(box(MessageBoxYesNoDlg) @ ", counts " @ counts() @ ", screen " @ Canvas.getContent().getName());
   leaving();
}

function leaving()
{
   // A game saved as it stands is left without a question and without a count; so is a new
   // game that no one has moved in. One move in, it is asked about.
   startFrom("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0);
   Game::saveTo(3);
   Endings::leave();
   echo(box(MessageBoxYesNoDlg) @ ", counts " @ counts() @ ", screen " @ Canvas.getContent().getName());
   startFrom("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0);
   Endings::leave();
   echo(box(MessageBoxYesNoDlg) @ ", counts " @ counts() @ ", screen " @ Canvas.getContent().getName());
   startFrom("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0);
   gamePlayerMove(GameBoard, "a1a7");
   Endings::leave();
   echo(box(MessageBoxYesNoDlg));
   MessageBox::answer(MessageBoxYesNoDlg, "noCallback");
   echo("after No: screen " @ Canvas.getContent().getName() @ ", counts " @ counts());
   // The box's answer comes after the screen went by another way: nothing is counted twice.
   Endings::leave();
   Game::leave();
   MessageBox::answer(MessageBoxYesNoDlg, "yesCallback");
   echo("answered after the screen went: screen " @ Canvas.getContent().getName() @ ", counts " @ counts());
   // Objects and calls from elsewhere: a button's command may run after its screen is gone.
   Endings::offerDraw();
   Endings::resignNow();
   Endings::leaveNow(1);
   echo("counts " @ counts());
   deleting();
}

function deleting()
{
   // Deleting a profile asks first; No keeps it, Yes deletes it.
   Profiles::create(4, "Ana");
   ProfileScreen::open();
   ProfileScreen::remove(4);
   echo(box(MessageBoxYesNoDlg));
   MessageBox::answer(MessageBoxYesNoDlg, "noCallback");
   echo("after No: " @ Profiles::nameOf(4));
   ProfileScreen::remove(4);
   MessageBox::answer(MessageBoxYesNoDlg, "yesCallback");
   echo("after Yes: [" @ Profiles::nameOf(4) @ "], active " @ Brask.GetActiveProfile());
   // A free slot has nothing to delete: no question.
   ProfileScreen::remove(4);
   echo(box(MessageBoxYesNoDlg));
   // Counts agree in number in Spanish: one game "perdida", two "perdidas".
   $Profile::language = 4;
   Brask.ProfileSetGamesWon(1);
   Brask.ProfileSetGamesTied(1);
   Brask.ProfileSetGamesLost(1);
   echo(Profiles::nameOf(Brask.GetActiveProfile()));
   Brask.ProfileSetGamesWon(2);
   Brask.ProfileSetGamesTied(2);
   Brask.ProfileSetGamesLost(2);
   echo(Profiles::nameOf(Brask.GetActiveProfile()));
   $Profile::language = 1;
   echo("END");
   quit();
}
