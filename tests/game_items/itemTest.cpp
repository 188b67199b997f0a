// Items as objects: static and spinning items, turns about z only, the wake-up of resting items,
// impulses, the thrower's timeout, the light, the collision filter moving shapes use, and the
// network form over a local server/client pair (warps, blends, the timeout object's ghost).
#include "itemTestSupport.h"

#include "collision/clippedPolyList.h"
#include "core/bitStream.h"
#include "game/items/item.h"
#include "math/mQuat.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>
#include <cstdio>

using namespace itemtest;

namespace {

// Fixture shared by the tests below. Each test gets a fresh Gem datablock, a way to create items
// through script, and a tick helper that keeps the simulation clock in step with the item.
class ItemObjectTest : public ItemTest {
protected:
    // Mass 2 keeps the expected numbers easy to follow, since an impulse of 6 must come out as a
    // velocity of 3. The base SetUp has to run first, because it starts the console and the
    // simulation that eval and findObject need.
    void SetUp() override {
        ItemTest::SetUp();
        eval("datablock ItemData(Gem) { shapeFile = \"sbody.dts\"; drag = 0; mass = 2; };");
        gem = dynamic_cast<ItemData*>(Sim::findObject("Gem"));
        ASSERT_NE(gem, nullptr);
    }
    // Creates the item through the console, so the given fields take the same route as a script's.
    // The trailing echo makes the new id the last captured line, and that line is looked up again
    // as an object. A failed creation fails the test but still returns null, because EXPECT does
    // not stop the caller.
    Item* add(const char* fields = "", const char* name = nullptr) {
        const std::string script =
            std::string("$it = new Item(") + (name ? name : "") + ") { dataBlock = Gem; " + fields + " }; echo($it);";
        const std::vector<std::string> out = eval(script);
        Item* item = out.empty() ? nullptr : dynamic_cast<Item*>(Sim::findObject(out.back().c_str()));
        EXPECT_NE(item, nullptr);
        return item;
    }
    // One tick stands for 2 ms, so the clock moves on by 2 before each processTick. Calling
    // processTick alone would leave the clock behind the item's motion.
    void tick(Item* item, U32 n = 1) {
        for (U32 i = 0; i < n; ++i) {
            Sim::advanceTime(2);
            item->processTick(nullptr);
        }
    }
    ItemData* gem = nullptr;
};

// The Euler angles fill the rotation first and the position is written afterwards.
MatrixF placed(const Point3F& p, const Point3F& euler) {
    MatrixF m(euler);
    m.setPosition(p);
    return m;
}

} // namespace

TEST_F(ItemObjectTest, StaticItemNeverMovesAndIsNotWokenByATransform) {
    Item* item = add("static = true;");
    EXPECT_TRUE(item->isStatic());
    EXPECT_EQ(one(std::string(item->getIdString()) + ".isStatic()"), "1");
    item->setTransform(placed(Point3F(1, 2, 30), Point3F(0, 0, 0)));
    EXPECT_TRUE(item->isResting());
    // At 5 per second, 50 ticks of 0.002 s would carry a moving item 0.5 along x, and with nothing
    // beneath it at height 30 it could also fall. The exact comparison below therefore shows that
    // neither happened.
    item->setVelocity(Point3F(5, 0, 0));
    tick(item, 50);
    EXPECT_EQ(item->getPosition(), Point3F(1, 2, 30));
}

