// The save store's message boxes as the player meets them: the store finds a damaged save, asks
// through the scripts' dialogs, and the remote's buttons (injected input) answer them.
function resetCanvas() {}
createCanvas("Boxes");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };

// A button pressed: say which box showed what, take the box off and run its answer.
function answerBox(%dialog, %field) {
    %text = %dialog.getName() @ "_Text";
    echo("box " @ %dialog.getName() @ " [" @ strreplace(%text.getValue(), "\n", "|") @ "] -> " @ %field);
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
echo("asked for the save store");
