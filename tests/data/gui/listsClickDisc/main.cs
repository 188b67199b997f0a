// The lists, menus and a tree clicked the way a player clicks them, through the remote's pointer
// and A button (input.txt): each control's own callback deletes it in the middle of the click,
// and the frames after it go on. Lines starting "check:" are compared. treeArt.png is the tree
// disc's bitmap array.
createCanvas("Brask Zarod");
$GUI::fontCacheDirectory = "fonts";
new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14; };
new GuiControlProfile(TreeProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14; bitmap = "treeArt"; };
new GuiControl(Screen) {
    extent = "640 480";
    new GuiPopUpMenuCtrl(Level) { position = "40 40"; extent = "120 20"; };
    new GuiPopUpMenuCtrlEx(Colour) { position = "240 40"; extent = "120 20"; };
    new GuiTextListCtrl(Saves) { position = "40 300"; extent = "150 60"; };
    new GuiListBoxCtrl(Sets) { position = "240 300"; extent = "150 60"; };
    new GuiMLTextCtrl(Rules) { position = "440 300"; extent = "150 40"; };
    new GuiScrollCtrl(TreeScroll) { position = "440 100"; extent = "180 120";
        new GuiTreeViewCtrl(Openings) { profile = TreeProfile; };
    };
    new GuiControl(Ticker);
};
Canvas.setContent(Screen);

for (%i = 1; %i <= 5; %i++)
    Level.add("Level " @ %i, %i);
Colour.add("White", 1);
Colour.add("Black", 2);
Saves.addRow(7, "Game 7");
Saves.addRow(3, "Game 3");
Sets.addItem("Mate in one");
Sets.addItem("Mate in two");
Rules.setText("<a:rules>Rules</a> of chess");
function Openings::onDefineIcons(%this) { return true; }
%e4 = Openings.insertItem(0, "1.e4");
Openings.insertItem(0, "1.d4");
Openings.insertItem(%e4, "1...e5");
Openings.expandItem(%e4);
Openings.buildVisibleTree(false);

function Level::onSelect(%this, %id, %text) { echo("check: level " @ %id SPC %text @ ", deletes the menu"); %this.delete(); }
function Level::onCancel(%this) { echo("check: level cancelled"); }
function Colour::onSelect(%this, %id, %text) { echo("check: colour " @ %id SPC %text @ ", deletes the menu"); %this.delete(); }
function Colour::onCancel(%this) { echo("check: colour cancelled"); }
function Saves::onSelect(%this, %id, %text) { echo("check: save " @ %id SPC %text @ ", deletes the list"); %this.delete(); }
function Sets::onSelect(%this, %index, %text) { echo("check: set " @ %index SPC %text @ ", deletes the box"); %this.delete(); }
function Openings::onSelect(%this, %id) {
    echo("check: opening " @ %this.getItemText(%id) @ (%id == 2 ? ", deletes the tree" : ""));
    if (%id == 2)
        %this.delete();
}
function Rules::onURL(%this, %url) { echo("check: link " @ %url @ ", deletes the page"); %this.delete(); }

function Ticker::onPreRender(%this) {
    $frame++;
    if ($frame == 45) {
        echo("check: left" SPC isObject(Level) SPC isObject(Colour) SPC isObject(Saves) SPC isObject(Sets) SPC
             isObject(Rules) SPC isObject(Openings));
        quit();
    }
}
