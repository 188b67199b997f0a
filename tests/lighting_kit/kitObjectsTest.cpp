// The kit's placeable objects: mission lighting filters (datablock and update round trips, the
// filtered light colour, the choice of filter by zone, a foreign datablock), the decal projector
// (its ray, the decal on the client, moves and removal, the two script functions) and the volume
// light's shaft geometry.
#include "../game_shape/shapeTestSupport.h"

#include "collision/collision.h"
#include "core/bitStream.h"
#include "game/decalData.h"
#include "light/lightManager.h"
#include "lighting/decalProjector.h"
#include "lighting/missionLightingFilter.h"
#include "lighting/volumeLightShaft.h"
#include "scene/container.h"
#include "scene/decalManager.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>
#include <string>
#include <vector>

using namespace shapetest;

namespace {

// The kit's classes join the registry before the object model starts.
class KitClasses : public ::testing::Environment {
public:
    void SetUp() override {
        DecalData::registerClass();
        lkMissionLightingFilter::registerClasses();
        lkDecalProjector::registerClasses();
    }
};
const auto* const gKitClasses = ::testing::AddGlobalTestEnvironment(new KitClasses);

template <class T> class ClientSide : public T {
public:
    ClientSide() { this->mNetFlags |= NetObject::IsGhost; }
};

void expectColour(const ColorF& c, F32 r, F32 g, F32 b, F32 a, F32 tolerance = 1e-5f) {
    EXPECT_NEAR(c.red, r, tolerance);
    EXPECT_NEAR(c.green, g, tolerance);
    EXPECT_NEAR(c.blue, b, tolerance);
    EXPECT_NEAR(c.alpha, a, tolerance);
}

class KitObjectTest : public ShapeTest {
protected:
    void SetUp() override {
        ShapeTest::SetUp();
        ASSERT_NE(gKitClasses, nullptr);
    }
    template <class T> void sendUpdate(T* from, T* to, U32 mask = 0xFFFFFFFF) {
        U8 buffer[2048] = {};
        BitStream out(buffer, sizeof(buffer));
        from->packUpdate(nullptr, mask, &out);
        BitStream in(buffer, sizeof(buffer));
        to->unpackUpdate(nullptr, &in);
        EXPECT_EQ(in.getCurPos(), out.getCurPos());
    }
};

} // namespace

// ---- the registration table ----

TEST_F(KitObjectTest, ClassesRegisterUnderTheirScriptNames) {
    const struct {
        const char* name;
        bool datablock;
    } cases[] = {
        {"lkMissionLightingFilterData", true}, {"lkMissionLightingFilter", false}, {"lkDecalProjector", false}};
    for (const auto& c : cases) {
        ConsoleObject* made = ConsoleObject::create(c.name);
        ASSERT_NE(made, nullptr) << c.name;
        if (c.datablock) {
            EXPECT_NE(dynamic_cast<GameBaseData*>(made), nullptr) << c.name;
        } else {
            auto* object = dynamic_cast<GameBase*>(made);
            ASSERT_NE(object, nullptr) << c.name;
            // Every client receives every filter and projector.
            EXPECT_TRUE(object->isGhostable()) << c.name;
            EXPECT_TRUE(object->isScopeAlways()) << c.name;
            EXPECT_EQ(object->getTypeMask() & (StaticObjectType | StaticTSObjectType | StaticRenderedObjectType),
                      U32(StaticObjectType | StaticTSObjectType | StaticRenderedObjectType))
                << c.name;
        }
        delete made;
    }
}

// ---- mission lighting filters ----

