// Static shapes: their datablock's network form and defaults, the type bits they carry, the power
// state that rides on other updates, the lighting block, and riding on a mount without updates.
#include "shapeTestSupport.h"

#include "core/bitStream.h"
#include "game/moveManager.h"
#include "game/shapes/shapeBaseImageData.h"
#include "game/shapes/staticShape.h"
#include "game/shapes/tablero.h"
#include "net/netStringTable.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cstring>

using namespace shapetest;

namespace {

// Scope object for the server connection: it puts the listed objects in scope at each query. The
// pointers are plain and are not dropped when an object dies, so a listed object must outlive the
// steps that follow.
class ListScope : public NetObject {
public:
    void onCameraScopeQuery(NetConnection* connection, CameraScopeQuery*) override {
        for (NetObject* object : objects)
            connection->objectInScope(object);
    }
    std::vector<NetObject*> objects;
};

// Null means either that no object has the name or that it is of another class.
template <class T> T* find(const char* name) {
    return dynamic_cast<T*>(Sim::findObject(name));
}

// The argument is pasted inside echo(), so it must be an expression without a semicolon. The last
// line is taken because the expression may itself log something first.
std::string one(const std::string& script) {
    const std::vector<std::string> lines = eval("echo(" + script + ");");
    return lines.empty() ? std::string("<nothing>") : lines.back();
}

class StaticShapeTest : public ShapeTest {
protected:
    // The base set-up has to run first, since the connections are registered in the simulation it
    // starts. A fatal failure here keeps the test body from running.
    void SetUp() override {
        ShapeTest::SetUp();
        makePair();
        list = new ListScope;
        ASSERT_TRUE(list->registerObject());
        Sim::getRootGroup()->addObject(list);
        server->setScopeObject(list);
        eval("datablock StaticShapeData(Post) { shapeFile = \"sbody.dts\"; };"
             "datablock ShapeBaseData(Body) { shapeFile = \"sbody.dts\"; };");
        post = find<StaticShapeData>("Post");
        ASSERT_NE(post, nullptr);
    }
    // Registers the shape with the Post datablock and lists it for scoping, so that it gets a
    // ghost in the next steps. The check is an EXPECT because a fatal assertion cannot be used in
    // a function that returns a value.
    StaticShape* add(const char* name = nullptr) {
        StaticShape* s = new StaticShape;
        s->setDataBlock(post);
        EXPECT_TRUE(s->registerObject(name));
        Sim::getRootGroup()->addObject(s);
        list->objects.push_back(s);
        return s;
    }
    // A ghost and its updates may need several exchanges. The default of 6 steps advances the
    // clock by 6 × 32 = 192 ms.
    void settle(int steps = 6) {
        for (int i = 0; i < steps; ++i)
            step();
    }
    StaticShape* ghost(StaticShape* s) { return dynamic_cast<StaticShape*>(ghostOf(s)); }

    ListScope* list = nullptr;
    StaticShapeData* post = nullptr;
};

// The position is written in after the rotation is built, so the yaw does not turn it.
MatrixF placed(const Point3F& p, F32 yaw) {
    MatrixF m(Point3F(0, 0, yaw));
    m.setPosition(p);
    return m;
}

void expectSameMatrix(const MatrixF& a, const MatrixF& b) {
    for (U32 i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-5f) << i;
}

} // namespace

