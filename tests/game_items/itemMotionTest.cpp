// One tick of item motion against the discrete closed forms: fall, bounce, friction, rest,
// sticking, the speed limit, a wedged item and the water callbacks.
#include "itemTestSupport.h"

#include "game/items/item.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

using namespace itemtest;

namespace {

constexpr U32 FloorType = StaticObjectType | StaticShapeObjectType;

class ItemMotionTest : public ItemTest {
protected:
    // An item of a new datablock (drag 0 unless the fields say otherwise) whose box bottom is at
    // `bottom`, x y at the origin.
    Item* makeItem(const std::string& fields, F32 bottom, const char* name = nullptr, bool ghost = false) {
        const std::string data = "D" + std::to_string(++mCount);
        eval("datablock ItemData(" + data + ") { shapeFile = \"sbody.dts\"; drag = 0; " + fields + " };");
        Item* item = ghost ? new ClientItem : new Item;
        item->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject(data.c_str())));
        EXPECT_TRUE(item->registerObject(name));
        Sim::getRootGroup()->addObject(item);
        placeBottom(item, bottom);
        return item;
    }
    void placeBottom(Item* item, F32 bottom) {
        MatrixF mat(true);
        mat.setPosition(Point3F(0, 0, bottom - item->getObjBox().min.z));
        item->setTransform(mat);
    }
    F32 bottomOf(Item* item) { return item->getPosition().z + item->getObjBox().min.z; }
    void tick(Item* item, U32 n = 1) {
        for (U32 i = 0; i < n && !item->isDeleted(); ++i) {
            Sim::advanceTime(2);
            item->processTick(nullptr);
        }
    }
    // A floor whose top is at z = 0, well beyond any item's reach in x and y.
    Slab* floor(U32 type = FloorType, bool ghost = false) {
        return addSlab(Box3F(Point3F(-50, -50, -1), Point3F(50, 50, 0)), type, ghost);
    }
    U32 mCount = 0;
};

} // namespace

TEST_F(ItemMotionTest, OneTickOfFreeFallMatchesTheClosedForm) {
    Item* item = makeItem("", 10);
    const Point3F start = item->getPosition();
    tick(item);
    EXPECT_FLOAT_EQ(item->getVelocity().z, -0.04f);
    EXPECT_NEAR(item->getPosition().z - start.z, -0.00008f, 1e-6f);
    EXPECT_EQ(item->getVelocity().x, 0.0f);
    // Half gravity: half the change.
    Item* light = makeItem("gravityMod = 0.5;", 10);
    tick(light);
    EXPECT_FLOAT_EQ(light->getVelocity().z, -0.02f);
    // n ticks of the discrete form: v = -0.04 n, drop = 0.00008 n (n + 1) / 2.
    Item* longer = makeItem("", 20);
    const F32 z0 = longer->getPosition().z;
    tick(longer, 100);
    EXPECT_NEAR(longer->getVelocity().z, -4.0f, 1e-4f);
    EXPECT_NEAR(longer->getPosition().z - z0, -0.00008f * 100 * 101 / 2, 1e-4f);
}

struct BounceCase {
    const char* name;
    F32 elasticity, friction;
    Point3F velocity;
    Point3F expected; // after the tick; the gravity of the tick is in it
};

TEST_F(ItemMotionTest, SurfaceResponseBouncesAndRubs) {
    floor();
    const F32 bd = 5.04f; // 5 in and the tick's 0.04 of gravity
    const BounceCase cases[] = {
        {"elastic, no friction: same speed back plus the push", 1, 0, Point3F(1, 0, -5), Point3F(1, 0, bd + 0.002f)},
        {"friction 1 stops a slide slower than the impact", 0, 1, Point3F(1, 0, -5), Point3F(0, 0, 0)},
        {"half friction takes friction x bd off the slide", 0.5f, 0.1f, Point3F(3, 4, -5),
         Point3F(3 - 0.6f * 0.504f, 4 - 0.8f * 0.504f, 0.5f * bd + 0.002f)},
    };
    for (const BounceCase& c : cases) {
        char fields[128];
        snprintf(fields, sizeof(fields), "elasticity = %g; friction = %g;", c.elasticity, c.friction);
        Item* item = makeItem(fields, 0.001f);
        item->setVelocity(c.velocity);
        tick(item);
        EXPECT_NEAR(item->getVelocity().x, c.expected.x, 1e-4f) << c.name;
        EXPECT_NEAR(item->getVelocity().y, c.expected.y, 1e-4f) << c.name;
        EXPECT_NEAR(item->getVelocity().z, c.expected.z, 1e-4f) << c.name;
        EXPECT_GE(bottomOf(item), -1e-4f) << c.name;
        item->deleteObject();
    }
}

