// The historical games: filters by the players' names and by year, the ten top games, a list of
// the chosen games, and a game replayed move by move on the board.
exec("scripts/collections.cs");

setText("byName", "By player", "Por jugador");
setText("byYear", "By year", "Por año");
setText("allGames", "All games", "Todas");
setText("topTen", "The ten top games", "Las diez mejores partidas");
setText("noGames", "No games", "Ninguna partida");
setText("games", "games", "partidas");
setText("result1", "1-0", "1-0");
setText("result0", "0-1", "0-1");
setText("result-1", "no winner", "sin ganador");
setText("end1", "White won", "Ganaron las blancas");
setText("end0", "Black won", "Ganaron las negras");
setText("end-1", "No winner", "Sin ganador");
setText("moveOf", "of", "de");

// Letter ranges of the name filter, and year ranges (a second year 0: that year alone).
$History::names = "A-C D-F G-I J-L M-O P-R S-U V-Z";
// The eras hold the games there are: the 1860s to 1890s, and the games from 1900 on, are few
// enough to share a filter each.
$History::years = "0-1849 1850-1859 1860-1899 1900-9999";
$History::perPage = 12;

// ---- the filters ----

function HistoryScreen::open()
{
   $Tick::function = "";
   Collections::standardChess();
   %gui = Screen::make("HistoryGui", tr("history"));
   Screen::label(%gui, 40, 56, 560, 20, tr("byName"), "ZText");
   %n = getWordCount($History::names);
   for (%i = 0; %i < %n; %i++)
   {
      %range = getWord($History::names, %i);
      Screen::button(%gui, 40 + %i * 70, 80, 62, 32, %range,
                     "HistoryScreen::filter(\"name\", \"" @ getSubStr(%range, 0, 1) @ "\", \"" @ getSubStr(%range, 2, 1) @ "\");");
   }
   Screen::label(%gui, 40, 130, 560, 20, tr("byYear"), "ZText");
   %n = getWordCount($History::years);
   for (%i = 0; %i < %n; %i++)
   {
      %range = strreplace(getWord($History::years, %i), "-", " ");
      %from = getWord(%range, 0);
      %to = getWord(%range, 1);
      %text = %from == 0 ? "- " @ %to : (%to == 9999 ? %from @ " -" : (%to - %from == 9 ? %from @ "s" : %from @ "-" @ %to));
      Screen::button(%gui, 40 + %i * 112, 154, 104, 32, %text, "HistoryScreen::filter(\"year\", " @ %from @ ", " @ %to @ ");");
   }
   Screen::button(%gui, 40, 220, 270, 36, tr("allGames"), "HistoryScreen::filter(\"name\", \"\", \"\");");
   Screen::button(%gui, 330, 220, 270, 36, tr("topTen"), "HistoryScreen::filter(\"top\");");
   Screen::button(%gui, 260, 430, 120, 32, tr("back"), "MainMenu::open();");
   Screen::show(%gui, "MainMenu::open();");
   echo("screen: history");
}

// Makes the controller's selection and shows its list.
function HistoryScreen::filter(%kind, %a, %b)
{
   if (%kind $= "name")
      Brask.Historical_ByName(%a, %b);
   else if (%kind $= "year")
      Brask.Historical_ByYear(%a, %b);
   else if (%kind $= "top")
      Brask.Historical_ByTopTen();
   else
      return playSfx("denied");
   $History::filter = trim(%kind SPC %a SPC %b);
   echo("history filter: " @ $History::filter @ ", " @ Brask.Historical_NumRecords() SPC "games");
   HistoryScreen::openList(0);
}

// ---- the list ----

// One game's line: White - Black, year, result.
function HistoryScreen::gameText(%k)
{
   %year = Brask.Historical_Year(%k);
   return Brask.Historical_WhiteName(%k) @ " - " @ Brask.Historical_BlackName(%k) @ ", " @ (%year > 0 ? %year : "?") @ ", " @ tr("result" @ Brask.Historical_HowWon(%k));
}