TEST_F(StaticShapeTest, DatablockChangesFiveShadowDefaultsAndSendsItsTwoFields) {
    StaticShapeData data;
    EXPECT_TRUE(data.shadowEnable);
    EXPECT_FALSE(data.shadowCanMove);
    EXPECT_TRUE(data.shadowCanAnimate);
    EXPECT_FLOAT_EQ(data.simpleShadowLevel, 0.7f);
    EXPECT_FLOAT_EQ(data.shadowCutoffLevel, 0.2f);
    EXPECT_FALSE(data.noIndividualDamage);
    EXPECT_EQ(data.dynamicType, 0);

    // The values cover no bits, four different bytes, the two end bits and all bits, so a swapped
    // byte or a lost sign bit would show.
    for (S32 type : {0, 0x12345678, S32(0x80000001u), -1}) {
        // The lowest bit drives the flag: 0 and 0x12345678 give false, 0x80000001 and -1 give
        // true, so both states are sent.
        data.noIndividualDamage = type & 1;
        data.dynamicType = type;
        U8 buffer[1024] = {};
        BitStream writer(buffer, sizeof(buffer));
        data.packData(&writer);
        const S32 end = writer.getCurPos();
        StaticShapeData received;
        BitStream reader(buffer, sizeof(buffer));
        received.unpackData(&reader);
        // The reader must stop at the very bit where the writer did, or whatever follows in a real
        // stream would be misread.
        EXPECT_EQ(reader.getCurPos(), end);
        EXPECT_EQ(received.noIndividualDamage, data.noIndividualDamage);
        EXPECT_EQ(received.dynamicType, type);
        // After the shape datablock's part: the flag, then the four bytes low first.
        BitStream bytes(buffer, sizeof(buffer));
        // Reading the same buffer as the parent class leaves the stream at the first bit of the
        // static shape's own part. This works only while packData writes the parent's fields
        // first.
        ShapeBaseData base;
        base.unpackData(&bytes);
        EXPECT_EQ(bytes.readFlag(), data.noIndividualDamage);
        // For 0x12345678 the bytes expected are 0x78, 0x56, 0x34 and 0x12. The cast to unsigned
        // keeps the shift from dragging in sign bits when the type is negative.
        for (U32 i = 0; i < 4; ++i)
            EXPECT_EQ(U32(bytes.readInt(8)), (U32(type) >> (8 * i)) & 0xFF) << type << " byte " << i;
    }
}

TEST_F(StaticShapeTest, TypeMaskHasStaticBitsAndOnlyTheLowTwentyFourDynamicBits) {
    eval("datablock StaticShapeData(Typed) { shapeFile = \"sbody.dts\"; dynamicType = 2132803584; };"); // 0x7F200000
    StaticShape* s = new StaticShape;
    s->setDataBlock(find<StaticShapeData>("Typed"));
    ASSERT_TRUE(s->registerObject());
    const U32 mask = s->getTypeMask();
    EXPECT_EQ(mask & (StaticObjectType | StaticShapeObjectType | ShapeBaseObjectType),
              U32(StaticObjectType | StaticShapeObjectType | ShapeBaseObjectType));
    // Of the value 0x7F200000, bit 21 lies in the low 24 bits and comes through, while bits 24 to
    // 30 must be dropped so that a datablock cannot claim them.
    EXPECT_TRUE(mask & 0x00200000u);
    EXPECT_EQ(mask & 0x7F000000u, 0u);
    // This shape was put in no group and no scope list, so the test removes it itself.
    s->deleteObject();

    // Neither registered nor given a datablock, so what is checked here is already set by
    // construction.
    ScopeAlwaysShape always;
    EXPECT_TRUE(always.isScopeAlways());
    EXPECT_TRUE(always.isGhostable());
    EXPECT_TRUE(always.getTypeMask() & (1u << 28));
    EXPECT_TRUE(always.getTypeMask() & StaticShapeObjectType);
}

TEST_F(StaticShapeTest, OtherDatablockClassesAreRefused) {
    const std::vector<std::string> out =
        eval("datablock TableroData(Board) { shapeFile = \"sbody.dts\"; tableroDummy = \"tdummy.dts\"; };"
             "datablock PiezaData(Man) { shapeFile = \"scap.dts\"; };"
             "echo(isObject(new StaticShape() { dataBlock = Body; }));"
             "echo(isObject(new StaticShape() { dataBlock = Board; }));"
             "echo(isObject(new Tablero() { dataBlock = Post; }));"
             "echo(isObject(new Tablero() { dataBlock = Man; }));"
             "echo(isObject(new Pieza() { dataBlock = Board; }));"
             "echo(isObject(new Pieza() { dataBlock = Man; }));"
             "echo(isObject(new ScopeAlwaysShape() { dataBlock = Post; }));");
    // Refused declarations add their warnings to the output; keeping just the "0" and "1" lines
    // leaves one answer per declaration.
    std::vector<std::string> results;
    for (const std::string& line : out)
        if (line == "0" || line == "1")
            results.push_back(line);
    // In order: a static shape refuses a plain shape datablock but takes a board's; a board
    // refuses a static shape's and a piece's; a piece refuses a board's and takes its own; the
    // always-scoped shape takes a static shape's.
    EXPECT_EQ(results, (std::vector<std::string>{"0", "1", "0", "0", "0", "1", "1"}));
}