TEST_F(ItemObjectTest, TransformKeepsOnlyTheTurnAboutZ) {
    Item* item = add();
    const F32 yaws[] = {0.0f, 0.7f, -2.5f, 3.0f};
    for (F32 yaw : yaws) {
        // Tilts about x and y are mixed into every yaw, so a transform stored as given would fail
        // the upright checks.
        item->setTransform(placed(Point3F(1, 2, 3), Point3F(0.4f, -0.3f, yaw)));
        const MatrixF& m = item->getTransform();
        Point3F up, fwd;
        // Column 2 is the item's up axis and column 1 its forward axis. Up with z = 1 and forward
        // with z = 0 together mean that no tilt is left.
        m.getColumn(2, &up);
        m.getColumn(1, &fwd);
        EXPECT_NEAR(up.z, 1.0f, 1e-5f) << yaw;
        EXPECT_NEAR(fwd.z, 0.0f, 1e-5f) << yaw;
        EXPECT_EQ(m.getPosition(), Point3F(1, 2, 3));
        // The same heading as the given matrix's forward axis projected on the ground.
        MatrixF given(Point3F(0.4f, -0.3f, yaw));
        Point3F gf;
        given.getColumn(1, &gf);
        // With x as the first argument, the angle is measured from +y, the forward axis of an
        // unturned matrix. The given matrix's forward axis still has a z part, which atan2
        // ignores, and that is the projection on the ground.
        EXPECT_NEAR(std::atan2(fwd.x, fwd.y), std::atan2(gf.x, gf.y), 1e-5f) << yaw;
    }
    // A rotating item keeps no rotation at all.
    Item* spinner = add("rotate = true;");
    spinner->setTransform(placed(Point3F(0, 0, 0), Point3F(0.4f, -0.3f, 1.2f)));
    const MatrixF identity(true);
    // The first twelve elements are the top three rows. Indices 3, 7 and 11 hold the translation
    // and are skipped, which leaves the nine rotation elements to compare with the identity.
    for (U32 i = 0; i < 12; ++i) {
        if (i % 4 == 3)
            continue;
        EXPECT_NEAR(spinner->getTransform()[i], identity[i], 1e-6f);
    }
    // A full spin takes 3000 ms, so 750 ms is a quarter turn. At exactly 3000 the angle is 2 pi
    // and is not wrapped back to 0.
    EXPECT_NEAR(Item::spinAngle(3000), 2 * F32(M_PI), 1e-5f);
    EXPECT_NEAR(Item::spinAngle(750), F32(M_PI) / 2, 1e-5f);
}

// Here the transform arrives through the rotation and position fields while the item is being
// created, not through a later setTransform call. The same reduction to a turn about z must hold
// on that route.
TEST_F(ItemObjectTest, ATransformFromTheFieldsKeepsOnlyTheTurnAboutZ) {
    const struct {
        Point3F axis;
        F32 degrees;
        bool rotate;
    } cases[] = {
        {Point3F(1, 0, 0), 45, false}, {Point3F(0.6f, 0, 0.8f), 50, false},
        {Point3F(0, 0, 1), 30, false}, {Point3F(0.3f, -0.5f, 0.2f), 120, false},
        {Point3F(1, 1, 0), 80, true},
    };
    for (const auto& c : cases) {
        char fields[160];
        // The rotation field is written as an axis and an angle in degrees. The bool is promoted
        // to int when passed, so %d prints 0 or 1.
        std::snprintf(fields, sizeof(fields), "rotation = \"%g %g %g %g\"; position = \"1 2 3\"; rotate = %d;",
                      c.axis.x, c.axis.y, c.axis.z, c.degrees, c.rotate);
        SCOPED_TRACE(fields);
        Item* item = add(fields);
        ASSERT_NE(item, nullptr);
        const MatrixF& m = item->getTransform();
        Point3F up, fwd;
        m.getColumn(2, &up);
        m.getColumn(1, &fwd);
        EXPECT_NEAR(up.z, 1.0f, 1e-5f);
        EXPECT_NEAR(fwd.z, 0.0f, 1e-5f);
        EXPECT_EQ(m.getPosition(), Point3F(1, 2, 3));
        // The heading of the field's forward axis on the ground; none while rotating.
        Point3F axis = c.axis;
        // Some of the axes, such as (1, 1, 0), are not of unit length, so the axis is normalized
        // before the expected matrix is built from it. The angle is converted to radians for the
        // same reason: AngAxisF takes radians while the field holds degrees.
        axis.normalize();
        MatrixF given;
        AngAxisF(axis, c.degrees * F32(M_PI) / 180).setMatrix(&given);
        Point3F gf;
        given.getColumn(1, &gf);
        const F32 heading = c.rotate ? 0.0f : std::atan2(gf.x, gf.y);
        EXPECT_NEAR(std::atan2(fwd.x, fwd.y), heading, 1e-4f);
    }
}

