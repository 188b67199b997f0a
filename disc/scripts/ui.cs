// What every screen of the disc shares: control profiles, the texts of the screens in each
// language, sounds and volumes, showing a screen, pad navigation and the per-frame tick.
//
// Script interface for the screens:
//   %gui = Screen::make(%name, %title)     a 640 x 480 backdrop named %name with a title; an older
//                                          screen of that name gives up the name at once
//   Screen::button(%parent, %x, %y, %w, %h, %text, %command)
//                                          a button that clicks, runs %command and joins the
//                                          pad's order (in the order made)
//   Screen::label(%parent, %x, %y, %w, %h, %text, %profile)
//   Screen::status(%parent)                the status line under the board
//   Screen::setStatus(%status, %text)      shows a status text whole, on two lines if need be
//   Screen::show(%gui, %back)              shows the screen; the one it replaces is deleted on
//                                          the next pass (safe from a button's own command);
//                                          %back is evaluated when B is pressed
//   isIndex(%k, %count)                    whether %k is a whole number from 0 to %count - 1
//   tr(%key)                               a screen text in the active profile's language;
//                                          setText(%key, %english, %spanish) adds one
//   playSfx(%name)                         move, capture, check, gameend, click or denied
//   $Tick::function                        a global function (no "::") called once a frame, or ""
//   Brask                                  the disc's one chess controller (CBrask)

// ---- control profiles ----

new GuiControlProfile(GuiDefaultProfile) {
   modal = true;
   fontType = "DejaVu Sans";
   fontSize = 14;
   fontColor = "235 235 225 255";
};
new GuiControlProfile(ZBackdrop) { opaque = true; fillColor = "28 36 52 255"; };
// Flat fills without outlines: the screens draw no lines.
new GuiControlProfile(ZPanel) { opaque = true; fillColor = "44 56 80 255"; };
new GuiControlProfile(ZTitle) {
   fontType = "DejaVu Sans"; fontSize = 24; fontColor = "250 230 170 255"; justify = "center";
};
new GuiControlProfile(ZText) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "235 235 225 255"; };
// A line that goes with the one above it, such as a profile's record under its name.
new GuiControlProfile(ZTextDim) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "165 175 190 255"; };
new GuiControlProfile(ZTextCenter) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "235 235 225 255"; justify = "center"; };
new GuiControlProfile(ZStatus) { fontType = "DejaVu Sans"; fontSize = 18; fontColor = "255 210 120 255"; justify = "center"; };
// Measures a status text in the status line's size.
new GuiControlProfile(ZStatusMeasure) { fontType = "DejaVu Sans"; fontSize = 18; autoSizeWidth = true; };
new GuiControlProfile(ZClock) { fontType = "DejaVu Sans"; fontSize = 18; fontColor = "235 235 225 255"; opaque = true; fillColor = "20 26 38 255"; justify = "center"; };
// A button is its text over a fill of its own, which shows the pointer over it and the pad's
// focus.
new GuiControlProfile(ZButton) {
   fontType = "DejaVu Sans"; fontSize = 14; justify = "center";
   fontColor = "235 235 225 255"; fontColorHL = "255 255 255 255"; fontColorNA = "120 120 120 255";
   canKeyFocus = false;
};
new GuiControlProfile(ZButtonFill) { opaque = true; fillColor = "60 78 112 255"; };
new GuiControlProfile(ZButtonOver) { opaque = true; fillColor = "90 116 160 255"; };
new GuiControlProfile(ZButtonFocus) { opaque = true; fillColor = "110 96 50 255"; };
new GuiControlProfile(ZList) {
   fontType = "DejaVu Sans"; fontSize = 14; fontColor = "235 235 225 255"; fontColorHL = "255 255 255 255";
   fontColorSEL = "255 255 255 255"; fillColorHL = "70 90 130 255"; opaque = false;
};
new GuiControlProfile(ChessPromotionProfile) { opaque = true; fillColor = "230 225 200 255"; };

// ---- texts ----
// Languages by number: 1 English, 4 Spanish (the console's own language codes). The profile's
// language 255 follows the console.

function setText(%key, %english, %spanish)
{
   $Text[1, %key] = %english;
   $Text[4, %key] = %spanish;
}

