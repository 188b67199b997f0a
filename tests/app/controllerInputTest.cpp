// Controller input: remote samples, scripted or queued, become the engine's input events.
#include "app/demoGame.h"
#include "app/kioInput.h"
#include "appTestSupport.h"
#include "console/console.h"

#include "platform/loadScope.h"
#include "platform/loadTripwire.h"
#include "sdk/ax/AX.h"
#include "sdk/os/os.h"
#include "sdk/wpad/kpad.h"
#include "sdk/wpad/wpad.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One posted event, flattened for comparison: "move x y" or "dev type code action value".
std::vector<std::string> gPosted;

void capture(const void* record) {
    U16 type;
    std::memcpy(&type, record, 2);
    char text[96];
    if (type == MouseMoveEventType) {
        const auto* move = static_cast<const MouseMoveEvent*>(record);
        std::snprintf(text, sizeof text, "move %d %d", move->x, move->y);
    } else {
        const auto* e = static_cast<const InputEvent*>(record);
        std::snprintf(text, sizeof text, "%u %u %u/%u %u %g", e->deviceType, e->objectType, e->objectCode,
                      e->deviceInstance, e->action, double(e->value));
    }
    gPosted.push_back(text);
}

int gHomeStarts = 0;

class ControllerInputTest : public ::testing::Test {
protected:
    // What the start-up set is put back after each test (SetUp runs again inside some tests).
    ControllerInputTest()
        : savedPost(Input::smPost), savedHomeMenuStart(Input::smHomeMenuStart),
          savedHomeMenuOpen(Input::smHomeMenuOpen), savedHomeButtonEnable(kioMoteHomeButtonEnable) {}
    void SetUp() override {
        KPADHostResetAll();
        WPADHostReset();
        Input::smPost = capture;
        Input::smHomeMenuStart = [] { ++gHomeStarts; };
        Input::smHomeMenuOpen = nullptr;
        kioMoteHomeButtonEnable = true;
        gHomeStarts = 0;
        Input::init();
        kioInitControllers();
        gPosted.clear();
    }
    void TearDown() override {
        Input::smPost = savedPost;
        Input::smHomeMenuStart = savedHomeMenuStart;
        Input::smHomeMenuOpen = savedHomeMenuOpen;
        kioMoteHomeButtonEnable = savedHomeButtonEnable;
        KPADHostResetAll();
    }
    decltype(Input::smPost) savedPost;
    decltype(Input::smHomeMenuStart) savedHomeMenuStart;
    decltype(Input::smHomeMenuOpen) savedHomeMenuOpen;
    bool savedHomeButtonEnable;
    // Runs the passes of an input script and answers the events of each pass.
    static std::vector<std::vector<std::string>> runScript(const char* script, int passes) {
        std::string error;
        EXPECT_TRUE(KPADHostLoadScript(script, error)) << error;
        std::vector<std::vector<std::string>> out;
        for (int i = 0; i < passes; ++i) {
            gPosted.clear();
            KPADHostScriptStep();
            Input::process();
            out.push_back(gPosted);
        }
        return out;
    }
};

using Passes = std::vector<std::vector<std::string>>;

struct InputRow {
    const char* what;
    const char* script;
    Passes expected;
};