TEST_F(ItemMotionTest, ComesToRestBelowRestSpeedAndSendsItsPosition) {
    floor();
    Item* item = makeItem("elasticity = 0;", 0.001f);
    item->setVelocity(Point3F(0, 0, -1));
    item->clearMaskBits(0xFFFFFFFF);
    tick(item);
    EXPECT_TRUE(item->isResting());
    EXPECT_EQ(item->getVelocity(), Point3F(0, 0, 0));
    EXPECT_TRUE(item->getDirtyMask() & Item::PositionMask);

    // Sliding at 0.2 after the contact: not at rest, and in contact with static ground no update.
    Item* slider = makeItem("elasticity = 0;", 0.001f);
    slider->setVelocity(Point3F(0.2f, 0, -1));
    slider->clearMaskBits(0xFFFFFFFF);
    tick(slider);
    EXPECT_FALSE(slider->isResting());
    EXPECT_FALSE(slider->getDirtyMask() & Item::PositionMask);

    // Dropped from a height it settles on the floor within a second and stays there.
    Item* dropped = makeItem("elasticity = 0.3; friction = 0.5;", 2);
    U32 ticks = 0;
    while (!dropped->isResting() && ticks < 500) {
        tick(dropped);
        ++ticks;
    }
    EXPECT_TRUE(dropped->isResting());
    EXPECT_NEAR(bottomOf(dropped), 0.0f, 0.01f);
}

TEST_F(ItemMotionTest, StickyItemSticksToTerrainOnceButBouncesOffAVehicle) {
    floor(TerrainObjectType);
    eval("function D1::onStickyCollision(%d, %o) { echo(\"stuck\" SPC %o.getLastStickyNormal()); }");
    Item* item = makeItem("sticky = true;", 0.001f, "Sticky");
    item->setVelocity(Point3F(2, 0, -5));
    tick(item, 10);
    EXPECT_TRUE(item->isResting());
    EXPECT_EQ(item->getVelocity(), Point3F(0, 0, 0));
    U32 stuck = 0;
    for (const std::string& line : log())
        stuck += line == "stuck 0 0 1";
    EXPECT_EQ(stuck, 1u);
    EXPECT_NEAR(item->getLastStickyPos().z, 0.0f, 1e-4f);
    EXPECT_EQ(one("Sticky.getLastStickyNormal()"), "0 0 1");
    // A stuck item is not woken every 65 ticks.
    tick(item, 200);
    EXPECT_TRUE(item->isResting());

    BoxShape* vehicle = addBoxShape(Point3F(20, 0, 0), VehicleObjectType);
    const F32 top = vehicle->getWorldBox().max.z;
    Item* other = makeItem("sticky = true; elasticity = 0.5;", top + 0.001f);
    MatrixF at(true);
    at.setPosition(Point3F(20, 0, other->getPosition().z));
    other->setTransform(at);
    other->setVelocity(Point3F(0, 0, -5));
    tick(other);
    EXPECT_GT(other->getVelocity().z, 2.0f);
    EXPECT_FALSE(other->isResting());
}

TEST_F(ItemMotionTest, SpeedLimitRemovesATenthOfTheExcessAbove105Percent) {
    const struct { F32 speed, after; } table[] = {{20, 19}, {11, 10.9f}, {10.4f, 10.4f}, {10, 10}};
    for (const auto& row : table) {
        Item* item = makeItem("gravityMod = 0; maxVelocity = 10;", 10);
        item->setVelocity(Point3F(row.speed, 0, 0));
        tick(item);
        EXPECT_NEAR(item->getVelocity().len(), row.after, 1e-4f) << row.speed;
        item->deleteObject();
    }
    // 0 means no limit.
    Item* free = makeItem("gravityMod = 0; maxVelocity = 0;", 10);
    free->setVelocity(Point3F(20, 0, 0));
    tick(free);
    EXPECT_FLOAT_EQ(free->getVelocity().x, 20);
}