setText("title", "Brask Zarod", "Brask Zarod");
setText("play", "Play", "Jugar");
setText("puzzles", "Puzzles", "Problemas");
setText("history", "Historical games", "Partidas históricas");
setText("profiles", "Profiles", "Perfiles");
setText("options", "Options", "Opciones");
setText("quit", "Quit", "Salir");
setText("back", "Back", "Volver");
setText("newGame", "New game", "Nueva partida");
setText("start", "Start", "Empezar");
setText("mode", "Mode", "Modalidad");
setText("mode0", "Standard", "Estándar");
setText("mode1", "Giveaway", "Ganapierde");
setText("mode2", "Zarod960", "Zarod960");
setText("number", "Start position", "Posición inicial");
setText("random", "Random", "Al azar");
setText("colour", "Your colour", "Tu color");
setText("colour0", "White", "Blancas");
setText("colour1", "Black", "Negras");
setText("colour2", "Computer plays itself", "El ordenador contra sí mismo");
setText("level", "Level", "Nivel");
setText("clock", "Clock", "Reloj");
setText("clock0", "None", "Sin reloj");
setText("clock1", "Blitz 5 min + 5 s", "Relámpago 5 min + 5 s");
setText("clock2", "30 min per 10 moves", "30 min cada 10 jugadas");
setText("saved", "Saved games", "Partidas guardadas");
setText("empty", "(empty)", "(vacía)");
setText("resume", "Resume", "Continuar");
setText("takeBack", "Take back", "Deshacer");
setText("save", "Save", "Guardar");
setText("menu", "Menu", "Menú");
setText("white", "White", "Blancas");
setText("black", "Black", "Negras");
setText("check", "Check!", "¡Jaque!");
setText("mateWhite", "Checkmate: white wins", "Jaque mate: ganan las blancas");
setText("mateBlack", "Checkmate: black wins", "Jaque mate: ganan las negras");
setText("winWhite", "White wins", "Ganan las blancas");
setText("winBlack", "Black wins", "Ganan las negras");
setText("stalemate", "Stalemate: draw", "Rey ahogado: tablas");
setText("draw", "Draw", "Tablas");
setText("deadPosition", "Draw: neither side can checkmate", "Tablas: ningún bando puede dar mate");
setText("repetition", "Draw: the same position a third time", "Tablas: la misma posición por tercera vez");
setText("fiftyMoves", "Draw: fifty moves without a capture or a pawn move",
        "Tablas: cincuenta jugadas sin captura ni movimiento de peón");
setText("timeWhite", "Black's time is up: white wins", "Se acabó el tiempo de las negras: ganan las blancas");
setText("timeBlack", "White's time is up: black wins", "Se acabó el tiempo de las blancas: ganan las negras");
setText("timeUpWhiteDraw", "White's time is up, but black cannot mate: draw", "Se acabó el tiempo de las blancas, pero las negras no pueden dar mate: tablas");
setText("timeUpBlackDraw", "Black's time is up, but white cannot mate: draw", "Se acabó el tiempo de las negras, pero las blancas no pueden dar mate: tablas");
setText("thinking", "Thinking...", "Pensando...");
setText("yourMove", "Your move", "Tu jugada");
setText("savedIn", "Saved in slot", "Guardada en la ranura");
setText("notSaved", "Not saved", "No se ha guardado");
setText("saveWhere", "Save in which slot?", "¿En qué ranura guardar?");
setText("cancel", "Cancel", "Cancelar");
setText("language", "Language", "Idioma");
setText("language1", "English", "English");
setText("language4", "Español", "Español");
setText("language255", "As the console", "Como la consola");
setText("soundVolume", "Sound volume", "Volumen de los sonidos");
setText("player", "Player", "Jugador");
setText("active", "Active profile", "Perfil activo");
setText("create", "Create", "Crear");
setText("choose", "Choose", "Elegir");
setText("delete", "Delete", "Borrar");
setText("won", "won", "ganadas");
setText("tied", "drawn", "tablas");
setText("lost", "lost", "perdidas");
setText("noProfile", "(free)", "(libre)");

// The board's hints, captions and marks.
setText("hintpickOwn", "Pick one of your pieces", "Elige una de tus piezas");
setText("hintnoMoves", "That piece has no legal move", "Esa pieza no tiene jugada legal");
setText("hintcannotGo", "That piece cannot go there", "Esa pieza no puede ir ahí");
setText("hintinCheck", "Your king is in check", "Tu rey está en jaque");
setText("hintmustCapture", "A capture is compulsory: take a piece", "Capturar es obligatorio: come una pieza");
setText("promoteTo", "Promote to", "Coronar en");
setText("no960Castling", "Zarod960 games have no castling", "En Zarod960 no hay enroque");
setText("goalMate", "Mate in", "Mate en");
setText("goalBest", "Find the best move", "Busca la mejor jugada");
new GuiControlProfile(ZClockRunning) {
   fontType = "DejaVu Sans"; fontSize = 18; fontColor = "28 36 52 255"; opaque = true; fillColor = "250 210 120 255";
   justify = "center";
};

