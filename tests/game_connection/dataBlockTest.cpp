// Datablock streaming, the preload queue, sound events and the mission CRC.
#include "gameConnTestSupport.h"

#include "../support/heapTestSupport.h"

#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/connection/gameConnectionEvents.h"
#include "math/mQuat.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

#include <cmath>

namespace {

// Builds a datablock by class name, as the engine creates one from the network, and puts it in the
// group that transmitDataBlocks walks. The id is assigned before registration, so the object
// registers under that id. The order of the calls to this function is the order in which the tests
// expect the datablocks to be sent.
TestDataBlock* makeDataBlock(S32 value, S32 payloadBytes = 0, const char* className = "TestDataBlock") {
    TestDataBlock* block = dynamic_cast<TestDataBlock*>(ConsoleObject::create(className));
    block->value = value;
    block->payloadBytes = payloadBytes;
    EXPECT_TRUE(block->assignId());
    EXPECT_TRUE(block->registerObject());
    Sim::getDataBlockGroup()->addObject(block);
    return block;
}

} // namespace

// Makes the progress of a transmission readable as console lines: the client's callback echoes
// each datablock received and the server's echoes the end. Tests compare those lines to check
// order, count and sequence number together.
class DataBlockTest : public GameConnTest {
protected:
    void SetUp() override {
        GameConnTest::SetUp();
        Con::evaluate(R"(
            function onDataBlockObjectReceived(%index, %total) { echo("received " @ %index @ " of " @ %total); }
            function GameConnection::onDataBlocksDone(%this, %sequence) { echo("done " @ %sequence); }
        )");
        ASSERT_EQ(connectLocal(), "");
        // Connecting writes lines of its own. They are dropped here so that the tests see only
        // what they cause.
        gameConnConsoleLines().clear();
    }
    std::vector<std::string> received() { return gameConnConsoleLinesStarting("received "); }
};

// With nothing to send, the server must still announce the end, since the client's answer to it is
// what triggers onDataBlocksDone. Skipping the message for an empty transmission would leave the
// script waiting.
TEST_F(DataBlockTest, NothingNewSendsDoneAtOnce) {
    for (int i = 0; i < 3; i++)
        makeDataBlock(i);
    // A key that no existing datablock has reached yet marks them all as held by the client.
    mServer->setDataBlockModifiedKey(S32(SimDataBlock::getNextModifiedKey()));
    const S32 before = mServer->getNextSendEventSeq();
    Con::evaluate("LocalClientConnection.transmitDataBlocks(7);");
    EXPECT_EQ(mServer->getNextSendEventSeq() - before, 1); // the message alone
    exchange(5);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(gameConnConsoleLinesStarting("done"), std::vector<std::string>{"done 7"});
}

// Sends more datablocks than the 16 that may be under way at once. The rest can only follow as
// deliveries are reported, so the complete and ordered list after the exchange shows that the
// window moves on to the end.
TEST_F(DataBlockTest, TwentyStreamSixteenAtATimeInOrder) {
    std::vector<TestDataBlock*> blocks;
    for (int i = 0; i < 20; i++)
        blocks.push_back(makeDataBlock(100 + i));
    const U32 size = Sim::getDataBlockGroup()->size();
    const U32 first = size - 20;
    const S32 before = mServer->getNextSendEventSeq();
    mServer->transmitDataBlocks(3);
    // Every datablock of the group is newer than key 0; the first 16 are posted.
    EXPECT_EQ(mServer->getNextSendEventSeq() - before, S32(std::min(size, 16u)));
    exchange(20);
    std::vector<std::string> expected;
    // The expected lines cover the whole group, not just the twenty made here, because the index
    // and total in the callback count the group's members.
    for (U32 i = 0; i < size; i++)
        expected.push_back("received " + std::to_string(i) + " of " + std::to_string(size));
    EXPECT_EQ(received(), expected);
    EXPECT_EQ(gameConnConsoleLinesStarting("done"), std::vector<std::string>{"done 3"});
    // Preloaded once each, in order; refreshed in place (one process shares the objects).
    for (U32 i = 0; i < 20; i++)
        EXPECT_EQ(blocks[i]->value, S32(100 + i));
    // After the transmission the server records the newest key it sent, so that the next one can
    // skip what the client now holds.
    EXPECT_EQ(mServer->getDataBlockModifiedKey(), mServer->getMaxDataBlockModifiedKey());
    (void)first;
}