TEST_F(ItemObjectTest, RestingServerItemIsWokenEvery65Ticks) {
    addSlab(Box3F(Point3F(-50, -50, -1), Point3F(50, 50, 0)), StaticObjectType | StaticShapeObjectType);
    Item* item = add();
    // The slab's top is at z = 0, so lifting the item by minus its box's lowest z puts its
    // underside exactly on the surface. One tick is then enough for it to come to rest.
    item->setTransform(placed(Point3F(0, 0, -item->getObjBox().min.z), Point3F(0, 0, 0)));
    tick(item);
    ASSERT_TRUE(item->isResting());
    // It lies still for 64 ticks, wakes on the 65th, finds itself still lying and rests again.
    std::vector<U32> wakes;
    for (U32 t = 1; t <= 200; ++t) {
        // Clearing the whole mask before each tick means that a PositionMask bit found afterwards
        // was set by that tick, which is how a wake-up is detected.
        item->clearMaskBits(0xFFFFFFFF);
        tick(item);
        if (item->getDirtyMask() & Item::PositionMask)
            wakes.push_back(t);
    }
    // Waking and settling again fit into a single tick, so the period stays at 65 and does not
    // drift. The next wake would come at tick 260, beyond the 200 that are run.
    EXPECT_EQ(wakes, (std::vector<U32>{65, 130, 195}));
    EXPECT_TRUE(item->isResting());
}

TEST_F(ItemObjectTest, ImpulseReplacesTheVelocity) {
    Item* item = add();
    item->applyImpulse(Point3F(0, 0, 0), Point3F(4, 0, 0));
    // The first impulse alone gives 4 / 2 = 2 along x. After the second the velocity is (0, 6, 2)
    // / 2 = (0, 3, 1), and the missing x part shows that impulses do not add up.
    item->applyImpulse(Point3F(0, 0, 0), Point3F(0, 6, 2));
    EXPECT_EQ(item->getVelocity(), Point3F(0, 3, 1));
    EXPECT_FALSE(item->isResting());
    // The console form takes the position first and then the impulse, both as strings. It divides
    // by the mass in the same way, so (2, 2, 2) becomes (1, 1, 1).
    eval(std::string(item->getIdString()) + ".applyImpulse(\"0 0 0\", \"2 2 2\");");
    EXPECT_EQ(item->getVelocity(), Point3F(1, 1, 1));
}

// Impulses and velocities that are not finite numbers never reach the item: the call is refused
// with an error naming the argument and the item keeps its motion.
TEST_F(ItemObjectTest, NonFiniteImpulsesAndVelocitiesAreRefused) {
    Item* item = add();
    item->setVelocity(Point3F(1, 2, 3));
    const std::string id = item->getIdString();
    log().clear();
    EXPECT_EQ(eval("echo(" + id + ".applyImpulse(\"0 0 0\", \"nan nan nan\"));").back(), "0");
    EXPECT_TRUE(logHas("ShapeBase::applyImpulse impulse must be finite, not \"nan nan nan\""));
    // The impulse is valid here and just the position is infinite, so both arguments have to be
    // checked.
    EXPECT_EQ(eval("echo(" + id + ".applyImpulse(\"inf 0 0\", \"1 1 1\"));").back(), "0");
    EXPECT_EQ(eval("echo(" + id + ".setVelocity(\"nan 0 0\"));").back(), "0");
    EXPECT_TRUE(logHas("ShapeBase::setVelocity velocity must be finite, not \"nan 0 0\""));
    // After three refused calls the velocity is still the one set at the start. The finite call
    // that follows returns 1 and takes effect, so a refusal does not block later calls.
    EXPECT_EQ(item->getVelocity(), Point3F(1, 2, 3));
    EXPECT_EQ(eval("echo(" + id + ".setVelocity(\"4 5 6\"));").back(), "1");
    EXPECT_EQ(item->getVelocity(), Point3F(4, 5, 6));
}

