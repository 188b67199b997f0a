// Controls that wake while their parent wakes its children: each makes and deletes controls in
// the parent being walked, and every other one deletes itself. What a callback makes and deletes
// goes while the walk still runs; the control the walk is waking waits until the walk returns.
createCanvas("Walk");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
Canvas.setContent(new GuiControl(Screen) { Extent = "640 480"; });

function Waker::onWake(%this) {
    %parent = %this.getGroup();
    for (%i = 0; %i < 20; %i++) {
        %c = new GuiControl() { Extent = "10 10"; };
        %parent.add(%c);
        %c.delete();
    }
    if (%this.dies)
        %this.delete();
    $woke++;
}

function round() {
    %box = new GuiControl() { Extent = "640 480"; };
    for (%i = 0; %i < 6; %i++)
        %box.add(new GuiControl() { class = Waker; dies = %i % 2; Extent = "20 20"; });
    Canvas.pushDialog(%box);
    %left = %box.getCount();
    Canvas.popDialog(%box);
    %box.delete();
    return %left;
}

function run() {
    for (%r = 0; %r < 50; %r++)
        %left += round();
    echo("check: woke " @ $woke @ " controls, " @ %left @ " stayed");
    quit();
}
schedule(0, 0, run);
