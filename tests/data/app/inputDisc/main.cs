// Controller script functions as a disc meets them: wrong indices and extra arguments are harmless.
KioMoteHomeButtonEnable(0);
function onShowHomeButtonIcon() { echo("HOME icon shown"); }
setKioMoteNeedNunchuk(99, 1);
setKioMoteNeedNunchuk("x", "y");
setKioMoteCount(-3);
kioMoteStartRumble();
kioMoteStopRumble(1, 2, 3);
echo("joystick:" SPC isJoystickDetected() SPC "[" @ getJoystickAxes(0) @ "]");
