// Sound files no voice can play: a looping stereo 8-bit file whose data chunk holds one byte (not
// one whole sample) and a looping 24-bit file. Each is reported once per request, the audio
// update goes on, and (with a file "stay" on the disc, for the power-button check) the program
// keeps running.
echo("BEGIN");
echo("driver: " @ OpenALInitDriver());
datablock AudioDescription(Flat) { volume = 1.0; };
datablock AudioDescription(Loop) { volume = 1.0; isLooping = true; };
datablock AudioProfile(Empty) { filename = "snd/zero-sample.wav"; description = Loop; };
datablock AudioProfile(Deep) { filename = "snd/24-bit.wav"; description = Loop; };
datablock AudioProfile(Probe) { filename = "snd/tone.wav"; description = Flat; };

// Calls %then once %count audio updates have passed: each one frees the voice of a sound that was
// created and never started.
function afterUpdates(%count, %then) {
    if (!$probe)
        $probe = alxCreateSource(Probe);
    if (alxGetSource3f($probe, AL_POSITION) $= "  0.000   0.000   1.000") {
        schedule(1, 0, afterUpdates, %count, %then);
        return;
    }
    $probe = 0;
    if (%count > 1)
        afterUpdates(%count - 1, %then);
    else
        call(%then);
}

function emptyWaited() {
    echo("24 updates later, playing: " @ alxIsPlaying($empty));
    echo("asked for again: " @ (alxPlay($empty) $= $empty));
    afterUpdates(8, "emptyAgain");
}

function emptyAgain() {
    alxStop($empty);
    $deep = alxPlay(Deep);
    echo("24-bit loop created: " @ ($deep != 0));
    afterUpdates(24, "deepWaited");
}

function deepWaited() {
    echo("24 updates later, playing: " @ alxIsPlaying($deep));
    echo("END");
    if (!isFile("stay"))
        quit();
}

$empty = alxPlay(Empty);
echo("zero-sample loop created: " @ ($empty != 0));
afterUpdates(24, "emptyWaited");