TEST_F(KitObjectTest, FilterDatablockRoundTrip) {
    eval("datablock lkMissionLightingFilterData(Warm) { CinematicFilter = true; LightingIntensity = 1.5;"
         "LightingFilter = \"1 0.8 0.6 1\"; CinematicFilterAmount = 2; CinematicFilterReferenceIntensity = 0.75;"
         "CinematicFilterReferenceColor = \"0.2 0.4 0.6 1\"; };");
    auto* data = dynamic_cast<lkMissionLightingFilterData*>(Sim::findObject("Warm"));
    ASSERT_NE(data, nullptr);
    U8 buffer[256] = {};
    BitStream out(buffer, sizeof(buffer));
    data->packData(&out);
    // A byte, five four-byte values: 21 bytes.
    EXPECT_EQ(out.getCurPos(), 21 * 8);
    BitStream in(buffer, sizeof(buffer));
    lkMissionLightingFilterData copy;
    copy.unpackData(&in);
    EXPECT_EQ(in.getCurPos(), out.getCurPos());
    EXPECT_TRUE(copy.CinematicFilter);
    EXPECT_FLOAT_EQ(copy.LightingIntensity, 1.5f);
    expectColour(copy.LightingFilter, 1, 0.8f, 0.6f, 1, 1.0f / 255);
    EXPECT_FLOAT_EQ(copy.CinematicFilterAmount, 2);
    EXPECT_FLOAT_EQ(copy.CinematicFilterReferenceIntensity, 0.75f);
    expectColour(copy.CinematicFilterReferenceColor, 0.2f, 0.4f, 0.6f, 1, 1.0f / 255);
}

// Decided: colours clamp to 0..1 before packing. Sent as they are, a channel of 1.5 would keep
// only the low 8 bits of 383 and arrive as 0.498, darkening instead of brightening.
TEST_F(KitObjectTest, FilterColoursAboveOneArriveAsOne_Deviation) {
    lkMissionLightingFilterData data;
    data.LightingFilter = ColorF(1.5f, -0.25f, 0.5f, 2.0f);
    data.CinematicFilterReferenceColor = ColorF(3, 1, 0, 1);
    U8 buffer[256] = {};
    BitStream out(buffer, sizeof(buffer));
    data.packData(&out);
    BitStream in(buffer, sizeof(buffer));
    lkMissionLightingFilterData copy;
    copy.unpackData(&in);
    expectColour(copy.LightingFilter, 1, 0, 0.5f, 1, 1.0f / 255);
    expectColour(copy.CinematicFilterReferenceColor, 1, 1, 0, 1, 1.0f / 255);
    // The server's own values are untouched.
    EXPECT_FLOAT_EQ(data.LightingFilter.red, 1.5f);
}

TEST_F(KitObjectTest, FilterRefusesAForeignDatablock) {
    eval("datablock DecalData(NotAFilter) { textureName = \"decal\"; };"
         "datablock lkMissionLightingFilterData(Plain) { LightingIntensity = 1; };");
    log().clear();
    eval("new lkMissionLightingFilter(Wrong) { dataBlock = NotAFilter; };");
    EXPECT_EQ(Sim::findObject("Wrong"), nullptr);
    EXPECT_TRUE(logHas("not an lkMissionLightingFilterData"));
    eval("new lkMissionLightingFilter(Right) { dataBlock = Plain; };");
    auto* right = dynamic_cast<lkMissionLightingFilter*>(Sim::findObject("Right"));
    ASSERT_NE(right, nullptr);
    EXPECT_NE(right->getFilterData(), nullptr);
    // Without a datablock the add fails as for any game object.
    eval("new lkMissionLightingFilter(None) {};");
    EXPECT_EQ(Sim::findObject("None"), nullptr);
}

TEST_F(KitObjectTest, FilterUpdateCarriesTheTransform) {
    eval("datablock lkMissionLightingFilterData(Plain) { LightingIntensity = 1; };"
         "new lkMissionLightingFilter(F) { dataBlock = Plain; position = \"1 2 3\"; rotation = \"0 0 1 90\"; };");
    auto* server = dynamic_cast<lkMissionLightingFilter*>(Sim::findObject("F"));
    ASSERT_NE(server, nullptr);
    ClientSide<lkMissionLightingFilter> client;
    sendUpdate<lkMissionLightingFilter>(server, &client);
    const MatrixF& a = server->getTransform();
    const MatrixF& b = client.getTransform();
    for (U32 i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const F32*>(a)[i], static_cast<const F32*>(b)[i], 1e-4f) << i;
}