// A declaration whose object refuses registration warns with the object's name and class; an
// object that its own onAdd deletes fails its declaration silently. Neither is left behind.
TEST_F(StaticShapeTest, RefusedRegistrationWarnsAndAnObjectDeletedByItsOwnOnAddDoesNot) {
    // Vanishing's onAdd deletes the very object being added, so the object is gone by the time its
    // declaration would hand it back.
    eval("datablock TableroData(Board) { shapeFile = \"sbody.dts\"; tableroDummy = \"tdummy.dts\"; };"
         "datablock StaticShapeData(Vanishing) { shapeFile = \"sbody.dts\"; };"
         "function Vanishing::onAdd(%d, %o) { %o.delete(); }");
    struct Case {
        const char* script;
        const char* warning; // null: no warning at all
    };
    // Each script assigns $o, so one check after the run serves all cases. The unnamed object's
    // warning has two spaces in a row because its empty name stands between them.
    const Case cases[] = {
        {"$o = new StaticShape(NoBlock) { dataBlock = \"\"; };",
         "Register object failed for object NoBlock of class StaticShape."},
        {"$o = new StaticShape() { dataBlock = Body; };", "Register object failed for object  of class StaticShape."},
        {"$o = new Tablero(NoBoard) { dataBlock = \"\"; };",
         "Register object failed for object NoBoard of class Tablero."},
        {"$o = new Tablero(WrongBoard) { dataBlock = Post; };",
         "Register object failed for object WrongBoard of class Tablero."},
        {"$o = new TSStatic(NoShape) { shapeName = \"nothere.dts\"; };",
         "Register object failed for object NoShape of class TSStatic."},
        {"$o = new GameBase(Bare);", "Register object failed for object Bare of class GameBase."},
        {"$o = new StaticShape(Gone) { dataBlock = Vanishing; };", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The size of the root group shows whether a failed object was left behind in it, even one
        // without a name to look up.
        const U32 before = Sim::getRootGroup()->size();
        const std::vector<std::string> out = eval(c.script);
        std::vector<std::string> warnings;
        // The warning is cut from where its phrase starts, so any prefix the console puts before
        // it does not matter.
        for (const std::string& line : out)
            if (line.find("Register object failed") != std::string::npos)
                warnings.push_back(line.substr(line.find("Register object failed")));
        if (c.warning)
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        else
            EXPECT_TRUE(warnings.empty());
        EXPECT_EQ(one("$o"), "0");
        EXPECT_EQ(Sim::getRootGroup()->size(), before);
    }
    // The sum is 0 only if none of the five names resolves, so one line covers them all.
    EXPECT_EQ(one("isObject(NoBlock) + isObject(NoBoard) + isObject(NoShape) + isObject(Bare) + isObject(Gone)"), "0");
}

TEST_F(StaticShapeTest, DatablockCallbacksRunOnTheServer) {
    eval("function Post::onAdd(%d, %o) { echo(\"onAdd\" SPC %o.getClassName()); }"
         "function Post::onNewDataBlock(%d, %o) { echo(\"onNewDataBlock\"); }"
         "function Post::onRemove(%d, %o) { echo(\"onRemove\"); }");
    std::vector<std::string> out = eval("$s = new StaticShape() { dataBlock = Post; }; $s.delete();");
    // Comparing the whole list fixes the order, with the datablock callback before onAdd, and also
    // shows that nothing else was logged.
    EXPECT_EQ(out, (std::vector<std::string>{"onNewDataBlock", "onAdd StaticShape", "onRemove"}));
}

TEST_F(StaticShapeTest, PoweredStartsOff_Deviation) {
    StaticShape* s = add("Lamp");
    EXPECT_FALSE(s->isPowered());
    EXPECT_EQ(one("Lamp.getPoweredState()"), "0");
    // The state is given once as the word "true" and once as a number, and both must be
    // understood; the answer comes back as 1 or 0.
    eval("Lamp.setPoweredState(\"true\");");
    EXPECT_EQ(one("Lamp.getPoweredState()"), "1");
    eval("Lamp.setPoweredState(0);");
    EXPECT_EQ(one("Lamp.getPoweredState()"), "0");
}

// Power is not an update of its own: the ghost learns it with the next update sent for another
// reason; a ghost's script answer is always false.
TEST_F(StaticShapeTest, PowerRidesOnTheNextUpdateAndGhostsAnswerFalse) {
    StaticShape* s = add("Lamp");
    settle();
    StaticShape* g = ghost(s);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->isPowered());
    // An update still waiting here would carry the power state along and spoil the test, so the
    // mask must be clear first.
    ASSERT_EQ(s->getDirtyMask(), 0u);
    eval("Lamp.setPoweredState(1);");
    // Setting the power marks nothing dirty, which is why the steps below leave the ghost
    // unpowered.
    EXPECT_EQ(s->getDirtyMask(), 0u);
    settle();
    EXPECT_FALSE(g->isPowered());

    // The move is the other reason to send: it marks the position, and the power state reaches the
    // ghost in the same update.
    s->setTransform(placed(Point3F(3, 4, 5), 0.5f));
    EXPECT_TRUE(s->getDirtyMask() & StaticShape::PositionMask);
    settle();
    EXPECT_TRUE(g->isPowered());
    expectSameMatrix(g->getTransform(), s->getTransform());
    expectSameMatrix(g->getRenderTransform(), s->getTransform());
    // The ghost is addressed by id. Script gets 0 although isPowered on the same object was true
    // just above, so script on the client cannot rely on this answer.
    EXPECT_EQ(one(std::string(g->getIdString()) + ".getPoweredState()"), "0");
    // Setting it on the ghost does nothing.
    eval(std::string(g->getIdString()) + ".setPoweredState(0);");
    EXPECT_TRUE(g->isPowered());
}