// The cases of the remote's event streams, pass by pass.
const std::vector<InputRow>& inputRows() {
    using Row = InputRow;
    // mouse 1, keyboard 2, joystick 3; button 2, key 10, x axis 523, y axis 524.
    static const std::vector<Row> rows = {
        {"A: make, repeat while held, break",
         "0 buttons 0800\n3 buttons 0\n",
         {{"1 2 256/0 1 1"}, {"1 2 256/0 4 1"}, {"1 2 256/0 4 1"}, {"1 2 256/0 2 0"}, {}}},
        {"B and 1 together map to keys B and 1",
         "0 buttons 0600\n1 buttons 0\n",
         {{"2 10 24/0 1 1", "2 10 34/0 1 1"}, {"2 10 24/0 2 0", "2 10 34/0 2 0"}}},
        {"unmapped bits post nothing", "0 buttons 00e0\n", {{}, {}}},
        {"HOME posts no input event", "0 buttons 8000\n1 buttons 0\n", {{}, {}}},
        {"horizontal pointer move: a move and an x delta only",
         "0 pointer 0 0\n1 pointer 0.5 0\n",
         {{"move 320 240", "1 523 0/0 3 320", "1 524 0/0 3 240"}, {"move 480 240", "1 523 0/0 3 160"}}},
        {"pointer still: nothing; pointer off: nothing",
         "0 pointer -1 -1\n1 pointer -1 -1\n2 pointer off\n",
         {{}, {}, {}}},
        {"pointer truncates toward zero", "0 pointer 0.001 -0.999\n", {{"move 320 0", "1 523 0/0 3 320"}}},
        // The remote's aim jitters: a still one posts nothing, so a button lands where the
        // canvas's cursor stands. The host's mouse is where the player sees it: each of its
        // presses and releases posts the pointer first, a held button only the first time.
        {"remote's A at a still pointer: no move",
         "0 pointer 0 0\n1 buttons 0800\n2 buttons 0\n",
         {{"move 320 240", "1 523 0/0 3 320", "1 524 0/0 3 240"}, {"1 2 256/0 1 1"}, {"1 2 256/0 2 0"}}},
        {"mouse's press and release at a still pointer: the pointer first",
         "0 pointer 0 0\n1 mouse 0800\n3 mouse 0\n",
         {{"move 320 240", "1 523 0/0 3 320", "1 524 0/0 3 240"},
          {"move 320 240", "1 2 256/0 1 1"},
          {"1 2 256/0 4 1"},
          {"move 320 240", "1 2 256/0 2 0"}}},
        {"keys' A with no place the scripts gave the keys: no move",
         "0 pointer 0 0\n1 keys 0800\n2 keys 0\n",
         {{"move 320 240", "1 523 0/0 3 320", "1 524 0/0 3 240"}, {"1 2 256/0 1 1"}, {"1 2 256/0 2 0"}}},
        {"mouse and pad in one pass: the pointer first, once",
         "0 pointer 0 0\n1 mouse 0800\n1 buttons 0804\n2 buttons 0\n",
         {{"move 320 240", "1 523 0/0 3 320", "1 524 0/0 3 240"},
          {"move 320 240", "2 10 36/0 1 1", "1 2 256/0 1 1"},
          {"2 10 36/0 2 0", "1 2 256/0 2 0"}}},
        {"nunchuk stick: x on instance 0, y negated on instance 1",
         "0 stick 0.5 0.25\n1 stick 0.5 -1\n2 stick off\n",
         {{"3 523 0/0 3 0.5", "3 524 1/0 3 -0.25"}, {"3 524 1/0 3 1"}, {}}},
    };
    return rows;
}

// The display going away disables input; coming back enables it again, and enabling resets the
// remotes, so samples queued in between never reach the game.
TEST_F(ControllerInputTest, RegainingTheDisplayReenablesInputAndResetsTheRemotes) {
    Input::enable();
    GameDeactivate(false);
    EXPECT_FALSE(Input::isEnabled());
    KPADStatus sample{};
    KPADHostPush(0, sample);
    GameReactivate();
    EXPECT_TRUE(Input::isEnabled());
    EXPECT_TRUE(Input::isActive());
    KPADStatus read[KPAD_MAX_READ_BUFS];
    EXPECT_EQ(KPADRead(0, read, KPAD_MAX_READ_BUFS), 0);
}

TEST_F(ControllerInputTest, ScriptedRemoteYieldsTheEventStreamsOfEachCase) {
    for (const InputRow& row : inputRows()) {
        SetUp();
        EXPECT_EQ(runScript(row.script, int(row.expected.size())), row.expected) << row.what;
    }
}

TEST_F(ControllerInputTest, QueuedSamplesPostPointerMovesOldestFirstAndButtonsFromTheNewest) {
    for (int i = 0; i < 17; ++i) {
        KPADStatus s;
        s.dpdValid = 1;
        s.pos = {F32(i) / 20.0f, 0.0f};
        s.hold = i == 16 ? 0x0800 : 0;
        KPADHostPush(0, s);
    }
    Input::process();
    // The oldest of 17 is dropped: 16 moves, x from 1/20 to 16/20. The make comes first; the first
    // move from the aim 0 0 has both axes, the others an x delta only.
    ASSERT_EQ(gPosted.size(), 1u + 3u + 15u * 2u);
    EXPECT_EQ(gPosted[0], "1 2 256/0 1 1");
    EXPECT_EQ(gPosted[1], "move 336 240");
    EXPECT_EQ(gPosted[gPosted.size() - 2], "move 576 240");
}