namespace {

// Client filters in the filter set, in the order made.
class FilterTest : public KitObjectTest {
protected:
    lkMissionLightingFilter* addFilter(const std::string& fields) {
        const std::string name = "FD" + std::to_string(filters.size());
        eval("datablock lkMissionLightingFilterData(" + name + ") { CinematicFilter = false; " + fields + " };");
        auto* data = dynamic_cast<lkMissionLightingFilterData*>(Sim::findObject(name.c_str()));
        EXPECT_NE(data, nullptr);
        auto* f = new ClientSide<lkMissionLightingFilter>;
        f->setDataBlock(data);
        EXPECT_TRUE(f->registerObject());
        filters.push_back(f);
        return f;
    }
    void TearDown() override {
        for (lkMissionLightingFilter* f : filters)
            f->deleteObject();
        KitObjectTest::TearDown();
    }
    std::vector<lkMissionLightingFilter*> filters;
};

} // namespace

// The plain filter multiplies by colour x intensity and clamps; the cinematic tint pushes light
// brighter than the reference towards blue and darker light towards red.
TEST_F(FilterTest, FilteredLightColour) {
    ColorF colour(0.5f, 0.5f, 0.5f, 1), ambient(0.2f, 0.2f, 0.2f, 1);
    LightManager::lkGetFilteredLightColor(colour, ambient, 0);
    expectColour(colour, 0.5f, 0.5f, 0.5f, 1); // no filter: unchanged

    lkMissionLightingFilter* f = addFilter("");
    ASSERT_TRUE(Sim::glkMissionLightingFilterSet->size() == 1);
    LightManager::lkGetFilteredLightColor(colour, ambient, 0);
    expectColour(colour, 0.5f, 0.5f, 0.5f, 1); // defaults: unchanged
    expectColour(ambient, 0.2f, 0.2f, 0.2f, 1);

    lkMissionLightingFilterData* d = f->getFilterData();
    d->LightingFilter = ColorF(1, 0.5f, 0.25f, 1);
    d->LightingIntensity = 1.5f;
    LightManager::lkGetFilteredLightColor(colour, ambient, 0);
    expectColour(colour, 0.75f, 0.375f, 0.1875f, 1); // alpha 1.5 clamps to 1
    expectColour(ambient, 0.3f, 0.15f, 0.075f, 1);

    // Cinematic: the plain filter first (x 1.5): colour 0.3, ambient 0.15, summing 1.35; the
    // reference (1,1,1) x 1 x 1.5 sums 4.5; d = -3.15, s = 0.1 x d = -0.315: tint
    // (1.315, 1 - 0.5 x 0.315, 0.685).
    d->LightingFilter = ColorF(1, 1, 1, 1);
    d->CinematicFilter = true;
    colour = ColorF(0.2f, 0.2f, 0.2f, 1);
    ambient = ColorF(0.1f, 0.1f, 0.1f, 1);
    LightManager::lkGetFilteredLightColor(colour, ambient, 0);
    expectColour(colour, 0.3f * 1.315f, 0.3f * 0.8425f, 0.3f * 0.685f, 1);
    expectColour(ambient, 0.15f * 1.315f, 0.15f * 0.8425f, 0.15f * 0.685f, 1);
    // Brighter than the reference: sums 2.5 + 1.5 against 1.5, d = 2.5 x 0.25, s = 0.0625:
    // tint (0.9375, 0.96875, 1.0625).
    d->LightingIntensity = 1;
    d->CinematicFilterReferenceColor = ColorF(0.5f, 0.5f, 0.5f, 1);
    colour = ColorF(1, 1, 0.5f, 1);
    ambient = ColorF(0.5f, 0.5f, 0.5f, 1);
    LightManager::lkGetFilteredLightColor(colour, ambient, 0);
    expectColour(colour, 0.9375f, 0.96875f, 0.53125f, 1);
    expectColour(ambient, 0.46875f, 0.484375f, 0.53125f, 1);
}

