// Demos of a game connection: a recorded session replays to the same ghost state; damaged and
// cut files fail cleanly; the start block's mission path stays inside the disc.
#include "gameConnTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "core/res/resManager.h"
#include "game/processList.h"
#include "platform/platformTime.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sim/sim.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Every ghost of the connection with its class, position and (for test shapes) state.
std::string ghostState(NetConnection* connection) {
    // Slots are walked in index order and the index is printed, so two connections give equal
    // texts only when the same ghosts sit in the same slots.
    std::string out;
    for (S32 i = 0; i < S32(NetConnection::MaxGhostCount); i++) {
        NetObject* ghost = connection->resolveGhost(i);
        if (!ghost)
            continue;
        out += std::to_string(i) + " " + ghost->getClassName();
        if (SceneObject* scene = dynamic_cast<SceneObject*>(ghost)) {
            const Point3F p = scene->getPosition();
            char text[96];
            // %g prints six significant digits, so positions that differ by less than that still
            // compare as equal. The positions used here, such as 59 0 1, print in full.
            std::snprintf(text, sizeof(text), " %g %g %g", p.x, p.y, p.z);
            out += text;
        }
        if (TestShape* shape = dynamic_cast<TestShape*>(ghost))
            out += " state " + std::to_string(shape->state);
        out += "\n";
    }
    return out;
}

} // namespace

// A playback connection that notes its ghosts as playback ends, before it deletes itself.
class DemoWatchConnection : public GameConnection {
    typedef GameConnection Parent;

public:
    DECLARE_CLASS_RECORD(DemoWatchConnection)
    void demoPlaybackComplete() override {
        // The text is taken before the parent call because the ghosts have to be there to be read.
        // It goes to a static since the test reads it once this object is gone.
        sFinalState = ghostState(this);
        sCompletions++;
        Parent::demoPlaybackComplete();
    }
    // Shared by the class rather than held by one connection. SetUp resets both, and a test that
    // plays several demos has to reset the count itself.
    static std::string sFinalState;
    static int sCompletions;
};
IMPLEMENT_CLASS_RECORD(DemoWatchConnection);
std::string DemoWatchConnection::sFinalState;
int DemoWatchConnection::sCompletions = 0;

// Called from registerGameConnTestClasses(), which reaches the class only through a forward
// declaration of this function.
void registerDemoWatchConnection() {
    AbstractClassRep::registerClassRep(&DemoWatchConnection::dynClassRep);
}

