// The lightning storm: its strike schedule on injected ticks, the choice of a target, the strike
// event's bits, the datablock and update on the wire, strikes built on a client and their
// thunder.
#include "weatherTestSupport.h"

#include "audio/audioDataBlock.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/mission/camera.h"
#include "scene/container.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>
#include <vector>

using weathertest::WeatherTest;

namespace {

// The helpers put everything they make into the live Sim and return raw pointers. They use fixed
// names, so data() always speaks of one datablock, Storm, and viewFrom() of one CameraData, Eye.
// Tests that need a second datablock at the same time declare it themselves, as Loud is below.
class LightningTest : public WeatherTest {
protected:
    // The text of fields is pasted into the datablock's body as it stands, so each assignment in
    // it must end with its own semicolon. The result is null if Storm is missing or is not a
    // LightningData, and only some callers check for that.
    LightningData* data(const std::string& fields = "") {
        weathertest::eval("datablock LightningData(Storm) { category = \"weather\"; " + fields + " };");
        return dynamic_cast<LightningData*>(Sim::findObject("Storm"));
    }
    // A server storm over the area round the origin, registered.
    TestLightning* serverStorm(const std::string& fields = "") {
        // A TestLightning keeps each strike it would send in posted, which is how the tests read
        // strikes without any client.
        auto* storm = new TestLightning;
        storm->setDataBlock(data(fields));
        MatrixF at(true);
        // The height of 100 matters to later tests: target boxes are laid out from z = 100, and
        // UpdateOnTheWire expects this position on the ghost.
        at.setPosition(Point3F(0, 0, 100));
        storm->setTransform(at);
        // The lambda is called on the spot, but only when the expectation fails, because the
        // streamed message is not evaluated on success. It then shows the console log, where the
        // reason for a refused registration would be.
        EXPECT_TRUE(storm->registerObject()) << [] {
            std::string all;
            for (const std::string& l : weathertest::log())
                all += l + "\n";
            return all;
        }();
        Sim::getRootGroup()->addObject(storm);
        return storm;
    }
    // A client whose control object is a camera at eye.
    GameConnection* viewFrom(const Point3F& eye) {
        // The camera needs a datablock before it is registered, and an empty CameraData is enough
        // here.
        weathertest::eval("datablock CameraData(Eye) { category = \"weather\"; };");
        auto* camera = new Camera;
        camera->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Eye")));
        EXPECT_TRUE(camera->registerObject());
        Sim::getRootGroup()->addObject(camera);
        MatrixF at(true);
        at.setPosition(eye);
        camera->setTransform(at);
        auto* con = new GameConnection;
        EXPECT_TRUE(con->registerObject());
        Sim::getRootGroup()->addObject(con);
        // Marking the connection and installing it as the connection to the server are both global
        // client state. The pointer outlives this call, so a test that deletes the connection has
        // to clear it first, as the thunder test does.
        con->setIsConnectionToServer();
        NetConnection::setConnectionToServer(con);
        con->setControlObject(camera);
        return con;
    }
};

TEST_F(LightningTest, StrikePeriodFromTheRate) {
    // The period is 60000 divided by the rate in whole numbers, so fractions are dropped: 9 gives
    // 6666, and 30001 already gives 1 where 30000 gives 2. Above 60000 the period is 0. A rate of
    // 0 must not divide and yields the largest S32 instead.
    struct Case {
        S32 rate;
        U32 period;
    } cases[] = {{12, 5000}, {9, 6666}, {1, 60000}, {0, 2147483647u}, {30000, 2}, {30001, 1}, {60001, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Lightning::strikePeriodMs(c.rate), c.period) << c.rate;
}

TEST_F(LightningTest, ScheduleOnInjectedTicks) {
    // Each tick adds 2 to the clock, and a strike needs the clock to be above the period, not
    // equal to it: at rate 12, 2500 ticks make exactly 5000 and nothing happens. The surplus of 2
    // is kept after a strike, so the second one comes only 2500 ticks later, at tick 5001.
    struct Case {
        S32 rate;
        U32 ticks;
        size_t strikes;
        U32 firstAtTick;
        U32 clockAfter;
    } cases[] = {
        // The first strike comes on the tick that brings the clock to 5002, which then holds 2.
        {12, 2501, 1, 2501, 2},
        {12, 2500, 0, 0, 5000},
        {12, 5001, 2, 2501, 2},
        // No rate never strikes.
        {0, 200000, 0, 0, 400000},
    };
    for (const Case& c : cases) {
        // The storm lives on the stack and is never registered; the schedule needs only the rate
        // and the ticks.
        TestLightning storm;
        storm.strikesPerMinute = c.rate;
        U32 first = 0;
        // Ticks count from 1 so that first can use 0 to mean that no strike has been seen yet.
        for (U32 tick = 1; tick <= c.ticks; ++tick) {
            storm.processTick(nullptr);
            if (!first && !storm.posted.empty())
                first = tick;
        }
        EXPECT_EQ(storm.posted.size(), c.strikes) << c.rate;
        EXPECT_EQ(first, c.firstAtTick) << c.rate;
        EXPECT_EQ(storm.getStrikeClock(), c.clockAfter) << c.rate;
    }
}

// Decided: a negative rate means no strikes, and the clock keeps at most one period of surplus.
TEST_F(LightningTest, NegativeRatesNeverStrikeAndTheClockBanksAtMostOnePeriod) {
    // With rate 30001 the period is 1 and a tick adds 2, so the surplus would grow by 1 every
    // tick; the cap holds it at 1. With period 0 the cap leaves 0. Each tick still makes one
    // strike, never several to catch up. A negative rate leaves the clock at 0, unlike a rate of
    // 0, where it runs on.
    struct Case {
        S32 rate;
        U32 ticks;
        size_t strikes;
        U32 clockAfter;
    } cases[] = {{30001, 1000, 1000, 1}, {60001, 10, 10, 0}, {-5, 200000, 0, 0}, {-1, 200000, 0, 0}};
    for (const Case& c : cases) {
        TestLightning storm;
        storm.strikesPerMinute = c.rate;
        for (U32 tick = 1; tick <= c.ticks; ++tick)
            storm.processTick(nullptr);
        EXPECT_EQ(storm.posted.size(), c.strikes) << c.rate;
        EXPECT_EQ(storm.getStrikeClock(), c.clockAfter) << c.rate;
    }
}

// Each strike queues an event per client until the client has it. A storm striking every tick
// outpaces any connection: strikes wait while 32 events per client are undelivered, and a
// connection that goes takes its events, and the storm's count of them, along.
TEST_F(LightningTest, StrikesWaitWhileTheClientsAreOwedTooManyEvents) {
    // This has to be a plain Lightning, since the test is about events queued on real connections
    // and not about the posted list of TestLightning.
    auto* storm = new Lightning;
    storm->setDataBlock(data());
    ASSERT_TRUE(storm->registerObject());
    Sim::getRootGroup()->addObject(storm);
    // A rate of 60000 gives a period of 1, less than the 2 a tick adds, so a strike is due on
    // every tick.
    storm->strikesPerMinute = 60000;
    ASSERT_NE(Sim::gClientGroup, nullptr);
    // Only connections in gClientGroup are owed events. Nothing in this test delivers what is
    // queued on them, so the count can fall only when a connection is deleted.
    NetConnection* clients[2];
    for (NetConnection*& con : clients) {
        con = new NetConnection;
        ASSERT_TRUE(con->registerObject());
        Sim::gClientGroup->addObject(con);
    }
    // 5000 due strikes for two clients would be 10000 events; the limit stops them at 32 for each
    // client, 64 together.
    for (U32 tick = 0; tick < 5000; ++tick)
        storm->processTick(nullptr);
    EXPECT_EQ(storm->getPendingStrikeEvents(), 2 * Lightning::MaxPendingStrikesPerClient);
    // Script strikes wait too.
    storm->strikeRandomPoint();
    // Warning flashes count against the same limit as strikes, so neither call may add to the 64.
    storm->warningFlashes();
    EXPECT_EQ(storm->getPendingStrikeEvents(), 2 * Lightning::MaxPendingStrikesPerClient);
    clients[0]->deleteObject();
    // Deleting a connection must take its own 32 events off the storm's count and leave the other
    // client's 32. If the count kept them, the storm would stay held back by a client that no
    // longer exists.
    EXPECT_EQ(storm->getPendingStrikeEvents(), Lightning::MaxPendingStrikesPerClient);
    clients[1]->deleteObject();
    EXPECT_EQ(storm->getPendingStrikeEvents(), 0u);
    storm->deleteObject();
}

// The 3000 ticks are more than the 2501 after which a server storm at rate 12 makes its first
// strike. The clock is checked as well, because a ghost must not even gather time.
TEST_F(LightningTest, GhostsNeverScheduleNorStrikeFromScript) {
    TestLightning ghost;
    ghost.makeGhost();
    for (U32 tick = 0; tick < 3000; ++tick)
        ghost.processTick(nullptr);
    ghost.strikeRandomPoint();
    ghost.warningFlashes();
    EXPECT_TRUE(ghost.posted.empty());
    EXPECT_EQ(ghost.getStrikeClock(), 0u);
}

// Setting the same seed twice lets the test draw the numbers the storm drew. The comparison can be
// exact because the fractions are posted just as they come from the generator, x before y, and
// nothing may be drawn ahead of them.
TEST_F(LightningTest, WarningFlashesDrawTheirPointAsARandomStrikeDoes) {
    TestLightning storm;
    gRandGen.setSeed(77);
    storm.warningFlashes();
    gRandGen.setSeed(77);
    const F32 fx = gRandGen.randF(), fy = gRandGen.randF();
    ASSERT_EQ(storm.posted.size(), 1u);
    EXPECT_EQ(storm.posted[0].fx, fx);
    EXPECT_EQ(storm.posted[0].fy, fy);
    // A flash has a point but no target, so nothing can be damaged by it.
    EXPECT_EQ(storm.posted[0].target, nullptr);
}

// Damage reports reach script as the datablock's callback.
constexpr const char* DamageCallback = "function Storm::applyDamage(%data, %storm, %target, %pos, %normal) {"
                                       "  echo(\"damage\" SPC %target.getName() SPC %pos SPC \"/\" SPC %normal); }";

TEST_F(LightningTest, TargetChoice) {
    // Low's box has its centre at (-20, 0, 101) and High's at (20, 0, 102), or at height 101 in
    // the tie. A hidden High passes the strike on to Low, but an uncontrolled player does not: Low
    // is there in that case too, and still nothing is hit. So visibility narrows the choice, while
    // the lack of a controlling client cancels the strike's hit after the choice.
    struct Case {
        const char* name;
        F32 chance;
        bool hidden, tie, player, controlled;
        const char* expect;
    } cases[] = {
        {"highest centre wins", 1.0f, false, false, false, false, "damage High 20 0 102 / 0 0 1"},
        {"a hidden candidate is none", 1.0f, true, false, false, false, "damage Low -20 0 101 / 0 0 1"},
        {"equal heights: the first in container order", 1.0f, false, true, false, false, "first"},
        {"chance 0 never hits", 0.0f, false, false, false, false, ""},
        {"an uncontrolled player is never hit", 1.0f, false, false, true, false, ""},
        {"a controlled player is", 1.0f, false, false, true, true, "damage High 20 0 102 / 0 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty Sim and an empty log. Otherwise the names Low and High,
        // the boxes in the container and the damage lines of the case before would mix with this
        // one's.
        Sim::shutdown();
        Sim::init();
        weathertest::log().clear();
        TestLightning* storm = serverStorm();
        // The strike point lies within 256 of the origin on both axes, so a radius of 1000 reaches
        // both boxes from wherever the strike falls. The choice then depends only on the rules
        // under test.
        storm->strikeRadius = 1000;
        storm->chanceToHitTarget = c.chance;
        weathertest::eval(DamageCallback);
        Block* low = addBlock(Box3F(Point3F(-21, -1, 100), Point3F(-19, 1, 102)), DamagableItemObjectType, false);
        low->assignName("Low");
        SceneObject* high = nullptr;
        // A top of 104 puts High's centre at 102; a top of 102 puts it at 101, level with Low.
        const F32 highTop = c.tie ? 102 : 104;
        if (c.player) {
            auto* p = new TargetPlayer;
            // The player only needs some datablock to register, so it gets the storm's.
            p->setDataBlock(data());
            p->setObjBox(Box3F(Point3F(19, -1, 100), Point3F(21, 1, highTop)));
            p->setTransform(MatrixF(true));
            ASSERT_TRUE(p->registerObject());
            Sim::getRootGroup()->addObject(p);
            // The controlling client is the only difference between the two player cases.
            if (c.controlled) {
                auto* con = new GameConnection;
                ASSERT_TRUE(con->registerObject());
                Sim::getRootGroup()->addObject(con);
                p->setControllingClient(con);
            }
            high = p;
        } else {
            high = addBlock(Box3F(Point3F(19, -1, 100), Point3F(21, 1, highTop)), DamagableItemObjectType, false);
        }
        high->assignName("High");
        if (c.hidden)
            addBlock(Box3F(Point3F(18, -2, 150), Point3F(22, 2, 151)), StaticObjectType, false);

        // The storm draws its two fractions first, so seeding, drawing and seeding again gives the
        // strike point in advance. A fraction of 0 maps to -256 and one of 0.5 to 0. The tie case
        // needs this point to repeat the storm's search.
        gRandGen.setSeed(5);
        const F32 fx = gRandGen.randF(), fy = gRandGen.randF();
        const Point3F p(fx * 512 - 256, fy * 512 - 256, 100);
        gRandGen.setSeed(5);
        storm->strikeRandomPoint();
        // One event goes out whether or not a target was hit; only its target differs.
        ASSERT_EQ(storm->posted.size(), 1u);
        std::vector<std::string> damage;
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. The callback's lines start with the word damage.
        for (const std::string& line : weathertest::log())
            if (line.rfind("damage", 0) == 0)
                damage.push_back(line);
        if (std::string(c.expect).empty()) {
            EXPECT_TRUE(damage.empty());
            EXPECT_EQ(storm->posted[0].target, nullptr);
        } else if (std::string(c.expect) == "first") {
            // The container's own order over the same box decides.
            std::vector<SceneObject*> order;
            // The box is the strike point plus and minus the radius of 1000, and 150 up and down.
            // The lambda captures nothing because the container takes a plain function, so the
            // vector goes through the key pointer.
            gServerContainer.findObjects(
                Box3F(p - Point3F(1000, 1000, 150), p + Point3F(1000, 1000, 150)), DamagableItemObjectType,
                [](SceneObject* o, void* key) { static_cast<std::vector<SceneObject*>*>(key)->push_back(o); }, &order);
            // Both boxes must be found, or the tie would prove nothing about the order.
            ASSERT_EQ(order.size(), 2u);
            ASSERT_EQ(damage.size(), 1u);
            EXPECT_EQ(storm->posted[0].target, order[0]);
            EXPECT_NE(damage[0].find(order[0]->getName()), std::string::npos) << damage[0];
        } else {
            ASSERT_EQ(damage.size(), 1u);
            EXPECT_EQ(damage[0], c.expect);
            // Hiding High leaves Low as the target; every other case that hits expects High.
            EXPECT_EQ(storm->posted[0].target, c.hidden ? static_cast<SceneObject*>(low) : high);
        }
    }
}

// While the clients are owed too many strikes, a strike from script is not made at all: it does
// not damage a target that no client would see struck. Once the owed client goes, strikes
// damage again.
TEST_F(LightningTest, AStrikeHeldBackDamagesNothing) {
    weathertest::log().clear();
    auto* storm = new Lightning;
    // A plain Lightning is used again, so that the strikes are counted against a client. Radius
    // and chance are set so that every strike that is made hits High.
    storm->setDataBlock(data());
    MatrixF at(true);
    at.setPosition(Point3F(0, 0, 100));
    storm->setTransform(at);
    ASSERT_TRUE(storm->registerObject());
    Sim::getRootGroup()->addObject(storm);
    storm->strikeRadius = 1000;
    storm->chanceToHitTarget = 1;
    weathertest::eval(DamageCallback);
    addBlock(Box3F(Point3F(19, -1, 100), Point3F(21, 1, 104)), DamagableItemObjectType, false)->assignName("High");
    auto damages = [] {
        // Adding a comparison adds 0 or 1, so n ends as the number of damage lines in the log
        // since it was last cleared.
        U32 n = 0;
        for (const std::string& line : weathertest::log())
            n += line.rfind("damage", 0) == 0;
        return n;
    };
    ASSERT_NE(Sim::gClientGroup, nullptr);
    auto* client = new NetConnection;
    ASSERT_TRUE(client->registerObject());
    Sim::gClientGroup->addObject(client);
    // These strikes fill the client's allowance exactly. None of them is held back, so each must
    // also have done its damage.
    for (U32 i = 0; i < Lightning::MaxPendingStrikesPerClient; ++i)
        storm->strikeRandomPoint();
    EXPECT_EQ(storm->getPendingStrikeEvents(), Lightning::MaxPendingStrikesPerClient);
    EXPECT_EQ(damages(), Lightning::MaxPendingStrikesPerClient);

    // Clearing the log here makes the next count cover only the strikes beyond the limit.
    weathertest::log().clear();
    storm->strikeRandomPoint();
    // The strike is asked for once from C++ and twice through the console by id, because script
    // must not get round the limit.
    const std::string id = std::to_string(storm->getId());
    weathertest::eval(id + ".strikeRandomPoint(); " + id + ".strikeRandomPoint();");
    EXPECT_EQ(damages(), 0u);
    EXPECT_EQ(storm->getPendingStrikeEvents(), Lightning::MaxPendingStrikesPerClient);

    // With no client left there is nobody to owe anything, so the limit must not turn into a limit
    // of zero that blocks every strike.
    client->deleteObject();
    storm->strikeRandomPoint();
    EXPECT_EQ(damages(), 1u);
    storm->deleteObject();
}

TEST_F(LightningTest, StrikeObjectFindsButDoesNothing) {
    TestLightning* storm = serverStorm();
    weathertest::eval(DamageCallback);
    addBlock(Box3F(Point3F(-1, -1, 0), Point3F(1, 1, 2)), DamagableItemObjectType, false)->assignName("Box");
    const std::string id = storm->getIdString();
    // The three calls give an object that exists, a name that does not, and no argument. The
    // callback is defined so that any damage done would show up in the output.
    const std::vector<std::string> out =
        weathertest::eval(id + ".strikeObject(Box); " + id + ".strikeObject(NoSuch); " + id + ".strikeObject();");
    // A missing argument is the console's usage complaint; nothing else is said or done.
    ASSERT_FALSE(out.empty());
    // A line from the damage callback contains neither strikeObject nor usage, so it would fail
    // here.
    for (const std::string& line : out)
        EXPECT_TRUE(line.find("strikeObject") != std::string::npos || line.find("usage") != std::string::npos) << line;
}

TEST_F(LightningTest, EventFractionsAndIndices) {
    // A fraction travels as 10 bits: times 1023 with the rest cut off, and divided by 1023 on
    // arrival. So 0.5 becomes 511.5, is sent as 511 and reads as about 0.4995. 0.9999 becomes
    // 1022.9 and is sent as 1022; only a full 1 gives 1023.
    struct Case {
        F32 sent;
        U32 bits;
        F32 read;
    } cases[] = {
        {1.0f, 1023, 1.0f}, {0.5f, 511, 511.0f / 1023.0f}, {0.0f, 0, 0.0f}, {0.9999f, 1022, 1022.0f / 1023.0f}};
    TestLightning* server = serverStorm();
    // The storm travels as its ghost index on the connection, not as its object id. The test sets
    // the index by hand and puts the ghost under the same number in the client's table.
    server->setNetIndex(37);
    auto* ghost = new TestLightning;
    ghost->makeGhost();
    ghost->setDataBlock(data());
    ASSERT_TRUE(ghost->registerObject());
    Sim::getRootGroup()->addObject(ghost);
    auto* serverSide = new NetConnection;
    ASSERT_TRUE(serverSide->registerObject());
    auto* client = new GhostTable;
    ASSERT_TRUE(client->registerObject());
    client->put(37, ghost);

    for (const Case& c : cases) {
        LightningStrikeEvent out;
        out.mLightning = server;
        out.mStrikePoint[0] = c.sent;
        // The second fraction is the complement of the first, so mixing up the two would show in
        // the bits of every case but 0.5.
        out.mStrikePoint[1] = 1.0f - c.sent;
        U8 buffer[64] = {};
        BitStream stream(buffer, sizeof(buffer));
        out.pack(serverSide, &stream);
        // One bit says that the storm is known, 13 carry its index, two tens the fractions and the
        // last bit says whether a target follows: 35 bits without a target.
        EXPECT_EQ(stream.getCurPos(), 1 + 13 + 10 + 10 + 1);
        // The bits are read raw first, so the layout itself is pinned down. A change made to pack
        // and unpack together would still pass the round trip below, but not this.
        BitStream raw(buffer, sizeof(buffer));
        EXPECT_TRUE(raw.readFlag());
        EXPECT_EQ(U32(raw.readInt(13)), 37u);
        EXPECT_EQ(U32(raw.readInt(10)), c.bits) << c.sent;

        LightningStrikeEvent in;
        BitStream back(buffer, sizeof(buffer));
        in.unpack(client, &back);
        EXPECT_EQ(in.mLightning.get(), ghost);
        EXPECT_EQ(in.mStrikePoint[0], c.read) << c.sent;
        EXPECT_EQ(in.mTarget.get(), nullptr);
    }

    // A storm without an index on the connection sends one bit, and the client does nothing.
    server->setNetIndex(-1);
    LightningStrikeEvent unknown;
    unknown.mLightning = server;
    U8 buffer[64] = {};
    BitStream stream(buffer, sizeof(buffer));
    unknown.pack(serverSide, &stream);
    EXPECT_EQ(stream.getCurPos(), 1);

    // An index that is no lightning ghost resolves to nothing; the strike is not built.
    client->put(38, addBlock(Box3F(Point3F(0, 0, 0), Point3F(1, 1, 1)), 0, true));
    // The packet is written by hand in the layout checked above. Index 38 is a block and no storm,
    // and the target index 39 was never put into the table.
    U8 bad[64] = {};
    BitStream badOut(bad, sizeof(bad));
    badOut.writeFlag(true);
    badOut.writeInt(38, 13);
    badOut.writeFloat(0.5f, 10);
    badOut.writeFloat(0.5f, 10);
    badOut.writeFlag(true);
    badOut.writeInt(39, 13);
    LightningStrikeEvent wrong;
    BitStream badIn(bad, sizeof(bad));
    wrong.unpack(client, &badIn);
    EXPECT_EQ(wrong.mLightning.get(), nullptr);
    EXPECT_TRUE(weathertest::logHas("LightningStrikeEvent::unpack: could not resolve target ghost properly"));
    // Processing an event whose storm did not resolve must cope with the null storm.
    wrong.process(client);
    EXPECT_TRUE(ghost->getStrikes().empty());
    client->deleteObject();
    serverSide->deleteObject();
}

TEST_F(LightningTest, DatablockOnTheWire) {
    // The two Boom slots, 2 and 5, leave gaps on purpose, and texture slot 7 lies well apart from
    // slot 0. Each kind of array is thus tested with empty slots in between.
    weathertest::eval("datablock AudioDescription(Once) { is3D = false; };"
                      "datablock AudioProfile(Boom) { filename = \"boom.wav\"; description = Once; };"
                      "datablock AudioProfile(Crack) { filename = \"crack.wav\"; description = Once; };");
    LightningData* server = data("strikeSound = Crack; thunderSounds[2] = Boom; thunderSounds[5] = Boom;"
                                 "strikeTextures[0] = \"fx/bolt\"; strikeTextures[7] = \"fx/last\";");
    ASSERT_TRUE(server);
    // The copy is checked before its own preload, so these values are what arrived from the wire,
    // with the ids already resolved to profiles.
    LightningData* client = clientCopy(server);
    ASSERT_TRUE(client);
    // The server's preload has already put the filled slots first.
    EXPECT_EQ(server->thunderCount, 2u);
    EXPECT_EQ(client->thunderSounds[0].get(), Sim::findObject("Boom"));
    EXPECT_EQ(client->thunderSounds[1].get(), Sim::findObject("Boom"));
    EXPECT_EQ(client->thunderSounds[2].get(), nullptr);
    EXPECT_EQ(client->strikeSound.get(), Sim::findObject("Crack"));
    EXPECT_STREQ(client->strikeTextures[0], "fx/bolt");
    EXPECT_STREQ(client->strikeTextures[7], "fx/last");
    char error[256] = {};
    // The count is not taken for granted from the wire: after the client's preload it must again
    // be 2, with slots 0 and 1 filled.
    EXPECT_TRUE(client->preload(false, error));
    EXPECT_EQ(client->thunderCount, 2u);
    EXPECT_TRUE(client->thunderSounds[0] && client->thunderSounds[1]);

    // An id that names no sound profile is reported and leaves the slot empty.
    LightningData lost;
    // No sound profile is registered under 900 or 901. The datablock is still accepted: a lost
    // sound costs only its slot, not the registration.
    lost.thunderSoundId[0] = 900;
    lost.strikeSoundId = 901;
    EXPECT_TRUE(lost.registerObject());
    EXPECT_TRUE(weathertest::logHas("LightningData::onAdd: Invalid packet, bad datablockId(sound: 900"));
    EXPECT_TRUE(weathertest::logHas("LightningData::onAdd: Invalid packet, bad datablockId(sound: 901"));
    EXPECT_FALSE(lost.thunderSounds[0]);
    // The datablock is on the stack, so it has to leave the Sim before the test returns.
    lost.unregisterObject();
}

TEST_F(LightningTest, UpdateOnTheWire) {
    TestLightning* server = serverStorm();
    // A negative rate is a legal setting that means no strikes, so its sign has to survive the
    // trip.
    server->strikesPerMinute = -7;
    server->strikeWidth = 3.5f;
    server->chanceToHitTarget = 0.25f;
    server->strikeRadius = 11;
    server->boltStartRadius = 4;
    server->color.set(0.5f, 0.6f, 0.7f, 0.8f);
    server->fadeColor.set(0.1f, 0.2f, 0.3f, 0.4f);
    server->useFog = false;
    server->setScale(Point3F(100, 200, 50));
    U8 buffer[512] = {};
    BitStream out(buffer, sizeof(buffer));
    // The mask with all bits set is what a new ghost gets, so every field is written.
    server->packUpdate(nullptr, ~0u, &out);
    TestLightning ghost;
    ghost.makeGhost();
    BitStream in(buffer, sizeof(buffer));
    ghost.unpackUpdate(nullptr, &in);
    // Reader and writer must stop at the same bit. A field that is written but not read, or read
    // in another width, would shift everything that follows it in the packet.
    EXPECT_EQ(in.getCurPos(), out.getCurPos());
    EXPECT_EQ(ghost.getPosition(), Point3F(0, 0, 100));
    EXPECT_EQ(ghost.getScale(), Point3F(100, 200, 50));
    EXPECT_EQ(ghost.strikesPerMinute, -7);
    EXPECT_EQ(ghost.strikeWidth, 3.5f);
    EXPECT_EQ(ghost.chanceToHitTarget, 0.25f);
    EXPECT_EQ(ghost.strikeRadius, 11.0f);
    EXPECT_EQ(ghost.boltStartRadius, 4.0f);
    EXPECT_EQ(ghost.color, ColorF(0.5f, 0.6f, 0.7f, 0.8f));
    EXPECT_EQ(ghost.fadeColor.blue, 0.3f);
    EXPECT_EQ(ghost.fadeColor.alpha, 1.0f) << "the fade colour's alpha is not sent";
    EXPECT_FALSE(ghost.useFog);

    // Without the initial or editor bit nothing follows the flag.
    U8 quiet[64] = {};
    BitStream none(quiet, sizeof(quiet));
    server->packUpdate(nullptr, GameBase::DataBlockMask, &none);
    // This stream reads the buffer just written for the datablock bit alone. The width of 9 set
    // beforehand shows that unpacking left the fields untouched.
    BitStream none2(quiet, sizeof(quiet));
    TestLightning other;
    other.makeGhost();
    other.strikeWidth = 9;
    other.unpackUpdate(nullptr, &none2);
    EXPECT_EQ(other.strikeWidth, 9.0f);
}

// A negative start radius spans the same [-R, R] from its lower end: the same draws give the
// same start points as the positive radius, not their mirror image.
TEST_F(LightningTest, ANegativeStartRadiusGivesTheSameStartsAsThePositiveOne) {
    auto* ghost = new TestLightning;
    ghost->makeGhost();
    ghost->setDataBlock(data());
    MatrixF at(true);
    at.setPosition(Point3F(0, 0, 100));
    ghost->setTransform(at);
    // With an area 200 wide centred on the storm, the fraction 0.5 falls on x = 0, so the offset
    // of a bolt's start can be read straight from its x.
    ghost->setScale(Point3F(200, 200, 100));
    ASSERT_TRUE(ghost->registerObject());
    Sim::getRootGroup()->addObject(ghost);
    // Each call makes one strike from the same seed and reads it from the front of the list, where
    // the newest strike is. Strikes of earlier calls may stay behind it. For a radius of 5 a draw
    // of 0.2 lands at -3; a mirrored result would be 3.
    auto starts = [&](F32 radius) {
        ghost->boltStartRadius = radius;
        gRandGen.setSeed(41);
        LightningStrikeEvent event;
        event.mStrikePoint[0] = event.mStrikePoint[1] = 0.5f;
        ghost->processEvent(&event);
        std::vector<Point3F> points;
        for (const LightningBolt& bolt : ghost->getStrikes().front().bolts)
            points.push_back(bolt.startPoint);
        return points;
    };
    const std::vector<Point3F> positive = starts(5), negative = starts(-5);
    EXPECT_EQ(negative, positive);
    // If every start lay at the centre, both radii would give equal points without proving
    // anything, so at least one has to be off it.
    bool offCentre = false;
    for (const Point3F& p : positive)
        offCentre |= p.x != 0.0f;
    EXPECT_TRUE(offCentre);
}

TEST_F(LightningTest, ClientStrikeFallsOnTheGroundOrTheTarget) {
    auto* ghost = new TestLightning;
    ghost->makeGhost();
    ghost->setDataBlock(data());
    MatrixF at(true);
    at.setPosition(Point3F(0, 0, 100));
    ghost->setTransform(at);
    ghost->setScale(Point3F(200, 200, 100));
    ghost->boltStartRadius = 5;
    ASSERT_TRUE(ghost->registerObject());
    Sim::getRootGroup()->addObject(ghost);
    // Ground under the right half of the area at height 70.
    addBlock(Box3F(Point3F(0, -100, 60), Point3F(100, 100, 70)), TerrainObjectType, true);

    // The fraction 0.75 gives 0.75 * 200 - 100 = 50, which is over the block, so the strike ends
    // on its top at 70. The fraction 0.25 gives -50, where there is no ground, and the strike then
    // ends at height 0.
    struct Case {
        F32 fx, fy;
        Point3F end;
    } cases[] = {{0.75f, 0.5f, Point3F(50, 0, 70)}, {0.25f, 0.5f, Point3F(-50, 0, 0)}};
    for (const Case& c : cases) {
        LightningStrikeEvent event;
        event.mStrikePoint[0] = c.fx;
        event.mStrikePoint[1] = c.fy;
        ghost->processEvent(&event);
        // New strikes go to the front of the list.
        const Lightning::Strike& strike = ghost->getStrikes().front();
        EXPECT_EQ(strike.xVal, c.end.x);
        EXPECT_EQ(strike.age, 0.0f);
        EXPECT_EQ(strike.deathAge, 1.6f);
        for (const LightningBolt& bolt : strike.bolts) {
            EXPECT_EQ(bolt.endPoint, c.end);
            // Node 9 is the end of the main line and must sit exactly on the end point, or the
            // bolt would be drawn short of the ground or the target. The nine minor entries match
            // the nine gaps between nodes 0 and 9.
            EXPECT_EQ(bolt.majorNodes.nodes[9].point, c.end);
            // Bolts start at the top of the area, 100 + 100 / 2, and within boltStartRadius of the
            // point straight above their end.
            EXPECT_EQ(bolt.startPoint.z, 150.0f);
            EXPECT_LE(std::fabs(bolt.startPoint.x - c.end.x), 5.0f);
            EXPECT_LE(std::fabs(bolt.startPoint.y - c.end.y), 5.0f);
            EXPECT_EQ(bolt.width, 2.5f);
            EXPECT_EQ(bolt.fadeTime, 0.2f);
            EXPECT_LT(bolt.startDelay, 0.25f);
            EXPECT_EQ(bolt.minorNodes.size(), 9u);
        }
    }
    // A target draws the bolts to its centre whatever the fractions.
    Block* target = addBlock(Box3F(Point3F(-1, -1, 0), Point3F(1, 1, 4)), PlayerObjectType, true);
    // The block's box runs from 0 to 4 in height, so its centre is 2 above its position: 70 + 2
    // gives the 72 expected below. Fractions of 0 would point to the corner at (-100, -100), so
    // the target clearly wins.
    MatrixF place(true);
    place.setPosition(Point3F(30, -40, 70));
    target->setTransform(place);
    LightningStrikeEvent hit;
    hit.mStrikePoint[0] = hit.mStrikePoint[1] = 0;
    hit.mTarget = target;
    ghost->processEvent(&hit);
    EXPECT_EQ(ghost->getStrikes().front().bolts[0].endPoint, Point3F(30, -40, 72));
    // The two strikes on the ground are still alive next to the one on the target.
    EXPECT_EQ(ghost->getStrikes().size(), 3u);

    // Strikes age out after 1.6 seconds.
    ghost->advanceTime(1.0f);
    EXPECT_EQ(ghost->getStrikes().size(), 3u);
    // 1.0 + 0.61 is just past the death age of 1.6. The steps add up in each strike's age.
    ghost->advanceTime(0.61f);
    EXPECT_TRUE(ghost->getStrikes().empty());
}

// A storm striking on every tick keeps about fifty strikes alive on a client, each drawn every
// frame. All storms of a client together show at most MaxLiveStrikes at once: further events
// make nothing (said once per storm) until strikes age out or their storm goes.
TEST_F(LightningTest, AClientShowsABoundedNumberOfStrikesOfAllItsStormsTogether) {
    TestLightning* storms[2];
    for (TestLightning*& storm : storms) {
        storm = new TestLightning;
        storm->makeGhost();
        storm->setDataBlock(data());
        ASSERT_TRUE(storm->registerObject());
        Sim::getRootGroup()->addObject(storm);
    }
    // The log is cleared after the storms are set up, so only lines about strikes that are not
    // shown can be counted.
    weathertest::log().clear();
    const auto strike = [](TestLightning* storm, U32 count) {
        for (U32 i = 0; i < count; ++i) {
            LightningStrikeEvent event;
            event.mStrikePoint[0] = event.mStrikePoint[1] = 0.5f;
            storm->processEvent(&event);
        }
    };
    const auto warnings = [] {
        size_t n = 0;
        for (const std::string& line : weathertest::log())
            n += line.find("strikes beyond them are not shown") != std::string::npos;
        return n;
    };
    // A tick's worth of strikes for two seconds: 62 events.
    strike(storms[0], 62);
    // The storm asks for far more strikes than the limit, and the one warning covers all that were
    // refused.
    EXPECT_EQ(storms[0]->getStrikes().size(), size_t(Lightning::MaxLiveStrikes));
    EXPECT_EQ(Lightning::getLiveStrikes(), Lightning::MaxLiveStrikes);
    EXPECT_EQ(warnings(), 1u);
    // The other storm finds them taken, and says so once.
    strike(storms[1], 3);
    EXPECT_TRUE(storms[1]->getStrikes().empty());
    EXPECT_EQ(warnings(), 2u);
    // Strikes that age out make room again.
    storms[0]->advanceTime(1.7f);
    // 1.7 is past the death age of 1.6, so every strike goes, and the shared count must go down
    // with the list.
    EXPECT_EQ(Lightning::getLiveStrikes(), 0u);
    // The second storm goes first and takes 5 places; the other gets what is left. The fixed
    // numbers hold only while MaxLiveStrikes is from 5 to 10: with more room, the 5 asked for
    // would not fill it and the size checked below would be wrong.
    strike(storms[1], 5);
    strike(storms[0], 5);
    EXPECT_EQ(storms[1]->getStrikes().size(), 5u);
    EXPECT_EQ(storms[0]->getStrikes().size(), size_t(Lightning::MaxLiveStrikes) - 5);
    // Storm 0 may be refused again here, but each storm has already given its warning and stays
    // silent.
    EXPECT_EQ(warnings(), 2u);
    // A storm that goes gives its strikes back.
    storms[1]->deleteObject();
    // A storm has to give back its share when it is deleted, because the count is shared by all
    // storms. Otherwise those places would be lost for good.
    EXPECT_EQ(Lightning::getLiveStrikes(), Lightning::MaxLiveStrikes - 5);
    strike(storms[0], 10);
    EXPECT_EQ(storms[0]->getStrikes().size(), size_t(Lightning::MaxLiveStrikes));
    storms[0]->deleteObject();
    EXPECT_EQ(Lightning::getLiveStrikes(), 0u);
}

TEST_F(LightningTest, ThunderAtOnceNearbyAndAtTheSpeedOfSoundFarAway) {
    weathertest::eval("datablock AudioDescription(Once) { is3D = false; };"
                      "datablock AudioProfile(Boom) { filename = \"boom.wav\"; description = Once; };");
    // Under a distance of 10 the thunder plays at once; from 10 on it waits distance / 330
    // seconds, so 10 waits about 0.03 and 330 a full second. 9.9 and 10 stand on either side of
    // that border.
    struct Case {
        F32 distance;
        bool atOnce;
        F32 delay;
    } cases[] = {{9.9f, true, 0}, {0.0f, true, 0}, {10.0f, false, 10.0f / 330.0f}, {330.0f, false, 1.0f}};
    for (const Case& c : cases) {
        weathertest::played.clear();
        auto* ghost = new TestLightning;
        ghost->makeGhost();
        LightningData* d = data("thunderSounds[0] = Boom;");
        char error[256];
        ASSERT_TRUE(d->preload(false, error));
        ghost->setDataBlock(d);
        ASSERT_TRUE(ghost->registerObject());
        // The eye is 500 up, yet the case at 0 still counts as near, so only the horizontal
        // distance matters.
        GameConnection* con = viewFrom(Point3F(c.distance, 0, 500));
        // The strike is filled in by hand and not built from an event, since thunder needs just
        // its x and y.
        Lightning::Strike strike;
        strike.xVal = 0;
        strike.yVal = 0;
        ghost->scheduleThunder(strike);
        if (c.atOnce) {
            EXPECT_EQ(weathertest::played.size(), 1u) << c.distance;
            EXPECT_TRUE(ghost->getThunders().empty());
        } else {
            EXPECT_TRUE(weathertest::played.empty());
            ASSERT_EQ(ghost->getThunders().size(), 1u);
            EXPECT_NEAR(ghost->getThunders().front().delay, c.delay, 1e-6f);
            // 0.99 of the delay must leave the thunder waiting, and 0.02 more takes it to 1.01,
            // just past the end. The sound then plays exactly once.
            ghost->advanceTime(c.delay * 0.99f);
            EXPECT_TRUE(weathertest::played.empty());
            ghost->advanceTime(c.delay * 0.02f);
            ASSERT_EQ(weathertest::played.size(), 1u);
            EXPECT_EQ(weathertest::played[0].profile, "Boom");
            EXPECT_FALSE(weathertest::played[0].positioned);
        }
        // The global pointer is cleared before the connection is deleted, so that nothing can
        // follow it to a dead object in the next round.
        NetConnection::setConnectionToServer(nullptr);
        con->deleteObject();
        ghost->deleteObject();
    }
}

TEST_F(LightningTest, NoThunderWithoutSoundsOrCameraAndNoneAfterDeletion) {
    weathertest::eval("datablock AudioDescription(Once) { is3D = false; };"
                      "datablock AudioProfile(Boom) { filename = \"boom.wav\"; description = Once; };");
    auto* silent = new TestLightning;
    silent->makeGhost();
    silent->setDataBlock(data());
    ASSERT_TRUE(silent->registerObject());
    // The eye is far away, so for the second storm the thunder has to wait and does not play at
    // once. For the silent storm it shows that the missing sounds, not a missing camera, keep the
    // queue empty.
    viewFrom(Point3F(1000, 0, 0));
    silent->scheduleThunder(Lightning::Strike());
    EXPECT_TRUE(silent->getThunders().empty());

    auto* loud = new TestLightning;
    loud->makeGhost();
    // The only sound sits in slot 3, so the thunder depends on preload moving it to the front and
    // counting it.
    weathertest::eval("datablock LightningData(Loud) { category = \"weather\"; thunderSounds[3] = Boom; };");
    auto* d = dynamic_cast<LightningData*>(Sim::findObject("Loud"));
    char error[256];
    ASSERT_TRUE(d->preload(false, error));
    loud->setDataBlock(d);
    ASSERT_TRUE(loud->registerObject());
    loud->scheduleThunder(Lightning::Strike());
    ASSERT_EQ(loud->getThunders().size(), 1u);
    // Deleting the storm while its thunder waits drops the thunder unplayed.
    loud->deleteObject();
    // Time runs on after the deletion, which gives any thunder left scheduled the chance to play.
    Sim::advanceTime(10);
    EXPECT_TRUE(weathertest::played.empty());
    silent->deleteObject();
}

} // namespace