// Calls the delivery notice by hand to check the window's arithmetic: delivery of index i posts
// index i + 16. With 20 datablocks, 0 releases 16 and 3 releases 19, while 4 and 15 would reach
// past the end and post nothing. Index 19 is the last, so its delivery posts the done message
// instead.
TEST_F(DataBlockTest, DeliveryReleasesTheSixteenthAfterIt) {
    for (int i = 0; i < 20; i++)
        makeDataBlock(i);
    SimDataBlockGroup* group = Sim::getDataBlockGroup();
    ASSERT_EQ(group->size(), 20u);
    // The events below carry sequence 9, and a delivery counts only if its sequence matches the
    // connection's current one.
    mServer->setDataBlockSequence(9);
    struct Case {
        U32 delivered;
        S32 newEvents; // events posted by the delivery (datablock or the done message)
    } cases[] = {{0, 1}, {3, 1}, {4, 0}, {15, 0}, {19, 1}};
    for (const Case& c : cases) {
        const S32 before = mServer->getNextSendEventSeq();
        SimDataBlockEvent event(static_cast<SimDataBlock*>((*group)[c.delivered]), c.delivered, 20, 9);
        event.notifyDelivered(mServer, true);
        EXPECT_EQ(mServer->getNextSendEventSeq() - before, c.newEvents) << c.delivered;
    }
    // A delivery from an older transmission releases nothing.
    const S32 before = mServer->getNextSendEventSeq();
    SimDataBlockEvent stale(static_cast<SimDataBlock*>((*group)[0]), 0, 20, 8);
    stale.notifyDelivered(mServer, true);
    EXPECT_EQ(mServer->getNextSendEventSeq(), before);
}

TEST_F(DataBlockTest, DatablocksTheClientHoldsAreSkipped) {
    std::vector<TestDataBlock*> blocks;
    for (int i = 0; i < 6; i++)
        blocks.push_back(makeDataBlock(i));
    // The client has the first four.
    mServer->setDataBlockModifiedKey(S32(blocks[3]->getModifiedKey()));
    mServer->transmitDataBlocks(1);
    exchange(10);
    EXPECT_EQ(received(), (std::vector<std::string>{"received 4 of 6", "received 5 of 6"}));
    EXPECT_EQ(gameConnConsoleLinesStarting("done"), std::vector<std::string>{"done 1"});
    // Met later, a held one costs a single flag bit.
    U8 buffer[64];
    BitStream stream(buffer, sizeof(buffer));
    mServer->setDataBlockModifiedKey(S32(blocks[5]->getModifiedKey()));
    SimDataBlockEvent event(blocks[2], 2, 6, 1);
    // The recorded key is now past this datablock's own, as happens when an event was queued
    // before the key moved on. Pack then writes a cleared flag and leaves out id, class and data.
    event.pack(mServer, &stream);
    EXPECT_EQ(stream.getCurPos(), 1);
}

