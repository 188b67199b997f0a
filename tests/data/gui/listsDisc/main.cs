// Text lists, list boxes, the pop-up menu, markup text and the message view as a disc's scripts
// meet them: filled and read from script, callbacks that delete their own control, and wrong
// objects and arguments passed to their methods.
createCanvas("Brask Zarod");
echo("BEGIN");
$GUI::fontCacheDirectory = "fonts";
new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14; };
new GuiControl(Screen) { extent = "640 480"; };
Canvas.setContent(Screen);
new ScriptObject(Thing);
// Each class's methods called on a script object.
function Thing::wrongCalls(%this) {
    GuiTextListCtrl::addRow(%this, 1, "x");
    GuiListBoxCtrl::addItem(%this, "x");
    GuiPopUpMenuCtrl::forceOnAction(%this);
    GuiMLTextCtrl::setText(%this, "x");
    GuiMessageVectorCtrl::attach(%this, Chat);
    GuiTreeViewCtrl::clear(%this);
}

// ---- text list: saved games by date ----
Screen.add(new GuiTextListCtrl(Saves) { columns = "0 120"; });
Saves.addRow(7, "Game 7\t2026-03-01");
Saves.addRow(3, "Game 3\t2026-01-15");
Saves.addRow(9, "Game 9\t2025-12-31", 0);
echo("saves" SPC Saves.rowCount() SPC Saves.getRowId(0) SPC Saves.getRowNumById(3) SPC Saves.getRowTextById(7));
Saves.sort(1);
echo("by date" SPC Saves.getRowId(0) SPC Saves.getRowId(1) SPC Saves.getRowId(2));
Saves.sortNumerical(0, false);
echo("bad rows [" @ Saves.getRowText(99) @ "][" @ Saves.getRowText(-1) @ "]" SPC Saves.getRowId(12) SPC Saves.getRowNumById(44));
Saves.removeRow(-1);
Saves.removeRowById(44);
Saves.setSelectedRow(99);
echo("still" SPC Saves.rowCount() SPC Saves.getSelectedId());
function Saves::onSelect(%this, %id, %text) { echo("picked" SPC %id SPC "and deletes the list"); %this.delete(); }
Saves.setSelectedById(3);
echo("list gone" SPC isObject(Saves));

// ---- list box: puzzle sets ----
Screen.add(new GuiListBoxCtrl(Sets));
Sets.addItem("Mate in one");
Sets.addItem("Mate in two", "1 0 0");
Sets.addItem("Bad colour", "1 0");
Sets.insertItem("Openings", -5);
echo("sets" SPC Sets.getItemCount() SPC Sets.getItemText(0) SPC "/" SPC Sets.findItemText("MATE IN TWO"));
Sets.setCurSelRange(1, 2);
echo("range" SPC Sets.getSelCount() SPC Sets.getSelectedItems());
Sets.clearSelection();
echo("bad [" @ Sets.getItemText(40) @ "]" SPC Sets.findItemText(""));
Sets.deleteItem(40);
Sets.setItemColor(-1, "1 1 1");
Sets.setCurSel(-1);
function Sets::onSelect(%this, %index, %text) {
    echo("chose" SPC %index SPC %text);
    if (%index == 1) { echo("and empties the list"); %this.clearItems(); }
}
Sets.setCurSelRange(0);
echo("after emptying" SPC Sets.getItemCount() SPC Sets.getSelCount());
function Sets::onSelect(%this, %index, %text) { echo("chose" SPC %index SPC "and deletes the box"); %this.delete(); }
Sets.addItem("One"); Sets.addItem("Two"); Sets.addItem("Three");
Sets.setCurSelRange(0, 2);
echo("box gone" SPC isObject(Sets));

// ---- pop-up menu: the level ----
Screen.add(new GuiPopUpMenuCtrl(Level) { position = "10 400"; extent = "120 20"; variable = "$level";
    command = "echo(\"level command\" SPC ($ThisControl == Level.getId()));"; });
for (%i = 1; %i <= 5; %i++)
    Level.add("Level " @ %i, %i);