// Outside every zone all filters stand in zone 0: the first in set order serves zone 0, and a
// light in a zone without a filter of its own takes the last outdoor filter.
TEST_F(FilterTest, FirstExactMatchElseLastOutdoorFilter) {
    addFilter("LightingFilter = \"0.5 0.5 0.5 1\";");
    addFilter("LightingFilter = \"0.25 0.25 0.25 1\";");
    ASSERT_EQ(filters[0]->getFilterZone(), 0);
    ColorF colour(1, 1, 1, 1), ambient(0, 0, 0, 1);
    LightManager::lkGetFilteredLightColor(colour, ambient, 0);
    expectColour(colour, 0.5f, 0.5f, 0.5f, 1);
    colour = ColorF(1, 1, 1, 1);
    LightManager::lkGetFilteredLightColor(colour, ambient, 7);
    expectColour(colour, 0.25f, 0.25f, 0.25f, 1);
    // A server filter is not a member of the set.
    eval("datablock lkMissionLightingFilterData(ServerSide) { LightingFilter = \"0 0 0 1\"; };"
         "new lkMissionLightingFilter(S) { dataBlock = ServerSide; };");
    ASSERT_NE(Sim::findObject("S"), nullptr);
    EXPECT_EQ(Sim::glkMissionLightingFilterSet->size(), 2u);
    // Removing a client filter takes it out of the set.
    filters.back()->deleteObject();
    filters.pop_back();
    colour = ColorF(1, 1, 1, 1);
    LightManager::lkGetFilteredLightColor(colour, ambient, 7);
    expectColour(colour, 0.5f, 0.5f, 0.5f, 1);
}

// ---- decal projector ----

namespace {

// Flat ground at z = 0 of the given type, in one container; rays from above hit it.
class Ground : public SceneObject {
public:
    explicit Ground(U32 type) {
        setTypeMask(type);
        setObjBox(Box3F(Point3F(-50, -50, -1), Point3F(50, 50, 0)));
        setTransform(MatrixF(true));
    }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        if (start.z < 0 || end.z > 0 || start.z == end.z)
            return false;
        info->t = start.z / (start.z - end.z);
        info->point = start + (end - start) * info->t;
        info->normal.set(0, 0, 1);
        info->object = this;
        return true;
    }
};

class ProjectorTest : public KitObjectTest {
protected:
    void SetUp() override {
        KitObjectTest::SetUp();
        gServerContainer.addObject(&serverGround);
        gClientContainer.addObject(&clientGround);
        decals = new DecalManager;
        gDecalManager = decals;
        eval("datablock DecalData(Scorch) { textureName = \"scorch\"; sizeX = 2; sizeY = 2; };");
        data = dynamic_cast<DecalData*>(Sim::findObject("Scorch"));
        ASSERT_NE(data, nullptr);
    }
    void TearDown() override {
        gDecalManager = nullptr;
        delete decals;
        gServerContainer.removeObject(&serverGround);
        gClientContainer.removeObject(&clientGround);
        KitObjectTest::TearDown();
    }
    U32 liveDecals(U32 owner) const {
        U32 n = 0;
        for (DecalInstance* d : decals->getQueue())
            n += d->ownerKey == owner;
        return n;
    }
    Ground serverGround{TerrainObjectType};
    Ground clientGround{TerrainObjectType};
    DecalManager* decals = nullptr;
    DecalData* data = nullptr;
};

} // namespace

