// Plays snd/tone.wav (100 ms of a 1 kHz sine, amplitude 10000, 16-bit mono at 32 kHz) through the sound
// layer and quits once it has been heard. The profile is deleted while its sound plays, and wrong
// objects are passed to the play functions on the way.
setModPaths("snd");
echo("driver: " @ OpenALInitDriver());
datablock AudioDescription(Flat) { volume = 1.0; };
datablock AudioProfile(Tone) { filename = "snd/tone.wav"; description = Flat; };
echo("description as a profile: " @ alxPlay(Flat));
echo("no such object: " @ alxPlay(NoSuchProfile));
$handle = alxPlay(Tone);
echo("tone started: " @ ($handle != 0));
Tone.delete();
function waitForTheEnd() {
    if (alxIsPlaying($handle)) {
        schedule(10, 0, waitForTheEnd);
        return;
    }
    echo("tone ended");
    quit();
}
waitForTheEnd();