TEST_F(ControllerInputTest, HomeOpensTheMenuOrAsksTheScriptsToShowTheIcon) {
    Con::evaluate("$homeIcon = 0; function onShowHomeButtonIcon() { $homeIcon++; }");
    runScript("0 buttons 8000\n2 buttons 0\n3 buttons 8000\n", 4);
    EXPECT_EQ(gHomeStarts, 2); // newly pressed only: frames 0 and 3

    SetUp();
    kioMoteHomeButtonEnable = false;
    Con::evaluate("$homeIcon = 0;");
    runScript("0 buttons 8000\n", 2);
    EXPECT_EQ(gHomeStarts, 0);
    EXPECT_STREQ(Con::getVariable("$homeIcon"), "1");
}

TEST_F(ControllerInputTest, ASecondRemoteIsDisconnectedUnlessTheHomeMenuIsOpen) {
    KPADHostConnect(1, true);
    EXPECT_FALSE(KPADHostConnected(1));
    EXPECT_EQ(g_remoteConnected[1], 0);

    Input::smHomeMenuOpen = [] { return true; };
    KPADHostConnect(2, true);
    EXPECT_TRUE(KPADHostConnected(2));
    Input::process();
    EXPECT_TRUE(KPADHostConnected(2));
    Input::smHomeMenuOpen = nullptr;
    Input::process();
    EXPECT_FALSE(KPADHostConnected(2));
    Input::smHomeMenuOpen = nullptr;
}

TEST_F(ControllerInputTest, ButtonMappingRefusesHomeAndRemapsA) {
    setButtonMapping(0x8000, KeyboardDeviceType, 40);
    setButtonMapping(0x0003, KeyboardDeviceType, 40); // not one button
    runScript("0 buttons 8003\n", 1);
    EXPECT_EQ(gPosted, (std::vector<std::string>{"2 10 44/0 1 1", "2 10 50/0 1 1"}));

    SetUp();
    setButtonMapping(0x0800, KeyboardDeviceType, 33);
    runScript("0 buttons 0800\n", 1);
    EXPECT_EQ(gPosted, std::vector<std::string>{"2 10 33/0 1 1"});
}

TEST_F(ControllerInputTest, ScriptFunctionsKeepTheirSwitchesInRange) {
    struct Row {
        const char* call;
        S32 count;
    };
    for (const Row& row :
         {Row{"setKioMoteCount(9);", 4}, Row{"setKioMoteCount(-1);", 4}, Row{"setKioMoteCount(2);", 2}}) {
        Con::evaluate(row.call);
        EXPECT_EQ(kioMoteCount, row.count) << row.call;
    }
    Con::evaluate("setKioMoteNeedNunchuk(7, 1); setKioMoteNeedNunchuk(-1, 1); setKioMoteNeedNunchuk(3, 1);");
    EXPECT_EQ(needNunchuck[3], 1);
    EXPECT_EQ(needNunchuck[0] + needNunchuck[1] + needNunchuck[2], 0);
    Con::evaluate("kioMoteStartRumble();");
    EXPECT_TRUE(WPADHostMotorOn(0));
    g_kiomoteMotorDelay = 5;
    Con::evaluate("kioMoteStopRumble();");
    EXPECT_TRUE(WPADHostMotorOn(0));
    g_kiomoteMotorDelay = 0;
    Con::evaluate("kioMoteStopRumble();");
    EXPECT_FALSE(WPADHostMotorOn(0));
}

// Typed keys as the canvas gets them: "code ascii action" per event.
std::vector<std::string> gTyped;
bool gTextFocus = false;

