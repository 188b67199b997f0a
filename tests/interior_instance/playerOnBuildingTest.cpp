// Players on a placed building, on the server's tick: the generated rooms closed by solid hulls
// under the floors, over the ceilings and behind the outer walls. A player stands on a floor,
// walks into a wall and stops at it, and lands on the floor after a jump; the building is placed
// away from the origin so that its transform takes part.
#include "instanceTestSupport.h"

#include "../game_player/playerPlacement.h"

#include "console/console.h"
#include "core/res/resManager.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"
#include "ts/tsShape.h"

#include <filesystem>

using namespace instancetest;

namespace {

// Room one spans x 100..108, y 100..108 and z 200..204 at this placement.
const Point3F kPlace(100, 100, 200);
constexpr F32 kFloor = 200;
constexpr U32 kTicksPerSecond = 500;

class PlayerOnBuildingTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        std::filesystem::copy_file(std::string(BRASK_TEST_DATA) + "/game/player/figure.dts", mRoot + "/figure.dts");
        DVDHostMount(mRoot.c_str());
        ResourceManager->searchPath("");
        ResourceManager->registerExtension(".dts", constructTSShape);
        runScript("datablock PlayerData(Walker) { shapeFile = \"figure.dts\"; };");
        mData = dynamic_cast<PlayerData*>(Sim::findObject("Walker"));
        ASSERT_NE(mData, nullptr) << scenetest::transcript();
        MatrixF at(true);
        at.setPosition(kPlace);
        ASSERT_NE(place("interiors/walkable.dif", false, at), nullptr);
    }

    Player* makePlayer(const Point3F& pos) {
        Player* player = playertest::addPlayer(mData, pos);
        if (player)
            mOwned.push_back(player);
        return player;
    }

    static void tick(Player* player, const Move* move, U32 n) {
        for (U32 i = 0; i < n; i++)
            player->processTick(move);
    }

    PlayerData* mData = nullptr;
};

} // namespace

// Placed 0.02 above the floor, within the traction distance (0.03): the floor carries it from the
// first tick, and for ten seconds it neither sinks nor drifts.
TEST_F(PlayerOnBuildingTest, AStandingPlayerStaysOnTheFloorForTenSeconds) {
    const Point3F start = kPlace + Point3F(4, 4, 0.02f);
    Player* p = makePlayer(start);
    ASSERT_NE(p, nullptr);
    for (U32 second = 0; second < 10; second++) {
        tick(p, nullptr, kTicksPerSecond);
        ASSERT_NEAR(p->getPosition().z, start.z, 0.01f) << "after " << second + 1 << " s";
        ASSERT_TRUE(p->getContactInfo().runnable) << "after " << second + 1 << " s";
    }
    EXPECT_NEAR(p->getPosition().x, start.x, 0.01f);
    EXPECT_NEAR(p->getPosition().y, start.y, 0.01f);
    EXPECT_NEAR(p->getContactInfo().normal.z, 1.0f, 1e-4f);
}

TEST_F(PlayerOnBuildingTest, AWalkingPlayerStopsAtTheWallAheadOnTheFloor) {
    Player* p = makePlayer(kPlace + Point3F(4, 4, 0.02f));
    ASSERT_NE(p, nullptr);
    tick(p, nullptr, 100);
    const Move forward = playertest::forwardMove();
    // Facing +y: the wall's inner face is at y 108, half the box (0.5) before it.
    tick(p, &forward, 3 * kTicksPerSecond);
    EXPECT_NEAR(p->getPosition().y, kPlace.y + 8 - 0.5f, 0.05f);
    EXPECT_LT(p->getPosition().y, kPlace.y + 8 - 0.5f + 1e-3f);
    EXPECT_NEAR(p->getPosition().x, kPlace.x + 4, 0.01f);
    // On the floor: within the traction distance above it.
    EXPECT_GE(p->getPosition().z, kFloor);
    EXPECT_LT(p->getPosition().z, kFloor + 0.03f);
    EXPECT_TRUE(p->getContactInfo().runnable);
    // Pressing on does not push it through.
    tick(p, &forward, kTicksPerSecond);
    EXPECT_LT(p->getPosition().y, kPlace.y + 8 - 0.5f + 1e-3f);
}

TEST_F(PlayerOnBuildingTest, AJumpLeavesTheFloorAndLandsOnIt) {
    Player* p = makePlayer(kPlace + Point3F(4, 4, 0.02f));
    ASSERT_NE(p, nullptr);
    tick(p, nullptr, 200);
    const Move jump = playertest::jumpMove();
    tick(p, &jump, 1);
    F32 highest = p->getPosition().z;
    for (U32 i = 0; i < 2 * kTicksPerSecond; i++) {
        tick(p, nullptr, 1);
        highest = std::max(highest, p->getPosition().z);
    }
    EXPECT_GT(highest, kFloor + 0.3f) << "the jump left the floor";
    // The figure is 2.3 tall and the default jump would carry it far higher: the hull over the
    // ceiling stops it.
    EXPECT_LE(highest, kFloor + 4 - 2.3f + 0.01f) << "the ceiling stopped it";
    EXPECT_NEAR(p->getPosition().z, kFloor, 0.01f);
    EXPECT_NEAR(p->getPosition().x, kPlace.x + 4, 0.01f);
    EXPECT_NEAR(p->getPosition().y, kPlace.y + 4, 0.01f);
}
