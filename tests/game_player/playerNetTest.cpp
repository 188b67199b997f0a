// Networking over a local pair: the ghost update and the control packet data, the lossy fields,
// warps, prediction of ghosts, and the controlled player's own prediction.
#include "playerTestSupport.h"

#include "core/bitStream.h"
#include "game/moveManager.h"
#include "sim/sim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using playertest::PlayerTest;

namespace {

class PlayerNetTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        playertest::eval("function GameConnection::onConnect(%this) { %this.activateGhosting(); }");
        makeSlab(Point3F(-100, -100, -2), Point3F(100, 100, 0));
        data = makeData("Net");
        ASSERT_NE(data, nullptr);
        self = makePlayer(data, Point3F(0, 0, 0.01f));
        other = makePlayer(data, Point3F(20, 0, 30));
        other->setScopeAlways();
        connect();
        mServer->setControlObject(self);
        exchange(20);
        selfGhost = ghostOf(self);
        otherGhost = ghostOf(other);
        ASSERT_NE(selfGhost, nullptr);
        ASSERT_NE(otherGhost, nullptr);
    }

    // A ghost update of `player` for `conn` with `mask`, read by `ghost`; the bits written.
    S32 sendUpdate(Player* player, Player* ghost, U32 mask, NetConnection* conn = nullptr) {
        std::vector<U8> buffer(2048);
        BitStream out(buffer.data(), S32(buffer.size()));
        player->packUpdate(conn ? conn : mServer, mask, &out);
        const S32 bits = out.getCurPos();
        BitStream in(buffer.data(), S32(buffer.size()));
        ghost->unpackUpdate(mClient, &in);
        EXPECT_EQ(in.getCurPos(), bits);
        return bits;
    }

    // `other` holds a gun of the test image (datablock `name`) and its ghost knows it; null if not.
    ShapeBaseImageData* arm(const char* name) {
        playertest::eval(std::string("datablock ShapeBaseImageData(") + name + ") { shapeFile = \"simage.dts\"; };");
        auto* gun = dynamic_cast<ShapeBaseImageData*>(Sim::findObject(name));
        StringHandle noSkin;
        if (!gun || !other->mountImage(gun, 0, true, noSkin))
            return nullptr;
        exchange(10);
        return otherGhost->getMountedImageData(0) == gun ? gun : nullptr;
    }

    // A thin client-side wall across the segment a-b, a quarter of the way from a; where it crosses.
    Point3F wallAcross(const Point3F& a, const Point3F& b) {
        const Point3F at = a + (b - a) * 0.25f;
        Point3F dir = b - a;
        dir.normalize();
        const Point3F half(std::fabs(dir.x) > 0.5f ? 0.001f : 2.0f, std::fabs(dir.y) > 0.5f ? 0.001f : 2.0f,
                           std::fabs(dir.z) > 0.5f ? 0.001f : 2.0f);
        makeSlab(at - half, at + half, 0, StaticObjectType | InteriorObjectType, true);
        return at;
    }

    PlayerData* data = nullptr;
    Player* self = nullptr;
    Player* other = nullptr;
    Player* selfGhost = nullptr;
    Player* otherGhost = nullptr;
};

} // namespace

TEST_F(PlayerNetTest, ThePacketDataRoundTripsBitForBit) {
    self->setVelocity(Point3F(1.25f, -3.5f, 0.75f));
    self->setState(Player::RecoverState, 12);
    Move look = NullMove;
    look.pitch = 0.3f;
    look.yaw = 1.1f;
    look.trigger[2] = true;
    self->processTick(&look);

    std::vector<U8> a(1024), b(1024);
    BitStream out(a.data(), S32(a.size()));
    self->writePacketData(mServer, &out);
    const S32 bits = out.getCurPos();
    BitStream in(a.data(), S32(a.size()));
    selfGhost->readPacketData(mClient, &in);
    EXPECT_EQ(in.getCurPos(), bits);
    EXPECT_EQ(selfGhost->getPosition(), self->getPosition());
    EXPECT_EQ(selfGhost->getVelocity(), self->getVelocity());
    EXPECT_EQ(selfGhost->getRotation().z, self->getRotation().z);
    EXPECT_EQ(selfGhost->getHeadRotation().x, self->getHeadRotation().x);
    EXPECT_EQ(selfGhost->getState(), self->getState());
    EXPECT_EQ(selfGhost->getJumpDelay(), self->getJumpDelay());

    BitStream again(b.data(), S32(b.size()));
    selfGhost->writePacketData(mClient, &again);
    ASSERT_EQ(again.getCurPos(), bits);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), size_t(bits + 7) / 8), 0);
}