// Two arrivals under an id already in use. A datablock of the same class is unpacked into the
// existing object, so pointers to it stay good; one of another class deletes the old object and
// takes over its id. The packets are written by hand because in one process the real sender would
// share the very object being updated.
TEST_F(DataBlockTest, SameClassUpdatesInPlaceUncutAnotherClassReplaces_DecidedDeviationNoFixedCopyBuffer) {
    TestDataBlock* existing = makeDataBlock(1);
    const U32 id = existing->getId();
    TestDataBlock source;
    source.value = 42;
    source.payloadBytes = 3000; // larger than a 1500-byte copy could hold
    ASSERT_TRUE(source.registerObject(Sim::DataBlockObjectIdLast));
    SimDataBlockEvent sent(&source, 0, 1, 0);
    source.unregisterObject();
    // Pack with the id of the existing one.
    U8 buffer[8192];
    {
        BitStream stream(buffer, sizeof(buffer));
        stream.writeFlag(true);
        // The field order and widths here must match what unpack reads: the flag, the id less 3 in
        // 10 bits, the class id, the index in 10 bits and the total in 11. The total needs one bit
        // more than the index, since 1024 datablocks have indexes up to 1023 but a total of 1024.
        stream.writeInt(S32(id - 3), 10);
        stream.writeClassId(U32(source.getClassId(0)), AbstractClassRep::NetClassTypeDataBlock, 0);
        stream.writeInt(0, 10);
        stream.writeInt(1, 11);
        source.packData(&stream);
        SimDataBlockEvent received;
        // Writing and reading share one position in the stream, so it goes back to the start
        // before unpack.
        stream.setCurPos(0);
        received.unpack(mClient, &stream);
        ASSERT_STREQ(NetConnection::getLastError(), "");
        // Unpack only reads the event; process is the step that applies it to the simulation.
        received.process(mClient);
    }
    EXPECT_EQ(Sim::findObject(id), existing);
    EXPECT_EQ(existing->value, 42);
    EXPECT_EQ(existing->payload.size(), 3000u);
    // Byte i of the payload is i * 7 plus the value, cut to eight bits. For the last byte that is
    // 20993 + 42 = 21035, which leaves 43. Checking the last byte shows that the payload arrived
    // to its end and with the new value.
    EXPECT_EQ(existing->payload[2999], U8(2999 * 7 + 42));
    // Another class under the same id replaces it after the warning.
    SimObjectPtr<TestDataBlock> old(existing);
    OtherDataBlock other;
    other.value = 7;
    {
        BitStream stream(buffer, sizeof(buffer));
        stream.writeFlag(true);
        stream.writeInt(S32(id - 3), 10);
        stream.writeClassId(U32(other.getClassId(0)), AbstractClassRep::NetClassTypeDataBlock, 0);
        stream.writeInt(0, 10);
        stream.writeInt(1, 11);
        other.packData(&stream);
        SimDataBlockEvent received;
        stream.setCurPos(0);
        received.unpack(mClient, &stream);
        received.process(mClient);
    }
    EXPECT_FALSE(old);
    OtherDataBlock* replacement = dynamic_cast<OtherDataBlock*>(Sim::findObject(id));
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->value, 7);
    // The replacement belongs to the client's connection, in contrast to the datablocks made by
    // the test, which sit in the datablock group.
    EXPECT_EQ(replacement->getGroup(), mClient);
    EXPECT_TRUE(gameConnConsoleHas("A 'TestDataBlock' datablock with id: " + std::to_string(id) +
                                   " already existed. Clobbering it with new 'OtherDataBlock' datablock from server."));
    // The replacement must also have been preloaded, and as the latest of them, under the id it
    // took over.
    EXPECT_EQ(TestDataBlock::preloads.back(), "OtherDataBlock " + std::to_string(id) + " 7");
}

// A class id that stands for no datablock class must end in a packet error instead of an attempt
// to create the object.
TEST_F(DataBlockTest, ClassIdOfNoDatablockIsAnError) {
    U8 buffer[64] = {};
    BitStream stream(buffer, sizeof(buffer));
    stream.writeFlag(true);
    stream.writeInt(5, 10);
    stream.writeInt(0x3FF, 10); // past every class id
    stream.setCurPos(0);
    // The last error is shared by the connections and keeps its text until it is set again, so it
    // is reset here; what is read after unpack then comes from unpack.
    NetConnection::setLastError("%s", "");
    SimDataBlockEvent received;
    received.unpack(mClient, &stream);
    EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet in SimDataBlockEvent::unpack()");
}