// Results, leaving, names and saving.
setText("wonOne", "won", "ganada");
setText("tiedOne", "drawn", "tablas");
setText("lostOne", "lost", "perdida");
setText("resign", "Resign", "Rendirse");
setText("offerDraw", "Draw?", "¿Tablas?");
setText("resignAsk", "Resign this game? It counts as lost.", "¿Abandonar la partida? Cuenta como perdida.");
setText("resignedWhite", "White resigns: black wins", "Las blancas abandonan: ganan las negras");
setText("resignedBlack", "Black resigns: white wins", "Las negras abandonan: ganan las blancas");
setText("drawAgreed", "Draw agreed", "Tablas acordadas");
setText("drawDeclined", "The computer declines the draw", "El ordenador rechaza las tablas");
setText("leaveAsk", "Leave the game? It is not over: unless you save it, it counts as lost.",
        "¿Salir de la partida? No ha terminado: si no la guardas, cuenta como perdida.");
setText("quitAsk", "Quit Brask Zarod?", "¿Salir de Brask Zarod?");
setText("replaceAsk", "Replace the game saved in slot %1 with this one?",
        "¿Sustituir la partida guardada en la ranura %1 por esta?");
setText("deleteAsk", "Delete the profile %1 with its saved games and results?",
        "¿Borrar el perfil %1 con sus partidas guardadas y resultados?");
setText("rename", "Rename", "Nombre");
setText("nameNew", "Name of the new profile", "Nombre del nuevo perfil");
setText("nameChange", "New name of the profile", "Nuevo nombre del perfil");
setText("space", "Space", "Espacio");
setText("erase", "Erase", "Borrar letra");
setText("saveFailed", "Could not save: the save memory cannot be written (full or damaged). Your progress is kept until you quit.",
        "No se ha podido guardar: no se puede escribir en la memoria (llena o dañada). Tu progreso se conserva hasta que salgas.");
setText("savingOff", "Saving is off for this session: nothing you do will be kept after you quit.",
        "El guardado está desactivado en esta sesión: nada de lo que hagas se conservará al salir.");
setText("notSavedFlash", "Not saved: memory not writable", "No guardada: memoria no escribible");
setText("acceptDraw", "Computer accepts draws", "El ordenador acepta tablas");
setText("off", "No", "No");
setText("notation", "Moves written as", "Jugadas escritas como");
setText("notationSan", "Nf3, exd5, O-O", "Nf3, exd5, O-O");
setText("notationCoordinates", "g1f3, e4d5, e1g1", "g1f3, e4d5, e1g1");
setText("on", "When it is not ahead", "Si no va ganando");
setText("pageOf", "Page %1 of %2", "Página %1 de %2");
setText("moveAbbr", "m.", "j.");
setText("dateShort", "%m/%d/%y", "%d/%m/%y");
setText("levelOf", "%1 of 5", "%1 de 5");
setText("levelMeaning1", "Beginner: quick, often errs", "Principiante: rápido, se equivoca a menudo");
setText("levelMeaning2", "Casual: quick, errs at times", "Aficionado: rápido, a veces se equivoca");
setText("levelMeaning3", "Club: quick, plays its best move", "Club: rápido, juega su mejor jugada");
setText("levelMeaning4", "Strong: about 2 s a move", "Fuerte: unos 2 s por jugada");
setText("levelMeaning5", "Strongest: about 6 s a move", "El más fuerte: unos 6 s por jugada");
setText("levelMeaningNoClock4", "Strong: quick, sees further", "Fuerte: rápido, ve más lejos");
setText("levelMeaningNoClock5", "Strongest: quick, sees furthest", "El más fuerte: rápido, ve lo más lejos");

// The language the screens show: the active profile's, or the console's when it has none.
function screenLanguage()
{
   %l = $Profile::language;
   if (%l $= "" || %l == 255)
      %l = getLanguageCode();
   return %l == 4 ? 4 : 1;
}

function tr(%key)
{
   %t = $Text[screenLanguage(), %key];
   return %t $= "" ? $Text[1, %key] : %t;
}

// "Page 2 of 5" for a list shown page by page (%page counts from 0).
function pageOf(%page, %pages)
{
   return strreplace(strreplace(tr("pageOf"), "%1", %page + 1), "%2", %pages);
}

