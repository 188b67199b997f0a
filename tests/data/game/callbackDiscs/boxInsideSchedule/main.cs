// A profile saved from a scheduled call meets a damaged file: the store's message boxes run their
// own loop inside the time step that made the call, and the remote's buttons answer them there.
// The step's events are each handled once: no time passes while the boxes are up.
function resetCanvas() {}
createCanvas("Boxes");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };

function answerBox(%dialog, %field) {
    %text = %dialog.getName() @ "_Text";
    echo("check: box " @ %dialog.getName() @ " [" @ strreplace(%text.getValue(), "\n", "|") @ "] -> " @ %field);
    Canvas.popDialog(%dialog);
    eval(%dialog.getFieldValue(%field));
}

new GuiControl(MessageBoxOKDlg) {
    new GuiTextCtrl(MessageBoxOKDlg_Text) { Position = "20 20"; Extent = "600 40"; };
    new GuiControl(MessageBoxOKDlg_OK) { Accelerator = "l"; Command = "answerBox(MessageBoxOKDlg, callback);"; };
};
new GuiControl(MessageBoxYesNoDlg) {
    new GuiTextCtrl(MessageBoxYesNoDlg_Text) { Position = "20 20"; Extent = "600 40"; };
    new GuiControl(MessageBoxYesNoDlg_Yes) { Accelerator = "l"; Command = "answerBox(MessageBoxYesNoDlg, yesCallback);"; };
    new GuiControl(MessageBoxYesNoDlg_No) { Accelerator = "r"; Command = "answerBox(MessageBoxYesNoDlg, noCallback);"; };
};
MessageBoxOKDlg_OK.setActive(true);
MessageBoxYesNoDlg_Yes.setActive(true);
MessageBoxYesNoDlg_No.setActive(true);
Canvas.setContent(new GuiControl(Screen));

new CBrask(B);
B.KioFlashInit();

// The flash store lies in the write directory here: the script damages the save it is about to make.
function damageAndSave() {
    %file = new FileObject();
    %file.openForWrite("flash/prof01.dat");
    %file.writeLine("damaged");
    %file.close();
    %file.delete();
    %before = getSimTime();
    echo("check: saving");
    B.SaveActiveProfile();
    echo("check: saved; game time moved by " @ getSimTime() - %before @ " ms while the boxes were up");
    $saved = true;
}
schedule(100, 0, damageAndSave);

function finish() {
    if (!$saved)
        echo("check: the save never returned");
    quit();
}
schedule(1000, 0, finish);