// A mass divides every impulse: 0 would make an infinite velocity, -5 a crate that falls upwards,
// "nan" a position that is no number. Each is refused with an error naming the field, and the
// datablock keeps the mass it had, from script or from the wire.
TEST_F(ItemObjectTest, MassesOfZeroOrLessOrNoNumberAreRefused) {
    // The values cover different ways past a simple test: nan compares false with everything, so a
    // check for <= 0 lets it through, inf passes a check for > 0, and -0 is equal to 0 despite its
    // sign.
    for (const char* bad : {"0", "-5", "nan", "inf", "-0"}) {
        SCOPED_TRACE(bad);
        log().clear();
        eval(std::string("Gem.mass = \"") + bad + "\";");
        EXPECT_EQ(gem->mass, 2.0f);
        EXPECT_FALSE(log().empty());
        EXPECT_NE(log().back().find("ItemData.mass must be"), std::string::npos) << log().back();
    }
    eval("datablock ItemData(Crate) { shapeFile = \"sbody.dts\"; mass = -5; };");
    auto* crate = dynamic_cast<ItemData*>(Sim::findObject("Crate"));
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->mass, 1.0f); // the default stands
    // A mass below 1 is valid. The limit is at zero, not at the default.
    eval("Gem.mass = 0.25;");
    EXPECT_EQ(gem->mass, 0.25f);

    // From the wire: a mass of 0 or less makes the datablock packet invalid.
    U8 buffer[4096] = {};
    // Assigning the member from C++ bypasses the check on the script field, so packData really
    // writes -5 and the receiving side has to catch it.
    gem->mass = -5.0f;
    BitStream out(buffer, sizeof(buffer));
    gem->packData(&out);
    ItemData copy;
    // The reader gets just the bytes that were written. Rejection is reported through the stream's
    // valid flag, not through a return value.
    BitStream in(buffer, S32(out.getPosition()));
    copy.unpackData(&in);
    EXPECT_FALSE(in.isValid());
    gem->mass = 2.0f;
}

TEST_F(ItemObjectTest, ThrowerIsIgnoredFor15TicksAndForgottenWhenDeleted) {
    BoxShape* thrower = addBoxShape(Point3F(0, 0, 0), PlayerObjectType);
    Item* item = add("", "Thrown");
    EXPECT_EQ(one("Thrown.setCollisionTimeout(" + std::string(thrower->getIdString()) + ")"), "1");
    EXPECT_EQ(item->getCollisionObject(), thrower);
    // After 14 ticks the thrower is still remembered, and the next tick, the 15th, drops it.
    // Checking both sides of the limit catches a count that is off by one.
    tick(item, 14);
    EXPECT_EQ(item->getCollisionObject(), thrower);
    tick(item);
    EXPECT_EQ(item->getCollisionObject(), nullptr);

    // Wrong objects change nothing.
    item->setCollisionTimeout(thrower);
    EXPECT_EQ(one("Thrown.setCollisionTimeout(Gem)"), "0");
    EXPECT_EQ(one("Thrown.setCollisionTimeout(999999)"), "0");
    EXPECT_EQ(one("Thrown.setCollisionTimeout(\"\")"), "0");
    EXPECT_EQ(item->getCollisionObject(), thrower);
    // Deleting the thrower must clear both the pointer and the remaining tick count. The ticks at
    // the end then run the item's motion with no collision object set.
    thrower->deleteObject();
    EXPECT_EQ(item->getCollisionObject(), nullptr);
    EXPECT_EQ(item->getCollisionTimeoutTicks(), 0u);
    tick(item, 3);
}

TEST_F(ItemObjectTest, StickyAnswersAreServerOnly) {
    eval("datablock ItemData(Glue) { shapeFile = \"sbody.dts\"; sticky = true; };");
    ClientItem* ghost = new ClientItem;
    // The datablock has to be set before registration, because an Item without one is not
    // accepted, as the test after this one shows. The ghost flag comes from ClientItem's
    // constructor, and both queries must answer a zero vector although the datablock is sticky.
    ghost->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Glue")));
    ASSERT_TRUE(ghost->registerObject());
    Sim::getRootGroup()->addObject(ghost);
    EXPECT_EQ(one(std::string(ghost->getIdString()) + ".getLastStickyPos()"), "0 0 0");
    EXPECT_EQ(one(std::string(ghost->getIdString()) + ".getLastStickyNormal()"), "0 0 0");
}