void captureTyped(const void* record) {
    U16 type;
    std::memcpy(&type, record, 2);
    const auto* e = static_cast<const InputEvent*>(record);
    if (type != InputEventType || e->deviceType != KeyboardDeviceType)
        return;
    gTyped.push_back(std::to_string(e->objectCode) + " " + std::to_string(e->ascii) + " " + std::to_string(e->action));
}

// The script's text and key lines reach a focused text control as a make and a break each: a
// character with its character code and no key code (no binding of the keys the pad imitates
// hears it), an edit key with its key code. Without a focused text control, or with the
// HOME-button menu open, they are dropped, and the remote's buttons go on as before.
TEST_F(ControllerInputTest, TypedKeysReachAFocusedTextControlOnly) {
    Input::smPost = captureTyped;
    KPADHostTextFocus = [] { return gTextFocus; };
    gTextFocus = true;
    gTyped.clear();
    runScript("0 text a B\n1 key backspace\n1 key enter\n2 key escape\n", 3);
    EXPECT_EQ(gTyped, (std::vector<std::string>{"0 97 1", "0 97 2", "0 32 1", "0 32 2", "0 66 1", "0 66 2", "1 0 1",
                                                "1 0 2", "3 0 1", "3 0 2", "9 0 1", "9 0 2"}));
    // UTF-8 text arrives as its characters, as the window's typing does.
    gTyped.clear();
    runScript("0 text \xc3\xa9\xc3\xbc \xe2\x82\xac\n", 1);
    EXPECT_EQ(gTyped, (std::vector<std::string>{"0 233 1", "0 233 2", "0 252 1", "0 252 2", "0 32 1", "0 32 2",
                                                "0 8364 1", "0 8364 2"}));

    gTextFocus = false;
    gTyped.clear();
    runScript("0 text abc\n0 buttons 0400\n", 2);
    EXPECT_EQ(gTyped, (std::vector<std::string>{"34 0 1", "34 0 4"}));

    SetUp();
    Input::smPost = captureTyped;
    KPADHostTextFocus = [] { return gTextFocus; };
    gTextFocus = true;
    bool menuOpen = true;
    static bool* open = &menuOpen;
    Input::smHomeMenuOpen = [] { return *open; };
    gTyped.clear();
    runScript("0 text abc\n", 1);
    EXPECT_EQ(gTyped, std::vector<std::string>{});
    Input::smHomeMenuOpen = nullptr;
    KPADHostTextFocus = nullptr;
}

TEST_F(ControllerInputTest, BadInputScriptsAreRefusedWithTheirLine) {
    const char* bad[] = {
        "x buttons 1",
        "0 buttons 10000",
        "0 buttons zz",
        "0 pointer 2 0",
        "0 pointer 0",
        "0 stick nan 0",
        "5 buttons 1\n2 buttons 0",
        "0 jump",
        "0 buttons 1 2",
        "0 mouse 10000",
        "0 mouse",
        "0 keys 1 2",
        "-1 buttons 1",
        "0 text",
        "0 text ",
        "0 key tab",
        "0 key",
        "0 key enter enter",
        // Text is UTF-8: a Latin-1 byte, a character cut short, a lone follower byte, an
        // overlong form, a surrogate, a character past U+FFFF and a control character are refused.
        "0 text caf\xe9",
        "0 text caf\xc3",
        "0 text \x80",
        "0 text \xc0\xaf",
        "0 text \xed\xa0\x80",
        "0 text \xf0\x9f\x98\x80",
        "0 text a\x01",
        "0 text a\xc2\x85",
    };
    for (const char* script : bad) {
        std::string error;
        EXPECT_FALSE(KPADHostLoadScript(script, error)) << script;
        EXPECT_NE(error.find("input line"), std::string::npos) << script;
    }
    std::string error;
    EXPECT_TRUE(KPADHostLoadScript("# remote 0\n\n0 buttons 0800 # A\n", error)) << error;
}

} // namespace

namespace {

// Dispatched input in the same flat form as the posted events.
class InputSpyGame : public TestGame {
public:
    std::vector<std::string> events;
    void processInputEvent(InputEvent* e) override {
        gPosted.clear();
        capture(e);
        events.push_back(gPosted.front());
    }
    void processMouseMoveEvent(MouseMoveEvent* e) override {
        gPosted.clear();
        capture(e);
        events.push_back(gPosted.front());
    }
};

std::vector<std::string> flatten(const Passes& passes) {
    std::vector<std::string> all;
    for (const auto& pass : passes)
        all.insert(all.end(), pass.begin(), pass.end());
    return all;
}

} // namespace