Level.addScheme(1, "255 0 0", "0 255 0", "0 0 255");
Level.addScheme(0, "1 1 1", "1 1 1", "1 1 1");
function Level::onSelect(%this, %id, %text) { echo("level" SPC %id SPC %text); }
function Level::onCancel(%this) { echo("level cancelled"); }
Level.setSelected(3);
Level.setSelected(42);
echo("level" SPC Level.getSelected() SPC "[" @ Level.getText() @ "]" SPC Level.findText("Level 2") SPC Level.size());
Level.setSelected(2);
Level.forceOnAction();
Level.forceOnAction();
Level.forceClose();
echo("closed" SPC Level.getSelected() SPC $level);
Level.forceClose();
function Level::onSelect(%this, %id, %text) { echo("level" SPC %id SPC "deletes the menu"); %this.delete(); }
Level.forceOnAction();
Level.forceClose();
echo("menu gone" SPC isObject(Level));
// Deleted while its list is open: the list closes with a cancel; the frames after draw without it.
Screen.add(new GuiPopUpMenuCtrl(Colour) { position = "200 10"; extent = "120 20"; });
Colour.add("White", 1);
Colour.add("Black", 2);
function Colour::onCancel(%this) { echo("colour cancelled"); }
Colour.forceOnAction();
Colour.delete();
echo("deleted while open" SPC isObject(Colour));

// ---- markup text: a rules page ----
Screen.add(new GuiMLTextCtrl(Rules) { extent = "200 10"; });
Rules.setText("<just:center>The <a:pawn>pawn</a> moves <b>one</b> square.");
Rules.addText("\nIt takes diagonally.", true);
Rules.forceReflow();
echo("rules" SPC Rules.getText());
echo("cursor" SPC Rules.setCursorPosition(-4) SPC Rules.setCursorPosition(5));
Rules.scrollToTag(99);
Rules.setAlpha("junk");
function Rules::onResize(%this, %w, %h) { echo("resized, deletes the page"); %this.delete(); }
Rules.setText("Changed");
Rules.forceReflow();
echo("page gone" SPC isObject(Rules));

// ---- message view: the game's chat ----
new MessageVector(Chat);
Screen.add(new GuiMessageVectorCtrl(ChatView) { extent = "300 100"; });
echo("attach" SPC ChatView.attach(Chat) SPC ChatView.attach(Thing) SPC ChatView.attach(NoSuchVector));
Chat.pushBackLine("White offers a draw", 1);
Chat.pushBackLine("Black declines", 2);
ChatView.detach();
ChatView.detach();
echo("attach again" SPC ChatView.attach(Chat));
Chat.delete();
echo("vector gone" SPC isObject(Chat) SPC isObject(ChatView));
ChatView.detach();
ChatView.delete();

// ---- markup edit: the game's notes; its layout in the first frame deletes it ----
Screen.add(new GuiMLTextEditCtrl(Notes) { position = "300 300"; extent = "200 40"; });
Notes.setText("1. e4 e5");
Notes.forceReflow();
echo("notes" SPC Notes.getText());
function Notes::onResize(%this, %w, %h) { echo("notes laid out in a frame, deleted"); %this.delete(); }
Notes.setText("1. e4 e5 2. Nf3");

// ---- expression view: its expression deletes it in the first frame ----
Screen.add(new GuiConsoleTextCtrl(Probe) { position = "300 200"; extent = "100 20"; expression = "Probe.delete()"; });
echo("probe" SPC Probe.getValue());

// ---- numeric field: the clock's minutes ----
Screen.add(new GuiTextEditSliderCtrl(Minutes) { range = "1 60"; increment = 5; format = "%s%n"; });
Minutes.setText(90);
echo("minutes" SPC Minutes.getText());
Minutes.format = "%2.0f min";
Minutes.setText("junk");
echo("minutes" SPC Minutes.getText());
Minutes.delete();
// Wrong objects for every class above, and a list box handed to a text list's method.
Thing.wrongCalls();
Screen.add(new GuiListBoxCtrl(Box));
function Box::wrongCalls(%this) { GuiTextListCtrl::sort(%this, 0); GuiPopUpMenuCtrl::setSelected(%this, 1); }
Box.wrongCalls();
echo("END");
