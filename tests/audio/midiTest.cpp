// MIDI music from script: files made by our SMF writer, instances with ids, the sequencer's four
// states, and tempo and volume changes measured in the frames at which notes start and in the mix.
#include "../core_res/discFixture.h"
#include "audio/audio.h"
#include "audio/midiPlayer.h"
#include "audioTestSupport.h"
#include "console/console.h"
#include "tools/smfmake/smfWriter.h"

namespace {

std::string bytesOf(const std::vector<U8>& v) {
    return std::string(v.begin(), v.end());
}

class MidiTest : public DiscFixture {
protected:
    void SetUp() override {
        DiscFixture::SetUp();
        audioScriptStartUp();
        // Division 125 at the default 120 beats a minute: 0.75 ticks per 3 ms frame, exactly.
        writeFile("m/a4.mid", bytesOf(smfWrite(125, {{150, 150, 69, 127}}, {})));
        writeFile("m/slow.mid", bytesOf(smfWrite(125, {{150, 150, 69, 127}}, {{0, 1000000}})));
        writeFile("m/bad.mid", "MThd but not really a MIDI file");
        writeFile("m/set.wt", "wave table bytes");
        writeFile("m/set.pcm", "sample set bytes");
        writeFile("m/empty.wt", "");
        remount();
        ResourceManager->searchPath("m");
        midiSystemInit();
        AXInit();
        AXHostCaptureMain(true);
        ASSERT_TRUE(Audio::OpenALInit());
        sLog.clear();
    }
    void TearDown() override {
        MidiInstance::destroyAll();
        Audio::OpenALShutdown();
        AXQuit();
        DiscFixture::TearDown();
    }
    static std::string eval(const std::string& s) { return Con::evaluate(s.c_str(), false, nullptr); }
    static S32 create(const char* midi, const char* wt = "m/set.wt") {
        return std::stoi(eval(std::string("return midiCreate(\"") + midi + "\", \"" + wt + "\", \"m/set.pcm\");"));
    }
    // Frames until the first note sounds (at most `limit`).
    static U32 framesToFirstNote(U32 limit) {
        for (U32 f = 0; f < limit; ++f) {
            AXHostRunFrames(1);
            if (SYNHostActiveNotes() > 0)
                return f + 1;
        }
        return limit + 1;
    }
};

TEST_F(MidiTest, InstancesGetIdsThatOnlyCountUp) {
    S32 a = create("m/a4.mid");
    ASSERT_GT(a, 0);
    EXPECT_EQ(sLog.back(), "midiPlay:: found file m/a4.mid");
    S32 b = create("m/a4.mid");
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(eval("return midiDestroy(" + std::to_string(a) + ");"), "1");
    EXPECT_EQ(create("m/a4.mid"), b + 1);
    EXPECT_EQ(eval("return midiDestroy(" + std::to_string(a) + ");"), "0");
    eval("midiDestroyAll(); midiDestroyAll();");
    EXPECT_EQ(MidiInstance::s_pMidiList, nullptr);
}

TEST_F(MidiTest, MissingOrEmptyFilesAreRefusedWithAllThreeNames) {
    EXPECT_EQ(create("m/a4.mid", "m/none.wt"), 0);
    EXPECT_EQ(sLog.back(), "midiPlay: missing file(s) m/a4.mid, m/none.wt, m/set.pcm");
    EXPECT_EQ(create("m/a4.mid", "m/empty.wt"), 0); // an empty file never reaches the sequencer
    EXPECT_EQ(MidiInstance::s_pMidiList, nullptr);
}

TEST_F(MidiTest, StatesNamesAndUnknownIds) {
    S32 id = create("m/a4.mid");
    std::string ids = std::to_string(id);
    EXPECT_EQ(MidiInstance::getById(U32(id))->getState(), SEQ_STATE_STOP);
    sLog.clear();
    EXPECT_EQ(eval("return midiSetState(" + ids + ", \"seq_state_run\");"), "0");
    EXPECT_EQ(sLog.back(), "midiSetState: invalid state seq_state_run");
    sLog.clear();
    EXPECT_EQ(eval("return midiSetState(9999, \"SEQ_STATE_RUN\");"), "0");
    EXPECT_TRUE(sLog.empty());
    EXPECT_EQ(eval("return midiSetVolume(9999, 10);"), "0");
    EXPECT_EQ(eval("return midiSetTempo(9999, 10);"), "0");
    EXPECT_EQ(midiGetEnum("SEQ_STATE_RUNLOOPED"), 2);
    EXPECT_EQ(midiGetEnum("SEQ_STATE_PAUSE"), 3);
}

TEST_F(MidiTest, NotesStartAtTheFramesTheTempoGives) {
    S32 id = create("m/a4.mid");
    std::string ids = std::to_string(id);
    ASSERT_EQ(eval("return midiSetState(" + ids + ", \"SEQ_STATE_RUN\");"), "1");
    EXPECT_EQ(framesToFirstNote(400), 201u); // tick 150 at 0.75 a frame
    // The same note at 240 beats a minute comes twice as soon.
    eval("midiSetState(" + ids + ", \"SEQ_STATE_STOP\");");
    AXHostRunFrames(10);
    ASSERT_EQ(eval("return midiSetTempo(" + ids + ", 240);"), "1");
    EXPECT_EQ(MidiInstance::getById(U32(id))->getTempo(), 240.0f);
    eval("midiSetState(" + ids + ", \"SEQ_STATE_RUN\");");
    EXPECT_EQ(framesToFirstNote(400), 101u);
    // A tempo event in the file (60 beats a minute) halves the rate.
    S32 slow = create("m/slow.mid");
    eval("midiDestroy(" + ids + "); midiSetState(" + std::to_string(slow) + ", \"SEQ_STATE_RUN\");");
    AXHostRunFrames(5);
    EXPECT_EQ(MidiInstance::getById(U32(slow))->getTempo(), 60.0f);
    EXPECT_EQ(framesToFirstNote(800), 401u - 5);
}

TEST_F(MidiTest, RunPausePlaysOnFromWhereItWasAndLoopedRepeats) {
    S32 id = create("m/a4.mid");
    std::string ids = std::to_string(id);
    eval("midiSetState(" + ids + ", \"SEQ_STATE_RUN\");");
    AXHostRunFrames(150);
    eval("midiSetState(" + ids + ", \"SEQ_STATE_PAUSE\");");
    AXHostRunFrames(500); // time stands still while paused
    eval("midiSetState(" + ids + ", \"SEQ_STATE_RUN\");");
    EXPECT_EQ(framesToFirstNote(400), 51u);
    U32 n = 0;
    AXHostCapturedMain(&n);
    std::vector<S16> tone = renderFrames(100);
    EXPECT_NEAR(channelFrequency(tone, 0), 440.0, 1.0);
    double full = channelRms(tone, 0);
    EXPECT_NEAR(full, 0.25 * 32767 / M_SQRT2, 0.25 * 32767 * 0.03);
    eval("midiSetVolume(" + ids + ", 64);");
    EXPECT_NEAR(channelRms(renderFrames(50), 0), full * 64 / 127, full * 0.03);
    // The note ends at tick 300 and so does the file: a plain run stops.
    AXHostRunFrames(200);
    EXPECT_EQ(MidiInstance::getById(U32(id))->getState(), SEQ_STATE_STOP);
    EXPECT_EQ(SYNHostActiveNotes(), 0u);
    // Looped, it comes round again.
    eval("midiSetState(" + ids + ", \"SEQ_STATE_RUNLOOPED\");");
    EXPECT_EQ(framesToFirstNote(400), 201u);
    AXHostRunFrames(250);
    EXPECT_EQ(MidiInstance::getById(U32(id))->getState(), SEQ_STATE_RUNLOOPED);
    EXPECT_LE(framesToFirstNote(400), 400u);
}

// A MIDI file that does not parse is refused like a missing one, instead of making an instance
// that can never play.
TEST_F(MidiTest, AFileThatDoesNotParseIsRefused_DecidedDeviation) {
    EXPECT_EQ(create("m/bad.mid"), 0);
    EXPECT_EQ(sLog.back(), "midiPlay: missing file(s) m/bad.mid, m/set.wt, m/set.pcm");
    EXPECT_EQ(MidiInstance::s_pMidiList, nullptr);
}

// Another type's file in any of the three places (a picture as the MIDI file, a MIDI file as the
// wave table or the sample set), loaded first or by the call itself, or a file too large to
// hold: 0 with the warning, the other type named, nothing created, and the names keep their
// type.
struct PictureResource : ResourceInstance {
    U32 width = 16;
};

TEST_F(MidiTest, FilesOfAnotherTypeOrTooLargeAreRefused) {
    ResourceManager->registerExtension(".png", [](Stream&) -> ResourceInstance* { return new PictureResource; });
    writeFile("m/grid.png", "a picture");
    writeSparseFile("m/huge.mid", bytesOf(smfWrite(125, {{150, 150, 69, 127}}, {})), 100ull << 20);
    remount();
    ResourceManager->searchPath("m");
    const struct {
        const char* midi;
        const char* waveTable;
        const char* sampleSet;
        const char* logged;
    } cases[] = {
        {"m/grid.png", "m/set.wt", "m/set.pcm", "PictureResource"},
        {"m/grid.png", "m/set.wt", "m/set.pcm", "PictureResource"}, // now loaded already
        {"m/a4.mid", "m/a4.mid", "m/set.pcm", "MidiWaveTableResource"},
        {"m/a4.mid", "m/set.wt", "m/set.wt", "MidiSampleSetResource"},
        {"m/set.pcm", "m/set.wt", "m/set.pcm", "MidiSampleSetResource"},
        {"m/huge.mid", "m/set.wt", "m/set.pcm", "m/huge.mid is 104857600 bytes"},
    };
    for (const auto& c : cases) {
        sLog.clear();
        S32 id = std::stoi(eval(std::string("return midiCreate(\"") + c.midi + "\", \"" + c.waveTable + "\", \"" +
                                c.sampleSet + "\");"));
        EXPECT_EQ(id, 0) << c.midi << " " << c.waveTable << " " << c.sampleSet;
        std::string log;
        for (const std::string& line : sLog)
            log += line + "\n";
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(
            log.find(std::string("midiPlay: missing file(s) ") + c.midi + ", " + c.waveTable + ", " + c.sampleSet),
            std::string::npos)
            << log;
        EXPECT_EQ(MidiInstance::s_pMidiList, nullptr);
    }
    // The names kept their own types: each still plays its part.
    EXPECT_GT(create("m/a4.mid"), 0);
    Resource<PictureResource> picture = ResourceManager->load("m/grid.png");
    EXPECT_TRUE(bool(picture));
}

} // namespace
