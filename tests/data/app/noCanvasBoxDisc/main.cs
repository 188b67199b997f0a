// The save store's dialogs are defined, but no canvas ever comes to show them on: when the store
// meets a damaged save it asks, the boxes cannot be shown, and the store keeps the file.
new GuiControlProfile(GuiDefaultProfile) { modal = true; };
new GuiControl(MessageBoxOKDlg) { new GuiTextCtrl(MessageBoxOKDlg_Text); };
new GuiControl(MessageBoxYesNoDlg) { new GuiTextCtrl(MessageBoxYesNoDlg_Text); };
new GuiControl(MessagePopupDlg) { new GuiTextCtrl(MessagePopupDlg_Text); };
new CBrask(B);
B.KioFlashInit();
echo("asked for the save store");
