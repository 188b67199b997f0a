// Objects deleted or changed under the GUI the way a disc's scripts do it, then drawn and pointed
// at through the remote (leave.txt, or held.txt with the A button holding the pointer): a tab
// page moved out of its book and deleted there, themed scroll controls given a profile with
// fewer images while awake (by method and by field) or losing theirs, and a button whose script
// deletes the canvas when the pointer leaves it. Lines starting "check:" are compared. The art is
// the sample disc's.
createCanvas("Lifetime");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControlProfile(GuiTabPageProfile);
new GuiControlProfile(ScrollArt) { bitmap = "art/scroll"; border = 0; borderThickness = 0; };
new GuiControlProfile(SliderArt) { bitmap = "art/slider"; };
new GuiControlProfile(GoneArt) { bitmap = "art/scroll"; border = 0; borderThickness = 0; };
new GuiControl(Screen) {
    extent = "640 480";
    new GuiTabBookCtrl(Book) { position = "300 20"; extent = "300 200"; };
    new GuiControl(Other) { position = "300 300"; extent = "100 100"; };
    new GuiScrollCtrl(Scroll) { profile = ScrollArt; position = "20 250"; extent = "120 120";
        hScrollBar = "alwaysOn"; vScrollBar = "alwaysOn";
        new GuiControl() { extent = "300 400"; };
    };
    new GuiScrollCtrl(FieldScroll) { profile = ScrollArt; position = "160 250"; extent = "120 120";
        hScrollBar = "alwaysOn"; vScrollBar = "alwaysOn";
        new GuiControl() { extent = "300 400"; };
    };
    new GuiScrollCtrl(GoneScroll) { profile = GoneArt; position = "20 380"; extent = "120 90";
        hScrollBar = "alwaysOn"; vScrollBar = "alwaysOn";
        new GuiControl() { extent = "300 400"; };
    };
    new GuiButtonCtrl(Bomb) { position = "100 100"; extent = "100 40"; useMouseEvents = true; };
};
Canvas.setContent(Screen);
Book.addPage();
Book.addPage();
%page = Book.getObject(1);
Other.add(%page);
%page.delete();
echo("check: the book holds " @ Book.getCount() @ " page");
Scroll.setProfile(SliderArt);
echo("check: the scroll control takes a profile with fewer images");
FieldScroll.profile = SliderArt;
echo("check: another takes it through its field: " @ FieldScroll.profile);
GoneArt.delete();
echo("check: a third loses its profile");

function Bomb::onMouseLeave(%this) {
    echo("check: the pointer leaves the button, whose script deletes the canvas");
    Canvas.delete();
    schedule(1, 0, goOn);
}
function goOn() {
    echo("check: the program goes on without a canvas: " @ !isObject(Canvas));
    quit();
}
