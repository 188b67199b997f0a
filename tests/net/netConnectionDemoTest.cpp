/*
 * Records connections to demo files and plays them back, comparing what playback runs with what
 * the live session ran. A recording holds a start block with the connection's state, followed by
 * blocks with a short header each. play() loads a file into a fresh connection and steps through
 * it until it ends, at which point the connection deletes itself. The damage tests build a good
 * recording, change bytes at computed offsets and expect playback to refuse to start. Those
 * offsets depend on the layout of the start block and must change with it.
 */
#include "netTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "net/netInterface.h"
#include "net/netStringTable.h"
#include "net/remoteCommand.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Texts of the processed events in the order they ran, filled by both live traffic and playback,
// so a test clears it between the two.
std::vector<std::string> gRan;

// What the client end receives: a text, run in order.
class NoteEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(NoteEvent)
    NoteEvent() = default;
    explicit NoteEvent(const char* text, GuaranteeType type = GuaranteedOrdered) : mText(text) {
        mGuaranteeType = type;
    }
    // Uses the same form as pack(), so unpack() can read an event whichever of the two wrote it.
    void write(NetConnection* c, BitStream* s) override { pack(c, s); }
    void pack(NetConnection*, BitStream* s) override { s->writeString(mText.c_str()); }
    void unpack(NetConnection*, BitStream* s) override {
        // The text and its terminator have to fit in these 256 bytes.
        char text[256];
        s->readString(text);
        mText = text;
    }
    void process(NetConnection*) override { gRan.push_back(mText); }
    std::string mText;
};
IMPLEMENT_CO_NETEVENT(NoteEvent, NetEvent::DirAny);
NetTestClassRegistrar gNoteEventClass(&NoteEvent::dynClassRep);

