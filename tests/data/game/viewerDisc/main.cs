// The shape viewer as a disc meets it: names that must load and run nothing, a shape whose
// companion script runs first, threads that play, stop and scrub, wrong thread numbers, wrong
// objects under the tool's names, a companion that deletes shapes while another loads, and a
// last frame of the viewer's own 3-D view.
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Viewer");
new GuiControl(Screen) { profile = GuiDefaultProfile; extent = "640 480";
    new ShowTSCtrl(View) { position = "0 0"; extent = "640 480"; };
    new GuiTextListCtrl(threadList) { position = "0 0"; extent = "40 100"; };
    new GuiTextListCtrl(sequenceList) { position = "40 0"; extent = "80 100"; };
    new GuiSliderCtrl(threadPosition) { position = "0 460"; extent = "200 20"; range = "0 1"; };
    new GuiTextCtrl(showScaleValue) { position = "300 460"; extent = "100 20"; };
};
Canvas.setContent(Screen);
// The view takes no pointer: no pointer mark over the picture.
Canvas.hideCursor();
echo("BEGIN");
showShapeLoad("viewer.dts\"); echo(\"INJECTED");
showShapeLoad("missing.dts");
echo("after bad names: " @ isObject(showSet));
showShapeLoad("viewer.dts");
echo("shapes: " @ showSet.getCount() @ ", threads: " @ threadList.rowCount() @ ", sequences: " @
     sequenceList.rowCount() @ ", first: " @ sequenceList.getRowText(0));
showNewThread();
echo("threads: " @ threadList.rowCount() @ ", " @ showScaleValue.getValue());
showStop();
showSetPos(0, 0.5);
threadList.setSelectedRow(0);
showSelectSequence();
echo("thread 0 at " @ threadPosition.value);
showPlay("5");
threadList.setSelectedRow(1);
showSelectSequence();
// The program's first time step covers its start-up (up to a second) and runs the simulation
// before the viewer's step: the checks begin well after it.
schedule(1500, 0, "stepOne");

function stepOne() {
    echo("after showPlay(5) thread 1 is at " @ threadPosition.value);
    showPlay(1);
    schedule(300, 0, "stepTwo");
}

function stepTwo() {
    echo("thread 1 plays: " @ (threadPosition.value > 0));
    threadList.setSelectedRow(0);
    showSelectSequence();
    echo("thread 0 still at " @ threadPosition.value);
    // Wrong thread numbers and wrong arguments.
    showSetPos(9, 0.2);
    showDeleteThread(-1);
    showSetScale("x", "y");
    showPlay(1, 2, 3);
    echo("threads: " @ threadList.rowCount());
    // An object of another class under a tool's name is skipped.
    threadList.setName("");
    new GuiControl(threadList);
    showUpdateThreadControl();
    showSelectSequence();
    echo("wrong list skipped");
    // The second shape's companion deletes the first shape and the set while it loads.
    showShapeLoad("second.dts");
    echo("shapes: " @ showSet.getCount());
    schedule(300, 0, "stepThree");
}

// The last frame: the generated chess set's knight, turned and lit from the camera.
function stepThree() {
    showShapeLoad("knight.dts");
    showStop();
    $showBackwardAction = 1;
    $showUpAction = 1;
    $showLeftAction = 1;
    $showMovementSpeed = 0.06;
    schedule(600, 0, "stepFour");
}

function stepFour() {
    $showBackwardAction = 0;
    $showUpAction = 0;
    $showLeftAction = 0;
    showSetLightDirection();
    echo("shapes: " @ showSet.getCount());
    echo("END");
    schedule(300, 0, "quit");
}
