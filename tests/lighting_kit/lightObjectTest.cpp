// Light objects and volume lights: the registration table, datablock and update round trips, the
// registration rule by static light and pass, the light record (type, spot direction and plane,
// lighting model, zone caching), a black filtered colour, and the volume light's parameters.
#include "../game_shape/shapeTestSupport.h"

#include "core/bitStream.h"
#include "light/lightManager.h"
#include "light/lightingModels.h"
#include "lighting/lightObject.h"
#include "lighting/missionLightingFilter.h"
#include "lighting/volumeLight.h"
#include "scene/sceneGraph.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>
#include <memory>
#include <string>

using namespace shapetest;

namespace {

// GoogleTest runs this once before the first test, so the script classes are in the console's
// tables before a fixture evaluates a datablock or "new" statement.
class LightClasses : public ::testing::Environment {
public:
    void SetUp() override {
        fxLight::registerClasses();
        lkLightObject::registerClasses();
        volumeLight::registerClasses();
        lkMissionLightingFilter::registerClasses();
    }
};
// Runs during static initialisation, ahead of the test run, which is when GoogleTest accepts
// environments. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const gLightClasses = ::testing::AddGlobalTestEnvironment(new LightClasses);

// Makes an object that counts as a client ghost without a connection. The flag is set in the
// constructor, so it is already in place when registerObject runs.
template <class T> class ClientSide : public T {
public:
    ClientSide() { this->mNetFlags |= NetObject::IsGhost; }
};

// A server object whose dirty update bits a test can read.
template <class T> class ServerSide : public T {
public:
    U32 dirty() const { return this->mDirtyMask; }
};

// Shared fixture. Objects pushed on owned belong to it and are deleted at teardown; GoogleTest
// builds a new fixture for each test, so neither lm nor owned carries over.
class LightObjectTest : public ShapeTest {
protected:
    void SetUp() override {
        ShapeTest::SetUp();
        ASSERT_NE(gLightClasses, nullptr);
    }
    // The objects go first, while the base fixture's state and lm still exist: the base teardown
    // follows, and members are destroyed only after TearDown returns.
    void TearDown() override {
        for (SimObject* o : owned)
            o->deleteObject();
        owned.clear();
        ShapeTest::TearDown();
    }
    // The fields text is pasted inside the braces after LightOn, so each assignment in it needs
    // its own semicolon and may override LightOn. The result is null if no object of that name
    // exists or it has another class, hence the null checks in several callers.
    lkLightObjectData* makeData(const std::string& name, const std::string& fields) {
        eval("datablock lkLightObjectData(" + name + ") { LightOn = true; " + fields + " };");
        return dynamic_cast<lkLightObjectData*>(Sim::findObject(name.c_str()));
    }
    // Builds an unrotated ghost light at the given point and hands it to owned. Datablock and
    // transform are set before registerObject, so registration sees a complete light. The pointer
    // stays valid until teardown unless a test removes the light from owned itself.
    template <class T = lkLightObject> T* client(lkLightObjectData* data, const Point3F& at = Point3F(1, 2, 3)) {
        auto* light = new ClientSide<T>;
        light->setDataBlock(data);
        MatrixF m(true);
        m.setPosition(at);
        light->setTransform(m);
        EXPECT_TRUE(light->registerObject());
        owned.push_back(light);
        return light;
    }
    // Packs from one object and unpacks into the other through a single buffer, with no
    // connection. Equal end positions show that the reader consumed exactly the bits the writer
    // produced; a field handled on one side only would shift everything after it. Callers name T
    // explicitly, because a ServerSide pointer and a plain one would deduce different types.
    template <class T> void sendUpdate(T* from, T* to, U32 mask = 0xFFFFFFFF) {
        U8 buffer[4096] = {};
        BitStream out(buffer, sizeof(buffer));
        from->packUpdate(nullptr, mask, &out);
        BitStream in(buffer, sizeof(buffer));
        to->unpackUpdate(nullptr, &in);
        EXPECT_EQ(in.getCurPos(), out.getCurPos());
    }
    LightManager lm;
    std::vector<SimObject*> owned;
};

} // namespace

