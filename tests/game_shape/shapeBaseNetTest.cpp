// Shape updates to ghosts: the bit layout of the sections, every mask group replicated, the
// edge cases of fades and mounts, bad indices from a server, and convergence under loss.
#include "shapeTestSupport.h"

#include "audio/audioDataBlock.h"
#include "core/bitStream.h"
#include "core/crc.h"
#include "game/fx/explosion.h"
#include "net/netStringTable.h"
#include "scene/sceneGraph.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

using namespace shapetest;

namespace {

// Scopes exactly the objects in its list.
class ListScope : public NetObject {
public:
    // The connection calls this on its scope object to learn what to ghost. The query is ignored,
    // so neither distance nor visibility affects the tests; membership of the list alone decides.
    void onCameraScopeQuery(NetConnection* connection, CameraScopeQuery*) override {
        for (NetObject* object : objects)
            connection->objectInScope(object);
    }
    // Tests append to this list while running, and an object added late gets its ghost in later
    // steps. The pointers are not owned here.
    std::vector<NetObject*> objects;
};

// What a ghost must agree on with its server object.
std::string state(ShapeBase* s) {
    // The result is one line of text, so a failed comparison shows at once which part differs.
    // Values that lose precision on the wire are printed coarsely enough for both sides to agree.
    char text[512];
    std::string out;
    // Damage travels in 6 bits and the direction in 8.
    const Point3F dir = s->getDamageDir();
    // Adding 0.0f turns a negative zero into a positive one. A component of -0.04 rounds to -0,
    // which would otherwise print as "-0.0" and differ from "0.0" on the other side.
    auto tenth = [](F32 v) { return std::round(v * 10) / 10 + 0.0f; };
    // A damage of 75 out of 100 travels as trunc(0.75 * 63) = 47, and 47 / 63 = 0.746 prints as
    // 0.75, the same as on the server.
    std::snprintf(text, sizeof(text), "dmg %.2f st %d dir %.1f %.1f %.1f | ", s->getDamageValue(),
                  S32(s->getDamageState()), tenth(dir.x), tenth(dir.y), tenth(dir.z));
    out += text;
    for (U32 i = 0; i < ShapeBase::MaxScriptThreads; ++i) {
        const ShapeBase::Thread& t = s->getScriptThread(i);
        std::snprintf(text, sizeof(text), "t%u %d %u %d %d ", i, t.sequence, t.state, t.forward, t.atEnd);
        out += text;
    }
    for (U32 i = 0; i < ShapeBase::MaxSoundThreads; ++i) {
        const ShapeBase::Sound& snd = s->getSoundSlot(i);
        // The profile id counts only while the slot plays; a stopped slot prints 0, so a leftover
        // id on one side makes no difference.
        std::snprintf(text, sizeof(text), "s%u %d %u ", i, snd.play, snd.play ? snd.profileId : 0);
        out += text;
    }
    // The mount is compared by class name and node because the server's object and its ghost are
    // different pointers. A missing name or skin prints as "-", since a null must not reach %s.
    std::snprintf(text, sizeof(text), "| cloak %d name %s skin %s mount %s %u", s->getCloakedState(),
                  s->getShapeName() ? s->getShapeName() : "-", s->getSkinName() ? s->getSkinName() : "-",
                  s->getObjectMount() ? s->getObjectMount()->getClassName() : "-",
                  s->getObjectMount() ? s->getMountNode() : 0);
    out += text;
    return out;
}

// Holds a connected server and client pair, the scope list and one datablock. Tests change server
// shapes, let settle() carry the updates over, and then compare with the ghost.
class ShapeNetTest : public ShapeTest {
protected:
    // The order matters: the connection pair must exist before the list becomes the server's scope
    // object, and AudioDescription Loop must exist before the profile that refers to it.
    void SetUp() override {
        ShapeTest::SetUp();
        makePair();
        list = new ListScope;
        ASSERT_TRUE(list->registerObject());
        Sim::getRootGroup()->addObject(list);
        server->setScopeObject(list);
        Con::evaluate("datablock AudioDescription(Loop) { isLooping = true; };"
                      "datablock AudioProfile(Hum) { description = Loop; };",
                      false, nullptr);
        data = makeData("Body", "shapeFile = \"sbody.dts\"; maxDamage = 100; maxEnergy = 10;");
        ASSERT_NE(data, nullptr) << preloadError;
    }
    // Uses whatever datablock the fixture holds at the time, so a test that replaces data changes
    // the shapes made from then on. The ghost appears only after some steps.
    ShapeBase* addShape() {
        ShapeBase* s = makeShape(data);
        list->objects.push_back(s);
        return s;
    }
    // Feeds the ghost an update that `write` fills after GameBase's part (no scale, no
    // datablock); the connection error it leaves.
    std::string unpackWritten(ShapeBase* ghost, const std::function<void(BitStream&)>& write) {
        // Clears the last error, so that a case which wrongly raises none cannot pass with the
        // text left by the case before it.
        NetConnection::setLastError("%s", "");
        U8 buffer[128] = {};
        BitStream w(buffer, sizeof(buffer));
        w.writeFlag(false); // scale
        w.writeFlag(false); // datablock
        write(w);
        BitStream r(buffer, sizeof(buffer));
        // The update goes straight into the ghost without passing through packets, so a test can
        // send bits that a real server shape would not write.
        ghost->unpackUpdate(client, &r);
        return NetConnection::getLastError();
    }
    // One step may not be enough for an object to be scoped, ghosted and updated, so tests wait
    // several steps before comparing.
    void settle(int steps = 8) {
        for (int i = 0; i < steps; ++i)
            step();
    }
    // Packs an update of `mask` for the shape, skipping GameBase's part; the reader is left just
    // after it.
    U32 pack(ShapeBase* s, U32 mask, BitStream& reader, U8* buffer, S32 size, S32* end) {
        BitStream writer(buffer, size);
        const U32 ret = s->packUpdate(server, mask, &writer);
        *end = writer.getCurPos();
        // Callers construct the reader with size 0; it gets its real buffer only here, after the
        // update has been written.
        reader.setBuffer(buffer, size);
        // GameBase: scale flag [3 floats], datablock flag [10 bits].
        if (reader.readFlag())
            reader.setCurPos(U32(reader.getCurPos() + 96));
        // The 96 bits skipped above are three 32-bit floats; the datablock id is read and dropped
        // in the same way.
        if (reader.readFlag())
            reader.readInt(10);
        return ret;
    }

