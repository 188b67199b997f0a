// The strap reminder as the game asks for it, then the game ends.
showStrapReminder("strap");
echo("strap reminder done");
quit();
