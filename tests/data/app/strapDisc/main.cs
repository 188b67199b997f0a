// The strap reminder as the game asks for it, then the game ends.
showStrapReminder("strap");
echo("strap reminder done");
// Shown once per run: a second call returns at once.
showStrapReminder("strap");
// A box callback with no box open, and calls with the wrong argument counts, change nothing.
kioGuiCallback(OK);
kioGuiCallback();
showStrapReminder();
echo("second call done");
quit();