TEST_F(PlayerNetTest, SpeedsAreSentInThirtySecondsUpTo8191AndRestSendsNone) {
    struct Case {
        Point3F velocity;
        F32 received;
    } cases[] = {
        {Point3F(300, 0, 0), 8191.0f / 32.0f},
        {Point3F(0, 10, 0), 10.0f},
        {Point3F(0, 0, 0.02f), 0.0f},
        {Point3F(0.01f, 0.01f, 0), 0.0f},
    };
    S32 restBits = 0, movingBits = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocity.len());
        other->setVelocity(c.velocity);
        const S32 bits = sendUpdate(other, otherGhost, U32(Player::MoveMask) | U32(ShapeBase::NoWarpMask));
        EXPECT_NEAR(otherGhost->getVelocity().len(), c.received, 1e-4f);
        (c.received == 0 ? restBits : movingBits) = bits;
    }
    // The moving update carries a direction (the stream's 10-bit normal) and a 13-bit speed more.
    U8 scratch[16];
    BitStream normal(scratch, sizeof(scratch));
    normal.writeNormalVector(Point3F(0, 1, 0), 10);
    EXPECT_EQ(movingBits - restBits, normal.getCurPos() + 13);
}

TEST_F(PlayerNetTest, AHeadYawBeyondThePitchLimitArrivesHeldAtTheEnd) {
    PlayerData* freeLook = makeData("FreeLook", "maxLookAngle = 1.0; maxFreelookAngle = 3.0;");
    Player* p = makePlayer(freeLook, Point3F(-20, 0, 30));
    // Read as a ghost of another datablock would: by a client copy made here.
    Player* ghost = otherGhost;
    ghost->setDataBlock(freeLook);
    Move look = NullMove;
    look.freeLook = true;
    look.yaw = 1.8f;
    // Free look needs a mount on node 0 for a player nobody steers.
    Player* seat = makePlayer(freeLook, Point3F(-25, 0, 30));
    seat->mountObject(p, 0);
    p->processTick(&look);
    ASSERT_NEAR(p->getHeadRotation().z, 1.8f, 1e-5f);
    sendUpdate(p, ghost, U32(Player::MoveMask) | U32(ShapeBase::NoWarpMask));
    EXPECT_NEAR(ghost->getHeadRotation().z, 1.0f, 1e-5f);
}

