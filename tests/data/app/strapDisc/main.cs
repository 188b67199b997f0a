// The strap reminder as the game asks for it, then the game ends.
showStrapReminder();
echo("strap reminder done");
// Shown once per run: a second call returns at once.
showStrapReminder();
// A box callback with no box open, and calls with the wrong argument counts, change nothing.
kioGuiCallback(OK);
kioGuiCallback();
showStrapReminder("strap");
echo("second call done");
quit();