TEST_F(StaticShapeTest, PositionUpdateCarriesTransformAndScale) {
    StaticShape* s = add();
    settle();
    StaticShape* g = ghost(s);
    ASSERT_NE(g, nullptr);
    s->setScale(Point3F(2, 0.5f, 3));
    s->setTransform(placed(Point3F(-7, 2.25f, 1), 1.25f));
    settle();
    // The scale is compared exactly, so it must cross without rounding; 2, 0.5 and 3 have exact
    // binary forms. The transform is allowed a small difference.
    EXPECT_EQ(g->getScale(), Point3F(2, 0.5f, 3));
    expectSameMatrix(g->getTransform(), s->getTransform());
}

TEST_F(StaticShapeTest, LightingBlockSendsSettingsAndTheFirstSevenLights) {
    // Stands in for the engine's test of what a light is: anything whose name starts with "Lamp".
    // The name is checked first because an unnamed object may have none to compare.
    SceneObject::smIsLightObject = [](SimObject* obj) {
        return obj->getName() && std::strncmp(obj->getName(), "Lamp", 4) == 0;
    };
    SimGroup* lamps = new SimGroup;
    ASSERT_TRUE(lamps->registerObject("Lamps"));
    Sim::getRootGroup()->addObject(lamps);
    std::vector<StaticShape*> lights;
    // Nine lights are two more than an update carries, so the cut at seven becomes visible.
    for (int i = 0; i < 9; ++i) {
        lights.push_back(add(("Lamp" + std::to_string(i)).c_str()));
        lamps->addObject(lights.back());
    }
    StaticShape* s = add("Lit");
    eval("Lit.receiveSunLight = false; Lit.useCustomAmbientLighting = true; Lit.customAmbientLighting = \"0.2 0.4 "
         "0.6 1\"; Lit.receiveLMLighting = false; Lit.lightGroupName = \"Lamps\";");
    settle();
    StaticShape* g = ghost(s);
    ASSERT_NE(g, nullptr);
    // The first update went before the lamps had ghosts; the editor's apply sends it again.
    s->inspectPostApply();
    settle();
    EXPECT_FALSE(g->receiveSunLight);
    EXPECT_TRUE(g->useCustomAmbientLighting);
    EXPECT_FALSE(g->useAdaptiveSelfIllumination);
    EXPECT_FALSE(g->receiveLMLighting);
    // The tolerance is one step of an 8-bit colour channel.
    EXPECT_NEAR(g->customAmbientLighting.green, 0.4f, 1.0f / 255);
    ASSERT_EQ(s->lightGroupIds.size(), 9u);
    ASSERT_EQ(g->lightGroupIds.size(), 7u);
    // The ghost's list holds ghost indices and not the server's object ids, which would mean
    // nothing on the client. They keep the order in which the lamps were added.
    for (U32 i = 0; i < 7; ++i)
        EXPECT_EQ(g->lightGroupIds[i], server->getGhostIndex(lights[i])) << i;
    // The hook is static and outlives the fixture, so it is cleared for the tests that run after
    // this one.
    SceneObject::smIsLightObject = nullptr;
}