function HistoryScreen::openList(%page)
{
   $Tick::function = "";
   %count = Brask.Historical_NumRecords();
   %pages = mFloor((%count + $History::perPage - 1) / $History::perPage);
   if (!isIndex(%page, %pages))
      %page = 0;
   $History::page = %page;
   %gui = Screen::make("HistoryListGui", tr("history"));
   %heading = %count == 0 ? tr("noGames") : %count SPC tr("games");
   if (%pages > 1)
      %heading = %heading @ "     " @ pageOf(%page, %pages);
   Screen::label(%gui, 0, 46, 640, 20, %heading, "ZTextCenter");
   %first = %page * $History::perPage;
   for (%i = 0; %i < $History::perPage && %first + %i < %count; %i++)
   {
      %k = %first + %i;
      Screen::button(%gui, 30, 72 + %i * 29, 580, 26, HistoryScreen::gameText(%k), "HistoryScreen::play(" @ %k @ ");");
   }
   if (%pages > 1)
   {
      Screen::button(%gui, 60, 430, 60, 32, "<", "HistoryScreen::openList(" @ (%page + %pages - 1) % %pages @ ");");
      Screen::button(%gui, 520, 430, 60, 32, ">", "HistoryScreen::openList(" @ (%page + 1) % %pages @ ");");
   }
   Screen::button(%gui, 260, 430, 120, 32, tr("back"), "HistoryScreen::open();");
   Screen::show(%gui, "HistoryScreen::open();");
   echo("screen: history list" @ (%pages > 1 ? ", " @ pageOf(%page, %pages) : ""));
}

// ---- the replay ----

function HistoryScreen::play(%k)
{
   if (!isIndex(%k, Brask.Historical_NumRecords()))
      return playSfx("denied");
   Brask.Historical_Play(%k);
   $History::k = %k;
   $History::last = Brask.GetNumPlys() - 1;
   %gui = Screen::make("ReplayGui", tr("history"));
   %board = ChessBoard::create("ReplayBoard", %gui, 16, 48, Brask);
   %board.setPlayerSide(-1);
   %board.setInteractive(false);
   Notation::forget();
   %x = 416;
   %year = Brask.Historical_Year(%k);
   Screen::label(%gui, %x, 48, 208, 20, Brask.Historical_WhiteName(%k), "ZText");
   Screen::label(%gui, %x, 68, 208, 20, Brask.Historical_BlackName(%k), "ZText");
   Screen::label(%gui, %x, 88, 208, 20, %year > 0 ? %year : "", "ZText");
   $History::moves = MoveList::panel(%gui, %x, 112, 208, 10);
   $History::position = Screen::label(%gui, %x, 338, 208, 20, "", "ZTextCenter");
   Screen::button(%gui, %x, 362, 48, 30, "|<", "HistoryScreen::step(\"first\");");
   Screen::button(%gui, %x + 53, 362, 48, 30, "<", "HistoryScreen::step(\"back\");");
   Screen::button(%gui, %x + 106, 362, 48, 30, ">", "HistoryScreen::step(\"forward\");");
   Screen::button(%gui, %x + 159, 362, 48, 30, ">|", "HistoryScreen::step(\"last\");");
   Screen::button(%gui, %x, 432, 208, 30, tr("back"), "HistoryScreen::openList($History::page);");
   $History::status = Screen::status(%gui);
   Screen::show(%gui, "HistoryScreen::openList($History::page);");
   echo("screen: replay");
   echo("history game: " @ HistoryScreen::gameText(%k) @ ", " @ $History::last @ " plies");
   // The game loads standing on its end; the replay starts from its first position.
   Brask.SetPly(0);
   HistoryScreen::update();
}

function HistoryScreen::step(%where)
{
   if (!isObject(ReplayBoard))
      return;
   %ply = Brask.GetPly();
   if (%where $= "first")
      %to = 0;
   else if (%where $= "back")
      %to = %ply - 1;
   else if (%where $= "forward")
      %to = %ply + 1;
   else if (%where $= "last")
      %to = $History::last;
   else
      return playSfx("denied");
   if (%to < 0 || %to > $History::last || %to == %ply)
      return playSfx("denied");
   Brask.SetPly(%to);
   // A step forward sounds as the move does; the others just show the position.
   playSfx(%where $= "forward" ? (Brask.InCheck() ? "check" : "move") : "click");
   HistoryScreen::update();
   %ply = Brask.GetPly();
   echo("replay ply " @ %ply @ (%ply > 0 ? " " @ Brask.GetPlyMove(%ply) : ""));
   if (%ply == $History::last)
      echo("replay end: " @ tr("end" @ Brask.Historical_HowWon($History::k)));
}

function HistoryScreen::update()
{
   if (!isObject(ReplayBoard))
      return;
   %ply = Brask.GetPly();
   ReplayBoard.refresh();
   MoveList::show($History::moves, %ply);
   $History::position.setText(%ply SPC tr("moveOf") SPC $History::last);
   %text = "";
   if (%ply == $History::last)
      %text = tr("end" @ Brask.Historical_HowWon($History::k));
   else if (%ply > 0 && Brask.InCheck())
      %text = tr("check");
   Screen::setStatus($History::status, %text);
}