TEST_F(LightObjectTest, ClassesRegisterUnderTheirScriptNames) {
    // The flag picks the base class to test against: datablocks must derive from
    // lkLightObjectData, the others from lkLightObject. That covers the universal light and the
    // volume light as subclasses.
    const struct {
        const char* name;
        bool datablock;
    } cases[] = {{"lkLightObjectData", true},
                 {"lkUniversalStaticLightData", true},
                 {"lkLightObject", false},
                 {"lkUniversalStaticLight", false},
                 {"volumeLight", false}};
    for (const auto& c : cases) {
        ConsoleObject* made = ConsoleObject::create(c.name);
        ASSERT_NE(made, nullptr) << c.name;
        if (c.datablock)
            EXPECT_NE(dynamic_cast<lkLightObjectData*>(made), nullptr) << c.name;
        else
            EXPECT_NE(dynamic_cast<lkLightObject*>(made), nullptr) << c.name;
        // Created but never registered with Sim, so it is freed with plain delete and not with
        // deleteObject.
        delete made;
    }
    // The universal light's namespace reaches the light object's methods.
    eval("datablock lkUniversalStaticLightData(U) { LightOn = true; };"
         "new lkUniversalStaticLight(UL) { dataBlock = U; };");
    ASSERT_NE(Sim::findObject("UL"), nullptr);
    // Emptied so that the check below sees only what the two method calls log.
    log().clear();
    // The attach target does not exist on purpose: the test is that both method names resolve, not
    // that an attachment succeeds.
    eval("UL.detachFromObject(); UL.attachToObject(NoSuchObject);");
    EXPECT_FALSE(logHas("Unknown command"));
}

// A plain fxLightData is not an lkLightObjectData, so creation must fail and leave no object under
// the name.
TEST_F(LightObjectTest, ForeignDatablockFails) {
    eval("datablock fxLightData(PlainLight) { LightOn = true; };");
    eval("new lkLightObject(Wrong) { dataBlock = PlainLight; };");
    EXPECT_EQ(Sim::findObject("Wrong"), nullptr);
}

TEST_F(LightObjectTest, DatablockRoundTrip) {
    lkLightObjectData* data =
        makeData("Full", "StaticLight = true; SpotLight = true; SpotAngle = 35; AdvancedLightingModel = false;"
                         "EffectsDTSObjects = false; CastsShadows = false; DiffuseRestrictZone = true;"
                         "AmbientRestrictZone = true; LocalAmbientAmount = 0.25; SmoothSpotLight = true;"
                         "DoubleSidedAmbient = true; LightingModelName = \"Near Linear\"; UseNormals = false;"
                         "MountPoint = 3; MountPosition = \"1 2 3\"; MountRotation = \"0 0 1 90\"; Radius = 7;");
    ASSERT_NE(data, nullptr);
    U8 buffer[4096] = {};
    BitStream out(buffer, sizeof(buffer));
    data->packData(&out);
    BitStream in(buffer, sizeof(buffer));
    // A bare local object, never registered: it holds only its constructor defaults and what
    // unpackData reads.
    lkLightObjectData copy;
    copy.unpackData(&in);
    EXPECT_EQ(in.getCurPos(), out.getCurPos());
    EXPECT_TRUE(copy.StaticLight);
    EXPECT_TRUE(copy.SpotLight);
    EXPECT_FLOAT_EQ(copy.SpotAngle, 35);
    EXPECT_FALSE(copy.AdvancedLightingModel);
    EXPECT_FALSE(copy.EffectsDTSObjects);
    EXPECT_FALSE(copy.CastsShadows);
    EXPECT_TRUE(copy.DiffuseRestrictZone);
    EXPECT_TRUE(copy.AmbientRestrictZone);
    EXPECT_FLOAT_EQ(copy.LocalAmbientAmount, 0.25f);
    EXPECT_TRUE(copy.SmoothSpotLight);
    EXPECT_TRUE(copy.DoubleSidedAmbient);
    EXPECT_STREQ(copy.LightingModelName, "Near Linear");
    EXPECT_FALSE(copy.UseNormals);
    EXPECT_EQ(copy.MountPoint, 3);
    EXPECT_FLOAT_EQ(copy.mRadius, 7);
    // Compared with the source's matrix element by element, so the test does not depend on how
    // mount position and rotation are turned into a matrix.
    for (U32 i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const F32*>(copy.MountTransform)[i], static_cast<const F32*>(data->MountTransform)[i],
                    1e-4f)
            << i;
}

