// A profile saved by a menu command meets a damaged file: the store's message boxes run their own
// loop inside the press that ran the command, and the remote's later presses answer them there.
// Each press is handled once: the menu's press saves once, and each box takes one answer.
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
// The menu: its button leaves it and saves.
new GuiControl(SaveMenu) {
    new GuiControl(SaveMenu_Save) { Accelerator = "l"; Command = "Canvas.popDialog(SaveMenu); damageAndSave();"; };
};
SaveMenu_Save.setActive(true);
function openMenu() {
    Canvas.pushDialog(SaveMenu);
}
schedule(50, 0, openMenu);

new CBrask(B);
B.KioFlashInit();

// The flash store lies in the write directory here: the script damages the save it is about to make.
function damageAndSave() {
    %file = new FileObject();
    %file.openForWrite("flash/prof01.dat");
    %file.writeLine("damaged");
    %file.close();
    %file.delete();
    $saves++;
    echo("check: saving " @ $saves);
    B.SaveActiveProfile();
    echo("check: saved " @ $saves);
    $saved = true;
}

function finish() {
    if (!$saved)
        echo("check: the save never returned");
    quit();
}
schedule(3000, 0, finish);