// The same cases through the main loop while a journal records, then played back from the file:
// both dispatch the live streams, in order.
TEST_F(ControllerInputTest, TheSameStreamsThroughARecordedAndReplayedJournal) {
    for (const InputRow& row : inputRows()) {
        SetUp();
        Input::smPost = nullptr; // events reach the game's queue
        const std::string file = std::string("journals/input") + std::to_string(&row - &inputRows()[0]) + ".jnl";
        std::vector<std::string> recorded;
        {
            InputSpyGame game;
            ASSERT_TRUE(game.saveJournal(file.c_str())) << row.what;
            std::string error;
            ASSERT_TRUE(KPADHostLoadScript(row.script, error)) << error;
            // Each pass reads the remote (the input script's next frame) and dispatches.
            for (size_t pass = 0; pass < row.expected.size(); ++pass) {
                KPADHostScriptStep();
                Input::process();
                game.processEvents();
            }
            ASSERT_TRUE(game.saveJournal(nullptr));
            recorded = game.events;
        }
        EXPECT_EQ(recorded, flatten(row.expected)) << row.what << ": while recording";
        KPADHostResetAll();
        InputSpyGame game;
        ASSERT_TRUE(game.playHostJournal((AppTest::writeDir() + "/" + file).c_str(), false)) << row.what;
        for (int passes = 0; game.isJournalPlaying() && passes < 100; ++passes) {
            AppTest::advanceClockMs(16);
            game.mainLoopPass();
        }
        EXPECT_EQ(game.events, flatten(row.expected)) << row.what << ": played back";
    }
}

// The input file is outside data: its read is told to the tripwire (the host entry reads it inside
// a load scope), and a file past the bound is refused before its lines are read.
TEST_F(ControllerInputTest, TheInputFileIsReadWithinItsBoundAndItsReadIsSeen) {
    namespace fs = std::filesystem;
    const fs::path path = fs::temp_directory_path() / ("brask-input-" + std::to_string(::getpid()) + ".txt");
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code error;
            fs::remove(path, error);
        }
    } remove{path};
    std::ofstream(path) << "# remote 0\n0 buttons 0800\n";
    std::string error;
    Memory::armTripwireForTest();
    Memory::clearTripwire();
    EXPECT_TRUE(KPADHostLoadScriptFile(path.string(), error)) << error;
    EXPECT_EQ(Memory::tripwireSites(), 1u) << "the input file's read is not seen";
    Memory::clearTripwire();
    bool loaded = false;
    EXPECT_TRUE(Memory::tryLoad([&] { loaded = KPADHostLoadScriptFile(path.string(), error); }));
    EXPECT_TRUE(loaded) << error;
    EXPECT_EQ(Memory::tripwireSites(), 0u) << "read inside its door";

    std::ofstream(path, std::ios::trunc) << std::string(KPAD_HOST_MAX_SCRIPT_BYTES, '#') << "\n";
    EXPECT_FALSE(KPADHostLoadScriptFile(path.string(), error));
    EXPECT_EQ(error, path.string() + ": longer than the 1048576 bytes an input file may have");
    EXPECT_EQ(Memory::tripwireSites(), 0u) << "a refused file is not read";
    // At the bound it is read.
    std::ofstream(path, std::ios::trunc) << std::string(KPAD_HOST_MAX_SCRIPT_BYTES - 1, '#') << "\n";
    EXPECT_TRUE(KPADHostLoadScriptFile(path.string(), error)) << error;
    Memory::clearTripwire();
}

// ---- the remote speaker ----

