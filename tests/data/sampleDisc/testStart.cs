// The start every test disc of the sample disc's screens shares (the test copies it beside the
// test's own main.cs): the screens' scripts, the canvas, sounds shown as "sound NAME" lines, the
// disc's one chess controller and the save store. The test's begin() runs on the next pass, once
// the profiles are in; what is printed from BEGIN on is compared.
exec("scripts/load.cs");
// The canvas asks for the screens' resetCanvas as it comes up.
createCanvas("Sample disc test");
function playSfx(%name) { echo("sound " @ %name); }
function onExit() {}
echo("BEGIN");
new CBrask(Brask);
Brask.SetTimeMode(2);
Brask.Init();
Brask.KioFlashInit();
schedule(16, 0, "begin");