TEST_F(ItemObjectTest, OtherDatablockClassesAreRefused) {
    const std::vector<std::string> out = eval("datablock ShapeBaseData(Plain) { shapeFile = \"sbody.dts\"; };"
                                              "echo(isObject(new Item() { dataBlock = Plain; }));"
                                              "echo(isObject(new Item() { }));"
                                              "echo(isObject(new Item() { dataBlock = Gem; }));");
    // The refused objects may add error lines to the captured output, so just the lines that are
    // exactly 0 or 1 are kept, in the order of the three echoes.
    std::vector<std::string> results;
    for (const std::string& line : out)
        if (line == "0" || line == "1")
            results.push_back(line);
    EXPECT_EQ(results, (std::vector<std::string>{"0", "0", "1"}));
}

TEST_F(ItemObjectTest, TypeMaskTakesOnlyTheDamageableBitFromTheDatablock) {
    // A dynamicType of -1 sets every bit, so any bit copied from it without filtering would show
    // up in the item's mask.
    eval("datablock ItemData(Typed) { shapeFile = \"sbody.dts\"; dynamicType = -1; };");
    Item* item = new Item;
    item->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Typed")));
    ASSERT_TRUE(item->registerObject());
    // The GameBase and ShapeBase bits are masked out before the comparison, which leaves the
    // item's own bit and the one damageable bit taken from the datablock.
    EXPECT_EQ(item->getTypeMask() & ~U32(GameBaseObjectType | ShapeBaseObjectType),
              U32(ItemObjectType | DamagableItemObjectType));
    item->deleteObject();
}

// The light on a client, on the simulation clock from the moment the ghost was added.
TEST_F(ItemObjectTest, PulsingLightOnTheClientFollowsTheClock) {
    eval("datablock ItemData(Lamp) { shapeFile = \"sbody.dts\"; lightType = PulsingLight; lightTime = 1000;"
         " lightColor = \"2 1 0.5 1\"; lightRadius = 4; };"
         "datablock ItemData(StaticLamp) { shapeFile = \"sbody.dts\"; lightType = ConstantLight;"
         " lightOnlyStatic = true; };");
    // Moving the clock to 1234 before the ghost exists separates time since the start of the
    // simulation from time since the ghost was added. The expected intensities count from the
    // latter.
    Sim::advanceTime(1234);
    ClientItem* item = new ClientItem;
    item->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Lamp")));
    ASSERT_TRUE(item->registerObject());
    Sim::getRootGroup()->addObject(item);
    EXPECT_TRUE(Sim::gLightSet->isMember(item));
    EXPECT_EQ(item->getLightStartTime(), 1234u);
    // The intensity swings about 0.575, with 1 at the top and 0.15 at the bottom. A lightTime of
    // 1000 covers half the swing, so the value at 2000 is the same as at 0.
    const struct {
        U32 after;
        F32 intensity;
    } table[] = {{0, 0.575f}, {500, 1}, {1500, 0.15f}, {2000, 0.575f}};
    U32 now = 0;
    for (const auto& row : table) {
        // The rows hold times since the ghost was added, so the clock moves on by the difference
        // from the previous row: 0, 500, 1000 and 500.
        Sim::advanceTime(row.after - now);
        now = row.after;
        services.lights.clear();
        item->registerLights(nullptr, false);
        ASSERT_EQ(services.lights.size(), 1u);
        const LightInfo& l = services.lights[0];
        // Red is 2 in the datablock and is clamped to 1 after scaling: at the start 2 x 0.575 =
        // 1.15 becomes 1, while at 1500 it is 0.3. Blue stays below 1 and shows the plain scaling,
        // 0.5 x 0.575 = 0.2875.
        EXPECT_NEAR(l.mColor.red, std::min(1.0f, 2 * row.intensity), 1e-5f) << row.after;
        EXPECT_NEAR(l.mColor.blue, 0.5f * row.intensity, 1e-5f) << row.after;
        EXPECT_EQ(l.mType, S32(LightInfo::Point));
        EXPECT_EQ(l.mRadius, 4.0f);
    }
    services.lights.clear();
    item->registerLights(nullptr, true);
    EXPECT_TRUE(services.lights.empty());

    // This item is not static and its datablock has lightOnlyStatic set, so no light may be
    // registered even though the light type is constant.
    ClientItem* moving = new ClientItem;
    moving->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("StaticLamp")));
    ASSERT_TRUE(moving->registerObject());
    Sim::getRootGroup()->addObject(moving);
    moving->registerLights(nullptr, false);
    EXPECT_TRUE(services.lights.empty());
}

