// The loading beat comes due while a page's font is read as the page wakes; the bar's script drops
// every resource entry that holds no data yet, which would take the one the read is filling. The
// beat runs once the page is up, and the font stays loaded.
function resetCanvas() {}
createCanvas("Beat");
$GUI::fontCacheDirectory = "fonts";
new GuiControlProfile(GuiDefaultProfile) { modal = true; };

function updateLoadingBar() {
    $beats++;
    if ($beats > 1)
        return;
    echo("check: beat sees the page up " @ (Canvas.getContent() == Page.getId() && PageLine.isAwake()));
    removeResPath("*");
}
enableHeartBeat();

function showPage() {
    new GuiControlProfile(PageText) { fontType = "DejaVu Sans"; fontSize = 14; };
    new GuiControl(Page) {
        new GuiTextCtrl(PageLine) { profile = PageText; position = "20 20"; extent = "200 20"; text = "Loading"; };
    };
    Canvas.setContent(Page);
    echo("check: page up " @ PageLine.isAwake() @ (($beats > 0) ? " after the beat" : " without a beat"));
    disableHeartBeat();
    quit();
}
schedule(2500, 0, showPage);