TEST_F(PlayerNetTest, ACorrectionOfHalfATickInterpolatesAndOneOfTenTicksWarpsInThree) {
    const Point3F base(30, 30, 30);
    other->setVelocity(Point3F(100, 0, 0));
    other->setTransform(MatrixF(Point3F(0, 0, 0), base));
    sendUpdate(other, otherGhost, U32(Player::MoveMask) | U32(ShapeBase::NoWarpMask));
    ASSERT_EQ(otherGhost->getInterp().warpTicks, 0);
    // One tick at 100 units per second covers 0.2.
    other->setTransform(MatrixF(Point3F(0, 0, 0), base + Point3F(0.06f, 0, 0)));
    sendUpdate(other, otherGhost, Player::MoveMask);
    EXPECT_EQ(otherGhost->getInterp().warpTicks, 0);
    EXPECT_NEAR(otherGhost->getInterp().pos.x, base.x + 0.06f, 0.006f);

    other->setTransform(MatrixF(Point3F(0, 0, 0), base));
    sendUpdate(other, otherGhost, U32(Player::MoveMask) | U32(ShapeBase::NoWarpMask));
    other->setTransform(MatrixF(Point3F(0, 0, 0), base + Point3F(2.0f, 0, 0)));
    sendUpdate(other, otherGhost, Player::MoveMask);
    EXPECT_EQ(otherGhost->getInterp().warpTicks, 3);
    EXPECT_NEAR(otherGhost->getInterp().warpOffset.x, 2.0f / 3.0f, 0.01f);
    for (int i = 0; i < 3; ++i)
        otherGhost->processTick(nullptr);
    EXPECT_EQ(otherGhost->getInterp().warpTicks, 0);
    EXPECT_NEAR(otherGhost->getPosition().x, base.x + 2.0f, 0.01f);
}

TEST_F(PlayerNetTest, AGhostPredictsWithItsLastMoveForThirtyTicksThenStops) {
    other->setVelocity(Point3F(0, 0, 0));
    sendUpdate(other, otherGhost, U32(Player::MoveMask) | U32(ShapeBase::NoWarpMask));
    EXPECT_EQ(otherGhost->getPredictionTicks(), 30);
    F32 lastZ = otherGhost->getPosition().z;
    for (int t = 1; t <= 40; ++t) {
        otherGhost->processTick(nullptr);
        const F32 z = otherGhost->getPosition().z;
        if (t <= 30)
            EXPECT_LT(z, lastZ) << t;
        else
            EXPECT_EQ(z, lastZ) << t;
        lastZ = z;
    }
}

TEST_F(PlayerNetTest, TheControlledPlayersUpdatesCarryNoMovementOrEnergy) {
    self->setVelocity(Point3F(0, 5, 0));
    self->setEnergyLevel(30);
    const Point3F before = selfGhost->getPosition();
    const F32 energy = selfGhost->getEnergyLevel();
    self->setTransform(MatrixF(Point3F(0, 0, 0), Point3F(3, 3, 3)));
    const S32 controlled = sendUpdate(self, selfGhost, Player::MoveMask);
    EXPECT_EQ(selfGhost->getPosition(), before);
    EXPECT_EQ(selfGhost->getEnergyLevel(), energy);
    // To another connection the same update carries everything.
    const S32 full = sendUpdate(self, selfGhost, U32(Player::MoveMask) | U32(ShapeBase::NoWarpMask), mClient);
    EXPECT_GT(full, controlled + 40);
    EXPECT_NEAR(selfGhost->getPosition().x, 3.0f, 0.01f);
}

TEST_F(PlayerNetTest, ScriptActionsTravelWithTheirHoldAndPositionOnlyInTheFirstUpdate) {
    ASSERT_TRUE(other->setActionThread("celebrate", true, true, true));
    exchange(5);
    EXPECT_EQ(otherGhost->getActionState().action, other->getActionState().action);
    EXPECT_TRUE(otherGhost->getActionState().holdAtEnd);
    // Table actions are never sent: each client picks them itself.
    other->setActionThread(PlayerData::RunForwardAnim, true);
    const S32 table = sendUpdate(other, otherGhost, Player::ActionMask);
    ASSERT_TRUE(other->setActionThread("celebrate", false, true, true));
    const S32 script = sendUpdate(other, otherGhost, Player::ActionMask);
    EXPECT_EQ(script - table, 9 + 3 + 1);
}