// Facing down (rotated 180 degrees about x) 5 units up: the ray hits the ground; the client adds
// the decal there with the ground's normal, tagged with its own id.
TEST_F(ProjectorTest, ProjectionTravelsAndTheClientAddsTheDecal) {
    eval("new lkDecalProjector(P) { dataBlock = Scorch; position = \"3 4 5\"; rotation = \"1 0 0 180\"; };");
    auto* server = dynamic_cast<lkDecalProjector*>(Sim::findObject("P"));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->getDecalData(), data);
    auto* client = new ClientSide<lkDecalProjector>;
    client->setDataBlock(data);
    ASSERT_TRUE(client->registerObject());
    sendUpdate<lkDecalProjector>(server, client);
    EXPECT_TRUE(server->isProjectionValid());
    EXPECT_TRUE(client->isProjectionValid());
    EXPECT_NEAR((client->getProjectionPoint() - Point3F(3, 4, 0)).len(), 0, 1e-4f);
    EXPECT_NEAR((client->getProjectionNormal() - Point3F(0, 0, 1)).len(), 0, 1e-6f);
    EXPECT_EQ(liveDecals(client->getId()), 1u);

    // A moved projector: the client drops the old decal and shows the new one.
    MatrixF m = server->getTransform();
    m.setPosition(Point3F(-2, 1, 5));
    server->setTransform(m);
    sendUpdate<lkDecalProjector>(server, client);
    EXPECT_NEAR((client->getProjectionPoint() - Point3F(-2, 1, 0)).len(), 0, 1e-4f);
    EXPECT_EQ(liveDecals(client->getId()), 1u);

    // Removing the client projector takes its decal.
    const U32 id = client->getId();
    client->deleteObject();
    EXPECT_EQ(liveDecals(id), 0u);
}

// The default orientation casts upwards: nothing is hit, the error is printed, and the client
// gets an invalid projection and shows nothing.
TEST_F(ProjectorTest, UpwardProjectionFindsNothing) {
    eval("new lkDecalProjector(Up) { dataBlock = Scorch; position = \"0 0 5\"; };");
    auto* server = dynamic_cast<lkDecalProjector*>(Sim::findObject("Up"));
    ASSERT_NE(server, nullptr);
    log().clear();
    auto* client = new ClientSide<lkDecalProjector>;
    client->setDataBlock(data);
    ASSERT_TRUE(client->registerObject());
    sendUpdate<lkDecalProjector>(server, client);
    EXPECT_TRUE(logHas("Error in _lkDropDecal: no drop object found."));
    EXPECT_FALSE(client->isProjectionValid());
    EXPECT_EQ(liveDecals(client->getId()), 0u);
    client->deleteObject();
}

// The script functions: create uses the normal given; drop casts straight down whatever the
// direction and normal say; a name that is no DecalData does nothing; without a client decal
// manager neither does anything.
TEST_F(ProjectorTest, ScriptFunctionsCreateAndDrop) {
    eval("_lkCreateDecal(\"1 1 1\", \"1 0 0\", \"0 0 1\", \"1 1 1\", Scorch);");
    EXPECT_EQ(decals->getQueue().size(), 1u);
    eval("_lkDropDecal(\"2 2 9\", \"0 1 0\", \"1 0 0\", \"1 1 1\", Scorch);");
    ASSERT_EQ(decals->getQueue().size(), 2u);
    // The dropped decal lies on the ground: its corners at z = 0, lifted a little off it.
    for (const Point3F& c : decals->getQueue()[1]->corners)
        EXPECT_NEAR(c.z, 0, 0.01f);
    log().clear();
    eval("_lkDropDecal(\"2 2 -9\", \"0 1 0\", \"1 0 0\", \"1 1 1\", Scorch);");
    EXPECT_TRUE(logHas("Error in _lkDropDecal: no drop object found."));
    EXPECT_EQ(decals->getQueue().size(), 2u);
    log().clear();
    eval("_lkCreateDecal(\"1 1 1\", \"1 0 0\", \"0 0 1\", \"1 1 1\", NoSuchThing);"
         "_lkDropDecal(\"2 2 9\", \"0 1 0\", \"1 0 0\", \"1 1 1\", P);");
    EXPECT_EQ(decals->getQueue().size(), 2u);
    gDecalManager = nullptr;
    eval("_lkCreateDecal(\"1 1 1\", \"1 0 0\", \"0 0 1\", \"1 1 1\", Scorch);"
         "_lkDropDecal(\"2 2 9\", \"0 1 0\", \"1 0 0\", \"1 1 1\", Scorch);");
    gDecalManager = decals;
    EXPECT_EQ(decals->getQueue().size(), 2u);
}

