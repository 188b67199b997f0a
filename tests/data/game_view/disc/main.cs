// The game view and the debug view as a disc meets them: zoom settings, debug text and lines,
// wrong objects and bad arguments passed to their methods, and a debug view deleted from its
// own callback while the game view keeps drawing. A connection's simulated latency passes the one
// number conversion, and a connection's methods refuse other objects.
echo("start");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControlProfile(DebugProfile) { fontColor = "255 255 0 255"; };
createCanvas("View");
new GameTSCtrl(World) { profile = GuiDefaultProfile; extent = "640 480";
    new DebugView(Info) { profile = DebugProfile; extent = "300 200"; };
};
Canvas.setContent(World);

setZoomSpeed(-5);
setFov(200);
setDefaultFov(0);
snapToggle();
echo("cameraFov " @ $cameraFov);

Info.setText(0, "hello", "1 0 0");
Info.setText(64, "ignored");
Info.setText(-1, "ignored");
Info.setText(1, "two numbers", "1 0");
Info.addLine("0 0 0", "1 1 1", "1 0 0");
Info.addLine("0 0", "1 1 1", "1 0 0");
Info.addLine("0 0 0", "1 1 1", "red");
Info.clearText(-1);
Info.clearLines();

// Methods of the debug view on objects that are not one.
World.setText(0, "x");
DebugView::setText(World, 0, "x");
DebugView::addLine(World, "0 0 0", "1 1 1", "1 0 0");
DebugView::clearText(12345);
echo("wrong objects refused");

new NetConnection(Link);
Link.setSimulatedNetParams(0, -5);
Link.setSimulatedNetParams(0, "3000000000");
Link.setSimulatedNetParams(0, "nan");
Link.setSimulatedNetParams("inf", 5);
World.setSimulatedNetParams(0, 5);
NetConnection::setSimulatedNetParams(World, 0, 5);
Link.delete();
echo("latencies taken");

function Doomed::onWake(%this) {
    %this.setText(0, "going");
    echo("deleting the debug view from its own callback");
    %this.delete();
}
function step(%n) {
    if (%n == 1) {
        World.add(new DebugView(Doomed) { profile = DebugProfile; extent = "100 100"; });
        echo("still running " @ isObject(Doomed));
    }
    if (%n == 2) {
        Info.schedule(0, "delete");
    }
    if (%n == 3) {
        echo("info gone " @ !isObject(Info));
        echo("end");
        quit();
        return;
    }
    schedule(50, 0, step, %n + 1);
}
step(0);
