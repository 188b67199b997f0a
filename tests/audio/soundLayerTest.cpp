// The sound layer driven the way the game drives it: scripts start the driver and play profiles,
// the client step runs the audio update every 125 ms of an injected clock, and the voices are
// mixed headless; what the layer decides is checked in the mix.
#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "audio/audioHost.h"
#include "audio/audioStreamSource.h"
#include "audio/kioal.h"
#include "audioTestSupport.h"
#include "../core_res/discFixture.h"
#include "console/console.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"
#include "sim/sim.h"

#include <fstream>
#include <iterator>

namespace {

OSTime gNow = 0;
OSTime fakeTime() {
    return gNow;
}

std::string le(U32 v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i) & 0xFF);
    return s;
}

// 16-bit mono PCM WAV of a sine at `freq`, `frames` samples at `rate`.
std::string toneWav(double freq, U32 rate, U32 frames, double amplitude = 10000) {
    std::string samples;
    for (U32 i = 0; i < frames; ++i)
        samples += le(U16(S16(std::lround(amplitude * std::sin(2 * M_PI * freq * i / rate)))), 2);
    std::string body = "WAVE" + std::string("fmt ") + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) + le(rate * 2, 4) +
                       le(2, 2) + le(16, 2) + "data" + le(U32(samples.size()), 4) + samples;
    return "RIFF" + le(U32(body.size()), 4) + body;
}