// ---- volume light shaft ----

TEST(VolumeLightShaft, VertexCountsBySubdivision) {
    const struct {
        S32 u, v;
        U32 vertices;
    } cases[] = {
        {32, 32, 532},                                    // the defaults
        {0, 32, 4},                                       // only the foot
        {0, 0, 4},          {4, 0, 4 + 8 * 5},            // a zero V leaves the set across Y out
        {1, 1, 4 + 8 * 4},  {1000, 2, 4 + 8 * (257 + 3)}, // clamped to 256
        {-5, 3, 4},                                       // negative counts as 0
        {3, -1, 4 + 8 * 4},
    };
    for (const auto& c : cases) {
        VolumeLightShaft shaft;
        shaft.subdivideU = c.u;
        shaft.subdivideV = c.v;
        Vector<VolumeLightShaft::Vertex> out;
        U32 firstFin = 0;
        shaft.build(out, &firstFin);
        EXPECT_EQ(out.size(), c.vertices) << c.u << " " << c.v;
        EXPECT_EQ(firstFin, 4u);
    }
}

// The foot at z = 0 with its colour at alpha 1; the first fin across X at x = +hx (drawn from U
// down); far points S beyond the foot on the ray from the light point; texture coordinate 0.5
// on the centre lines; the tail colour at the far end.
TEST(VolumeLightShaft, GeometryOfFootAndFins) {
    VolumeLightShaft shaft;
    shaft.subdivideU = 2;
    shaft.subdivideV = 2;
    shaft.footColour = ColorF(0.8f, 0.6f, 0.4f, 0.2f);
    shaft.tailColour = ColorF(0, 0, 0.1f, 0);
    Vector<VolumeLightShaft::Vertex> out;
    shaft.build(out);
    ASSERT_EQ(out.size(), 4u + 8 * 6);
    const Point3F foot[4] = {{-3, -3, 0}, {3, -3, 0}, {3, 3, 0}, {-3, 3, 0}};
    for (U32 i = 0; i < 4; ++i) {
        EXPECT_NEAR((out[i].position - foot[i]).len(), 0, 1e-6f);
        expectColour(out[i].colour, 0.8f, 0.6f, 0.4f, 1);
    }
    // Fin i = U = 2: x = +3; its first base point (3, -3, 0) and far point along (3, -3, 8).
    const VolumeLightShaft::Vertex* fin = &out[4];
    EXPECT_NEAR((fin[0].position - Point3F(3, -3, 0)).len(), 0, 1e-6f);
    Point3F d(3, -3, 8);
    d.normalize();
    const Point3F far = Point3F(3, -3, 0) + d * 15;
    EXPECT_NEAR((fin[3].position - far).len(), 0, 1e-4f);
    EXPECT_NEAR((fin[2].position - Point3F(far.x, 0, far.z)).len(), 0, 1e-4f);
    EXPECT_FLOAT_EQ(fin[0].texCoord.x, 1.0f);
    EXPECT_FLOAT_EQ(fin[1].texCoord.y, 0.5f);
    expectColour(fin[0].colour, 0.8f, 0.6f, 0.4f, 0.2f);
    expectColour(fin[3].colour, 0, 0, 0.1f, 0);
    // The last fin across X is at i = 0, x = -3; the first across Y at y = -3 with v = 0.
    EXPECT_NEAR(out[4 + 8 * 2].position.x, -3, 1e-6f);
    const VolumeLightShaft::Vertex* across = &out[4 + 8 * 3];
    EXPECT_NEAR((across[0].position - Point3F(-3, -3, 0)).len(), 0, 1e-6f);
    EXPECT_FLOAT_EQ(across[1].texCoord.x, 0.5f);
    EXPECT_FLOAT_EQ(across[0].texCoord.y, 0.0f);
    EXPECT_NEAR((across[1].position - Point3F(0, -3, 0)).len(), 0, 1e-6f);
}