class DemoTest : public LocalPairTest {
protected:
    void SetUp() override {
        LocalPairTest::SetUp();
        mFiles = std::make_unique<NetTestFiles>();
        gRan.clear();
    }
    void TearDown() override {
        TestConnection::deleteAll();
        mFiles.reset();
        LocalPairTest::TearDown();
    }
    // The client sends on its own pace (the unforced path records its send ticks).
    void exchange(int steps) override {
        for (int i = 0; i < steps; i++) {
            // Both clocks move by the same 32 ms, so the connection and the simulation agree on
            // the time of each step.
            Platform::advanceTime(32);
            Sim::advanceTime(32);
            GNet->processServer();
            mClient->checkPacketSend(false);
        }
    }
    std::string demoBytes(const char* name) { return NetTestFiles::readHostFile(mFiles->writePath(name)); }
    void writeDemo(const char* name, const std::string& bytes) {
        std::ofstream out(mFiles->writePath(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Plays a demo on a fresh connection to its end; the events that ran.
    SimObjectPtr<NetConnection> play(const char* name, bool* started) {
        // The handle turns null when the connection is deleted. A null result therefore means
        // playback reached its end, while a refused demo returns a live connection for the caller
        // to delete.
        TestConnection* player = new TestConnection;
        EXPECT_TRUE(player->registerObject());
        SimObjectPtr<NetConnection> watch(player);
        *started = player->replayDemoRecord(name);
        // The handle is tested before each step because a finished player no longer exists; the
        // 10000 steps bound a playback that would not end.
        for (int i = 0; i < 10000 && watch && *started; i++)
            if (!player->processNextBlock())
                break;
        return watch;
    }

    std::unique_ptr<NetTestFiles> mFiles;
};

} // namespace

TEST_F(DemoTest, RecordedSessionReplaysTheSameEvents) {
    makePair();
    // Some state before the recording starts: mapped strings and events in flight.
    const StringHandle title("Opening: Sicilian");
    mServer->checkString(title);
    mServer->postNetEvent(new NoteEvent("before"));
    exchange(2);
    ASSERT_TRUE(mClient->startDemoRecord("demos/game.dem"));
    for (int i = 0; i < 20; i++) {
        mServer->postNetEvent(new NoteEvent(("move " + std::to_string(i)).c_str()));
        // The asides use Guaranteed instead of the default GuaranteedOrdered, so the recording has
        // to reproduce a mix of both kinds.
        if (i % 3 == 0)
            mServer->postNetEvent(new NoteEvent(("aside " + std::to_string(i)).c_str(), NetEvent::Guaranteed));
        exchange(1);
    }
    mClient->stopRecording();
    // Skips "before", which ran before the recording started and so must not appear in playback.
    const std::vector<std::string> live(gRan.begin() + 1, gRan.end());
    // 20 moves plus the asides at 0, 3, 6, 9, 12, 15 and 18 make 27.
    ASSERT_GE(live.size(), 27u);

    gRan.clear();
    bool started = false;
    SimObjectPtr<NetConnection> player = play("demos/game.dem", &started);
    EXPECT_TRUE(started);
    EXPECT_FALSE(player);
    EXPECT_EQ(gRan, live);
    EXPECT_EQ(TestConnection::events.back(), "demo complete");
    EXPECT_EQ(std::count(TestConnection::events.begin(), TestConnection::events.end(), "demo complete"), 1);
}

TEST_F(DemoTest, BlockHeaderHoldsTypeAndSize) {
    makePair();
    ASSERT_TRUE(mClient->startDemoRecord("demos/empty.dem"));
    mClient->stopRecording();
    // An empty recording measures the start block, so the bytes of the next demo after that length
    // belong to its recorded blocks.
    const size_t startLength = demoBytes("demos/empty.dem").size();
    ASSERT_TRUE(mClient->startDemoRecord("demos/move.dem"));
    U8 move[64] = {1, 2, 3};
    mClient->recordBlock(NetConnection::BlockTypeMove, 64, move);
    // Neither this block nor the next is written: a type of 16 does not fit the header's four type
    // bits, nor a size of 4096 its twelve size bits.
    mClient->recordBlock(16, 0, nullptr);
    mClient->recordBlock(0, 4096, move);
    mClient->stopRecording();
    const std::string bytes = demoBytes("demos/move.dem");
    ASSERT_EQ(bytes.size(), startLength + 2 + 64);
    // The two bytes form 0x2040, low byte first: type 2 in the top four bits and size 0x040 = 64
    // in the lower twelve.
    EXPECT_EQ(U8(bytes[startLength]), 0x40);
    EXPECT_EQ(U8(bytes[startLength + 1]), 0x20);
}

// A host that stops taking the file's bytes (here a file-size limit) refuses the demo by name:
// recording stops, the earlier demo of that name stays whole, and a start the host cannot take
// is refused at once.
TEST_F(DemoTest, ADemoWhoseWriteFailsIsRefusedByNameAndTheEarlierOneStays) {
    makePair();
    ASSERT_TRUE(mClient->startDemoRecord("demos/keep.dem"));
    U8 move[64] = {7};
    mClient->recordBlock(NetConnection::BlockTypeMove, 64, move);
    mClient->stopRecording();
    const std::string earlier = demoBytes("demos/keep.dem");
    ASSERT_FALSE(earlier.empty());

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the file-size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // leaves the write to fail with an error that the recorder can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; the hard limit stays, so the old value can be set again
    // afterwards.
    auto limitTo = [&](rlim_t bytes) {
        struct rlimit limit = saved;
        limit.rlim_cur = bytes;
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    // The limit equals the earlier demo, which holds a start block and one move. The new recording
    // can start but cannot grow much beyond that.
    ASSERT_TRUE(limitTo(rlim_t(earlier.size())));
    const bool started = mClient->startDemoRecord("demos/keep.dem");
    for (int i = 0; i < 200 && mClient->isRecording(); i++)
        mClient->recordBlock(NetConnection::BlockTypeMove, 64, move);
    // Read before stopRecording(), which would end the recording in any case and hide whether the
    // failed write did.
    const bool stillRecording = mClient->isRecording();
    mClient->stopRecording();
    ASSERT_TRUE(limitTo(4)); // not even the start block
    const bool startedSmall = mClient->startDemoRecord("demos/keep.dem");
    // The limit and the handler are restored before the checks, so that test output written to a
    // file is not cut off by them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(started);
    EXPECT_FALSE(stillRecording);
    EXPECT_TRUE(netTestConsoleHas("demos/keep.dem: the demo could not be written; recording stopped."));
    EXPECT_FALSE(startedSmall);
    EXPECT_FALSE(mClient->isRecording());
    EXPECT_EQ(demoBytes("demos/keep.dem"), earlier);
}

TEST_F(DemoTest, UnacknowledgedPacketsComeBackAsEmptyRecords) {
    makePair();
    mClient->setSimulatedNetParams(0, 1000);
    mClient->checkPacketSend(true);
    mClient->checkPacketSend(true);
    mClient->checkPacketSend(true);
    // Nothing has acknowledged the three forced packets, so their records are still queued when
    // the recording starts.
    ASSERT_EQ(mClient->getNotifyQueueLength(), 3u);
    ASSERT_TRUE(mClient->startDemoRecord("demos/pending.dem"));
    mClient->stopRecording();

    TestConnection* player = new TestConnection;
    ASSERT_TRUE(player->registerObject());
    ASSERT_TRUE(player->replayDemoRecord("demos/pending.dem"));
    EXPECT_EQ(player->getNotifyQueueLength(), 3u);
    // No blocks follow the start block: the first step ends playback.
    SimObjectPtr<NetConnection> watch(player);
    EXPECT_FALSE(player->processNextBlock());
    EXPECT_FALSE(watch);
    EXPECT_EQ(TestConnection::events.back(), "demo complete");
}

TEST_F(DemoTest, DamagedFilesFailPlaybackWithAnError_DecidedDeviation) {
    TestConnection* quiet = new TestConnection;
    ASSERT_TRUE(quiet->registerObject());
    ASSERT_TRUE(quiet->startDemoRecord("demos/good.dem"));
    quiet->stopRecording();
    // Of the leading 8 bytes in the offset below, 4 are the start time and 4 the size of the start
    // block. The 32 empty string slots take one bit each, 4 bytes in all, which puts the pending
    // count at 8 + 153 + 8 + 4 + 4 = 177.
    const std::string good = demoBytes("demos/good.dem");
    // Protocol state (153 bytes), two floats, the path table's count (no paths), 32 empty string
    // slots: then the pending count.
    const size_t pendingAt = 8 + 153 + 8 + 4 + 4;
    ASSERT_GT(good.size(), pendingAt + 4);
    // Returns a copy of the good demo with four bytes replaced, leaving the length and everything
    // else as recorded, so each case has a single cause of refusal.
    auto patched = [&](size_t at, U32 value) {
        std::string bytes = good;
        std::memcpy(&bytes[at], &value, 4);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"start time only", good.substr(0, 4)},
        {"start block cut short", good.substr(0, good.size() - 10)},
        {"huge start block size", patched(4, 0x7FFFFFFF)},
        {"zero start block size", patched(4, 0)},
        {"31 pending packets", patched(pendingAt, 31)},
        {"too many packets in flight", patched(8 + 4 * 34, 1000)},
    };
    for (const Case& c : cases) {
        writeDemo("demos/bad.dem", c.bytes);
        netTestConsoleLines().clear();
        // Starts as true, so the check below passes only if play() has set it to false.
        bool started = true;
        SimObjectPtr<NetConnection> player = play("demos/bad.dem", &started);
        EXPECT_FALSE(started) << c.name;
        EXPECT_TRUE(netTestConsoleHas("Demo file demos/bad.dem is damaged and cannot be played.")) << c.name;
        // A player that never started does not delete itself.
        if (player)
            player->deleteObject();
    }
    bool started = false;
    // 30 pending packets are accepted where 31 were refused, which pins the limit and shows that
    // the patched offset is the right one.
    writeDemo("demos/ok.dem", patched(pendingAt, 30));
    play("demos/ok.dem", &started);
    EXPECT_TRUE(started);
}

// A start block whose waiting events hold a remote command without arguments (the event refuses
// it without the stream running out): playback does not start and nothing runs.
TEST_F(DemoTest, RefusedEventInTheStartBlockFailsPlayback) {
    TestConnection* quiet = new TestConnection;
    ASSERT_TRUE(quiet->registerObject());
    ASSERT_TRUE(quiet->startDemoRecord("demos/good.dem"));
    quiet->stopRecording();
    const std::string good = demoBytes("demos/good.dem");
    // Protocol state (153 bytes), two floats, the path table's count (no paths), 32 empty string
    // slots, the pending count, then the events: their next receive sequence and a flag per
    // waiting event.
    const size_t eventsAt = 8 + 153 + 8 + 4 + 4 + 4;
    ASSERT_GT(good.size(), eventsAt + 4);
    U8 tail[64] = {};
    BitStream out(tail, sizeof(tail));
    const U32 group = quiet->getNetClassGroup();
    // Both counts have to be refused: no arguments at all, and 21.
    for (S32 argc : {0, 21}) {
        SCOPED_TRACE(argc);
        // The buffer is reused, so the second count is written over the first from the start.
        out.setPosition(0);
        RemoteCommandEvent command;
        out.writeFlag(true);
        out.writeClassId(U32(command.getClassId(group)), AbstractClassRep::NetClassTypeEvent, group);
        out.writeInt(argc, RemoteCommandEvent::CommandArgsBits);
        // Ends the list of waiting events, as each event is preceded by a true flag.
        out.writeFlag(false);
        out.write(U32(0)); // ghosting sequence, no ghosts
        out.writeFlag(false);
        // Keeps the good start block up to and including the next receive sequence, 177 bytes from
        // offset 8, and replaces what followed with the written tail.
        const std::string block =
            good.substr(8, eventsAt + 4 - 8) + std::string(reinterpret_cast<char*>(tail), out.getPosition());
        // The size has to match the rebuilt block, including the zero byte appended to it, or
        // playback would be refused for its length and not for the event.
        const U32 size = U32(block.size() + 1);
        std::string bytes = good.substr(0, 4) + std::string(reinterpret_cast<const char*>(&size), 4) + block + '\0';
        writeDemo("demos/refused.dem", bytes);
        netTestConsoleLines().clear();
        // Both handlers set $ran, so the command is noticed whichever end it would have run on.
        Con::evaluate("$ran = 0; function clientCmd(%a) { $ran = 1; } function serverCmd(%a) { $ran = 1; }");
        bool started = true;
        SimObjectPtr<NetConnection> player = play("demos/refused.dem", &started);
        EXPECT_FALSE(started);
        EXPECT_TRUE(netTestConsoleHas("Demo file demos/refused.dem is damaged and cannot be played."));
        EXPECT_EQ(Con::getIntVariable("$ran"), 0);
        if (player)
            player->deleteObject();
    }
    NetConnection::setLastError("%s", "");
}

TEST_F(DemoTest, MissingLastMoveEndsPlaybackOnce) {
    TestConnection* recorder = new TestConnection;
    ASSERT_TRUE(recorder->registerObject());
    ASSERT_TRUE(recorder->startDemoRecord("demos/cut.dem"));
    U8 move[64] = {};
    recorder->recordBlock(NetConnection::BlockTypeMove, 64, move);
    recorder->recordBlock(NetConnection::BlockTypeMove, 64, move);
    recorder->stopRecording();
    std::string bytes = demoBytes("demos/cut.dem");
    // Each move takes 2 + 64 bytes. Cutting 30 leaves the second with its header and 34 bytes, so
    // playback starts, plays the first and ends at the second.
    writeDemo("demos/cut.dem", bytes.substr(0, bytes.size() - 30));
    bool started = false;
    SimObjectPtr<NetConnection> player = play("demos/cut.dem", &started);
    EXPECT_TRUE(started);
    EXPECT_FALSE(player);
    // Running out of data inside a block must report the end once, the same as a demo that ends
    // between blocks.
    EXPECT_EQ(std::count(TestConnection::events.begin(), TestConnection::events.end(), "demo complete"), 1);
}

TEST_F(DemoTest, RecordingNeedsTheWriteDirectory) {
    TestConnection* recorder = new TestConnection;
    ASSERT_TRUE(recorder->registerObject());
    // A path that climbs out of the write directory and an absolute one are both refused before
    // recording starts.
    EXPECT_FALSE(recorder->startDemoRecord("../outside.dem"));
    EXPECT_FALSE(recorder->startDemoRecord("/tmp/outside.dem"));
    bool started = true;
    // A demo that does not exist fails to start in the same way; TearDown deletes the player left
    // over.
    play("demos/none.dem", &started);
    EXPECT_FALSE(started);
}