// A loaded message names the transmission it answers. One that names sequence 4 while 5 is current
// comes from a transmission since replaced, and calling the script for it would report the new one
// as finished too early.
TEST_F(DataBlockTest, StaleLoadedMessageCallsNothing) {
    mServer->setDataBlockSequence(5);
    mServer->handleConnectionMessage(GameConnection::DataBlocksLoaded, 4, 0);
    EXPECT_TRUE(gameConnConsoleLinesStarting("done").empty());
    mServer->handleConnectionMessage(GameConnection::DataBlocksLoaded, 5, 0);
    EXPECT_EQ(gameConnConsoleLinesStarting("done"), std::vector<std::string>{"done 5"});
    // The client end does not answer a loaded message.
    mClient->handleConnectionMessage(GameConnection::DataBlocksLoaded, 0, 0);
    EXPECT_EQ(gameConnConsoleLinesStarting("done").size(), 1u);
}

// Datablocks are preloaded as they are handed in, so the queue is already empty before the marker.
// Only the marker tells the client that no more will follow, and its sequence number is taken over
// at that point.
TEST_F(DataBlockTest, PreloadQueueWaitsForItsMarker) {
    TestDataBlock* a = makeDataBlock(1);
    TestDataBlock* b = makeDataBlock(2);
    const S32 before = mClient->getNextSendEventSeq();
    mClient->preloadDataBlock(a);
    mClient->preloadDataBlock(b);
    EXPECT_EQ(mClient->getPreloadQueueLength(), 0u);
    mClient->handleConnectionMessage(GameConnection::DataBlocksSent, 11, 0);
    EXPECT_EQ(mClient->getDataBlockSequence(), 11u);
    // Over both preloads and the marker a single event is posted: one answer for the whole batch,
    // not one for each datablock.
    EXPECT_EQ(mClient->getNextSendEventSeq() - before, 1);
    // A failed preload stops the queue with its own error.
    TestDataBlock::failPreloads = 1;
    NetConnection::setLastError("%s", "");
    mClient->preloadDataBlock(a);
    // The datablock that failed stays at the head of the queue instead of being dropped.
    EXPECT_EQ(mClient->getPreloadQueueLength(), 1u);
    EXPECT_EQ(std::string(NetConnection::getLastError()),
              "TestDataBlock " + std::to_string(a->getId()) + " cannot load");
}

// The client's queue preloads each datablock through the door that opens a load scope: one whose
// preload the heaps cannot hold stops the queue with an error naming the datablock, as a failed
// preload does. Before, a preload outside a packet (a demo's start block, a finished download)
// halted the program ("kioAlloc: alloc failed").
TEST_F(DataBlockTest, APreloadTheHeapsCannotHoldStopsTheQueueByName) {
    heaptest::PanicThrows halts;
    TestDataBlock* a = makeDataBlock(1);
    TestDataBlock* b = makeDataBlock(2);
    mClient->handleConnectionMessage(GameConnection::DataBlocksSent, 11, 0);
    TestDataBlock::hungryPreloads = 1;
    NetConnection::setLastError("%s", "");
    gameConnConsoleLines().clear();
    mClient->preloadDataBlock(a);
    mClient->preloadDataBlock(b);
    const std::string label = "TestDataBlock " + std::to_string(a->getId());
    // The first datablock failed for lack of memory and keeps its place, so the second waits
    // behind it without being tried, although it would have fitted.
    EXPECT_EQ(mClient->getPreloadQueueLength(), 2u);
    EXPECT_EQ(std::string(NetConnection::getLastError()), "not enough memory for " + label);
    EXPECT_TRUE(gameConnConsoleHas(label + ": not enough memory for a block of 268435456 bytes"));
    // Its next preload, with the memory there, goes on through the queue.
    NetConnection::setLastError("%s", "");
    // Only one preload was set to be hungry, so the retry succeeds for the first datablock and
    // carries on with the second until the queue is empty.
    mClient->preloadNextDataBlock(false);
    EXPECT_EQ(mClient->getPreloadQueueLength(), 0u);
    EXPECT_STREQ(NetConnection::getLastError(), "");
}

// ---- sounds and the mission CRC ----