// ---- sounds ----

datablock AudioDescription(SfxDescription) { volume = 1.0; isLooping = false; is3D = false; type = 1; };
datablock AudioDescription(MusicDescription) { volume = 1.0; isLooping = false; is3D = false; type = 2; };
datablock AudioProfile(Sfx_move) { filename = "sounds/move.wav"; description = SfxDescription; };
datablock AudioProfile(Sfx_capture) { filename = "sounds/capture.wav"; description = SfxDescription; };
datablock AudioProfile(Sfx_check) { filename = "sounds/check.wav"; description = SfxDescription; };
datablock AudioProfile(Sfx_gameend) { filename = "sounds/gameend.wav"; description = SfxDescription; };
datablock AudioProfile(Sfx_click) { filename = "sounds/click.wav"; description = SfxDescription; };
datablock AudioProfile(Sfx_denied) { filename = "sounds/denied.wav"; description = SfxDescription; };

function playSfx(%name)
{
   %profile = "Sfx_" @ %name;
   if (isObject(%profile) && isFile(%profile.filename))
      alxPlay(%profile);
}

// Profile volumes run 0 to 10; the sound channels take 0 to 1.
function applyVolumes()
{
   %sound = $Profile::soundVolume $= "" ? 10 : $Profile::soundVolume;
   %music = $Profile::musicVolume $= "" ? 10 : $Profile::musicVolume;
   alxSetChannelVolume(1, (%sound > 10 ? 10 : %sound) / 10);
   alxSetChannelVolume(2, (%music > 10 ? 10 : %music) / 10);
}

// ---- screens ----

// Shows a screen's root control; the one it replaces goes on the next pass, so that a button
// may open another screen from its own click.
function Screen::show(%gui, %back)
{
   %old = Canvas.getContent();
   Canvas.setContent(%gui);
   if (isObject(%old) && %old != %gui.getId())
      %old.schedule(0, "delete");
   if ($NavSaved::depth > 0)
      return MessageBox::underNewScreen(%back);
   $Screen::back = %back;
}

// A backdrop with a title, the root of every screen.
function Screen::make(%name, %title)
{
   // A screen reopened from its own button: the old one leaves its name now and goes later.
   if (isObject(%name))
   {
      %old = nameToID(%name);
      %old.setName("");
      if (%old != Canvas.getContent())
         %old.schedule(0, "delete");
   }
   Nav::reset();
   %gui = new GuiControl(%name) { profile = "ZBackdrop"; position = "0 0"; extent = "640 480"; };
   %gui.add(new GuiTextCtrl() { profile = "ZTitle"; position = "0 12"; extent = "640 30"; text = %title; });
   return %gui;
}

// A button that runs %command when clicked, and joins the pad's order.
function Screen::button(%parent, %x, %y, %w, %h, %text, %command)
{
   %b = Screen::plainButton(%parent, %x, %y, %w, %h, %text, %command);
   Nav::add(%b);
   return %b;
}

// The same button outside the pad's order (for dialogs that make their own).
function Screen::plainButton(%parent, %x, %y, %w, %h, %text, %command)
{
   %fill = new GuiControl() { profile = "ZButtonFill"; position = %x SPC %y; extent = %w SPC %h; };
   %b = new GuiButtonCtrl() {
      class = "ZScreenButton";
      profile = "ZButton";
      position = "0 0";
      extent = %w SPC %h;
      text = %text;
      useMouseEvents = true;
      command = "playSfx(\"click\");" @ %command;
   };
   %fill.add(%b);
   %parent.add(%fill);
   %b.fill = %fill;
   return %b;
}

// The fill shows the pad's focus first, then the pointer over the button.
function ZScreenButton::showFill(%this)
{
   if (!isObject(%this.fill))
      return;
   if (%this.focused)
      %this.fill.setProfile(ZButtonFocus);
   else
      %this.fill.setProfile(%this.over && %this.isActive() ? ZButtonOver : ZButtonFill);
}

function ZScreenButton::onMouseEnter(%this)
{
   %this.over = 1;
   %this.showFill();
}

function ZScreenButton::onMouseLeave(%this)
{
   %this.over = 0;
   %this.showFill();
}

function Screen::label(%parent, %x, %y, %w, %h, %text, %profile)
{
   %t = new GuiTextCtrl() {
      profile = %profile $= "" ? "ZText" : %profile;
      position = %x SPC %y;
      extent = %w SPC %h;
      text = %text;
   };
   %parent.add(%t);
   return %t;
}