    ListScope* list = nullptr;
    ShapeBaseData* data = nullptr;
};

TEST_F(ShapeNetTest, FirstUpdateOfAPlainShapeHasOneZeroFlagPerEmptySection) {
    ShapeBase* s = addShape();
    U8 buffer[512] = {};
    BitStream reader(buffer, 0);
    S32 end = 0;
    const U32 ret = pack(s, 0xFFFFFFFF, reader, buffer, sizeof(buffer), &end);
    // Nothing is left over for a later update, even with every mask bit set, because this shape is
    // not waiting for a mount.
    EXPECT_EQ(ret, 0u);
    EXPECT_TRUE(reader.readFlag()); // the shape section
    EXPECT_TRUE(reader.readFlag()); // damage
    // Damage takes 6 bits and the damage state 2; the values are dropped because only the layout
    // is checked here.
    reader.readInt(6);
    reader.readInt(2);
    Point3F dir;
    reader.readNormalVector(&dir, 8);
    EXPECT_FALSE(reader.readFlag()); // threads
    EXPECT_FALSE(reader.readFlag()); // sounds
    EXPECT_FALSE(reader.readFlag()); // images
    EXPECT_TRUE(reader.readFlag());  // misc
    EXPECT_TRUE(reader.readFlag());  // cloak
    EXPECT_FALSE(reader.readFlag()); // not cloaked
    EXPECT_FALSE(reader.readFlag()); // no controlling client
    EXPECT_FALSE(reader.readFlag()); // no fade under way
    EXPECT_TRUE(reader.readFlag());  // fully visible
    EXPECT_TRUE(reader.readFlag());  // name: an empty handle
    // The handle's length depends on the connection's string table, so it is unpacked through the
    // connection and not skipped by a fixed number of bits.
    server->unpackStringHandleU(&reader);
    EXPECT_TRUE(reader.readFlag()); // shield
    reader.readNormalVector(&dir, 8);
    reader.readInt(5);
    EXPECT_TRUE(reader.readFlag()); // invincible
    // Skips 64 bits of values, whose contents do not matter to the layout.
    reader.setCurPos(U32(reader.getCurPos() + 64));
    EXPECT_TRUE(reader.readFlag()); // skin
    server->unpackStringHandleU(&reader);
    EXPECT_FALSE(reader.readFlag()); // not mounted: one 0
    // Any section with an extra or missing bit shifts everything after it, so this last comparison
    // covers the whole layout.
    EXPECT_EQ(reader.getCurPos(), end);
}

TEST_F(ShapeNetTest, BitSevenAloneWritesOnlyTheLeadingZero) {
    ShapeBase* s = addShape();
    U8 buffer[64] = {};
    BitStream reader(buffer, 0);
    S32 end = 0;
    pack(s, ShapeBase::NoWarpMask, reader, buffer, sizeof(buffer), &end);
    EXPECT_FALSE(reader.readFlag());
    EXPECT_EQ(reader.getCurPos(), end);
    // The three bits are the scale flag, the datablock flag and the single zero that says no shape
    // section follows.
    EXPECT_EQ(end, 3);
}

TEST_F(ShapeNetTest, DamageTravelsAsASixBitFraction) {
    ShapeBase* s = addShape();
    s->setDamageLevel(50);
    U8 buffer[64] = {};
    BitStream reader(buffer, 0);
    S32 end = 0;
    pack(s, ShapeBase::DamageMask, reader, buffer, sizeof(buffer), &end);
    EXPECT_TRUE(reader.readFlag());
    EXPECT_TRUE(reader.readFlag());
    // 50 of maxDamage 100 is 0.5, and 0.5 * 63 = 31.5 is cut to 31, not rounded to 32.
    EXPECT_EQ(reader.readInt(6), 31); // trunc(0.5 * 63)
    EXPECT_EQ(reader.readInt(2), 0);
}

TEST_F(ShapeNetTest, DelayedFadeIsSentOnlyOnceItsDelayHasPassed) {
    ShapeBase* s = addShape();
    // A fade of one second that starts after two seconds and runs towards invisible.
    s->startFade(1, 2, true);
    U8 buffer[64] = {};
    BitStream reader(buffer, 0);
    S32 end = 0;
    pack(s, ShapeBase::CloakMask, reader, buffer, sizeof(buffer), &end);
    EXPECT_TRUE(reader.readFlag());
    EXPECT_FALSE(reader.readFlag()); // damage
    EXPECT_FALSE(reader.readFlag()); // threads
    EXPECT_FALSE(reader.readFlag()); // sounds
    EXPECT_FALSE(reader.readFlag()); // images
    EXPECT_TRUE(reader.readFlag());  // misc
    EXPECT_TRUE(reader.readFlag());  // cloak
    // These two flags are the cloaked state and the controlling client, as in the full layout
    // above.
    reader.readFlag();
    reader.readFlag();
    EXPECT_FALSE(reader.readFlag()); // not yet: the current visibility
    EXPECT_TRUE(reader.readFlag());

    // Ghosted, then two seconds of ticks: the fade goes out and the client runs it from 0.
    settle();
    ShapeBase* ghost = ghostOf(s);
    ASSERT_NE(ghost, nullptr);
    // The ghost knows nothing of the pending fade: until the delay is over it is sent plain full
    // visibility, not the remaining delay.
    EXPECT_FALSE(ghost->isFading());
    EXPECT_EQ(ghost->getFadeVal(), 1.0f);
    // Two seconds of 2-ms ticks (the sum of the steps reaches 2 on the last one).
    for (int i = 0; i < 1001; ++i)
        s->processTick(nullptr);
    settle(2);
    EXPECT_TRUE(ghost->isFading());
    // Half of the one-second fade takes visibility from 1 to 0.5. The client advances the fade
    // itself, with no further updates.
    ghost->advanceTime(0.5f);
    EXPECT_NEAR(ghost->getFadeVal(), 0.5f, 1e-5f);
    // The total is now 1.1 seconds, past the end of the fade, so visibility must stop at 0 and not
    // become -0.1.
    ghost->advanceTime(0.6f);
    EXPECT_FALSE(ghost->isFading());
    EXPECT_EQ(ghost->getFadeVal(), 0.0f);
    // Another 500 ticks of 2 ms cover the one second of the fade, after which the server ends at
    // the same value as the client.
    for (int i = 0; i < 500; ++i)
        s->processTick(nullptr);
    EXPECT_FALSE(s->isFading());
    EXPECT_EQ(s->getFadeVal(), 0.0f);
}

TEST_F(ShapeNetTest, MountWithoutAGhostIndexIsRetriedThenSent) {
    ShapeBase* carrier = makeShape(data); // not in scope: no ghost yet
    ShapeBase* rider = addShape();
    carrier->mountObject(rider, 1);
    U8 buffer[512] = {};
    BitStream writer(buffer, sizeof(buffer));
    const U32 ret = rider->packUpdate(server, ShapeBase::MountedMask, &writer);
    // The returned bit keeps the mount marked as unsent. Without it the ghost would stay unmounted
    // for good, since nothing else changes on the rider later.
    EXPECT_EQ(ret & ShapeBase::MountedMask, ShapeBase::MountedMask);
    settle();
    ShapeBase* ghost = ghostOf(rider);
    ASSERT_NE(ghost, nullptr);
    EXPECT_FALSE(ghost->isMounted());
    // Once the carrier is in scope it gets a ghost, and the pending mount can be sent without
    // touching the rider again.
    list->objects.push_back(carrier);
    settle();
    EXPECT_TRUE(ghost->isMounted());
    // The mount is resolved to the client's own ghost of the carrier, not to the server's object.
    EXPECT_EQ(ghost->getObjectMount(), ghostOf(carrier));
    EXPECT_EQ(ghost->getMountNode(), 1u);
    // A later unmount writes 1, 0.
    carrier->unmountObject(rider);
    U8 again[512] = {};
    BitStream reader(again, 0);
    S32 end = 0;
    pack(rider, ShapeBase::MountedMask, reader, again, sizeof(again), &end);
    EXPECT_TRUE(reader.readFlag());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(reader.readFlag()); // damage, threads, sounds, images
    EXPECT_FALSE(reader.readFlag());     // misc
    // The first flag says that the mount section is present, the second that there is no mount, so
    // neither a ghost index nor a node follows.
    EXPECT_TRUE(reader.readFlag());
    EXPECT_FALSE(reader.readFlag());
    EXPECT_EQ(reader.getCurPos(), end);
    settle();
    EXPECT_FALSE(ghost->isMounted());
}

// One named server-side change. The second shape is a partner for changes that need one; here only
// the mount uses it.
struct Change {
    const char* name;
    std::function<void(ShapeBase* s, ShapeBase* other)> apply;
};

// Each entry alters something that state() prints, or a lost update would go unnoticed. The two
// thread entries use different slots, 2 and 0, so they can be combined. The audio profile is
// looked up when the change is applied because the fixture may have been rebuilt since.
const Change kChanges[] = {
    {"damage", [](ShapeBase* s, ShapeBase*) { s->setDamageLevel(75); }},
    {"state", [](ShapeBase* s, ShapeBase*) { s->setDamageState(ShapeBase::Disabled); }},
    {"thread", [](ShapeBase* s, ShapeBase*) { s->setThreadSequence(2, 3, true); }},
    {"threadStop",
     [](ShapeBase* s, ShapeBase*) {
         s->setThreadSequence(0, 2, true);
         s->pauseThread(0);
     }},
    {"sound", [](ShapeBase* s, ShapeBase*) { s->playAudio(1, dynamic_cast<AudioProfile*>(Sim::findObject("Hum"))); }},
    {"cloak", [](ShapeBase* s, ShapeBase*) { s->setCloakedState(true); }},
    {"name", [](ShapeBase* s, ShapeBase*) { s->setShapeName("Knight"); }},
    {"skin", [](ShapeBase* s, ShapeBase*) { s->setSkinName("red"); }},
    {"mount", [](ShapeBase* s, ShapeBase* other) { other->mountObject(s, 3); }},
};

TEST_F(ShapeNetTest, EveryMaskGroupCombinationReachesTheGhost) {
    const U32 count = sizeof(kChanges) / sizeof(kChanges[0]);
    // Each change alone, all of them, and each pair of neighbours.
    std::vector<std::vector<U32>> combos;
    std::vector<U32> all;
    for (U32 i = 0; i < count; ++i) {
        combos.push_back({i});
        // The modulo pairs the last change with the first. Nine changes give nine singles, nine
        // pairs and one combination of all, 19 in total.
        combos.push_back({i, (i + 1) % count});
        all.push_back(i);
    }
    combos.push_back(all);
    for (const auto& combo : combos) {
        std::string label;
        for (U32 i : combo)
            label += std::string(kChanges[i].name) + " ";
        SCOPED_TRACE(label);
        // Each combination starts from a fresh fixture, so changes do not pile up. The test
        // framework's own TearDown later matches the last SetUp made here.
        TearDown();
        SetUp();
        ShapeBase* other = addShape();
        ShapeBase* s = addShape();
        // Lets the ghost appear first, so that the changes reach it as updates to an existing
        // object and not as part of its first update.
        settle();
        ASSERT_NE(ghostOf(s), nullptr);
        for (U32 i : combo)
            kChanges[i].apply(s, other);
        settle();
        ShapeBase* ghost = ghostOf(s);
        ASSERT_NE(ghost, nullptr);
        EXPECT_EQ(state(ghost), state(s));
        // A ghost made only now agrees too.
        list->objects.push_back(addShape());
        ShapeBase* late = addShape();
        // Here the changes are applied before any step is taken, so they must arrive with the
        // ghost's initial state.
        for (U32 i : combo)
            kChanges[i].apply(late, other);
        settle();
        ASSERT_NE(ghostOf(late), nullptr);
        EXPECT_EQ(state(ghostOf(late)), state(late));
        // The message after << is evaluated only when the check fails, and then the list has a
        // first element.
        EXPECT_TRUE(client->errors.empty()) << client->errors.front();
    }
}

TEST_F(ShapeNetTest, GhostsConvergeUnderTwentyPercentLoss) {
    TearDown();
    // Calls the base SetUp and repeats the rest by hand, because this fixture's own SetUp would
    // create a pair without loss.
    ShapeTest::SetUp();
    makePair(0.2f);
    list = new ListScope;
    ASSERT_TRUE(list->registerObject());
    Sim::getRootGroup()->addObject(list);
    server->setScopeObject(list);
    Con::evaluate(
        "datablock AudioDescription(Loop) { isLooping = true; }; datablock AudioProfile(Hum) { description = Loop; };",
        false, nullptr);
    data = makeData("Body", "shapeFile = \"sbody.dts\"; maxDamage = 100;");
    ASSERT_NE(data, nullptr);
    std::vector<ShapeBase*> shapes;
    for (int i = 0; i < 6; ++i)
        shapes.push_back(addShape());
    for (int round = 0; round < 20; ++round) {
        // Shapes and changes advance together but wrap at 6 and 9: round 7 gives shape 1 the skin
        // change, and round 18 gives shape 0 the damage change again.
        ShapeBase* s = shapes[U32(round) % shapes.size()];
        // The partner is always a different shape, so the mount change cannot mount a shape on
        // itself.
        kChanges[U32(round) % (sizeof(kChanges) / sizeof(kChanges[0]))].apply(s,
                                                                              shapes[0] == s ? shapes[1] : shapes[0]);
        // Only one step separates the rounds, so new changes are made while earlier updates may
        // still be lost or unconfirmed.
        step();
    }
    // No more changes are made from here on. Whatever was dropped must be sent again until both
    // sides agree.
    settle(200);
    for (ShapeBase* s : shapes) {
        ShapeBase* ghost = ghostOf(s);
        ASSERT_NE(ghost, nullptr);
        EXPECT_EQ(state(ghost), state(s));
    }
}

TEST_F(ShapeNetTest, DecidedDeviationBadIndicesFromTheServerAreInvalidPackets) {
    ShapeBase* s = addShape();
    settle();
    ShapeBase* ghost = ghostOf(s);
    ASSERT_NE(ghost, nullptr);
    struct Case {
        const char* name;
        std::function<void(BitStream&)> write;
        const char* error;
    };
    // Each writer fills in the flags of the sections before the one it targets; a missing flag
    // would shift the bad value into another field.
    const Case cases[] = {
        {"sequence past the shape's",
         [](BitStream& w) {
             w.writeFlag(true);
             w.writeFlag(false); // damage
             w.writeFlag(true);  // threads
             w.writeFlag(true);
             // Six bits can carry values up to 63, so 40 is a well-formed number that the width
             // cannot rule out. It has to be checked against the shape's sequences.
             w.writeInt(40, 6);
             w.writeInt(0, 2);
             w.writeFlag(true);
             w.writeFlag(false);
         },
         "Invalid packet."},
        {"fourth damage state",
         [](BitStream& w) {
             w.writeFlag(true);
             w.writeFlag(true);
             w.writeInt(0, 6);
             // Two bits hold 0 to 3, but the damage states end at 2, so 3 is the one value that
             // fits and names nothing.
             w.writeInt(3, 2);
             w.writeNormalVector(Point3F(0, 0, 1), 8);
         },
         "Invalid packet."},
        {"image id",
         [](BitStream& w) {
             w.writeFlag(true);
             w.writeFlag(false);
             w.writeFlag(false);
             w.writeFlag(false);
             w.writeFlag(true); // images
             w.writeFlag(true);
             w.writeFlag(true);
             w.writeInt(5, 10);
         },
         "Invalid packet (mounted images)."},
        {"mount ghost",
         [](BitStream& w) {
             w.writeFlag(true);
             // The five empty sections are damage, threads, sounds, images and misc; the mount
             // section comes next.
             for (int i = 0; i < 5; ++i)
                 w.writeFlag(false);
             w.writeFlag(true);
             w.writeFlag(true);
             // Index 4000 fits in 12 bits, whose maximum is 4095, but no ghost exists there.
             w.writeInt(4000, 12);
             w.writeInt(0, 5);
         },
         "Invalid packet from server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unpackWritten(ghost, c.write), c.error);
    }
    // The refused sequence 40 was not stored; the thread still has none.
    EXPECT_EQ(ghost->getScriptThread(0).sequence, -1);
}

// A state that names nothing refuses the update before the damage and thread sections change
// anything on the ghost: neither the damage sent with it nor a thread's other fields.
TEST_F(ShapeNetTest, DecidedDeviationStatesNamingNothingAreRefusedBeforeAnythingChanges) {
    ShapeBase* s = addShape();
    s->setDamageLevel(25);
    s->setThreadSequence(0, 2, true);
    settle();
    ShapeBase* ghost = ghostOf(s);
    ASSERT_NE(ghost, nullptr);
    // One snapshot serves all the cases, because each must leave the ghost exactly as it found it.
    const std::string before = state(ghost);
    ASSERT_EQ(ghost->getScriptThread(0).sequence, 2);
    struct Case {
        const char* name;
        std::function<void(BitStream&)> write;
    };
    const Case cases[] = {
        {"fourth damage state",
         [](BitStream& w) {
             w.writeFlag(true);
             w.writeFlag(true);
             // A fraction of 0.9 and a new direction differ clearly from the ghost's 0.25, so
             // damage applied before the state is checked would show in the comparison.
             w.writeFloat(0.9f, 6);
             w.writeInt(3, 2);
             w.writeNormalVector(Point3F(1, 0, 0), 8);
         }},
        {"fourth thread state after a valid damage section",
         [](BitStream& w) {
             w.writeFlag(true);
             w.writeFlag(true); // damage: destroyed
             // This section is valid in itself and would destroy the ghost. It must still have no
             // effect, because the thread section after it is refused.
             w.writeFloat(1.0f, 6);
             w.writeInt(2, 2);
             w.writeNormalVector(Point3F(1, 0, 0), 8);
             w.writeFlag(true); // threads
             w.writeFlag(true);
             w.writeInt(2, 6);
             w.writeInt(3, 2);
             w.writeFlag(false);
             w.writeFlag(true);
         }},
        {"second thread naming no sequence after a valid first",
         [](BitStream& w) {
             w.writeFlag(true);
             w.writeFlag(false); // damage
             w.writeFlag(true);  // threads
             w.writeFlag(true);
             w.writeInt(2, 6);
             // The sequence is the one the ghost already has, but the state differs, so the first
             // thread would visibly change if it were applied before the second was checked.
             w.writeInt(2, 2); // paused
             w.writeFlag(false);
             w.writeFlag(true);
             w.writeFlag(true);
             w.writeInt(40, 6);
             w.writeInt(0, 2);
             w.writeFlag(true);
             w.writeFlag(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unpackWritten(ghost, c.write), "Invalid packet.");
        EXPECT_EQ(state(ghost), before);
    }
}

TEST_F(ShapeNetTest, PacketDataCarriesEnergyAndItsChecksumFollowsIt) {
    ShapeBase* s = addShape();
    s->setEnergyLevel(4);
    s->setRechargeRate(0.25f);
    U8 buffer[64] = {};
    BitStream w(buffer, sizeof(buffer));
    s->writePacketData(nullptr, &w);
    // Two 32-bit floats, the energy and the recharge rate, make 64 bits, which are the 8 bytes
    // checksummed below.
    EXPECT_EQ(w.getCurPos(), 64);
    // The checksum is the CRC of exactly those bytes.
    EXPECT_EQ(s->getPacketDataChecksum(nullptr), calculateCRC(buffer, 8, 0xFFFFFFFF));
    ShapeBase* other = addShape();
    BitStream r(buffer, sizeof(buffer));
    other->readPacketData(nullptr, &r);
    EXPECT_EQ(other->getEnergyLevel(), 4.0f);
    EXPECT_EQ(other->getRechargeRate(), 0.25f);
    const U32 before = s->getPacketDataChecksum(nullptr);
    s->setEnergyLevel(5);
    // The checksum follows the current energy, so a client whose energy has drifted from the
    // server's gets a different value.
    EXPECT_NE(s->getPacketDataChecksum(nullptr), before);
}

// A connection that counts the scene scopings it is told are done.
class ScopeCounter : public NetConnection {
public:
    void doneScopingScene() override { ++done; }
    int done = 0;
};

// A camera shape in the scene lets the scene scope and then tells the connection it is done; one
// outside any scene scopes through the container and says nothing.
TEST_F(ShapeNetTest, CameraInASceneTellsTheConnectionWhenScopingIsDone) {
    // The global scene is swapped for a local one and put back below, so that other tests do not
    // see a graph that has been destroyed.
    SceneGraph* saved = gServerSceneGraph;
    auto graph = std::make_unique<SceneGraph>(false);
    gServerSceneGraph = graph.get();
    ShapeBase* camera = addShape();
    // The shape is added by hand only if it did not enter the scene while being created; adding it
    // twice is avoided.
    if (!camera->getSceneManager())
        graph->addObjectToScene(camera);
    ASSERT_EQ(camera->getSceneManager(), graph.get());
    ScopeCounter counter;
    CameraScopeQuery query;
    camera->onCameraScopeQuery(&counter, &query);
    EXPECT_EQ(query.camera, camera);
    EXPECT_EQ(counter.done, 1);
    // The camera must leave the scene before the local graph is destroyed at the end of the test.
    // It also sets up the second case, a camera outside any scene.
    graph->removeObjectFromScene(camera);
    gServerSceneGraph = saved;
    camera->onCameraScopeQuery(&counter, &query);
    // The count stays at 1, so the second query did not report that scene scoping was done.
    EXPECT_EQ(counter.done, 1);
}

TEST_F(ShapeNetTest, CameraAndItsMountGetTopPriority) {
    ShapeBase* carrier = addShape();
    ShapeBase* rider = addShape();
    ShapeBase* far = addShape();
    carrier->mountObject(rider, 0);
    CameraScopeQuery query;
    query.camera = rider;
    query.visibleDistance = 1000;
    EXPECT_EQ(rider->getUpdatePriority(&query, 0, 0), 10.0f);
    // The carrier gets the same priority as the camera riding on it, while an unrelated shape
    // stays below 10.
    EXPECT_EQ(carrier->getUpdatePriority(&query, 0, 0), 10.0f);
    EXPECT_LT(far->getUpdatePriority(&query, 0, 0), 10.0f);
}

} // namespace

namespace {

// The effects and water layers as a destroyed ghost meets them: explosions recorded, water where
// the test says.
class RecordingServices : public ShapeBaseServices {
public:
    // The result is chosen by the test, so a failed registration can be played through without a
    // real explosion. A null datablock is recorded as "?".
    bool explode(SimDataBlock* explosion, const MatrixF&, const Point3F& centre, const Point3F& normal) override {
        explosions.push_back(explosion ? explosion->getName() : "?");
        centres.push_back(centre);
        normals.push_back(normal);
        return registers;
    }
    // Answers true only for the client side, since the choice of explosion is tested on the ghost.
    bool pointInWater(bool server, const Point3F&) override { return !server && water; }
    std::vector<std::string> explosions;
    std::vector<Point3F> centres;
    std::vector<Point3F> normals;
    bool water = false;
    bool registers = true;
};

TEST_F(ShapeNetTest, GhostTurnedDestroyedExplodesOnceWithTheRightExplosion) {
    Con::evaluate("datablock ExplosionData(Boom) { category = \"fx\"; };"
                  "datablock ExplosionData(Plunge) { category = \"fx\"; };",
                  false, nullptr);
    // Replaces the fixture's datablock before addShape is called, so the shapes below have both
    // explosions.
    data = makeData("Blown", "shapeFile = \"sbody.dts\"; explosion = Boom; underwaterExplosion = Plunge;");
    ASSERT_NE(data, nullptr) << preloadError;
    struct Case {
        bool water;
        bool registers;
        const char* explosion;
    };
    // The three cases cover the dry explosion, the underwater one, and a dry one that fails to
    // register and must be logged.
    const Case cases[] = {{false, true, "Boom"}, {true, true, "Plunge"}, {false, false, "Boom"}};
    for (const Case& c : cases) {
        RecordingServices services;
        services.water = c.water;
        services.registers = c.registers;
        // The services object lives on the stack of this round, so the global pointer is cleared
        // again before the round ends.
        ShapeBaseServices::set(&services);
        // Old lines are dropped so that the registration message is credited to the right case.
        log().clear();
        ShapeBase* s = addShape();
        // The ghost must exist undamaged first, because the explosion belongs to the change to
        // destroyed and not to the state itself.
        settle();
        ShapeBase* ghost = ghostOf(s);
        ASSERT_NE(ghost, nullptr);
        s->setDamageDir(Point3F(1, 0, 0));
        s->setDamageState(ShapeBase::Destroyed);
        settle();
        ASSERT_EQ(services.explosions, std::vector<std::string>{c.explosion});
        // The centre of the object box, where the shape stands.
        EXPECT_NEAR(services.centres[0].z, 1.0f, 1e-4f);
        // The tolerance is wide because the direction loses precision when it is packed.
        EXPECT_NEAR(services.normals[0].x, 1.0f, 0.05f);
        // The damage direction goes to the explosion as its normal, and afterwards the ghost is
        // back at straight up.
        EXPECT_EQ(ghost->getDamageDir(), Point3F(0, 0, 1));
        EXPECT_EQ(logHas("couldn't register explosion"), !c.registers);
        // Already destroyed: a later update does not explode again.
        s->setDamageLevel(10);
        settle();
        EXPECT_EQ(services.explosions.size(), 1u);
        ShapeBaseServices::set(nullptr);
    }
}

} // namespace