class DemoTest : public GameConnTest {
protected:
    void SetUp() override {
        GameConnTest::SetUp();
        // The process id keeps test processes that run at the same time out of each other's files.
        // Anything an earlier process with the same id left behind is removed first.
        mRoot = (std::filesystem::temp_directory_path() / ("brask-gameconn-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(mRoot);
        std::filesystem::create_directories(mRoot + "/disc");
        std::filesystem::create_directories(mRoot + "/write/demos");
        hostConfig().writeDir = mRoot + "/write";
        DVDHostMount((mRoot + "/disc").c_str());
        ResManager::create();
        DemoWatchConnection::sFinalState.clear();
        DemoWatchConnection::sCompletions = 0;
        // Without activateGhosting() the server would send no ghosts and the compared states would
        // be empty. The echo puts a line in the console capture, where the tests count how often
        // the script callback ran.
        Con::evaluate(R"(
            function GameConnection::onConnect(%this) { %this.activateGhosting(); }
            function demoPlaybackComplete() { echo("demoPlaybackComplete"); }
        )");
        Con::setVariable("$Client::MissionFile", "zarod/missions/board.mis");
    }
    void TearDown() override {
        // The list head is fetched anew each time, since a deletion changes the list and a saved
        // next pointer could be stale.
        while (NetConnection* connection = NetConnection::getConnectionList())
            connection->deleteObject();
        ResManager::destroy();
        // The host configuration outlives the fixture, so the path is cleared before its directory
        // is removed.
        hostConfig().writeDir.clear();
        std::filesystem::remove_all(mRoot);
        GameConnTest::TearDown();
    }
    // A file that can't be opened gives an empty string, so callers check the size or the content.
    std::string readWritten(const char* name) {
        std::ifstream in(mRoot + "/write/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void writeWritten(const char* name, const std::string& bytes) {
        // Truncation matters when the same name is written again: a shorter cut must not keep the
        // tail of a longer one.
        std::ofstream out(mRoot + "/write/" + name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Records a session with a controlled, moving shape; the client's ghost state at its end.
    std::string record(const char* name, bool withControl = true) {
        // EXPECT is used because the ASSERT macros return without a value and so don't compile in
        // a function that returns a string.
        EXPECT_EQ(connectLocal(), "");
        TestShape* shape = makeShape();
        // This second shape is never controlled or moved, so the recorded state also holds a ghost
        // that stands still.
        makeShape()->setPosition(Point3F(4, 5, 6));
        if (withControl)
            mServer->setControlObject(shape);
        // Twenty steps of 32 ms, 640 ms in all, give the ghosts time to reach the client before
        // recording starts.
        exchange(20);
        EXPECT_TRUE(mClient->startDemoRecord(name));
        for (int i = 0; i < 60; i++) {
            // Forward input cycles through 0, 0.25, 0.5, 0.75 and 1, while x is set to 0 up to 59
            // on the server's shape, so there are updates to record throughout.
            MoveManager::mForwardAction = F32(i % 5) / 4;
            shape->setPosition(Point3F(F32(i), 0, 1));
            exchange(1);
        }
        MoveManager::reset();
        // Ten more steps without new movement let the last updates reach the client while it is
        // still recording.
        exchange(10);
        mClient->stopRecording();
        // No step runs between the end of recording and this call, so the text describes the state
        // the last recorded data led to.
        const std::string state = ghostState(mClient);
        mClient->deleteObject();
        mServer->deleteObject();
        mClient = mServer = nullptr;
        return state;
    }
    // Plays the demo on a new connection until it ends; false when it could not start.
    bool play(const char* name, int frames = 2000) {
        GameConnection* player = new DemoWatchConnection;
        EXPECT_TRUE(player->registerObject());
        // The pointer turns null when the connection is deleted, which happens inside playDemo()
        // on failure and at the end of playback. After either, player must not be used.
        SimObjectPtr<GameConnection> watch(player);
        if (!player->playDemo(name))
            return false;
        // The limit of 2000 frames is 64 seconds, far above the 70 steps (2.24 seconds) that
        // record() stores. Client time alone drives playback; no network interface is processed.
        for (int i = 0; i < frames && watch; i++) {
            Platform::advanceTime(32);
            Sim::advanceTime(32);
            gClientProcessList.advanceClientTime(32);
        }
        // The completion callback runs on the next event dispatch.
        Sim::advanceTime(1);
        // True only means that playback started. It is also returned when the frames ran out, so
        // callers check sCompletions to learn whether it ended.
        return true;
    }
    std::string mRoot;
};

TEST_F(DemoTest, RecordedSessionReplaysToTheSameGhostState) {
    const std::string recorded = record("demos/game.rec");
    // Two empty states would also be equal, so the recording must be shown to hold a shape first.
    ASSERT_NE(recorded.find("TestShape"), std::string::npos);
    gameConnConsoleLines().clear();
    ASSERT_TRUE(play("demos/game.rec"));
    EXPECT_EQ(DemoWatchConnection::sCompletions, 1);
    EXPECT_EQ(DemoWatchConnection::sFinalState, recorded);
    EXPECT_EQ(gameConnConsoleLinesStarting("demoPlaybackComplete").size(), 1u);
    EXPECT_STREQ(Con::getVariable("$Client::MissionFile"), "zarod/missions/board.mis");
}

TEST_F(DemoTest, StartBlockWithoutControlObjectStoresMinusOne) {
    record("demos/plain.rec", false);
    GameConnection* player = new DemoWatchConnection;
    ASSERT_TRUE(player->registerObject());
    SimObjectPtr<GameConnection> watch(player);
    // The control object is checked straight after playDemo(), before any time passes, so the
    // answer comes from the start of the file and not from a later packet.
    ASSERT_TRUE(player->playDemo("demos/plain.rec"));
    ASSERT_TRUE(watch);
    EXPECT_EQ(player->getControlObject(), nullptr);
    player->deleteObject();
}

TEST_F(DemoTest, CutDemosFailCleanly) {
    record("demos/whole.rec");
    const std::string bytes = readWritten("demos/whole.rec");
    ASSERT_GT(bytes.size(), 200u);
    // Counts the cuts that could start. Without the final check the loop would pass even if every
    // cut were refused, and the end of a cut playback would go untested.
    int started = 0;
    // The step grows with the offset: each length up to 16 is tried, then 18, 20 and so on, with a
    // step of 11 at 160. The start of the file is covered densely while the number of playbacks
    // stays small.
    for (size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 16) {
        SCOPED_TRACE(cut);
        writeWritten("demos/cut.rec", bytes.substr(0, cut));
        DemoWatchConnection::sCompletions = 0;
        gameConnConsoleLines().clear();
        if (play("demos/cut.rec", 400)) {
            started++;
            // A cut demo that starts must still end by itself, once, within 400 frames. One that
            // can't start must report the file and never reach the completion callback.
            EXPECT_EQ(DemoWatchConnection::sCompletions, 1);
            EXPECT_EQ(gameConnConsoleLinesStarting("demoPlaybackComplete").size(), 1u);
        } else {
            EXPECT_EQ(DemoWatchConnection::sCompletions, 0);
            EXPECT_TRUE(gameConnConsoleHas("Unable to open demo file demos/cut.rec."));
        }
        while (NetConnection* connection = NetConnection::getConnectionList())
            connection->deleteObject();
    }
    EXPECT_GT(started, 0);
}

// Decided deviation: the mission path of a demo must be relative and inside the disc.
TEST_F(DemoTest, MissionPathOutsideTheDiscFailsPlayback_DecidedDeviation) {
    // The empty path is accepted. The path zarod/../../x.mis begins inside the disc but climbs two
    // levels after entering one, so a check of its first part alone would miss it.
    struct Case {
        const char* path;
        bool plays;
    } cases[] = {{"zarod/missions/board.mis", true}, {"", true},
                 {"../outside.mis", false},          {"/etc/passwd", false},
                 {"zarod/../../x.mis", false},       {"c:/x.mis", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Con::setVariable("$Client::MissionFile", c.path);
        record("demos/mission.rec");
        // The variable is changed between recording and playing, so its value afterwards shows
        // whether playback set it: the recorded path when accepted, "unchanged" when refused.
        Con::setVariable("$Client::MissionFile", "unchanged");
        EXPECT_EQ(play("demos/mission.rec", 5), c.plays);
        EXPECT_STREQ(Con::getVariable("$Client::MissionFile"), c.plays ? c.path : "unchanged");
        // Five frames are only 160 ms of the recording, so an accepted demo is still playing here
        // and has to be deleted by hand.
        while (NetConnection* connection = NetConnection::getConnectionList())
            connection->deleteObject();
    }
}

TEST_F(DemoTest, DemoFieldsTravelInTheStartBlock) {
    ASSERT_EQ(connectLocal(), "");
    mClient->setDataField(StringTable->insert("demoPlayer"), nullptr, "Ana");
    // Written as DEMOcolour and read back as democolour, so neither the prefix test nor the lookup
    // may depend on case. The field named other lacks the prefix and must stay behind.
    mClient->setDataField(StringTable->insert("DEMOcolour"), nullptr, "white");
    mClient->setDataField(StringTable->insert("other"), nullptr, "x");
    ASSERT_TRUE(mClient->startDemoRecord("demos/fields.rec"));
    // Recording stops with no step in between, so the fields can't have come from a recorded
    // packet.
    mClient->stopRecording();
    mClient->deleteObject();
    mServer->deleteObject();
    GameConnection* player = new DemoWatchConnection;
    ASSERT_TRUE(player->registerObject());
    ASSERT_TRUE(player->playDemo("demos/fields.rec"));
    EXPECT_STREQ(player->getDataField(StringTable->insert("demoPlayer"), nullptr), "Ana");
    EXPECT_STREQ(player->getDataField(StringTable->insert("democolour"), nullptr), "white");
    EXPECT_STREQ(player->getDataField(StringTable->insert("other"), nullptr), "");
    player->deleteObject();
}

TEST_F(DemoTest, MissingDemoFileDeletesTheConnection) {
    GameConnection* player = new GameConnection;
    ASSERT_TRUE(player->registerObject());
    SimObjectPtr<GameConnection> watch(player);
    EXPECT_FALSE(player->playDemo("demos/none.rec"));
    // A failed playDemo() has already deleted the connection, so calling deleteObject() here would
    // use a dead pointer.
    EXPECT_FALSE(watch);
    EXPECT_TRUE(gameConnConsoleHas("Unable to open demo file demos/none.rec."));
}