TEST_F(ItemObjectTest, ItemsOfferTheirUnrotatedBoxToOthers) {
    Item* item = add();
    item->setTransform(placed(Point3F(5, 0, 0), Point3F(0, 0, 0.8f)));
    ClippedPolyList list;
    const Box3F big(Point3F(-100, -100, -100), Point3F(100, 100, 100));
    EXPECT_TRUE(item->buildPolyList(&list, big, SphereF(Point3F(0, 0, 0), 200)));
    EXPECT_EQ(list.polyList.size(), 6u);
    // The box starts inside out, so the first vertex replaces both corners.
    Box3F bounds(Point3F(1e9f, 1e9f, 1e9f), Point3F(-1e9f, -1e9f, -1e9f));
    for (const auto& v : list.vertexList)
        bounds.extend(v.point);
    // The item stands at x = 5 and is turned by 0.8. The corners must lie at the plain object box
    // moved by 5, so the position is applied to the polygons and the turn is not.
    EXPECT_NEAR(bounds.min.x, 5 + item->getObjBox().min.x, 1e-5f);
    EXPECT_NEAR(bounds.max.y, item->getObjBox().max.y, 1e-5f);
}

// A moving shape's contact search: items queue a collision unless the mover threw them.
TEST_F(ItemObjectTest, CollisionFilterSkipsTheItemsThrower) {
    // The callback echoes the class of the other object and the vector it receives, so the log
    // shows both whether a collision was reported and with what relative velocity.
    eval("function BoxBody::onCollision(%d, %o, %other, %vec) { echo(\"hit\" SPC %other.getClassName() SPC %vec); }");
    BoxShape* mover = addBoxShape(Point3F(0, 0, 0), PlayerObjectType);
    mover->velocity.set(3, 0, 0);
    Item* item = add();
    item->setVelocity(Point3F(1, 0, 0));
    ShapeCollisionKey key;
    key.mover = mover;
    ClippedPolyList list;
    key.polyList = &list;
    key.box = Box3F(Point3F(-100, -100, -100), Point3F(100, 100, 100));

    item->setCollisionTimeout(mover);
    // The filter just queues the collision, and notifyCollision is what runs the script callback.
    // Both calls are needed before the log can say anything.
    shapeCollisionFilter(item, &key);
    mover->notifyCollision();
    EXPECT_FALSE(logHas("hit"));

    item->setCollisionTimeout(nullptr);
    shapeCollisionFilter(item, &key);
    mover->notifyCollision();
    // The vector is the mover's velocity minus the item's: (3, 0, 0) - (1, 0, 0) = (2, 0, 0). The
    // polygon list stays empty, because an item is reported but does not block the mover.
    EXPECT_TRUE(logHas("hit Item 2 0 0"));
    EXPECT_TRUE(list.polyList.empty());

    // Anything else adds its polygons; the default filter always does.
    Slab* slab = addSlab(Box3F(Point3F(-1, -1, -1), Point3F(1, 1, 1)), StaticObjectType);
    shapeCollisionFilter(slab, &key);
    // A box adds six faces. The default filter then adds the item's own six, which makes twelve,
    // although the collision filter had left them out.
    EXPECT_EQ(list.polyList.size(), 6u);
    shapeDefaultFilter(item, &key);
    EXPECT_EQ(list.polyList.size(), 12u);
}

// ---- over a local pair ----

class ItemPairTest : public ItemObjectTest {
protected:
    void SetUp() override {
        ItemObjectTest::SetUp();
        makePair();
    }
    Item* serverItem(const char* fields = "") {
        Item* item = add(fields);
        scopeIn(item);
        return item;
    }
    // Null until the server has given the item a ghost index and the client has created the ghost,
    // so callers step first and check the result.
    Item* ghost(Item* item) { return dynamic_cast<Item*>(ghostOf(item)); }
    // Moves the server item without the transform's no-warp bit, and sends its velocity.
    void shift(Item* item, const Point3F& by, const Point3F& velocity) {
        MatrixF mat = item->getTransform();
        mat.setPosition(item->getPosition() + by);
        // The qualified call goes past Item's own setTransform, including its reduction to a turn
        // about z. That does no harm here, since the matrix is the item's own with just its
        // position changed.
        item->SceneObject::setTransform(mat);
        item->setVelocity(velocity);
    }
};