class SoundEventTest : public DataBlockTest {
protected:
    // Makes a 3-D sound with the given cone, in degrees, and range. The description is registered
    // first and linked by pointer, so the profile is complete before it is registered itself.
    AudioProfile* makeProfile(S32 coneInside, S32 coneOutside, F32 maxDistance) {
        AudioDescription* description = new AudioDescription;
        description->mDescription.is3D = true;
        description->mDescription.coneInsideAngle = coneInside;
        description->mDescription.coneOutsideAngle = coneOutside;
        description->mDescription.maxDistance = maxDistance;
        EXPECT_TRUE(description->assignId());
        EXPECT_TRUE(description->registerObject());
        AudioProfile* profile = new AudioProfile;
        profile->mDescriptionObject = description;
        EXPECT_TRUE(profile->assignId());
        EXPECT_TRUE(profile->registerObject());
        return profile;
    }
};

// The limit is strict: a sound at exactly 100 is not sent, one at 99.9 is. Distances are laid out
// from the control object, which stands for the listener here. A sound out of range costs no event
// at all.
TEST_F(SoundEventTest, ThreeDSoundIsSentOnlyWithinMaxDistance) {
    AudioProfile* profile = makeProfile(0, 0, 100);
    TestShape* shape = makeShape();
    mServer->setControlObject(shape);
    struct Case {
        F32 distance;
        S32 events;
    } cases[] = {{100, 0}, {99.9f, 1}, {250, 0}, {0, 1}};
    for (const Case& c : cases) {
        MatrixF at(true);
        at.setPosition(shape->getPosition() + Point3F(0, c.distance, 0));
        const S32 before = mServer->getNextSendEventSeq();
        mServer->play3D(profile, &at);
        EXPECT_EQ(mServer->getNextSendEventSeq() - before, c.events) << c.distance;
    }
    // Without a transform it is a 2-D sound.
    const S32 before = mServer->getNextSendEventSeq();
    mServer->play3D(profile, nullptr);
    EXPECT_EQ(mServer->getNextSendEventSeq() - before, 1);
}

// Direction matters only to a sound with a cone, so the rotation is left off the wire when both
// cone angles are 0. Either angle alone is enough to send it, and a full 360 counts as a cone too.
// Without it the client gets the position with an identity rotation.
TEST_F(SoundEventTest, OrientationTravelsOnlyWithACone) {
    struct Case {
        S32 inside, outside;
        bool oriented;
    } cases[] = {{0, 0, false}, {90, 0, true}, {0, 180, true}, {360, 360, true}};
    MatrixF transform;
    Point3F axis(0.3f, -0.5f, 0.8f);
    axis.normalize();
    // The axis has no zero component and the angle is negative, so a swapped or mirrored component
    // shows up in the columns compared below.
    AngAxisF(axis, -2.5f).setMatrix(&transform);
    transform.setPosition(Point3F(10.2f, -4.7f, 3.1f));
    for (const Case& c : cases) {
        AudioProfile* profile = makeProfile(c.inside, c.outside, 100);
        Sim3DAudioEvent sent(profile, &transform);
        U8 buffer[64] = {};
        BitStream stream(buffer, sizeof(buffer));
        sent.pack(mServer, &stream);
        // The flag for the rotation is the eleventh bit of the event, right after the first ten.
        // Reading it directly checks what was sent, apart from what unpack makes of it.
        stream.setCurPos(10);
        EXPECT_EQ(stream.readFlag(), c.oriented);
        stream.setCurPos(0);
        Sim3DAudioEvent received;
        received.unpack(mClient, &stream);
        EXPECT_EQ(received.getProfile(), profile);
        const MatrixF& got = received.getTransform();
        // Positions are sent with reduced precision, so half a unit of error is allowed here. The
        // rotation is checked more tightly, at 0.03 for each component.
        EXPECT_NEAR(got.getPosition().x, 10.2f, 0.5f);
        EXPECT_NEAR(got.getPosition().y, -4.7f, 0.5f);
        for (int col = 0; col < 3; col++) {
            const Point3F want = c.oriented ? transform.getColumn3F(col) : MatrixF(true).getColumn3F(col);
            const Point3F have = got.getColumn3F(col);
            EXPECT_NEAR(have.x, want.x, 0.03f) << col;
            EXPECT_NEAR(have.y, want.y, 0.03f) << col;
            EXPECT_NEAR(have.z, want.z, 0.03f) << col;
        }
    }
}