namespace {

// The speaker's side of the encoding: 4-bit adaptive differences back to samples.
std::vector<S16> decodeSpeaker(const std::vector<U8>& bytes) {
    static const S32 scale[8] = {230, 230, 230, 230, 307, 409, 512, 614};
    S32 predictor = 0, step = 127;
    std::vector<S16> out;
    for (U8 byte : bytes)
        for (U8 nibble : {U8(byte >> 4), U8(byte & 15)}) {
            const S32 diff = ((2 * (nibble & 7) + 1) * step) >> 3;
            predictor = std::clamp(predictor + ((nibble & 8) ? -diff : diff), -32768, 32767);
            step = std::clamp((step * scale[nibble & 7]) >> 8, 127, 24576);
            out.push_back(S16(predictor));
        }
    return out;
}

double rmsDifference(const S16* a, const S16* b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return std::sqrt(sum / double(n));
}

class ControllerSpeakerTest : public ControllerInputTest {
protected:
    void SetUp() override {
        ControllerInputTest::SetUp();
        startedMixer = !AXIsInit();
        if (startedMixer)
            AXInit();
        for (SpeakerInfo& speaker : info)
            speaker = SpeakerInfo();
        // The alarm starts due at once: let it pass, with nothing to take.
        AXRmtAdvancePtr(1u << 20);
        OSHostRunAlarms();
        gPosted.clear();
    }
    void TearDown() override {
        if (voice)
            AXFreeVoice(voice);
        voice = nullptr;
        for (SpeakerInfo& speaker : info)
            speaker = SpeakerInfo();
        AXRmtAdvancePtr(1u << 20);
        if (startedMixer)
            AXQuit();
        ControllerInputTest::TearDown();
    }
    // A looping 1 kHz tone played only towards remote 0's output.
    void playToRemote0() {
        std::vector<S16> tone(3200);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = S16(8000 * std::sin(2 * M_PI * 1000.0 * double(i) / 32000.0));
        data.resize(tone.size() * 2);
        for (size_t i = 0; i < tone.size(); ++i) {
            data[2 * i] = U8(U16(tone[i]) >> 8);
            data[2 * i + 1] = U8(tone[i]);
        }
        voice = AXAcquireVoice(31, nullptr, nullptr);
        ASSERT_NE(voice, nullptr);
        U64 start = AXHostByteAddress(data.data()) / 2;
        AXPBADDR addr{1, AX_PB_FORMAT_PCM16, start, start + tone.size() - 1, start};
        AXSetVoiceAddr(voice, &addr);
        AXSetVoiceSrcRatio(voice, 1.0f);
        voice->pb.mixerCtrl = 0;
        voice->pb.remote = 1;
        voice->pb.rmtMixerCtrl = 1;
        voice->pb.rmtMix.vMain[0] = 0x8000;
        AXSetVoiceState(voice, AX_PB_STATE_RUN);
    }
    static void periods(S64 ms) {
        AppTest::advanceClockMs(ms);
        OSHostRunAlarms();
    }
    bool startedMixer = false;
    AXVPB* voice = nullptr;
    std::vector<U8> data;
};

} // namespace

// 6,666,667 ns is 150 periods a second: each takes 40 samples of every remote's output, speaker
// or not, and a stalled host replays at most a second of them.
TEST_F(ControllerSpeakerTest, TheAlarmDrainsTheRemoteOutputFortySamplesAPeriod) {
    AXHostRunFrames(1000); // 96,000 samples, of which the mixer keeps one second
    ASSERT_EQ(AXHostRmtPending(0), 32000u);
    periods(100);
    for (U32 chan = 0; chan < 4; ++chan)
        EXPECT_EQ(AXHostRmtPending(chan), 32000u - 15 * 40) << chan;
    periods(1000);
    EXPECT_EQ(AXHostRmtPending(0), 32000u - 165 * 40);
    periods(5000);
    EXPECT_EQ(AXHostRmtPending(0), 32000u - 315 * 40);
    // With no output to take the read position stays where it is.
    AXRmtAdvancePtr(1u << 20);
    periods(100);
    AXHostRunFrames(10);
    EXPECT_EQ(AXHostRmtPending(0), 960u);
    // No speaker plays: nothing was sent.
    EXPECT_EQ(KPADHostStreamPackets(0), 0u);
}

