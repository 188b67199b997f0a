// Everything a headless run shows and plays depends on its clocks: a square moves with the game
// time, a second one jumps to places drawn from a generator seeded by the clock, and the tone of
// ../soundDisc/snd (copied beside this file by the test) starts every 250 ms of real time. The
// script prints its clocks each second and at the end; the host's frame limit ends the run.
setModPaths("snd");
OpenALInitDriver();
function resetCanvas() {}
new GuiControlProfile(GuiDefaultProfile) { opaque = true; fillColor = "20 30 50 255"; };
new GuiControlProfile(MoverProfile) { opaque = true; fillColor = "220 90 40 255"; };
new GuiControlProfile(JumperProfile) { opaque = true; fillColor = "60 200 120 255"; };
createCanvas("Clocks");
new GuiControl(Backdrop) {
    profile = "GuiDefaultProfile"; position = "0 0"; extent = "640 480";
    new GuiControl(Mover) { profile = "MoverProfile"; position = "0 100"; extent = "40 40"; };
    new GuiControl(Jumper) { profile = "JumperProfile"; position = "0 300"; extent = "20 20"; };
};
Canvas.setContent(Backdrop);
datablock AudioDescription(Flat) { volume = 0.5; };
datablock AudioProfile(Tone) { filename = "snd/tone.wav"; description = Flat; };

setRandomSeed();
$startReal = getRealTime();
$lastTone = -1000;
$lastSecond = 0;

function tick()
{
    schedule(16, 0, tick);
    %sim = getSimTime();
    %real = getRealTime() - $startReal;
    Mover.setPosition(mFloor(%sim / 10) % 600, 100);
    Jumper.setPosition(getRandom(600), 300 + getRandom(100));
    if (%real - $lastTone >= 250)
    {
        $lastTone = %real;
        alxPlay(Tone);
    }
    if (%real - $lastSecond >= 1000)
    {
        $lastSecond = %real;
        echo("clocks: sim " @ %sim @ ", real " @ %real);
    }
}
tick();

function onExit()
{
    echo("at the end: sim " @ getSimTime() @ ", real " @ (getRealTime() - $startReal));
}
