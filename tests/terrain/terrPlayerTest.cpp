// Players thrown at the terrain far faster than anything in a game moves, on the server's tick:
// each lands on the ground in bounded work instead of gathering the squares of hundreds of units
// around it into its working list every tick.
#include "terrainTestSupport.h"

#include "../game_player/playerPlacement.h"

#include "console/console.h"
#include "core/res/resManager.h"
#include "sim/sim.h"
#include "ts/tsShape.h"

using namespace terraintest;

namespace {

class TerrainPlayerTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        writeDiscFile("figure.dts", readHostFile(std::string(BRASK_TEST_DATA) + "/game/player/figure.dts"));
        ResourceManager->registerExtension(".dts", constructTSShape);
        Con::evaluate("datablock PlayerData(Faller) { shapeFile = \"figure.dts\"; };", false, nullptr);
        mData = dynamic_cast<PlayerData*>(Sim::findObject("Faller"));
        ASSERT_NE(mData, nullptr);
    }

    Player* makePlayer(const Point3F& pos) {
        Player* player = playertest::addPlayer(mData, pos);
        if (player)
            Sim::getRootGroup()->addObject(player);
        return player;
    }

    PlayerData* mData = nullptr;
};

} // namespace

TEST_F(TerrainPlayerTest, PlayersFallingAtAHundredThousandAndAMillionUnitsASecondLandOnTheGround) {
    // Flat ground at z 100 (3200 / 32).
    auto flat = flatFile(3200);
    putOnDisc("terrains/flat.ter", *flat);
    ASSERT_NE(addBlock("terrains/flat.ter"), nullptr);
    struct Case {
        F32 speed;
        F32 height;
    };
    for (const Case c : {Case{10, 110.37f}, Case{1000, 1600.37f}, Case{1000, 1600.0f}, Case{1.0e5f, 1600.37f}, Case{1.0e6f, 1600.37f}}) {
        const F32 speed = c.speed;
        Player* p = makePlayer(Point3F(300, 300, c.height));
        ASSERT_NE(p, nullptr);
        p->setVelocity(Point3F(0, 0, -speed));
        // Three seconds of ticks.
        for (U32 i = 0; i < 1500; i++)
            p->processTick(nullptr);
        EXPECT_NEAR(p->getPosition().z, 100, 0.05f) << speed;
        EXPECT_NEAR(p->getPosition().x, 300, 0.01f) << speed;
        EXPECT_NEAR(p->getPosition().y, 300, 0.01f) << speed;
        p->deleteObject();
    }
}