// A static shape under control (a turret) takes the move's first two triggers to image slots 0
// and 1 while it is enabled; other slots and other triggers are left alone.
TEST_F(StaticShapeTest, MoveTriggersReachImageSlotsZeroAndOneWhileEnabled) {
    eval("datablock ShapeBaseImageData(Gun) { shapeFile = \"simage.dts\"; };");
    ShapeBaseImageData* gun = find<ShapeBaseImageData>("Gun");
    ASSERT_NE(gun, nullptr);
    StaticShape* turret = add("Turret");
    StringHandle none;
    // Slot 2 gets an image as well, so that the test can see it stay untouched.
    for (U32 slot = 0; slot < 3; ++slot)
        ASSERT_TRUE(turret->mountImage(gun, slot, true, none));
    // One character per slot: "100" means that the trigger of slot 0 alone is held.
    auto triggers = [turret] {
        std::string out;
        for (U32 slot = 0; slot < 3; ++slot)
            out += turret->getImageTriggerState(slot) ? '1' : '0';
        return out;
    };
    Move move;
    // Trigger 2 is pressed too and stays pressed throughout; if it were passed on, the last
    // character would turn to 1.
    move.trigger[0] = true;
    move.trigger[2] = true;
    turret->processTick(&move);
    EXPECT_EQ(triggers(), "100");
    // Releasing one trigger while pressing the other shows that a release is handed on just as a
    // press is.
    move.trigger[0] = false;
    move.trigger[1] = true;
    turret->processTick(&move);
    EXPECT_EQ(triggers(), "010");
    turret->processTick(nullptr);
    EXPECT_EQ(triggers(), "010") << "no move, no change";
    // The next move asks for "100", but the disabled turret stays at "010": the old state is
    // neither updated nor cleared.
    turret->setDamageState(ShapeBase::Disabled);
    move.trigger[1] = false;
    move.trigger[0] = true;
    turret->processTick(&move);
    EXPECT_EQ(triggers(), "010") << "a disabled shape keeps its triggers";
}

// Riding on a mount: every tick the transform, every frame the render transform, and no update
// of its own; the ghost follows the ghost of its mount the same way.
TEST_F(StaticShapeTest, MountedShapeFollowsItsMountWithoutUpdates) {
    ShapeBase* carrier = makeShape(find<ShapeBaseData>("Body"));
    // makeShape does not list the carrier for scoping, and without a ghost of the carrier the
    // rider's ghost would have nothing to ride on.
    list->objects.push_back(carrier);
    StaticShape* rider = add();
    carrier->mountObject(rider, 1);
    settle();
    StaticShape* g = ghost(rider);
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->isMounted());
    EXPECT_EQ(rider->getDirtyMask(), 0u);

    carrier->setTransform(placed(Point3F(4, -2, 1), 0.75f));
    // The carrier's move alone does not place the rider; its own tick fetches the mount transform.
    rider->processTick(nullptr);
    MatrixF expect;
    carrier->getMountTransform(1, &expect);
    expectSameMatrix(rider->getTransform(), expect);
    expectSameMatrix(rider->getRenderTransform(), expect);
    // No position is marked for sending, because the client works it out from its own copy of the
    // mount.
    EXPECT_EQ(rider->getDirtyMask() & StaticShape::PositionMask, 0u);

    // Just the render transform of the carrier changes here, so the rider can match it only by
    // reading the render mount transform during interpolation.
    carrier->setRenderTransform(placed(Point3F(5, -2, 1), 0.5f));
    rider->interpolateTick(0.5f);
    carrier->getRenderMountTransform(1, &expect);
    expectSameMatrix(rider->getRenderTransform(), expect);

    ShapeBase* carrierGhost = ghostOf(carrier);
    ASSERT_NE(carrierGhost, nullptr);
    settle();
    EXPECT_EQ(g->getObjectMount(), carrierGhost);
    // The carrier's ghost is moved on the client alone. The rider's ghost can end up there only by
    // following that ghost, not through anything the server sent.
    carrierGhost->setTransform(placed(Point3F(-3, 6, 2), -1.0f));
    g->processTick(nullptr);
    carrierGhost->getMountTransform(1, &expect);
    expectSameMatrix(g->getTransform(), expect);
    // Element 11 is the height in the row-major matrix: the carrier's 2 plus the node's 1 gives 3.
    EXPECT_NEAR(g->getTransform()[11], 3.0f, 1e-5f); // the mount node stands 1 above the carrier

    // Leaving the mount sends the position it was left at.
    carrier->unmountObject(rider);
    // Once off the mount, the ghost can no longer derive its place, so the position has to be sent
    // again.
    EXPECT_TRUE(rider->getDirtyMask() & StaticShape::PositionMask);
}
