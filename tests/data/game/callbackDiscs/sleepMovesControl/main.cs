// A page that moves itself to a group of its own when the canvas puts it to sleep: it stays in
// that group, and leaves it when it is deleted.
function resetCanvas() {}
createCanvas("Move");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new SimGroup(Shelf);
new GuiControl(Page) { extent = "640 480"; new GuiControl(Card) { extent = "10 10"; }; };
new GuiControl(Other);
function Page::onSleep(%this) {
    echo("check: the page put to sleep moves itself to the shelf");
    Shelf.add(%this);
}
Canvas.setContent(Page);
Canvas.setContent(Other);
echo("check: the page is on the shelf" SPC (Page.getGroup() == Shelf.getId()) SPC Shelf.getCount());
Page.delete();
echo("check: the shelf after the page goes" SPC Shelf.getCount());
quit();
