// A control on the flash store's box deletes the two thousand objects it made when last drawn and
// makes as many again each time it is drawn, and the box stays up, unanswered, for the rest of the run: what the box's own loop made and
// deleted goes back at the end of each of its passes, as in the main loop. Kept until the box
// closed, the shells would fill the heaps after about a hundred frames.
function resetCanvas() {}
createCanvas("Boxes");
new GuiControlProfile(GuiDefaultProfile) { modal = true; };

new GuiControl(MessageBoxOKDlg) {
    new GuiTextCtrl(MessageBoxOKDlg_Text) { Position = "20 20"; Extent = "600 40"; };
    new GuiControl(MessageBoxOKDlg_OK) { Accelerator = "l"; Command = "eval(MessageBoxOKDlg.callback);"; };
    new GuiControl(Churner) { Position = "20 80"; Extent = "100 40"; };
};
new GuiControl(MessageBoxYesNoDlg) {
    new GuiTextCtrl(MessageBoxYesNoDlg_Text) { Position = "20 20"; Extent = "600 40"; };
    new GuiControl(MessageBoxYesNoDlg_Yes) { Accelerator = "l"; Command = "eval(MessageBoxYesNoDlg.yesCallback);"; };
    new GuiControl(MessageBoxYesNoDlg_No) { Accelerator = "r"; Command = "eval(MessageBoxYesNoDlg.noCallback);"; };
};
Canvas.setContent(new GuiControl(Screen));

$frames = 0;
function Churner::onPreRender(%this) {
    for (%i = 0; %i < 2000; %i++) {
        if (isObject($made[%i]))
            $made[%i].delete();
        $made[%i] = new ScriptObject() { kept = %i; };
    }
    $frames++;
}

new CBrask(B);
B.KioFlashInit();

// The flash store lies in the write directory here: the script damages the save it is about to make.
function damageAndSave() {
    %file = new FileObject();
    %file.openForWrite("flash/prof01.dat");
    %file.writeLine("damaged");
    %file.close();
    %file.delete();
    echo("check: saving");
    B.SaveActiveProfile();
    echo("check: the box drew at least 250 frames, making and deleting 2000 objects in each: " @ ($frames >= 250));
    quit();
}
schedule(100, 0, damageAndSave);