TEST_F(PlayerNetTest, AnUpdateWithAnActionPastTheTableLeavesTheActionAlone) {
    std::vector<U8> buffer(256);
    BitStream out(buffer.data(), S32(buffer.size()));
    // Hand-made: an ordinary update whose action field names 500.
    other->setActionThread("celebrate", true, true, true);
    other->packUpdate(mServer, Player::ActionMask, &out);
    // Rewrite the 9-bit action that follows the shape's part and the impact flag.
    BitStream probe(buffer.data(), S32(buffer.size()));
    other->ShapeBase::packUpdate(mServer, Player::ActionMask, &probe);
    const S32 at = probe.getCurPos() + 1 + 1;
    BitStream patch(buffer.data(), S32(buffer.size()));
    patch.setCurPos(U32(at));
    patch.writeInt(500, 9);
    BitStream in(buffer.data(), S32(buffer.size()));
    playertest::log().clear();
    const U32 before = otherGhost->getActionState().action;
    otherGhost->unpackUpdate(mClient, &in);
    EXPECT_EQ(otherGhost->getActionState().action, before);
    EXPECT_NE(before, 500u);
    EXPECT_TRUE(playertest::logHas("Player action out of range"));
}

TEST_F(PlayerNetTest, WithoutLossTheClientsPredictionAgreesWithTheServer) {
    MoveManager::mForwardAction = 1;
    for (int i = 0; i < 30; ++i) {
        exchange(1);
        // The client runs ahead of the server by the moves in flight: at most a frame's travel.
        EXPECT_LT((selfGhost->getPosition() - self->getPosition()).len(), 10.0f * 0.032f * 2 + 0.01f) << i;
    }
    MoveManager::mForwardAction = 0;
    exchange(60);
    EXPECT_GT(self->getPosition().y, 1.0f);
    EXPECT_NEAR(selfGhost->getPosition().x, self->getPosition().x, 1e-4f);
    EXPECT_NEAR(selfGhost->getPosition().y, self->getPosition().y, 1e-4f);
    EXPECT_NEAR(selfGhost->getPosition().z, self->getPosition().z, 1e-4f);
}

// Writes the seeds of the player's fuzz targets (fuzz/seeds/game_player_*_fuzz) from real
// packets; run with --gtest_also_run_disabled_tests --gtest_filter=*WriteFuzzSeeds and
// PLAYER_SEED_DIR set to the seeds folder.
TEST_F(PlayerNetTest, DISABLED_WriteFuzzSeeds) {
    const char* root = std::getenv("PLAYER_SEED_DIR");
    ASSERT_NE(root, nullptr);
    auto record = [](std::vector<U8>& file, U8 kind, const std::function<void(BitStream*)>& write) {
        U8 buffer[255] = {};
        BitStream out(buffer, sizeof(buffer));
        write(&out);
        const size_t bytes = std::min<size_t>(size_t(out.getPosition()), 255);
        file.push_back(kind);
        file.push_back(U8(bytes));
        file.insert(file.end(), buffer, buffer + bytes);
    };
    auto save = [&](const char* dir, const char* name, const std::vector<U8>& file) {
        const std::string path = std::string(root) + "/" + dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    };
    std::vector<U8> file;
    record(file, 0, [&](BitStream* s) { data->packData(s); });
    save("game_player_data_fuzz", "defaults", file);

    file.clear();
    other->setVelocity(Point3F(3, 4, -5));
    other->setActionThread("celebrate", true, true, true);
    record(file, 0x18, [&](BitStream* s) { other->packUpdate(mServer, 0xFFFFFFFF, s); });
    record(file, 0x29, [&](BitStream* s) { other->packUpdate(mServer, Player::MoveMask | Player::ActionMask, s); });
    other->setVelocity(Point3F(300, 0, 0));
    record(file, 0x0a, [&](BitStream* s) { other->packUpdate(mServer, Player::MoveMask, s); });
    save("game_player_update_fuzz", "moves_and_actions", file);

    file.clear();
    self->setVelocity(Point3F(1, 2, 3));
    record(file, 0x09, [&](BitStream* s) { self->writePacketData(mServer, s); });
    self->setState(Player::RecoverState, 20);
    record(file, 0x1c, [&](BitStream* s) { self->writePacketData(mServer, s); });
    save("game_player_packet_fuzz", "states", file);
}