TEST_F(ControllerSpeakerTest, CallbacksSetAndClearTheMarksAndCountEachAnswer) {
    const S32 before = g_speakerControlCount;
    // A speaker that came on is asked to play, and the play answer starts a stream.
    wpadSpeakerOnCallback(0, WPAD_ERR_NONE);
    EXPECT_EQ(KPADHostSpeakerCommand(0), U32(WPAD_SPEAKER_PLAY));
    EXPECT_EQ(g_speakerControlCount - before, 2);
    EXPECT_EQ(info[0].active, 1u);
    EXPECT_EQ(info[0].first, 1u);
    EXPECT_EQ(info[0].last, 0u);
    wpadSpeakerOffCallback(0, WPAD_ERR_NONE);
    EXPECT_EQ(g_speakerControlCount - before, 3);
    EXPECT_EQ(info[0].active, 0u);
    EXPECT_EQ(info[0].first, 0u);
    // A failed switch-on asks nothing more; a remote that is not there never plays.
    wpadSpeakerOnCallback(0, WPAD_ERR_NO_CONTROLLER);
    EXPECT_EQ(g_speakerControlCount - before, 4);
    EXPECT_EQ(info[0].active, 0u);
    wpadSpeakerOnCallback(1, WPAD_ERR_NONE);
    EXPECT_EQ(KPADHostSpeakerCommand(1), U32(WPAD_SPEAKER_PLAY));
    EXPECT_EQ(g_speakerControlCount - before, 6);
    EXPECT_EQ(info[1].active, 0u);
    // A fresh play starts over with a fresh encoder.
    info[0].encoder.step = 999;
    info[0].last = 1;
    wpadPlayCallback(0, WPAD_ERR_NONE);
    EXPECT_EQ(info[0].encoder.step, 0);
    EXPECT_EQ(info[0].last, 0u);
    EXPECT_EQ(info[0].first, 1u);
    EXPECT_EQ(g_speakerControlCount - before, 7);
    // Bad remotes only count.
    wpadPlayCallback(4, WPAD_ERR_NONE);
    wpadSpeakerOffCallback(-1, WPAD_ERR_NONE);
    EXPECT_EQ(g_speakerControlCount - before, 9);
}

TEST_F(ControllerSpeakerTest, APlayingSpeakerIsSentFortyEncodedSamplesEachPeriod) {
    playToRemote0();
    AXHostRunFrames(50);
    std::vector<S16> output(4800);
    ASSERT_EQ(AXRmtGetSamples(0, output.data(), 4800), 4800u);
    wpadPlayCallback(0, WPAD_ERR_NONE);
    periods(100);
    EXPECT_EQ(KPADHostStreamPackets(0), 15u);
    std::vector<U8> sent = KPADHostStreamBytes(0);
    ASSERT_EQ(sent.size(), 15u * 20);
    EXPECT_EQ(info[0].first, 0u);
    // What the speaker plays is the remote's output, in order, from its first period on.
    std::vector<S16> played = decodeSpeaker(sent);
    EXPECT_LT(rmsDifference(played.data() + 40, output.data() + 40, 560), 8000 * 0.1);
    EXPECT_EQ(AXHostRmtPending(0), 4800u - 600);
    // The other remotes are not there or not playing.
    for (S32 chan = 1; chan < 4; ++chan)
        EXPECT_EQ(KPADHostStreamPackets(chan), 0u) << chan;

    // The last packet ends the stream, carrying on from the state before.
    info[0].last = 1;
    periods(20);
    EXPECT_EQ(KPADHostStreamPackets(0), 16u);
    EXPECT_EQ(info[0].active, 0u);
    EXPECT_EQ(info[0].last, 0u);
    played = decodeSpeaker(KPADHostStreamBytes(0));
    ASSERT_EQ(played.size(), 640u);
    EXPECT_LT(rmsDifference(played.data() + 600, output.data() + 600, 40), 8000 * 0.1);
    EXPECT_EQ(AXHostRmtPending(0), 4800u - 720);

    // A remote that cannot take data is skipped; its output still goes by.
    wpadPlayCallback(0, WPAD_ERR_NONE);
    KPADHostConnect(0, false);
    periods(100);
    EXPECT_EQ(KPADHostStreamPackets(0), 16u);
    EXPECT_EQ(info[0].first, 1u);
    EXPECT_EQ(AXHostRmtPending(0), 4800u - 1320);
}