TEST_F(ItemPairTest, GhostArrivesWithTheServersStateBitForBit) {
    Item* item = serverItem("rotate = false; collidable = true;");
    item->setTransform(placed(Point3F(1.25f, -3.5f, 7), Point3F(0, 0, 0.75f)));
    item->setScale(Point3F(1, 2, 0.5f));
    item->setVelocity(Point3F(0.1f, 0.2f, -0.3f));
    // step exchanges packets without ticking the items, so the server item stays where it was put
    // and the ghost can be compared with exact equality.
    for (int i = 0; i < 4; ++i)
        step();
    Item* g = ghost(item);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getPosition(), item->getPosition());
    EXPECT_EQ(g->getVelocity(), item->getVelocity());
    EXPECT_EQ(g->getScale(), item->getScale());
    EXPECT_TRUE(g->isCollidable());
    EXPECT_FALSE(g->isResting());
    for (U32 i = 0; i < 16; ++i)
        EXPECT_NEAR(g->getTransform()[i], item->getTransform()[i], 1e-6f) << i;
    // A negative turn travels as the sign bit.
    item->setTransform(placed(Point3F(1, 1, 1), Point3F(0, 0, -1.1f)));
    step();
    step();
    for (U32 i = 0; i < 16; ++i)
        EXPECT_NEAR(g->getTransform()[i], item->getTransform()[i], 1e-6f) << i;
}

TEST_F(ItemPairTest, CorrectionsBlendOrWarpByHowManyTicksTheyNeed) {
    const struct {
        F32 offset;
        U32 warpTicks;
    } table[] = {{0.01f, 0}, {0.048f, 2}, {0.2f, 3}};
    // Dividing the offset by 0.02 per tick gives the ticks needed. 0.01 needs 0.5, which does not
    // exceed the minimum of 0.5, so the ghost is placed at once. 0.048 needs 2.4 and gets 2, and
    // 0.2 needs 10 but is held to the maximum of 3.
    for (const auto& row : table) {
        Item* item = serverItem();
        item->setTransform(placed(Point3F(0, 0, 50), Point3F(0, 0, 0)));
        item->setVelocity(Point3F(10, 0, 0));
        for (int i = 0; i < 4; ++i)
            step();
        Item* g = ghost(item);
        ASSERT_NE(g, nullptr);
        // Both move at 10 per second: a = (10 + 10) / 2 x 0.002 = 0.02 per tick.
        shift(item, Point3F(row.offset, 0, 0), Point3F(10, 0, 0));
        const Point3F before = g->getPosition();
        step();
        EXPECT_EQ(g->getWarpTicks(), row.warpTicks) << row.offset;
        if (row.warpTicks) {
            EXPECT_NEAR(g->getWarpStep().x, row.offset / row.warpTicks, 1e-6f);
            // A warp leaves the ghost where it was when the packet arrives and spreads the offset
            // over the following ticks, for example 0.048 / 2 = 0.024 per tick.
            EXPECT_EQ(g->getPosition(), before);
            for (U32 t = 0; t < row.warpTicks; ++t)
                g->processTick(nullptr);
            EXPECT_NEAR(g->getPosition().x, item->getPosition().x, 1e-5f);
        } else {
            EXPECT_EQ(g->getPosition(), item->getPosition());
        }
        // The scope list is emptied and the item deleted before the last step, so the next row
        // starts with a new item and a new ghost.
        scope->objects.clear();
        item->deleteObject();
        step();
    }
}

TEST_F(ItemPairTest, TimeoutObjectTravelsAsItsGhost) {
    BoxShape* thrower = addBoxShape(Point3F(3, 0, 0), PlayerObjectType);
    // The thrower is scoped in and stepped first so that it already has a ghost when the timeout
    // is sent. The client's item must then point at the client's copy, not at the server's object.
    scopeIn(thrower);
    Item* item = serverItem();
    for (int i = 0; i < 4; ++i)
        step();
    item->setCollisionTimeout(thrower);
    step();
    Item* g = ghost(item);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getCollisionObject(), ghostOf(thrower));
    EXPECT_EQ(g->getCollisionTimeoutTicks(), 15u);
}