namespace {

// The weapon pulled back from a wall, as a client draws it: the ghost of a player holding the
// test image casts a ray from the image's mount to its muzzle (the image has no retraction
// node) through the client's objects; a wall a quarter of the way along pulls the weapon back by
// three quarters, no wall leaves it, and the player's own collision does not count.
TEST_F(PlayerNetTest, AGhostsWeaponIsPulledBackByTheWallInFrontOfItsMuzzle) {
    ASSERT_NE(arm("NetGun"), nullptr);

    MatrixF from, to;
    otherGhost->getImageTransform(0, &from);
    otherGhost->getRetractionTransform(0, &to);
    const Point3F a = from.getPosition(), b = to.getPosition();
    ASSERT_GT((b - a).len(), 0.5f);
    otherGhost->calcClassRenderData();
    EXPECT_EQ(otherGhost->getWeaponBackFraction(), 0.0f) << "nothing in front of the muzzle";

    wallAcross(a, b);
    otherGhost->calcClassRenderData();
    EXPECT_NEAR(otherGhost->getWeaponBackFraction(), 0.75f, 0.01f);
}

// The muzzle as both forms give it: the image's own muzzle when nothing stands between the
// image's mount and its muzzle, else the point where that ray first hits; the render form takes
// every transform from the render transforms, so moving those alone moves it off the wall.
TEST_F(PlayerNetTest, TheMuzzleStopsAtTheWallInBothFormsAndTheRenderFormUsesTheRenderTransform) {
    ASSERT_NE(arm("MuzzleGun"), nullptr);
    otherGhost->setRenderTransform(otherGhost->getTransform());

    // The wall is 0.002 thick: the ray stops on its near face.
    const auto near = [](const Point3F& p, const Point3F& q) { return (p - q).len() < 0.01f; };
    MatrixF muzzle, renderMuzzle, own, renderOwn;
    otherGhost->getMuzzleTransform(0, &muzzle);
    otherGhost->getRenderMuzzleTransform(0, &renderMuzzle);
    otherGhost->ShapeBase::getMuzzleTransform(0, &own);
    otherGhost->ShapeBase::getRenderMuzzleTransform(0, &renderOwn);
    EXPECT_TRUE(near(muzzle.getPosition(), own.getPosition()));
    EXPECT_TRUE(near(renderMuzzle.getPosition(), renderOwn.getPosition()));

    MatrixF from, to;
    otherGhost->getImageTransform(0, &from);
    otherGhost->getRetractionTransform(0, &to);
    const Point3F a = from.getPosition(), b = to.getPosition();
    ASSERT_GT((b - a).len(), 0.5f);
    const Point3F at = wallAcross(a, b);
    otherGhost->getMuzzleTransform(0, &muzzle);
    otherGhost->getRenderMuzzleTransform(0, &renderMuzzle);
    EXPECT_TRUE(near(muzzle.getPosition(), at));
    EXPECT_TRUE(near(renderMuzzle.getPosition(), at));

    MatrixF raised = otherGhost->getTransform();
    raised.setPosition(raised.getPosition() + Point3F(0, 0, 50));
    otherGhost->setRenderTransform(raised);
    otherGhost->getMuzzleTransform(0, &muzzle);
    otherGhost->getRenderMuzzleTransform(0, &renderMuzzle);
    otherGhost->ShapeBase::getRenderMuzzleTransform(0, &renderOwn);
    EXPECT_TRUE(near(muzzle.getPosition(), at));
    EXPECT_TRUE(near(renderMuzzle.getPosition(), renderOwn.getPosition()));

    // The eye follows the same transform as each form.
    MatrixF eye, renderEye;
    otherGhost->getEyeTransform(&eye);
    otherGhost->getRenderEyeTransform(&renderEye);
    EXPECT_TRUE(near(renderEye.getPosition() - eye.getPosition(), Point3F(0, 0, 50)));
}

} // namespace