// Covers axes and angles of either sign, because a quaternion that loses the sign of one component
// still has unit length and would pass as a valid but wrong rotation.
TEST_F(SoundEventTest, QuaternionSignsSurviveTheWire) {
    AudioProfile* profile = makeProfile(90, 90, 100);
    const F32 axes[][3] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {-0.5f, 0.5f, -0.7f}};
    for (const auto& a : axes) {
        // At 3.0 the rotation is close to a half turn and the scalar part, cos(1.5), is only about
        // 0.07. At 0.5 it is about 0.97, so both a tiny and a dominant scalar part are tried.
        for (F32 angle : {0.5f, 3.0f, -3.0f}) {
            MatrixF transform;
            Point3F axis(a[0], a[1], a[2]);
            axis.normalize();
            AngAxisF(axis, angle).setMatrix(&transform);
            Sim3DAudioEvent sent(profile, &transform);
            U8 buffer[64] = {};
            BitStream stream(buffer, sizeof(buffer));
            sent.pack(mServer, &stream);
            stream.setCurPos(0);
            Sim3DAudioEvent received;
            received.unpack(mClient, &stream);
            for (int col = 0; col < 3; col++) {
                const Point3F want = transform.getColumn3F(col);
                const Point3F have = received.getTransform().getColumn3F(col);
                // Eight bits a component: a few degrees off at worst, never a mirrored axis.
                EXPECT_NEAR((have - want).len(), 0, 0.2f) << a[0] << " " << a[1] << " " << a[2] << " " << angle;
            }
        }
    }
}

// A name that finds nothing and an object of another class must both return 0. For play3D the
// transform may be a position alone or empty, and the call still succeeds.
TEST_F(SoundEventTest, ScriptMethodsRefuseWhatIsNoProfile) {
    AudioProfile* profile = makeProfile(0, 0, 100);
    profile->assignName("Chime");
    Con::evaluate(R"(
        $c = LocalClientConnection;
        $r1 = $c.play2D(NoSuchProfile);
        $r2 = $c.play2D($c);
        $r3 = $c.play2D(Chime);
        $r4 = $c.play3D(Chime, "1 2 3");
        $r5 = $c.play3D(NoSuchProfile, "1 2 3 0 0 1 0");
        $r6 = $c.play3D(Chime, "");
    )");
    EXPECT_STREQ(Con::getVariable("$r1"), "0");
    EXPECT_STREQ(Con::getVariable("$r2"), "0");
    EXPECT_STREQ(Con::getVariable("$r3"), "1");
    EXPECT_STREQ(Con::getVariable("$r4"), "1");
    EXPECT_STREQ(Con::getVariable("$r5"), "0");
    EXPECT_STREQ(Con::getVariable("$r6"), "1");
    // Accepted sounds are only queued by the calls above. The exchange carries them to the client,
    // where a badly packed one would leave an error.
    exchange(5);
    EXPECT_STREQ(NetConnection::getLastError(), "");
}

// The value travels from server to client only: the client's end posts nothing when asked, and the
// server's own copy keeps its initial value after sending.
TEST_F(SoundEventTest, MissionCrcReachesTheClient) {
    EXPECT_EQ(mClient->getMissionCRC(), 0xFFFFFFFFu);
    Con::evaluate("$s = NetConnection::getConnectionToServer(); ");
    // On the client end the method does nothing.
    const S32 before = mClient->getNextSendEventSeq();
    Con::evaluate((std::string("$x = ") + std::to_string(mClient->getId()) + "; $x.setMissionCRC(77);").c_str());
    EXPECT_EQ(mClient->getNextSendEventSeq(), before);
    // 3735928559 is above 2147483647, the largest signed 32-bit number, so the value survives only
    // if the script call and the message both treat it as unsigned.
    Con::evaluate("LocalClientConnection.setMissionCRC(3735928559);");
    exchange(3);
    EXPECT_EQ(mClient->getMissionCRC(), 3735928559u);
    EXPECT_EQ(mServer->getMissionCRC(), 0xFFFFFFFFu);
}