TEST_F(ItemMotionTest, WedgedItemEndsTheTickStill) {
    floor();
    Item* item = makeItem("elasticity = 1;", 0.001f);
    const F32 height = item->getObjBox().max.z - item->getObjBox().min.z;
    // A ceiling just above the item's top: each pass meets the floor or the ceiling.
    addSlab(Box3F(Point3F(-50, -50, height + 0.0035f), Point3F(50, 50, height + 1)), FloorType);
    item->setVelocity(Point3F(0, 0, -5));
    tick(item);
    EXPECT_EQ(item->getVelocity(), Point3F(0, 0, 0));
}

TEST_F(ItemMotionTest, WaterCallbacksComeOnceOnEnteringAndLeaving) {
    eval("function D1::onEnterLiquid(%d, %o, %cov, %type) { echo(\"enter\" SPC %cov SPC %type); }"
         "function D1::onLeaveLiquid(%d, %o, %type) { echo(\"leave\" SPC %type); }");
    Item* item = makeItem("gravityMod = 0;", 1);
    services.waterLevel = 0.5f;
    services.liquidType = 4;
    item->setVelocity(Point3F(0, 0, -50));
    tick(item, 20);
    std::vector<std::string> events;
    for (const std::string& line : log())
        if (line.rfind("enter", 0) == 0 || line.rfind("leave", 0) == 0)
            events.push_back(line.substr(0, 5));
    EXPECT_EQ(events, std::vector<std::string>{"enter"});
    EXPECT_TRUE(item->isInLiquid());
    services.waterLevel = -1e9f;
    tick(item, 5);
    events.clear();
    for (const std::string& line : log())
        if (line.rfind("enter", 0) == 0 || line.rfind("leave", 0) == 0)
            events.push_back(line);
    ASSERT_EQ(events.size(), 2u);
    // The type is the container's at the time of the call: none, once out of the water.
    EXPECT_EQ(events[0].rfind("enter ", 0), 0u);
    EXPECT_EQ(events[0].substr(events[0].size() - 2), " 4");
    EXPECT_EQ(events[1], "leave 0");
    EXPECT_FALSE(item->isInLiquid());
}

// A ghost moves the same way and keeps what it needs to draw between ticks.
TEST_F(ItemMotionTest, ClientGhostFallsTheSameAndKeepsItsRenderDelta) {
    Item* item = makeItem("", 10, nullptr, true);
    const Point3F start = item->getPosition();
    tick(item);
    EXPECT_FLOAT_EQ(item->getVelocity().z, -0.04f);
    EXPECT_EQ(item->getRenderBase(), item->getPosition());
    EXPECT_NEAR(item->getRenderBackDelta().z, start.z - item->getPosition().z, 1e-7f);
    item->interpolateTick(1);
    EXPECT_NEAR(item->getRenderPosition().z, start.z, 1e-6f);
    item->interpolateTick(0);
    EXPECT_NEAR(item->getRenderPosition().z, item->getPosition().z, 1e-6f);
}

// The callbacks a tick makes may delete the item; the tick then stops touching it.
TEST_F(ItemMotionTest, CallbacksThatDeleteTheirItemEndTheTickSafely) {
    floor(TerrainObjectType);
    eval("function D1::onStickyCollision(%d, %o) { %o.delete(); echo(\"gone\"); }"
         "function D1::onEnterLiquid(%d, %o) { echo(\"never\"); }");
    services.waterLevel = 100;
    Item* item = makeItem("sticky = true;", 0.001f);
    SimObjectPtr<Item> ref(item);
    item->setVelocity(Point3F(0, 0, -5));
    Sim::advanceTime(2);
    item->processTick(nullptr);
    EXPECT_TRUE(logHas("gone"));
    EXPECT_FALSE(logHas("never"));
}
