// The home-button menu over a game without a picture of its own: HOME opens it, B closes it.
function tick() { echo("game time: " @ getRealTime()); }
echo("home menu disc");
