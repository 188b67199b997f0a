// The sound layer's rules as a disc meets them: a sound file at the disc's root, sources created
// at a point, music that has played out, and what starts while everything is paused.
echo("BEGIN");
echo("driver: " @ OpenALInitDriver());
datablock AudioDescription(Flat) { volume = 1.0; };
datablock AudioDescription(Loop) { volume = 1.0; isLooping = true; };
datablock AudioDescription(Near) { volume = 1.0; is3D = true; referenceDistance = 1; maxDistance = 100; };
datablock AudioDescription(Music) { volume = 1.0; isStreaming = true; };
datablock AudioProfile(RootHum) { filename = "tone.wav"; description = Loop; };
datablock AudioProfile(Hum) { filename = "snd/tone.wav"; description = Loop; };
datablock AudioProfile(Spot) { filename = "snd/tone.wav"; description = Near; };
datablock AudioProfile(Song) { filename = "snd/song.ogg"; description = Music; };
datablock AudioProfile(Ready) { filename = "snd/song.ogg"; description = Flat; preload = true; };
datablock AudioProfile(Probe) { filename = "snd/tone.wav"; description = Flat; };

// Calls %then once the script expression %test holds, or says so after twenty seconds and goes on.
function when(%test, %then, %since) {
    if (%since $= "")
        %since = getRealTime();
    if (!eval("return " @ %test @ ";") && getRealTime() - %since <= 20000) {
        schedule(1, 0, when, %test, %then, %since);
        return;
    }
    if (!eval("return " @ %test @ ";"))
        echo("gave up waiting for " @ %test);
    call(%then);
}

// Whether the sound's voice really plays (a play request may still wait for its load).
function sounds(%h) {
    alxPause(%h);
    if (!alxIsPaused(%h))
        return false;
    alxUnpause(%h);
    return true;
}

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

// A sound file at the disc's root.
$hum = alxPlay(RootHum);
echo("sound at the root: " @ ($hum != 0));
when("sounds($hum)", "rootHeard");

function rootHeard() {
    echo("sound at the root heard");
    alxStopAll();
    // Sources created at a point: three numbers (a fourth ignored) or one text.
    echo("at 1, 2, 3: " @ alxGetSource3f(alxCreateSource(Spot, 1, 2, 3), AL_POSITION));
    echo("at 1, 2, 3, 4: " @ alxGetSource3f(alxCreateSource(Spot, 1, 2, 3, 4), AL_POSITION));
    echo("at \"1 2 3\": " @ alxGetSource3f(alxCreateSource(Spot, "1 2 3"), AL_POSITION));
    echo("at 1, 2: " @ alxGetSource3f(alxCreateSource(Spot, 1, 2), AL_POSITION));
    echo("description at 1, 2, 3: " @ alxGetSource3f(alxCreateSource(Near, "snd/tone.wav", 1, 2, 3), AL_POSITION));
    alxStopAll();
    // Music that plays out leaves its voice; the hum then takes that voice.
    $song = alxPlay(Song);
    when("sounds($song)", "musicPlays");
}

function musicPlays() {
    echo("music plays");
    when("!alxIsPlaying($song)", "musicEnds");
}

// The update after the music's source stopped frees its voice.
function musicEnds() {
    afterUpdates(1, "musicPlayedOut");
}

function musicPlayedOut() {
    echo("music played out");
    $hum = alxPlay(Hum);
    when("sounds($hum)", "humOnTheMusicsVoice");
}

function humOnTheMusicsVoice() {
    echo("seek the played-out music: " @ alxSeekToStreamPosition($song, 0));
    echo("hum still heard: " @ sounds($hum));
    alxStop($song);
    echo("music stopped, hum still heard: " @ sounds($hum));
    alxStopAll();
    // While everything is paused, nothing starts: not a sound whose load is pending, not a looping
    // sound coming back to a voice, not music.
    $loop = alxCreateSource(Hum);
    afterUpdates(1, "loopWaits");
}

function loopWaits() {
    $tone = alxPlay(Ready);
    alxPauseAll();
    alxPlay($loop);
    $song = alxPlay(Song);
    afterUpdates(4, "paused");
}

function paused() {
    echo("sound started paused: " @ alxIsPaused($tone));
    echo("loop came back paused: " @ alxIsPaused($loop));
    echo("music waits: " @ !alxIsPlaying($song));
    alxUnpauseAll();
    when("sounds($tone) && sounds($loop) && sounds($song)", "resumed");
}

function resumed() {
    echo("all three heard after the pause");
    alxStopAll();
    echo("END");
    quit();
}