// A PCM WAV of the given layout around `samples` (bytes as they are in the file).
std::string pcmWav(U32 channels, U32 bits, U32 rate, const std::string& samples) {
    std::string body = "WAVE" + std::string("fmt ") + le(16, 4) + le(1, 2) + le(channels, 2) + le(rate, 4) +
                       le(rate * channels * bits / 8, 4) + le(channels * bits / 8, 2) + le(bits, 2) + "data" +
                       le(U32(samples.size()), 4) + samples;
    if (samples.size() & 1)
        body += '\0';
    return "RIFF" + le(U32(body.size()), 4) + body;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

constexpr double kRms = 10000 / M_SQRT2;
// The library gain of volume 0.5.
const double kHalfGain = Audio::logtab[64];

class SoundLayer : public DiscFixture {
  protected:
    void SetUp() override {
        DiscFixture::SetUp();
        audioScriptStartUp();
        writeFile("snd/tone.wav", toneWav(1000, 32000, 32000));      // 1 s
        writeFile("snd/blip.wav", toneWav(1000, 32000, 1600));       // 50 ms
        writeFile("snd/hum.wav", toneWav(500, 32000, 6400));         // 200 ms of whole periods
        writeFile("snd/empty.wav", pcmWav(2, 8, 22050, std::string(1, '\x80'))); // not one whole sample
        writeFile("snd/deep.wav", pcmWav(1, 24, 22050, std::string(300, 'x')));  // a width no voice plays
        writeFile("tone.wav", toneWav(1000, 32000, 32000));                      // at the disc's root
        std::ifstream in(std::string(BRASK_TEST_DATA) + "/audio/tone-mono.ogg", std::ios::binary);
        writeFile("snd/music.ogg", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        remount();
        ResourceManager->searchPath("snd");
        // The driver registers the sound extensions once per run; each test has a new manager.
        for (const char* ext : {".wav", ".ogg", ".dsp"})
            ResourceManager->registerExtension(ext, AudioBuffer::construct);
        Sim::init();
        gNow = 1000 * OS_TIMER_CLOCK;
        OSHostSetTimeSource(fakeTime);
        audioStartup();
        AXHostCaptureMain(true);
        ASSERT_EQ(eval("return OpenALInitDriver();"), "1");
        eval("datablock AudioDescription(Flat) { volume = 1.0; };"
             "datablock AudioDescription(Half) { volume = 0.5; };"
             "datablock AudioDescription(Loop) { volume = 1.0; isLooping = true; };"
             "datablock AudioDescription(Near) { volume = 1.0; is3D = true; referenceDistance = 1;"
             " maxDistance = 100; };"
             "datablock AudioDescription(Music) { volume = 1.0; isStreaming = true; };"
             "datablock AudioDescription(Chan5) { volume = 1.0; type = 5; };"
             "datablock AudioProfile(Tone) { filename = \"snd/tone.wav\"; description = Flat; };"
             "datablock AudioProfile(HalfTone) { filename = \"snd/tone.wav\"; description = Half; };"
             "datablock AudioProfile(Blip) { filename = \"snd/blip.wav\"; description = Flat; };"
             "datablock AudioProfile(Hum) { filename = \"snd/hum.wav\"; description = Loop; };"
             "datablock AudioProfile(Spot) { filename = \"snd/tone.wav\"; description = Near; };"
             "datablock AudioProfile(Song) { filename = \"snd/music.ogg\"; description = Music; };"
             "datablock AudioProfile(OnFive) { filename = \"snd/tone.wav\"; description = Chan5; };");
        sLog.clear();
    }
    void TearDown() override {
        audioShutdown();
        Sim::shutdown();
        OSHostSetTimeSource(nullptr);
        DiscFixture::TearDown();
    }
    static std::string eval(const char* script) { return Con::evaluate(script, false, nullptr); }
    // Moves the clock and the mix on by `ms` in 25 ms steps, running the client step's update.
    static std::vector<S16> step(U32 ms) {
        std::vector<S16> all;
        for (U32 t = 0; t < ms; t += 25) {
            gNow += 25 * (OS_TIMER_CLOCK / 1000);
            DVDHostWaitIdle(); // the disc's reads finish within the step, whatever the host's speed
            audioClientUpdate();
            audioPumpFrames(25);
            U32 n = 0;
            const S16* p = AXHostCapturedMain(&n);
            all.insert(all.end(), p, p + n * 2);
        }
        return all;
    }
    static U32 voicesWithHandles() {
        U32 n = 0;
        for (U32 i = 0; i < Audio::numSources(); ++i)
            n += Audio::voiceHandle(i) != 0;
        return n;
    }
};

TEST_F(SoundLayer, GainTableAndItsInverse) {
    for (U32 i = 1; i < 128; ++i)
        EXPECT_EQ(Audio::DBToLinear(Audio::logtab[i]), F32(i) / 128.0f) << i;
    EXPECT_EQ(Audio::linearToDB(0.5f), Audio::logtab[64]);
    EXPECT_EQ(Audio::linearToDB(2.0f), 1.0f);
    EXPECT_EQ(Audio::linearToDB(-1.0f), 0.0f);
    EXPECT_EQ(Audio::DBToLinear(0.0f), 0.0f);
}

TEST_F(SoundLayer, ScriptPlayIsHeardAfterTheNextAudioUpdate) {
    S32 handle = std::stoi(eval("return alxPlay(Tone);"));
    ASSERT_NE(handle, 0);
    EXPECT_EQ(eval(("return alxIsPlaying(" + std::to_string(handle) + ");").c_str()), "1"); // a play request is pending
    std::vector<S16> first = step(25); // the update of this step starts it
    std::vector<S16> later = step(250);
    EXPECT_NEAR(channelRms(later, 0), kRms, kRms * 0.02);
    EXPECT_NEAR(channelRms(later, 1), kRms, kRms * 0.02);
    EXPECT_NEAR(channelFrequency(later, 0), 1000.0, 1.0);
    step(1000); // it ends, and the next update frees its voice
    EXPECT_EQ(voicesWithHandles(), 0u);
    EXPECT_EQ(eval(("return alxIsPlaying(" + std::to_string(handle) + ");").c_str()), "0");
}

TEST_F(SoundLayer, VolumesFollowTheGainTableDistanceAndChannels) {
    struct Case {
        const char* play;
        const char* before;
        double want; // fraction of the tone's level
    } cases[] = {
        {"alxPlay(Tone);", "", 1.0},
        {"alxPlay(HalfTone);", "", kHalfGain},                                  // gain of volume 0.5
        {"alxPlay(Spot, \"0 2 0\");", "", 0.5},                               // distance 2, reference 1
        {"alxPlay(Spot, 0, 4, 0);", "alListener3f(AL_POSITION, \"0 2 0\");", 0.5}, // listener moved
        {"alxPlay(OnFive);", "alxSetChannelVolume(5, 0.5);", kHalfGain},
        {"alxPlay(Spot);", "", 1.0}, // by name alone: at the origin, where the listener is
    };
    for (const Case& c : cases) {
        eval("alListener3f(AL_POSITION, 0, 0, 0); alxSetChannelVolume(5, 1);");
        eval(c.before);
        eval(c.play);
        step(150); // an audio update has started it
        std::vector<S16> out = step(200);
        EXPECT_NEAR(channelRms(out, 0), kRms * c.want, kRms * 0.02) << c.play;
        eval("alxStopAll();");
        step(50);
    }
}

TEST_F(SoundLayer, ChannelVolumeChangesReachPlayingSoundsAtOnce) {
    S32 h = std::stoi(eval("return alxPlay(OnFive);"));
    ASSERT_NE(h, 0);
    step(50);
    EXPECT_NEAR(channelRms(step(100), 0), kRms, kRms * 0.02);
    EXPECT_EQ(eval("return alxSetChannelVolume(5, 0.5);"), "1");
    U32 skipped = 0;
    AXHostRunFrames(1);
    AXHostCapturedMain(&skipped);
    audioPumpFrames(100);
    U32 n = 0;
    const S16* p = AXHostCapturedMain(&n);
    EXPECT_NEAR(channelRms(std::vector<S16>(p, p + n * 2), 0), kRms * kHalfGain, kRms * 0.02);
    EXPECT_EQ(eval("return alxGetChannelVolume(5);"), "0.5");
    EXPECT_EQ(eval("return alxSetChannelVolume(32, 0.5);"), "0");
    EXPECT_NE(sLog.back().find("alxSetChannelVolume: channel '32' out of range [0, 32]"), std::string::npos);
    EXPECT_EQ(eval("return alxSetChannelVolume(-1, 0.5);"), "0");
    // The channel is checked first: a bad channel with a bad volume names the channel.
    EXPECT_EQ(eval("return alxSetChannelVolume(40, \"nan\");"), "0");
    EXPECT_NE(sLog.back().find("alxSetChannelVolume: channel '40' out of range [0, 32]"), std::string::npos);
    EXPECT_EQ(eval("return alxGetChannelVolume(31);"), "1");
}

TEST_F(SoundLayer, PauseAndUnpause) {
    S32 h = std::stoi(eval("return alxPlay(Tone);"));
    std::string hs = std::to_string(h);
    step(50);
    eval(("alxPause(" + hs + ");").c_str());
    EXPECT_EQ(eval(("return alxIsPaused(" + hs + ");").c_str()), "1");
    EXPECT_EQ(channelRms(step(300), 0), 0.0); // paused through several updates, never closed
    eval(("alxUnpause(" + hs + ");").c_str());
    EXPECT_NEAR(channelRms(step(100), 0, 200), kRms, kRms * 0.02);
    eval("alxPauseAll();");
    EXPECT_EQ(channelRms(step(100), 0, 100), 0.0);
    eval("alxUnpauseAll();");
    EXPECT_NEAR(channelRms(step(100), 0, 200), kRms, kRms * 0.02);
    eval("alxPause(0); alxUnpause(999);");
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
}

TEST_F(SoundLayer, UnpauseAllResumesOnlyWhatPauseAllPaused) {
    S32 blip = std::stoi(eval("return alxPlay(Blip);"));
    ASSERT_NE(blip, 0);
    step(25);
    // It plays out between two updates: its voice still holds the handle.
    U32 skipped = 0;
    AXHostRunFrames(40);
    AXHostCapturedMain(&skipped);
    ASSERT_FALSE(alxIsPlaying(U32(blip)));
    eval("alxPauseAll(); alxUnpauseAll();");
    AXHostRunFrames(20);
    U32 n = 0;
    const S16* p = AXHostCapturedMain(&n);
    EXPECT_EQ(channelRms(std::vector<S16>(p, p + n * 2), 0), 0.0); // the ended sound stays ended
}

TEST_F(SoundLayer, HandlesMatchWithoutTheirLoopingInactiveAndLoadingBits) {
    U32 h = U32(std::stoul(eval("return alxCreateSource(Tone);")));
    ASSERT_NE(h, 0u);
    EXPECT_EQ(alxFindIndex(h | AUDIOHANDLE_LOOPING_BIT), alxFindIndex(h));
    EXPECT_EQ(alxFindIndex(h | AUDIOHANDLE_INACTIVE_BIT | AUDIOHANDLE_LOADING_BIT), alxFindIndex(h));
    EXPECT_EQ(alxFindIndex(h | AUDIOHANDLE_STREAMING_BIT), MAX_AUDIOSOURCES);
    EXPECT_EQ(alxFindSource(0), 0xFFFFFFFFu);
    EXPECT_TRUE(alxIsValidHandle(h));
    // Created and never played: the next update frees the voice.
    step(150);
    EXPECT_FALSE(alxIsValidHandle(h));
    EXPECT_EQ(voicesWithHandles(), 0u);
}

TEST_F(SoundLayer, SeventeenSoundsCullTheQuietestAndALoopingOneComesBack) {
    // Sixteen one-shots of falling volume, one of them a quiet looping hum.
    eval("datablock AudioDescription(Quiet) { volume = 0.3; isLooping = true; };"
         "datablock AudioProfile(QuietHum) { filename = \"snd/hum.wav\"; description = Quiet; };");
    std::vector<U32> handles;
    for (int i = 0; i < 15; ++i) {
        std::string s = "datablock AudioDescription(V" + std::to_string(i) + ") { volume = " +
                        std::to_string(0.5 + 0.02 * i) + "; };datablock AudioProfile(P" + std::to_string(i) +
                        ") { filename = \"snd/tone.wav\"; description = V" + std::to_string(i) + "; };";
        eval(s.c_str());
        handles.push_back(U32(std::stoul(eval(("return alxPlay(P" + std::to_string(i) + ");").c_str()))));
    }
    U32 hum = U32(std::stoul(eval("return alxPlay(QuietHum);")));
    ASSERT_TRUE(hum & AUDIOHANDLE_LOOPING_BIT);
    step(50);
    EXPECT_EQ(voicesWithHandles(), 16u);
    // A seventeenth, louder sound takes the voice of the quietest: the hum.
    U32 loud = U32(std::stoul(eval("return alxPlay(Tone);")));
    ASSERT_NE(loud, 0u);
    EXPECT_EQ(alxFindIndex(hum), MAX_AUDIOSOURCES);
    EXPECT_TRUE(alxIsValidHandle(hum)); // its record waits
    EXPECT_EQ(Audio::loopingCulledCount(), 1u);
    // A one-shot quieter than everything playing is refused outright.
    eval("datablock AudioDescription(Faint) { volume = 0.2; };"
         "datablock AudioProfile(FaintTone) { filename = \"snd/tone.wav\"; description = Faint; };");
    EXPECT_EQ(eval("return alxPlay(FaintTone);"), "0");
    // Once the one-shots end, the hum gets a voice back, no sooner than 500 ms after its cull.
    step(400);
    EXPECT_EQ(alxFindIndex(hum), MAX_AUDIOSOURCES);
    step(1200);
    EXPECT_NE(alxFindIndex(hum), MAX_AUDIOSOURCES);
    std::vector<S16> out = step(300);
    EXPECT_NEAR(channelFrequency(out, 0), 500.0, 1.0);
    EXPECT_NEAR(channelRms(out, 0), kRms * Audio::linearToDB(0.3f), kRms * 0.02);
}

TEST_F(SoundLayer, LoopingSoundsKeepTheirRecordsAndUnstartedOnesWaitForPlay) {
    U32 h = U32(std::stoul(eval("return alxCreateSource(Hum);")));
    ASSERT_TRUE(h & AUDIOHANDLE_LOOPING_BIT);
    step(150); // not started before the update: the voice goes, the record waits for alxPlay
    EXPECT_EQ(alxFindIndex(h), MAX_AUDIOSOURCES);
    EXPECT_EQ(Audio::loopingInactiveCount(), 1u);
    EXPECT_EQ(alxPlay(h), h);
    step(700);
    EXPECT_NE(alxFindIndex(h), MAX_AUDIOSOURCES);
    EXPECT_NEAR(channelFrequency(step(300), 0), 500.0, 1.0);
    EXPECT_TRUE(alxSetVolume(h, 0.5f)); // on a voice: changes it
    alxStop(h);
    EXPECT_FALSE(alxIsValidHandle(h));
    EXPECT_EQ(Audio::loopingCount(), 0u);
    EXPECT_EQ(Audio::loopingFreeCount(), 1u);
}

TEST_F(SoundLayer, ParametersOfVoicelessLoopingSoundsLiveInTheirRecords) {
    Audio::mAudioTypeVolume[0] = 1.0f;
    MatrixF at(true);
    at.setColumn(3, Point3F(1, 2, 3));
    Audio::Description d;
    d.isLooping = true;
    d.volume = 0.04f; // too quiet for a voice
    U32 h = alxCreateSource(&d, "snd/hum.wav", &at);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(alxFindIndex(h), MAX_AUDIOSOURCES);
    EXPECT_FALSE(alxSetVolume(h, 0.5f));
    alxSourcef(h, AL_GAIN_LINEAR, 0.75f);
    float v = 0;
    alxGetSourcef(h, AL_GAIN_LINEAR, &v);
    EXPECT_EQ(v, 0.75f);
    // A looping handle is negative in script and comes back unchanged.
    Con::setVariable("$hum", std::to_string(S32(h)).c_str());
    EXPECT_EQ(eval("return alxGetSource3f($hum, AL_POSITION);"), "  1.000   2.000   3.000");
    int looping = 0;
    alxGetSourcei(h, AL_LOOPING, &looping);
    EXPECT_EQ(looping, 1);
    alxStopAll();
    EXPECT_EQ(Audio::loopingCount(), 0u);
}

TEST_F(SoundLayer, TheSameClickTwiceInQuickSuccessionPlaysTwice) {
    U32 a = U32(std::stoul(eval("return alxPlay(Blip);")));
    U32 b = U32(std::stoul(eval("return alxPlay(Blip);")));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    step(25);
    EXPECT_TRUE(alxIsPlaying(a));
    EXPECT_TRUE(alxIsPlaying(b));
    std::vector<S16> out = step(25);
    EXPECT_NEAR(rmsOf(channelOf(out.data(), 400, 2, 0)), 2 * kRms, 2 * kRms * 0.02);
}

TEST_F(SoundLayer, StreamedMusicStartsPlaysOutAndReportsItsTimes) {
    S32 h = std::stoi(eval("return alxPlay(Song);"));
    ASSERT_NE(h, 0);
    std::string hs = std::to_string(h);
    EXPECT_TRUE(U32(h) & AUDIOHANDLE_STREAMING_BIT);
    EXPECT_EQ(eval(("return alxGetStreamDuration(" + hs + ");").c_str()), "1");
    std::vector<S16> out = step(1500);
    EXPECT_NEAR(channelFrequency(out, 0), 440.0, 1.0);
    size_t audible = 0;
    for (size_t i = 0; i < out.size() / 2; ++i)
        audible += std::abs(out[2 * i]) > 500;
    EXPECT_GT(audible, 25000u);
    EXPECT_EQ(eval("return alxGetStreamPosition(0);"), "-1");
    EXPECT_EQ(eval("return alxSeekToStreamPosition(0, 1);"), "0");
    eval(("alxStop(" + hs + ");").c_str());
    EXPECT_EQ(Audio::streamingCount(), 0u);
    // A stream whose file is missing is refused, not handed out.
    EXPECT_EQ(eval("return alxCreateSource(Music, \"snd/none.ogg\");"), "0");
}

TEST_F(SoundLayer, ScriptFunctionsReportMisuse) {
    struct Case {
        const char* script;
        const char* result;
        const char* message; // null: nothing printed
    } cases[] = {
        {"return alGetString(AL_VENDOR);", "Zorvik Games", nullptr},
        {"return alGetString(AL_GAIN);", "", "alGetString: invalid enum name 'AL_GAIN'"},
        {"alxSource3f(1, AL_GAIN, \"1 2 3\");", "", "cAudio_alxSource3f: invalid enum name 'AL_GAIN'"},
        {"alxSource3f(1, al_position, 1, 2);", "", "cAudio_alxSource3f: wrong number of args"},
        {"alxSourcef(1, AL_POSITION, 1);", "", "cAudio_alxSourcef: invalid enum name 'AL_POSITION'"},
        {"return alxGetSource3f(1, AL_GAIN);", "0 0 0", "cAudio_alxGetSource3f: invalid enum name 'AL_GAIN'"},
        {"return alGetListeneri(AL_GAIN);", "0", "alGetListeneri: invalid enum name 'AL_GAIN'"},
        {"alListener3f(AL_POSITION, 1, 2);", "", "alListener3f: wrong number of arguments"},
        {"return alxGetChannelVolume(40);", "0", "alxGetChannelVolume: invalid channel '40'"},
        {"return alxPlay(NoSuchProfile);", "0", "Unable to locate audio profile 'NoSuchProfile'"},
        {"return alxPlay(0);", "0", "Unable to locate audio profile '0'"},
        {"return alxCreateSource(Flat);", "0", "Unable to locate audio profile/description 'Flat'"},
        {"return alxGetListenerf(al_gain_linear);", "1", nullptr},
        {"return alxGetWaveLen(\"snd/tone.wav\");", "1000", nullptr},
        {"return alxGetStreamDuration(0);", "-1", nullptr},
    };
    for (const Case& c : cases) {
        sLog.clear();
        EXPECT_EQ(eval(c.script), c.result) << c.script;
        if (c.message) {
            ASSERT_FALSE(sLog.empty()) << c.script;
            // Bare words reach the function in the spelling the string table met first.
            EXPECT_EQ(lower(sLog.back()), lower(c.message)) << c.script;
        } else {
            EXPECT_TRUE(sLog.empty()) << c.script << ": " << (sLog.empty() ? "" : sLog.back());
        }
    }
}

TEST_F(SoundLayer, HeadlessWavHoldsTheMixAtTheLevelsTheRulesGive) {
    // Restart the sound as the program does when asked for --wav.
    audioShutdown();
    std::string wav = (mRoot / "out.wav").string();
    hostConfig().wav = wav;
    audioStartup();
    hostConfig().wav.clear();
    ASSERT_EQ(eval("return OpenALInitDriver();"), "1");
    for (const char* ext : {".wav", ".ogg", ".dsp"})
        ResourceManager->registerExtension(ext, AudioBuffer::construct);
    eval("alxPlay(Spot, \"0 2 0\");"); // distance 2: half the amplitude
    step(1000);
    eval("alxStopAll(); alxPlay(Tone);");
    step(500);
    audioShutdown(); // closes the file
    std::ifstream in(wav, std::ios::binary);
    std::vector<U8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    std::vector<S16> mix((bytes.size() - 44) / 2);
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = S16(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8);
    const size_t frames = mix.size() / 2;
    ASSERT_NEAR(double(frames), 1.5 * 32000, AX_FRAME_SAMPLES);
    std::vector<double> left = channelOf(mix.data(), U32(frames), 2, 0), right = channelOf(mix.data(), U32(frames), 2, 1);
    // The second quarter of each half, well clear of starts and stops.
    EXPECT_NEAR(rmsOf(left, 8000, 24000), kRms / 2, kRms * 0.02);
    EXPECT_NEAR(rmsOf(right, 8000, 24000), kRms / 2, kRms * 0.02);
    EXPECT_NEAR(frequencyOf(left, 32000, 8000, 24000), 1000.0, 1.0);
    EXPECT_NEAR(rmsOf(left, 40000, 46000), kRms, kRms * 0.02);
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(std::filesystem::exists(mRoot / ("out.remote" + std::to_string(r) + ".wav"))) << r;
}

TEST_F(SoundLayer, DatablocksDeletedWhileTheirSoundsPlayAndWrongObjects) {
    eval("new ScriptObject(NotAProfile) {};");
    EXPECT_EQ(eval("return alxPlay(NotAProfile);"), "0");
    EXPECT_EQ(eval("return alxPlay(Flat);"), "0"); // a description is not a profile
    EXPECT_EQ(eval("return alxCreateSource(NotAProfile, \"snd/tone.wav\");"), "0");
    U32 tone = U32(std::stoul(eval("return alxPlay(Tone);")));
    U32 hum = U32(std::stoul(eval("return alxPlay(Hum);")));
    // The sounds keep what they need of their datablocks: deleting those changes nothing heard.
    eval("Tone.delete(); Hum.delete(); Loop.delete();");
    step(150);
    EXPECT_TRUE(alxIsPlaying(tone));
    EXPECT_TRUE(alxIsPlaying(hum));
    EXPECT_GT(channelRms(step(100), 0), kRms);
    eval("alxStopAll();");
    EXPECT_EQ(eval("return alxPlay(Tone);"), "0");
}

TEST_F(SoundLayer, PreloadingProfilesHoldTheirLoadedBuffer) {
    eval("datablock AudioProfile(Ready) { filename = \"snd/blip.wav\"; description = Flat; preload = true; };"
         "datablock AudioProfile(Lazy) { filename = \"snd/hum.wav\"; description = Flat; };");
    AudioProfile* ready = nullptr;
    AudioProfile* lazy = nullptr;
    ASSERT_TRUE(Sim::findObject("Ready", ready));
    ASSERT_TRUE(Sim::findObject("Lazy", lazy));
    ASSERT_TRUE(bool(ready->mBuffer));
    EXPECT_NE(ready->mBuffer->mALBuffer, 0u);
    EXPECT_FALSE(bool(lazy->mBuffer));
    EXPECT_TRUE(ready->preload(true, nullptr));
}

TEST_F(SoundLayer, ShutdownStopsEverythingAndCreationThenFails) {
    eval("alxPlay(Hum); alxPlay(Tone);");
    step(50);
    eval("OpenALShutdownDriver();");
    EXPECT_EQ(eval("return alxPlay(Tone);"), "0");
    EXPECT_EQ(Audio::loopingCount(), 0u);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_EQ(eval("return OpenALInitDriver();"), "1");
    EXPECT_NE(eval("return alxPlay(Tone);"), "0");
}

size_t linesWith(const std::string& text) {
    size_t n = 0;
    for (const std::string& line : DiscFixture::sLog)
        n += line.find(text) != std::string::npos;
    return n;
}

// A sound file that cannot be played (no whole sample, a sample width no voice plays) is reported
// once per request: the audio update goes on, and a looping sound is not loaded again and again
// by the return pass; it waits until alxPlay asks for it anew.
TEST_F(SoundLayer, AnUnplayableFileIsReportedOnceAndTheUpdateGoesOn) {
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {{"snd/empty.wav", "snd/empty.wav holds no whole sample"}, {"snd/deep.wav", "24-bit"}};
    for (const Case& c : cases) {
        const std::string file = c.file;
        eval(("datablock AudioProfile(Bad) { filename = \"" + file + "\"; description = Loop; };").c_str());
        eval(("datablock AudioProfile(BadOnce) { filename = \"" + file + "\"; description = Flat; };").c_str());
        sLog.clear();
        U32 h = U32(std::stoul(eval("return alxPlay(Bad);")));
        ASSERT_NE(h, 0u) << c.file;
        std::vector<S16> out = step(3000); // eight times a second for three seconds
        EXPECT_EQ(linesWith(c.message), 1u) << c.file;
        EXPECT_EQ(channelRms(out, 0), 0.0) << c.file;
        EXPECT_TRUE(alxIsValidHandle(h)) << c.file;
        EXPECT_EQ(alxFindIndex(h), MAX_AUDIOSOURCES) << c.file;
        EXPECT_EQ(Audio::loopingInactiveCount(), 1u) << c.file;
        EXPECT_EQ(Audio::loopingCulledCount(), 0u) << c.file;
        // Asked for anew: tried once more.
        EXPECT_EQ(alxPlay(h), h) << c.file;
        step(2000);
        EXPECT_EQ(linesWith(c.message), 2u) << c.file;
        alxStop(h);
        EXPECT_EQ(Audio::loopingCount(), 0u) << c.file;
        // A one-shot sound is tried once per play.
        EXPECT_NE(eval("return alxPlay(BadOnce);"), "0") << c.file;
        step(1000);
        EXPECT_EQ(linesWith(c.message), 3u) << c.file;
        EXPECT_EQ(voicesWithHandles(), 0u) << c.file;
        eval("Bad.delete(); BadOnce.delete();");
    }
}

// A stream that played out gives its voice up for good: stopping or seeking it later leaves the
// sound that took that voice alone. The same holds for a stream culled before it was started.
TEST_F(SoundLayer, AStreamWithoutAVoiceLeavesTheVoiceItHadAlone) {
    S32 song = std::stoi(eval("return alxPlay(Song);"));
    ASSERT_NE(song, 0);
    std::string ss = std::to_string(song);
    U32 voice = alxFindIndex(U32(song));
    ASSERT_NE(voice, MAX_AUDIOSOURCES);
    step(2500); // one second of music, played out
    EXPECT_EQ(alxFindIndex(U32(song)), MAX_AUDIOSOURCES);
    EXPECT_EQ(voicesWithHandles(), 0u);
    EXPECT_TRUE(alxIsValidHandle(U32(song))); // kept until it is stopped
    U32 tone = U32(std::stoul(eval("return alxPlay(Tone);")));
    ASSERT_EQ(alxFindIndex(tone), voice); // the voice the music had
    step(100);
    EXPECT_EQ(eval(("return alxSeekToStreamPosition(" + ss + ", 0);").c_str()), "0");
    std::vector<S16> out = step(200);
    EXPECT_NEAR(channelFrequency(out, 0), 1000.0, 1.0);
    EXPECT_NEAR(channelRms(out, 0), kRms, kRms * 0.02);
    eval(("alxStop(" + ss + ");").c_str());
    EXPECT_EQ(Audio::streamingCount(), 0u);
    EXPECT_TRUE(alxIsPlaying(tone));
    EXPECT_NEAR(channelRms(step(200), 0), kRms, kRms * 0.02);
    alxStopAll();

    // A quiet stream created, not started, and culled by louder sounds.
    eval("datablock AudioDescription(SoftMusic) { volume = 0.5; isStreaming = true; };"
         "datablock AudioProfile(SoftSong) { filename = \"snd/music.ogg\"; description = SoftMusic; };");
    U32 soft = U32(std::stoul(eval("return alxCreateSource(SoftSong);")));
    ASSERT_NE(soft, 0u);
    voice = alxFindIndex(soft);
    std::vector<U32> tones;
    for (int i = 0; i < 16; ++i)
        tones.push_back(U32(std::stoul(eval("return alxPlay(Tone);"))));
    EXPECT_EQ(alxFindIndex(soft), MAX_AUDIOSOURCES);
    EXPECT_EQ(alxFindIndex(tones.back()), voice);
    step(50);
    ASSERT_TRUE(alxIsPlaying(tones.back()));
    alxStop(soft);
    EXPECT_TRUE(alxIsPlaying(tones.back()));
    EXPECT_EQ(voicesWithHandles(), 16u);
}

// While everything is paused (the home-button menu), nothing starts to sound: a sound whose load
// was pending, a looping sound getting its voice back and a stream all start paused, and all
// resume with the rest.
TEST_F(SoundLayer, WhatStartsWhileEverythingIsPausedStartsPaused) {
    U32 hum = U32(std::stoul(eval("return alxCreateSource(Hum);")));
    step(600); // not started before the update: its voice goes, its record waits for alxPlay
    ASSERT_EQ(alxFindIndex(hum), MAX_AUDIOSOURCES);
    U32 tone = U32(std::stoul(eval("return alxPlay(Tone);"))); // loads at the next update
    eval("alxPauseAll();");
    EXPECT_EQ(alxPlay(hum), hum); // back on a voice at once, its load requested
    EXPECT_NE(alxFindIndex(hum), MAX_AUDIOSOURCES);
    U32 song = U32(std::stoul(eval("return alxPlay(Song);")));
    ASSERT_NE(song, 0u);
    EXPECT_EQ(channelRms(step(1000), 0), 0.0);
    EXPECT_TRUE(alxIsPaused(tone));
    EXPECT_TRUE(alxIsPaused(hum));
    EXPECT_NE(alxFindIndex(song), MAX_AUDIOSOURCES); // its voice kept for it, its source not started
    eval("alxUnpauseAll();");
    std::vector<S16> out = step(500);
    EXPECT_GT(channelRms(out, 0, 4000), kRms); // more than the tone alone
    EXPECT_TRUE(alxIsPlaying(tone));
    EXPECT_TRUE(alxIsPlaying(hum));
    EXPECT_NE(alxFindIndex(song), MAX_AUDIOSOURCES);
}

// A sound file at the disc's root is found like any other.
TEST_F(SoundLayer, ASoundAtTheDiscsRootPlays) {
    eval("datablock AudioProfile(RootTone) { filename = \"tone.wav\"; description = Flat; };");
    U32 h = U32(std::stoul(eval("return alxPlay(RootTone);")));
    ASSERT_NE(h, 0u);
    std::vector<S16> out = step(300);
    EXPECT_NEAR(channelRms(out, 0, 6400), kRms, kRms * 0.02);
    EXPECT_NEAR(channelFrequency(out, 0, 6400), 1000.0, 1.0);
}

// A sound created at a point is placed there, whichever way the script gives the point: three
// numbers (a fourth ignored) or one text; numbers not given count as 0.
TEST_F(SoundLayer, ASourceCreatedAtAPointIsThere) {
    struct Case {
        const char* arguments;
        const char* position;
    } cases[] = {
        {"Spot, 1, 2, 3", "  1.000   2.000   3.000"},
        {"Spot, 1, 2, 3, 4", "  1.000   2.000   3.000"},
        {"Spot, \"1 2 3\"", "  1.000   2.000   3.000"},
        {"Spot, 1, 2", "  1.000   2.000   0.000"},
        {"Spot, \"1 2\"", "  1.000   2.000   0.000"},
        {"Spot", "  0.000   0.000   1.000"}, // no point: beside the listener
        {"Near, \"snd/tone.wav\", 1, 2, 3", "  1.000   2.000   3.000"},
        {"Near, \"snd/tone.wav\", \"1 2 3\"", "  1.000   2.000   3.000"},
        {"Near, \"snd/tone.wav\", 1, 2", "  1.000   2.000   0.000"},
        {"Near, \"snd/tone.wav\"", "  0.000   0.000   1.000"},
    };
    for (const Case& c : cases) {
        std::string h = eval((std::string("return alxCreateSource(") + c.arguments + ");").c_str());
        ASSERT_NE(h, "0") << c.arguments;
        EXPECT_EQ(eval(("return alxGetSource3f(" + h + ", AL_POSITION);").c_str()), c.position) << c.arguments;
        eval(("alxStop(" + h + ");").c_str());
    }
    S32 h = std::stoi(eval("return alxCreateSource(Spot, 0, 2, 0, 9);"));
    ASSERT_NE(h, 0);
    eval(("alxPlay(" + std::to_string(h) + ");").c_str());
    std::vector<S16> out = step(300);
    EXPECT_NEAR(channelRms(out, 0, 6400), kRms / 2, kRms * 0.02); // distance 2: half the amplitude
}

} // namespace
