// The GUI core as a disc's scripts meet it: a tree built with script classes, callbacks that
// delete their own controls, the canvas methods' errors and wrong objects passed to methods.
function resetCanvas() {}
$created = createCanvas("Brask Zarod");
echo("BEGIN");
new GuiControlProfile(GuiDefaultProfile) { modal = true; opaque = true; fillColor = "20 20 60 255"; };
new GuiControlProfile(ButtonProfile) { border = 1; borderColor = "255 255 255 255"; tab = true; canKeyFocus = true; };
echo("canvas" SPC $created SPC isObject(Canvas));
echo("second" SPC createCanvas("Again"));

function MenuBase::onWake(%this) { echo("wake" SPC %this.getName() SPC %this.describe()); }
function MenuBase::describe(%this) { return "base"; }
function MenuItem::describe(%this) { return "item"; }
function MenuItem::onAction(%this) { echo("action" SPC %this.getName()); }
// The object name's namespace comes before its class.
function Quitter::describe(%this) { return "quitter"; }

new GuiControl(MainMenu) {
    superclass = MenuBase;
    new GuiControl(Play) { class = MenuItem; superclass = MenuBase; Profile = ButtonProfile; Position = "20 20";
        Extent = "100 30"; Variable = "$menu::choice"; Command = "echo(\"command\" SPC $ThisControl.getName());"; };
    new GuiControl(Quitter) { class = MenuItem; superclass = MenuBase; Profile = ButtonProfile; Position = "20 60";
        Extent = "100 30"; AltCommand = "echo(\"alt\");"; };
};
Canvas.setContent(MainMenu);
echo("content" SPC (Canvas.getContent() == MainMenu.getId()) SPC Play.isAwake() SPC Play.getGlobalPosition());
echo("profile" SPC Play.Profile SPC MainMenu.Profile SPC Quitter.AltCommand);

// A control that deletes itself while it wakes, a dialog that deletes itself when pushed and one
// when popped.
function Vanish::onWake(%this) { echo("vanishing" SPC %this.getName()); %this.delete(); }
new GuiControl(Ghost) { class = Vanish; };
MainMenu.add(Ghost);
echo("ghost" SPC isObject(Ghost) SPC MainMenu.getCount());
function PushGone::onDialogPush(%this) { %this.delete(); }
function PopGone::onDialogPop(%this) { %this.delete(); }
Canvas.pushDialog(new GuiControl(Pushed) { class = PushGone; }, 2);
echo("pushed" SPC isObject(Pushed) SPC Canvas.getCount());
Canvas.pushDialog(new GuiControl(Popped) { class = PopGone; }, 1);
Canvas.popLayer(1);
echo("popped" SPC isObject(Popped) SPC Canvas.getCount());

// Wrong objects and names.
new ScriptObject(Thing);
Canvas.setContent(Thing);
Canvas.pushDialog(ButtonProfile);
Canvas.popDialog(Missing);
Canvas.setCursor(Play);
Play.setProfile(Quitter);
Play.addGuiControl(ButtonProfile);
Play.reorderChild(Thing, Quitter);
echo("after" SPC Play.Profile SPC Play.getCount() SPC Canvas.getCount());
Canvas.popLayer(7);
echo("cursor" SPC Canvas.getCursorPos() SPC Canvas.isCursorOn());

// Deleting the content from a frame's callback: the canvas draws on without it.
function Doom::onPreRender(%this) { if (!$doomed) { $doomed = 1; echo("deleting content"); MainMenu.delete(); } }
MainMenu.add(new GuiControl(Doomsayer) { class = Doom; });
echo("END");