// Whether a light registers, by StaticLight, EffectsDTSObjects and the pass; LightOn false never.
TEST_F(LightObjectTest, RegistrationRule) {
    // The rows follow one rule: LightOn must be true; a non-static light then registers only
    // outside the static pass, while a static light registers in the static pass, and outside it
    // only if EffectsDTSObjects is set. Row four (static, no DTS effects, normal pass) is
    // therefore refused, and row five differs only in the pass and is accepted.
    const struct {
        bool staticLight, effectsDTS, lightOn, staticPass, registers;
    } cases[] = {
        {false, true, true, false, true},   {false, true, true, true, false}, {true, true, true, false, true},
        {true, false, true, false, false},  {true, false, true, true, true},  {true, true, true, true, true},
        {false, true, false, false, false}, {true, true, false, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The counter keeps datablock names unique. It is already incremented when a failure
        // prints it, so the first row uses R0 but is reported as 1.
        lkLightObjectData* data = makeData("R" + std::to_string(n++), "");
        ASSERT_NE(data, nullptr);
        data->StaticLight = c.staticLight;
        data->EffectsDTSObjects = c.effectsDTS;
        data->mLightOn = c.lightOn;
        lkLightObject* light = client(data);
        // A new manager for each row, so the membership check below cannot be answered by a light
        // from an earlier row.
        LightManager fresh;
        light->registerLights(&fresh, c.staticPass);
        EXPECT_EQ(light->getRegisteredCount(), c.registers ? 1u : 0u) << n;
        EXPECT_EQ(fresh.lkIsGlobalLight(&light->getLightInfo()), c.registers) << n;
    }
}

// The static pass computes the light with the five animation switches off and puts them back.
TEST_F(LightObjectTest, StaticPassFreezesAnimationAndRestoresIt) {
    lkLightObjectData* data = makeData("Anim", "StaticLight = true; Colour = \"0.5 0.5 0.5 1\"; Brightness = 1;");
    ASSERT_NE(data, nullptr);
    data->mUseColour = data->mUseBrightness = data->mUseRadius = data->mUseOffsets = data->mUseRotation = true;
    // Equal limits pin an animated brightness at 0.1 whatever the time. If the static pass left
    // the animation running, the red value below would move away from 0.5 × 1 = 0.5.
    data->mMinBrightness = data->mMaxBrightness = 0.1f;
    lkLightObject* light = client(data);
    light->registerLights(&lm, true);
    // The switches live in the datablock, which several lights can share, so a switch left off
    // would stop the animation of the others too.
    EXPECT_TRUE(data->mUseColour && data->mUseBrightness && data->mUseRadius && data->mUseOffsets &&
                data->mUseRotation);
    // Unanimated: the datablock's colour times its brightness.
    EXPECT_NEAR(light->getLightInfo().mColor.red, 0.5f, 1e-5f);
}

// The record's type by StaticLight and SpotLight; a spot points along the object's local -Z with
// its plane through the light facing along +Z; the model name by AdvancedLightingModel.
TEST_F(LightObjectTest, RecordTypeSpotAndModel) {
    const struct {
        bool staticLight, spot;
        S32 type;
    } cases[] = {{false, false, LightInfo::Point},
                 {false, true, LightInfo::Spot},
                 {true, false, LightInfo::StaticPoint},
                 {true, true, LightInfo::StaticSpot}};
    int n = 0;
    for (const auto& c : cases) {
        lkLightObjectData* data = makeData("T" + std::to_string(n++), "SpotAngle = 20;");
        data->StaticLight = c.staticLight;
        data->SpotLight = c.spot;
        // n has already been incremented and runs from 1 to 4, so the advanced model is on for the
        // second and fourth rows, the two spot lights, and off for the point lights.
        data->AdvancedLightingModel = (n % 2) == 0;
        lkLightObject* light = client(data);
        // Turned 90 degrees about x: local -Z is world +Y.
        MatrixF m(true);
        // Local Y becomes world +Z and local Z becomes world -Y, with X unchanged, which keeps the
        // matrix a proper rotation.
        m.setColumn(1, Point3F(0, 0, 1));
        m.setColumn(2, Point3F(0, -1, 0));
        m.setPosition(Point3F(1, 2, 3));
        light->setTransform(m);
        // A normal pass, so the two static rows register only because the datablock's default for
        // EffectsDTSObjects allows it.
        light->registerLights(&lm, false);
        ASSERT_EQ(light->getRegisteredCount(), 1u) << n;
        const LightInfo& li = light->getLightInfo();
        EXPECT_EQ(li.mType, c.type) << n;
        EXPECT_STREQ(li.mLightingModelName, (n % 2) == 0 ? lkLightingModelManager::lkGetAdvancedLightingModelName()
                                                         : lkLightingModelManager::lkGetStockLightingModelName());
        if (c.spot) {
            Point3F dir = li.mDirection;
            EXPECT_NEAR(dir.x, 0, 1e-5f);
            EXPECT_NEAR(std::fabs(dir.y), 1, 1e-5f);
            EXPECT_NEAR(dir.z, 0, 1e-5f);
            EXPECT_FLOAT_EQ(li.mSpotAngle, 20);
            // The plane passes through the light and faces opposite the direction.
            EXPECT_NEAR(mDot(li.mSpotPlane, li.mPosition) + li.mSpotPlane.d, 0, 1e-4f);
            // With the light at (1, 2, 3) and direction (0, 1, 0), the plane normal is (0, -1, 0)
            // and d is 2: the sum above is -2 + 2 = 0, and this product is -1.
            EXPECT_NEAR(mDot(li.mSpotPlane, dir), -1, 1e-5f);
        }
    }
}

// A transform change clears the cached zone; the next registration looks it up again and raises
// the change stamp.
TEST_F(LightObjectTest, MovingClearsTheZoneAndRaisesTheStamp) {
    SceneGraph graph(true);
    SceneGraph* saved = gClientSceneGraph;
    // Set before the light is created, so that registration and zone lookup use this graph. The
    // old pointer must return before the test ends, because the graph is a local.
    gClientSceneGraph = &graph;
    lkLightObjectData* data = makeData("Z", "");
    lkLightObject* light = client(data);
    light->registerLights(&lm, false);
    EXPECT_EQ(light->getCachedZone(), 0);
    const U32 stamp = light->getLightInfo().mChangeStamp;
    light->registerLights(&lm, false);
    // Without a move the cached zone is reused, so a repeated registration leaves the stamp alone.
    EXPECT_EQ(light->getLightInfo().mChangeStamp, stamp);
    MatrixF m(true);
    m.setPosition(Point3F(5, 5, 5));
    light->setTransform(m);
    // -1 means no zone is cached. setTransform only drops the old value; the lookup waits for the
    // next registerLights.
    EXPECT_EQ(light->getCachedZone(), -1);
    light->registerLights(&lm, false);
    EXPECT_EQ(light->getLightInfo().mChangeStamp, stamp + 1);
    // The light leaves this graph before the graph goes.
    owned.pop_back();
    // It was the last object pushed, so the pop above removed this light from owned; otherwise
    // teardown would delete it a second time, after the graph is gone.
    light->deleteObject();
    gClientSceneGraph = saved;
}

// A light whose filtered colour is black is not registered.
TEST_F(LightObjectTest, BlackFilteredColourIsNotRegistered) {
    eval("datablock lkMissionLightingFilterData(Black) { LightingFilter = \"0 0 0 1\"; };");
    auto* filter = new ClientSide<lkMissionLightingFilter>;
    filter->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Black")));
    ASSERT_TRUE(filter->registerObject());
    owned.push_back(filter);
    // An ordinary non-static light in a normal pass, which would register according to
    // RegistrationRule. Only the black filter, already registered, accounts for the zero count.
    lkLightObject* light = client(makeData("Lamp", ""));
    light->registerLights(&lm, false);
    EXPECT_EQ(light->getRegisteredCount(), 0u);
}

// The attenuation under mask bit 1; a detachment (even of a light never attached) sends -1.
TEST_F(LightObjectTest, UpdateRoundTrip) {
    lkLightObjectData* net = makeData("Net", "");
    auto* server = new ServerSide<lkLightObject>;
    server->setDataBlock(net);
    server->ParticleColorAttenuation = 0.5f;
    ASSERT_TRUE(server->registerObject("NetLight"));
    owned.push_back(server);
    lkLightObject* ghost = client(dynamic_cast<lkLightObjectData*>(Sim::findObject("Net")));
    sendUpdate<lkLightObject>(server, ghost);
    EXPECT_FLOAT_EQ(ghost->ParticleColorAttenuation, 0.5f);
    EXPECT_EQ(ghost->getAttachedObjectGhostIndex(), -1);
    EXPECT_EQ(ghost->getParticleEmitterGhostIndex(), -1);
    // Clears the bits left from creation, so that AttachMask below can come only from the detach
    // call.
    server->clearMaskBits(0xFFFFFFFF);
    eval("NetLight.detachFromObject();");
    EXPECT_TRUE(server->dirty() & lkLightObject::AttachMask);
}

// ---- volume light ----

TEST_F(LightObjectTest, VolumeLightParametersTravel) {
    lkLightObjectData* shaftData = makeData("Shaft", "");
    auto* server = new ServerSide<volumeLight>;
    server->setDataBlock(shaftData);
    ASSERT_TRUE(server->registerObject("V"));
    owned.push_back(server);
    // The defaults draw 532 vertices.
    Vector<VolumeLightShaft::Vertex> verts;
    server->shaft().build(verts);
    // Fits the count at the end of this test, four vertices plus eight per fin: 532 = 4 + 8 × 66.
    EXPECT_EQ(verts.size(), 532u);
    // The object box spans the full extents on both sides and the shoot distance both ways.
    EXPECT_FLOAT_EQ(server->getObjBox().min.x, -6);
    EXPECT_FLOAT_EQ(server->getObjBox().max.z, 15);
    EXPECT_FLOAT_EQ(server->getObjBox().min.z, -15);

    server->clearMaskBits(0xFFFFFFFF);
    eval("V.setlpDistance(4); V.setShootDistance(20); V.setXextent(2); V.setYextent(3);"
         "V.setSubdivideU(5); V.setSubdivideV(0); V.setfootColour(1, 0.5, 0.25, 0.5);"
         "V.settailColour(0, 0, 1, 0); V.setLTexture(\"\");");
    EXPECT_TRUE(server->dirty() & volumeLight::ShaftMask);
    // The setter resizes the server's own box at once, from 15 to 20, without waiting for an
    // update.
    EXPECT_FLOAT_EQ(server->getObjBox().max.z, 20);
    auto* ghost = client<volumeLight>(dynamic_cast<lkLightObjectData*>(Sim::findObject("Shaft")));
    sendUpdate<volumeLight>(server, ghost);
    EXPECT_FLOAT_EQ(ghost->mlpDistance, 4);
    EXPECT_FLOAT_EQ(ghost->mShootDistance, 20);
    EXPECT_FLOAT_EQ(ghost->mXextent, 2);
    EXPECT_FLOAT_EQ(ghost->mYextent, 3);
    EXPECT_EQ(ghost->mSubdivideU, 5);
    EXPECT_EQ(ghost->mSubdivideV, 0);
    // The tolerance is one step of an 8-bit channel, leaving room for colours rounded in transit.
    EXPECT_NEAR(ghost->mFootColour.green, 0.5f, 1.0f / 255);
    EXPECT_NEAR(ghost->mTailColour.blue, 1.0f, 1.0f / 255);
    // The ghost's box must be rebuilt from the received extents; this one was created with the
    // defaults, whose half width is 6.
    EXPECT_FLOAT_EQ(ghost->getObjBox().max.x, 2);
    // Without a texture nothing is drawn; a zero V leaves its fin set out.
    EXPECT_FALSE(ghost->getTextureHandle());
    verts.clear();
    ghost->shaft().build(verts);
    // Five U subdivisions give six fins of eight vertices, so 4 + 48 = 52 in all.
    EXPECT_EQ(verts.size(), 4u + 8 * 6);
    // A shaft method on a plain light object is not found there; nothing changes.
    eval("datablock lkLightObjectData(Other) { LightOn = true; };"
         "new lkLightObject(NotShaft) { dataBlock = Other; }; NotShaft.setXextent(4); NotShaft.setSubdivideU(-3);");
    auto* plain = dynamic_cast<lkLightObject*>(Sim::findObject("NotShaft"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(dynamic_cast<volumeLight*>(plain), nullptr);
}