// The status line fills the room between the board and the screen's foot, two lines high. Its
// text wraps and is centred both ways; one too long for two lines at the normal size is drawn
// smaller, so that the end of a long text (a game's result) is never cut off.
$Status::scale = 0.9;
$Status::smallScale = 0.65;
// Wider than this at the normal size, a text may not wrap onto two lines of 384.
$Status::twoLinesWidth = 700;

function Screen::status(%parent)
{
   %t = new GuiBitmapTextExtCtrl() {
      profile = "ZStatus"; position = "16 432"; extent = "384 48"; minExtent = "0 0"; font = "fonts/menu.fnt";
      align = "middle";
      color = "1 0.824 0.471 1"; scale = $Status::scale;
   };
   %parent.add(%t);
   return %t;
}

function Screen::setStatus(%status, %text)
{
   if (!isObject(%status))
      return;
   if (!isObject(ZStatusMeasurer))
      new GuiTextCtrl(ZStatusMeasurer) { profile = "ZStatusMeasure"; position = "0 0"; extent = "1 24"; };
   ZStatusMeasurer.setText(%text);
   %status.scale = getWord(ZStatusMeasurer.getExtent(), 0) > $Status::twoLinesWidth ? $Status::smallScale : $Status::scale;
   %status.drawFromBegin();
   %status.setText(%text);
}

// Whether %k is a whole number from 0 to %count - 1: buttons and scripts hand in text.
function isIndex(%k, %count)
{
   return %k !$= "" && %k $= mFloor(%k) && %k >= 0 && %k < %count;
}

// ---- pad navigation ----
// The pad moves a focus through the screen's buttons in the order they were made and puts the
// pointer's cursor on it, so A presses it; 2 presses it too, B goes back.

function Nav::reset()
{
   // A dialog takes the pad over buttons that stay on screen: the old focus loses its mark.
   Nav::unmark();
   $Nav::count = 0;
   $Nav::focus = -1;
}

function Nav::unmark()
{
   %old = $Nav::item[$Nav::focus];
   if ($Nav::focus >= 0 && isObject(%old))
   {
      %old.focused = 0;
      %old.showFill();
   }
}

function Nav::add(%control)
{
   $Nav::item[$Nav::count] = %control;
   $Nav::count++;
}

function Nav::move(%step)
{
   if ($Nav::count <= 0)
      return;
   %tries = $Nav::count;
   %i = $Nav::focus;
   while (%tries-- >= 0)
   {
      %i = (%i + %step + $Nav::count) % $Nav::count;
      %c = $Nav::item[%i];
      if (isObject(%c) && %c.isVisible() && %c.isActive())
         return Nav::focusOn(%i);
   }
}

function Nav::focusOn(%i)
{
   Nav::unmark();
   $Nav::focus = %i;
   %c = $Nav::item[%i];
   if (!isObject(%c))
      return;
   %c.focused = 1;
   %c.showFill();
   %pos = %c.getGlobalPosition();
   %ext = %c.getExtent();
   Canvas.setCursorPos(getWord(%pos, 0) + getWord(%ext, 0) / 2, getWord(%pos, 1) + getWord(%ext, 1) / 2);
}

function Nav::press()
{
   %c = $Nav::item[$Nav::focus];
   if ($Nav::focus >= 0 && isObject(%c) && %c.isVisible() && %c.isActive())
      %c.performClick();
}

function Nav::back()
{
   if ($Screen::back !$= "")
      eval($Screen::back);
}

new ActionMap(NavMap);
NavMap.bindCmd(keyboard, "u", "Nav::move(-1);", "");
NavMap.bindCmd(keyboard, "l", "Nav::move(-1);", "");
NavMap.bindCmd(keyboard, "d", "Nav::move(1);", "");
NavMap.bindCmd(keyboard, "r", "Nav::move(1);", "");
NavMap.bindCmd(keyboard, "2", "Nav::press();", "");
NavMap.bindCmd(keyboard, "b", "Nav::back();", "");

Nav::reset();

// ---- the per-frame tick ----
// One chain of scheduled calls runs $Tick::function once a frame (the game screen polls the
// engine with it); the screens set and clear it.

function tickRun()
{
   schedule(16, 0, "tickRun");
   if ($Tick::function !$= "" && isFunction($Tick::function))
      call($Tick::function);
}

// The canvas asks for this when the video mode changes; the screens need nothing then.
function resetCanvas()
{
}
