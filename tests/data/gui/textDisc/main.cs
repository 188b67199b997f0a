// Static text as a disc's scripts meet it: strings from the language table of the nearest mod,
// falling back to the default language, ids held in variables, wrong objects and counts.
function resetCanvas() {}
createCanvas("Brask Zarod");
echo("BEGIN");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
%t = new LangTable(Menus);
%t.addLanguage("common/lang/english.lng", "English");
%t.addLanguage("common/lang/spanish.lng", "Spanish");
$I18N::common = %t;
%t.setCurrentLanguage(1);

$ids::play = 0;
$ids::onlyEnglish = 5;
$ids::none = 40;
new GuiControl(Menu) {
    langTableMod = "common";
    new GuiControl() {
        new GuiTextCtrl(Play) { textID = "ids::play"; };
        new GuiTextCtrl(Only) { textID = "ids::onlyEnglish"; };
        new GuiTextCtrl(None) { text = "kept"; textID = "ids::none"; };
    };
};
new GuiTextCtrl(Orphan) { text = "no table"; textID = "ids::play"; };
Canvas.setContent(Menu);
Canvas.pushDialog(Orphan);
echo("play: " @ Play.getValue() @ ", only: " @ Only.getValue() @ ", none: " @ None.getValue() @ " (" @ None.textID @ ")");
echo("orphan: " @ Orphan.getValue());

%t.setCurrentLanguage(0);
Play.setTextID("ids::play");
echo("english play: " @ Play.getValue());
Play.setTextID("ids::unset");
echo("unset: " @ Play.getValue() @ " (" @ Play.textID @ ")");

// Wrong objects and argument counts change nothing.
new ScriptObject(Thing);
GuiTextCtrl::setText(Thing, "x");
GuiTextCtrl::setTextID(Menu, "ids::play");
Play.setText();
Play.setTextID("a", "b");
echo("after: " @ Play.getValue());

// A text control deleting itself from its wake callback.
function SelfDeleting::onWake(%this) { echo("waking " @ %this.getName()); %this.delete(); }
Menu.add(new GuiTextCtrl(Doomed) { class = SelfDeleting; textID = "ids::play"; Variable = "$doomed"; });
echo("doomed: " @ isObject(Doomed));
echo("END");
