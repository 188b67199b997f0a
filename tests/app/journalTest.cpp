// The journal: a session recorded and played back gives the same events and the same console
// lines; damaged and foreign journals end playback with an error and nothing read past the data.
#include "appTestSupport.h"

#include "console/console.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace AppTest;

namespace {

// Records every dispatched event as text, beside what the game does with it.
class SpyGame : public TestGame {
public:
    // Kept in dispatch order, since each handler notes its event before passing it on. Tests
    // compare by index and by exact text.
    std::vector<std::string> events;
    void processTimeEvent(TimeEvent* e) override {
        events.push_back("time " + std::to_string(e->elapsedMs));
        TestGame::processTimeEvent(e);
    }
    void processInputEvent(InputEvent* e) override {
        events.push_back("input " + std::to_string(e->objectCode) + " " + std::to_string(e->action));
        TestGame::processInputEvent(e);
    }
    // Only noted, not passed on to TestGame, so a test can post a quit and go on looking at the
    // game afterwards.
    void processQuitEvent() override { events.push_back("quit"); }
    void processConsoleEvent(ConsoleEvent* e) override {
        events.push_back(std::string("console ") + e->data);
        TestGame::processConsoleEvent(e);
    }
};

// The value follows the action: 1.0 for a press, 0.0 for anything else. Fields not set here keep
// their defaults, so a test that needs a device instance or modifiers sets them itself.
InputEvent key(U16 code, U8 action) {
    InputEvent e;
    e.deviceType = KeyboardDeviceType;
    e.objectType = SI_KEY;
    e.objectCode = code;
    e.action = action;
    e.value = action == SI_MAKE ? 1.0f : 0.0f;
    return e;
}

// saveJournal takes a name relative to the write directory while playHostJournal takes a host
// path; this turns the one into the other.
std::string hostPath(const std::string& name) {
    return writeDir() + "/" + name;
}

// Replaces a file of the same name, so tests can reuse one. The stream is a temporary and closes
// at the end of the statement, so the bytes are written out before a game opens the file.
void writeHostFile(const std::string& name, const std::vector<U8>& bytes) {
    std::ofstream(hostPath(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<U8> readHostFile(const std::string& name) {
    std::ifstream in(hostPath(name), std::ios::binary);
    return std::vector<U8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Low byte first, and bits above the sixteenth are dropped: 0x0A0B becomes 0B 0A.
void put16(std::vector<U8>& b, U32 v) {
    b.push_back(U8(v));
    b.push_back(U8(v >> 8));
}
// Low half first, so 0x01020304 becomes 04 03 02 01.
void put32(std::vector<U8>& b, U32 v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
std::vector<U8> header(U32 magic = GameInterface::JournalMagic, U32 version = GameInterface::JournalVersion) {
    std::vector<U8> b;
    put32(b, magic);
    put32(b, version);
    return b;
}
// The size counts the record's own four bytes of type and size as well as the payload: 4 + 4 = 8.
void timeRecord(std::vector<U8>& b, U32 ms) {
    put16(b, TimeEventType);
    put16(b, 8);
    put32(b, ms);
}

// Runs passes until playback is over (bounded).
int playOut(SpyGame& game) {
    int passes = 0;
    // The bound turns a playback that never ends into a failed check in the caller instead of a
    // hang.
    while (game.isJournalPlaying() && passes < 1000) {
        advanceClockMs(16);
        game.mainLoopPass();
        ++passes;
    }
    return passes;
}

// The ticks form a chain: the first is due after 30 ms, and each of the first two schedules the
// next 40 ms on, so the third falls near 110 ms. The 12 recorded passes cover 192 ms, enough for
// all three.
const char* kSessionScript = "function onJournalKey(%v) { echo(\"key \" @ %v); }"
                             "GlobalActionMap.bind(keyboard, c, onJournalKey);"
                             "function journalTick(%n) { echo(\"tick \" @ %n); if (%n < 3) "
                             "schedule(40, 0, journalTick, %n + 1); }"
                             "schedule(30, 0, journalTick, 1);";

} // namespace

TEST(Journal, RecordedSessionPlaysBackTheSameEventsAndTranscript) {
    std::vector<std::string> recordedEvents, recordedLines;
    {
        SpyGame game;
        ASSERT_TRUE(game.saveJournal("journals/session.jnl"));
        clearLog();
        eval(kSessionScript);
        // Start the time keeper from here, then 12 passes of 16 ms with key presses in between.
        game.timeManagerProcess();
        game.processEvents();
        // The starting time event is already in the journal, as recording began earlier, but it is
        // dropped from this list. Playback therefore shows one event more at the front.
        game.events.clear();
        for (int pass = 0; pass < 12; ++pass) {
            if (pass == 2 || pass == 7) {
                InputEvent down = key(35, SI_MAKE);
                game.postEvent(down);
            }
            if (pass == 3) {
                InputEvent up = key(35, SI_BREAK);
                game.postEvent(up);
            }
            advanceClockMs(16);
            game.mainLoopPass();
        }
        // A null name ends the recording. The events and lines are copied before the unbind, so
        // nothing that follows can enter the comparison.
        ASSERT_TRUE(game.saveJournal(nullptr));
        recordedEvents = game.events;
        recordedLines = log();
        eval("GlobalActionMap.unbind(keyboard, c);");
    }
    // Guards against an empty success: two sessions in which nothing happened would also compare
    // equal.
    ASSERT_EQ(std::count(recordedEvents.begin(), recordedEvents.end(), "time 16"), 12);
    ASSERT_TRUE(std::find(recordedLines.begin(), recordedLines.end(), "tick 3") != recordedLines.end());

    SpyGame game;
    clearLog();
    // The journal brings back events, not the binding and schedules they act on, so the same
    // script has to run again before playback.
    eval(kSessionScript);
    ASSERT_TRUE(game.playHostJournal(hostPath("journals/session.jnl").c_str(), false));
    // Live input while the journal plays is dropped.
    InputEvent live = key(35, SI_MAKE);
    game.postEvent(live);
    playOut(game);
    EXPECT_EQ(game.getJournalMode(), GameInterface::JournalOff);
    // The journal holds the starting time event, then the session; live time resumes after it.
    ASSERT_GT(game.events.size(), recordedEvents.size() + 1);
    std::vector<std::string> playedEvents(game.events.begin() + 1, game.events.begin() + 1 + recordedEvents.size());
    EXPECT_EQ(playedEvents, recordedEvents);
    EXPECT_EQ(log(), recordedLines);
    eval("GlobalActionMap.unbind(keyboard, c);");
}

TEST(Journal, RecordsAreLittleEndianFieldByField) {
    {
        SpyGame game;
        ASSERT_TRUE(game.saveJournal("journals/fields.jnl"));
        TimeEvent t;
        // The bytes of the value all differ, so a swapped byte order shows in the file; the other
        // numbers here are chosen alike.
        t.elapsedMs = 0x01020304;
        game.postEvent(t);
        InputEvent k = key(0x0A0B, SI_BREAK);
        k.deviceInstance = 0x11223344;
        k.modifiers = 0x42;
        game.postEvent(k);
        // A bare value written between two events gets no type or size; its four bytes stand alone
        // in the expected data.
        game.journalWrite(0xA1B2C3D4u);
        Event quit;
        quit.type = QuitEventType;
        game.postEvent(quit);
        game.saveJournal(nullptr);
    }
    std::vector<U8> expected = header();
    timeRecord(expected, 0x01020304);
    put16(expected, InputEventType);
    // 4 bytes of type and size, 4 of device instance, 4 of value, four 16-bit fields, 2 single
    // bytes and 2 zero bytes at the end: 24.
    put16(expected, 24);
    put32(expected, 0x11223344);
    put32(expected, 0); // value 0.0f
    put16(expected, KeyboardDeviceType);
    put16(expected, SI_KEY);
    put16(expected, 0);
    put16(expected, 0x0A0B);
    expected.push_back(SI_BREAK);
    expected.push_back(0x42);
    put16(expected, 0);
    put32(expected, 0xA1B2C3D4u);
    put16(expected, QuitEventType);
    // A quit has no payload, so its size is that of the type and size fields alone.
    put16(expected, 4);
    EXPECT_EQ(readHostFile("journals/fields.jnl"), expected);
}

TEST(Journal, DamagedJournalsEndPlaybackWithAnError) {
    struct Case {
        const char* what;
        std::vector<U8> tail; // after a valid header and one valid time record
        // Null where playback must end without an error line.
        const char* error;
    };
    // The stated size is separate from the payload so that the two can disagree: the truncated
    // record claims 8 bytes, which means 4 of payload, and carries only 2.
    auto rec = [](U32 type, U32 size, std::vector<U8> payload) {
        std::vector<U8> b;
        put16(b, type);
        put16(b, size);
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    };
    // Each case should trip just its own check. The oversized record carries more than its stated
    // 4000 bytes, so it can't pass for a truncated one, and the console line's size of 7 matches
    // its three letters exactly.
    const Case cases[] = {
        {"truncated record", rec(TimeEventType, 8, {1, 0}), "truncated record"},
        {"truncated header", {3, 0}, nullptr},
        {"size below the header", rec(TimeEventType, 2, {}), "record size below its header"},
        {"size above the buffer", rec(ConsoleEventType, 4000, std::vector<U8>(4000, 'x')),
         "record larger than the playback buffer"},
        {"unknown event type", rec(12, 8, {0, 0, 0, 0}), "unknown event type"},
        {"size that does not fit its kind", rec(TimeEventType, 12, std::vector<U8>(8, 0)),
         "record size does not fit its event type"},
        {"console line without its zero", rec(ConsoleEventType, 7, {'a', 'b', 'c'}),
         "console line without its terminating zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<U8> bytes = header();
        timeRecord(bytes, 5);
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        writeHostFile("broken.jnl", bytes);
        SpyGame game;
        clearLog();
        ASSERT_TRUE(game.playHostJournal(hostPath("broken.jnl").c_str(), false));
        playOut(game);
        EXPECT_EQ(game.getJournalMode(), GameInterface::JournalOff);
        // Without the break flag, damage ends the playback but not the game.
        EXPECT_TRUE(game.isRunning());
        ASSERT_FALSE(game.events.empty());
        EXPECT_EQ(game.events[0], "time 5");
        // The valid record before the damage is played once, not repeated when the next one fails.
        EXPECT_EQ(std::count(game.events.begin(), game.events.end(), "time 5"), 1);
        if (c.error) {
            EXPECT_TRUE(logHas(std::string("Journal playback stopped: ") + c.error + ".")) << logText();
        } else {
            EXPECT_EQ(logText().find("Journal playback stopped"), std::string::npos);
        }
    }
}

// Decided: a journal carries a header of its own, and a missing one leaves live input on.
TEST(Journal, ForeignAndMissingJournalsAreRefusedByDecision) {
    struct Case {
        const char* what;
        std::vector<U8> bytes;
    };
    std::vector<U8> other = header(0x12345678);
    timeRecord(other, 5);
    // The 2 has to differ from JournalVersion; if that constant became 2, this journal would be
    // valid and the case would fail.
    std::vector<U8> newer = header(GameInterface::JournalMagic, 2);
    timeRecord(newer, 5);
    // One time record is 8 bytes, as long as a header, so this file is refused for its content and
    // not for being short.
    std::vector<U8> headless;
    timeRecord(headless, 5);
    const Case cases[] = {{"foreign magic", other}, {"other version", newer}, {"no header", headless}, {"empty", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeHostFile("foreign.jnl", c.bytes);
        SpyGame game;
        clearLog();
        EXPECT_FALSE(game.playHostJournal(hostPath("foreign.jnl").c_str(), false));
        EXPECT_EQ(game.getJournalMode(), GameInterface::JournalOff);
        EXPECT_TRUE(logHas("Journal playback stopped: not a journal of this program."));
        game.mainLoopPass();
        EXPECT_EQ(game.events.size(), 1u) << "live time goes on";
    }
    SpyGame game;
    clearLog();
    EXPECT_FALSE(game.playHostJournal(hostPath("absent.jnl").c_str(), false));
    EXPECT_EQ(game.getJournalMode(), GameInterface::JournalOff);
}

TEST(Journal, RecordingStaysInsideTheWriteDirectory) {
    // The third name goes down one directory and up two, so it ends outside although it doesn't
    // start with dots.
    for (const char* name : {"../escape.jnl", "/tmp/absolute.jnl", "a/../../b.jnl", ""}) {
        SCOPED_TRACE(name);
        SpyGame game;
        EXPECT_FALSE(game.saveJournal(name));
        EXPECT_EQ(game.getJournalMode(), GameInterface::JournalOff);
    }
    // A refusal must also leave no file behind, so the parent directory is checked as well as the
    // return value.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(writeDir()).parent_path() / "escape.jnl"));
}

TEST(Journal, PlaybackDropsLiveEventsButQuit) {
    std::vector<U8> bytes = header();
    timeRecord(bytes, 7);
    writeHostFile("quit.jnl", bytes);
    SpyGame game;
    ASSERT_TRUE(game.playHostJournal(hostPath("quit.jnl").c_str(), false));
    TimeEvent live;
    live.elapsedMs = 99;
    game.postEvent(live);
    Event quit;
    quit.type = QuitEventType;
    game.postEvent(quit);
    // Only the posted events are processed here. The journal's own record is not read, which is
    // why its 7 ms are missing from the list.
    game.processEvents();
    EXPECT_EQ(game.events, std::vector<std::string>{"quit"});
}

TEST(Journal, JournalBreakStopsBeforeTheLastRecordAndEndsTheApplicationAtTheEnd) {
    std::vector<U8> bytes = header();
    timeRecord(bytes, 1);
    timeRecord(bytes, 2);
    writeHostFile("break.jnl", bytes);
    {
        SpyGame game;
        ASSERT_TRUE(game.playHostJournal(hostPath("break.jnl").c_str(), true));
        // Each call plays one record. The second call finds the last one and panics before
        // dispatching it, so the list stays as it was.
        game.journalProcess();
        EXPECT_EQ(game.events, std::vector<std::string>{"time 1"});
        EXPECT_THROW(game.journalProcess(), OSPanicError);
        EXPECT_EQ(game.events, std::vector<std::string>{"time 1"}) << "the break comes before the last record";
    }
    std::vector<U8> cut = header();
    timeRecord(cut, 1);
    // A single stray byte, too short for a record's type and size. Because of it the first call
    // doesn't take the time record for the last and plays it without a break; the second call
    // meets the cut end and stops the game.
    cut.push_back(3);
    writeHostFile("break.jnl", cut);
    SpyGame game;
    ASSERT_TRUE(game.playHostJournal(hostPath("break.jnl").c_str(), true));
    game.journalProcess();
    game.journalProcess();
    EXPECT_FALSE(game.isRunning());
}
