// A placed building drawn as the scene draws it: its light maps registered with the manager and
// uploaded when first drawn, each seen zone recorded once into a display list and replayed, the
// lists thrown away when the alarm state or the materials change, animated light maps refreshed,
// the state left as found, and the mirrors reaching their instance.
#include "renderFixture.h"

#include "GoldenImage.h"
#include "glTestSupport.h"

#include "../scene/sceneStartUp.h"

#include "core/crc.h"
#include "core/stringTable.h"
#include "game/mission/missionMarker.h"
#include "gfx/gTexManager.h"
#include "gfx/materialList.h"
#include "gfx/zuvEd.h"
#include "interior/interiorInstance.h"
#include "interior/interiorLMManager.h"
#include "interior/interiorLightingCache.h"
#include "interior/interiorRender.h"
#include "interior/interiorSubObject.h"
#include "light/lightManager.h"
#include "scene/lightInfo.h"
#include "scene/sceneGraph.h"
#include "sim/sim.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <fstream>
#include <iterator>
#include <new>

using namespace rendertest;

namespace {

// A client copy of a placed building, as a ghost is made.
class Ghost : public InteriorInstance {
public:
    Ghost(const char* file, U32 crc) {
        mNetFlags |= NetObject::IsGhost;
        mInteriorFileName = StringTable->insert(file);
        mCRC = crc;
    }
    std::vector<MaterialList*>& materialMaps() { return mMaterialMaps; }
};

// Standing in the first room, looking down the row of doorways.
const Point3F kEye(0.6f, 3.5f, 1.6f);
const Point3F kTarget(24, 3.5f, 1.2f);
// Outside, above the first room's corner, looking at the middle of the building.
const Point3F kOutside(-10, -12, 8);
const Point3F kCentre(12, 4, 2);

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

GLint stackDepth(GLenum which) {
    GLint depth = 0;
    zuvedGetIntegerv(which, &depth);
    return depth;
}

class InstanceDrawTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        writeBuildingTextures();
        mBuilding = loadBuilding();
        ASSERT_TRUE(bool(mBuilding));
        Stream* stream = ResourceManager->openStream("interiors/building.dif");
        ASSERT_NE(stream, nullptr);
        mCRC = calculateCRCStream(stream);
        ResourceManager->closeStream(stream);
    }
    void TearDown() override {
        // Copies a test deleted itself are gone from the object table.
        for (auto it = mPlaced.rbegin(); it != mPlaced.rend(); ++it)
            if (SimObject* object = Sim::findObject(*it))
                object->deleteObject();
        mPlaced.clear();
        mBuilding = Resource<InteriorResource>();
        RenderTest::TearDown();
    }

    Ghost* place(const MatrixF& at = MatrixF(true), const Point3F& scale = Point3F(1, 1, 1),
                 const char* file = "interiors/building.dif") {
        U32 crc = mCRC;
        if (file != std::string("interiors/building.dif")) {
            Stream* stream = ResourceManager->openStream(file);
            if (!stream)
                return nullptr;
            crc = calculateCRCStream(stream);
            ResourceManager->closeStream(stream);
        }
        auto* ghost = new Ghost(file, crc);
        ghost->setScale(scale);
        ghost->setTransform(at);
        if (!ghost->registerObject()) {
            delete ghost;
            return nullptr;
        }
        mPlaced.push_back(ghost->getId());
        return ghost;
    }

    // One frame of the client scene from the eye, as the game view draws it; the picture shown.
    std::vector<U8> frame(const Point3F& eye, const Point3F& target) {
        view(eye, target);
        gClientSceneGraph->renderScene(0xFFFFFFFF);
        return gltest::shown(Width, Height);
    }
    // The zones of a detail level that have a recorded list.
    static std::vector<U32> recorded(const InteriorInstance& instance, U32 detail) {
        std::vector<U32> lists;
        for (U32 list : instance.getDetailInstances()[detail].zoneDisplayLists)
            lists.push_back(list);
        return lists;
    }
    static U32 differingPixels(const std::vector<U8>& a, const std::vector<U8>& b) {
        U32 n = 0;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])
                ++n;
        return n;
    }

    Resource<InteriorResource> mBuilding;
    U32 mCRC = 0;
    std::vector<U32> mPlaced;
};

} // namespace

// Every detail level registers with the manager when the first copy is placed; each copy gets
// one instance handle that serves every level and draws with the base light maps; handles stay
// dense as copies go.
TEST_F(InstanceDrawTest, PlacedCopiesRegisterTheirLightMapsAndKeepDenseHandles) {
    Ghost* first = place();
    ASSERT_NE(first, nullptr) << scenetest::transcript();
    ASSERT_EQ(first->getNumDetailLevels(), 2u);
    for (U32 d = 0; d < 2; ++d) {
        const U32 level = first->getDetailLevel(d)->getLMHandle();
        ASSERT_NE(level, Interior::NoLMHandle) << d;
        EXPECT_EQ(gInteriorLMManager.getNumInstances(level), 2u) << "the base and the copy";
    }
    EXPECT_EQ(first->getLMHandle(), 1u);
    const U32 level0 = first->getDetailLevel(0)->getLMHandle();
    ASSERT_GT(gInteriorLMManager.getNumLightmaps(level0), 0u);
    for (U32 j = 0; j < gInteriorLMManager.getNumLightmaps(level0); ++j) {
        EXPECT_EQ(gInteriorLMManager.getHandles(level0, first->getLMHandle())[j], nullptr);
        EXPECT_EQ(gInteriorLMManager.getHandle(level0, first->getLMHandle(), j),
                  gInteriorLMManager.getHandle(level0, 0, j));
        EXPECT_NE(gInteriorLMManager.getBitmap(level0, first->getLMHandle(), j), nullptr);
    }

    Ghost* second = place(MatrixF(true), Point3F(1, 1, 1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getLMHandle(), 2u);
    first->deleteObject();
    EXPECT_EQ(second->getLMHandle(), 1u) << "the last copy moves into the freed slot";
    for (U32 d = 0; d < 2; ++d)
        EXPECT_EQ(gInteriorLMManager.getNumInstances(second->getDetailLevel(d)->getLMHandle()), 2u);
    second->deleteObject();
    EXPECT_EQ(gInteriorLMManager.getNumInstances(level0), 1u) << "only the base is left";
}

// Drawn through the scene from its first room: the building covers the view, the seen zones are
// recorded into lists on the first frame and replayed unchanged on the next, the light maps went
// to GL before anything bound them, and the debug views' surface list holds the seen zones'
// surfaces.
TEST_F(InstanceDrawTest, SeenZonesAreRecordedOnceAndReplayedWithTheLightMapsUploaded) {
    const std::vector<U8> empty = frame(kEye, kTarget);
    Ghost* building = place();
    ASSERT_NE(building, nullptr);
    const U32 level0 = building->getDetailLevel(0)->getLMHandle();
    for (U32 j = 0; j < gInteriorLMManager.getNumLightmaps(level0); ++j)
        EXPECT_EQ(gInteriorLMManager.getHandle(level0, 0, j)->getGLName(), 0u) << "not uploaded before drawing";

    const GLint modelview = stackDepth(GL_MODELVIEW_STACK_DEPTH);
    const GLint projection = stackDepth(GL_PROJECTION_STACK_DEPTH);
    const std::vector<U8> first = frame(kEye, kTarget);
    EXPECT_GT(differingPixels(first, empty), Width * Height * 9 / 10) << "the rooms fill the view";
    for (U32 j = 0; j < gInteriorLMManager.getNumLightmaps(level0); ++j)
        EXPECT_NE(gInteriorLMManager.getHandle(level0, 0, j)->getGLName(), 0u) << j;

    const std::vector<U32> lists = recorded(*building, 0);
    const Interior& interior = *building->getDetailLevel(0);
    ASSERT_EQ(lists.size(), interior.getNumZones());
    U32 seenSurfaces = 0, seen = 0;
    for (U32 z = 0; z < lists.size(); ++z)
        if (lists[z]) {
            ++seen;
            seenSurfaces += interior.mZones[z].surfaceCount;
        }
    EXPECT_GE(seen, 3u) << "the three rooms down the doorways";
    EXPECT_EQ(lkActivePolyListSize, seenSurfaces);

    const std::vector<U8> second = frame(kEye, kTarget);
    EXPECT_EQ(recorded(*building, 0), lists) << "replayed, not recorded again";
    EXPECT_EQ(second, first);

    // What the draw turned on is off again and the stacks are where they were.
    EXPECT_FALSE(zuvedIsEnabled(GL_BLEND));
    for (GLenum unit : {GL_TEXTURE0_ARB + 1, GL_TEXTURE0_ARB + 0}) {
        zuvedActiveTextureARB(unit);
        EXPECT_FALSE(zuvedIsEnabled(GL_TEXTURE_2D)) << unit;
    }
    EXPECT_EQ(stackDepth(GL_MODELVIEW_STACK_DEPTH), modelview);
    EXPECT_EQ(stackDepth(GL_PROJECTION_STACK_DEPTH), projection);
    EXPECT_EQ(zuvedHostRefusedCalls(), 0u);
}

// The lists remember the alarm state and the material list they were recorded with: switching the
// alarm on, or a new material list (a skin), records the drawn level again; the animated light
// maps that changed are recomposed before drawing.
TEST_F(InstanceDrawTest, TheAlarmOrNewMaterialsRecordTheListsAgainAndChangedLightMapsAreRecomposed) {
    writeFile("interiors/lights.dif", readFile(std::string(BRASK_TEST_DATA) + "/interior_instance/lights.dif"));
    writeFile("interiors/stone.blnd.png",
              pngBytes(16, 16, false, [](U32 x, U32 y, U8* p) { p[0] = p[1] = p[2] = U8((x + y) % 2 ? 140 : 160); }));
    writeFile("interiors/plain.png", pngBytes(16, 16, false, [](U32, U32, U8* p) { p[0] = p[1] = p[2] = 150; }));
    const Point3F eye(1, 4, 2), target(16, 4, 1.5f);
    Ghost* rooms = place(MatrixF(true), Point3F(1, 1, 1), "interiors/lights.dif");
    ASSERT_NE(rooms, nullptr) << scenetest::transcript();
    ASSERT_TRUE(rooms->getDetailLevel(0)->hasAlarmState());
    frame(eye, target);
    const InteriorInstance::DetailInstance& drawn = rooms->getDetailInstances()[0];
    EXPECT_FALSE(drawn.alarmState);
    ASSERT_NE(recorded(*rooms, 0), std::vector<U32>(drawn.zoneDisplayLists.size(), 0));

    rooms->setAlarmMode(true);
    frame(eye, target);
    EXPECT_TRUE(drawn.alarmState) << "recorded again in the alarm state";

    MaterialList* before = rooms->materialMaps()[0];
    rooms->materialMaps()[0] = new MaterialList(before);
    delete before;
    frame(eye, target);
    EXPECT_EQ(drawn.materials, rooms->materialMaps()[0]);
    // A skin changes the textures inside the same list: the lists holding the old ones go.
    ASSERT_NE(recorded(*rooms, 0), std::vector<U32>(drawn.zoneDisplayLists.size(), 0));
    rooms->setSkinBase("worn");
    EXPECT_EQ(recorded(*rooms, 0), std::vector<U32>(drawn.zoneDisplayLists.size(), 0)) << "dropped with the skin";

    // A light switched on marks its surfaces changed; the next frame recomposes them.
    rooms->activateLight("t00");
    rooms->updateAllLights(500);
    InteriorInstance::LightInfo& info = rooms->getLightInfo(0);
    bool marked = false;
    for (U32 s = 0; s < info.surfaceChanged.getSize(); ++s)
        marked |= info.surfaceChanged.test(s);
    ASSERT_TRUE(marked);
    frame(eye, target);
    for (U32 s = 0; s < info.surfaceChanged.getSize(); ++s)
        EXPECT_FALSE(info.surfaceChanged.test(s)) << s;
}

// A blend material's texture lies beside the interior's file, as its other materials do: with
// the base skin stone.blnd keeps the texture interiors/stone.blnd, and another skin's texture is
// found there too.
TEST_F(InstanceDrawTest, ABlendMaterialBesideTheInteriorKeepsItsTextureWithTheBaseSkin) {
    writeFile("interiors/lights.dif", readFile(std::string(BRASK_TEST_DATA) + "/interior_instance/lights.dif"));
    writeFile("interiors/stone.blnd.png", pngBytes(16, 16, false, [](U32, U32, U8* p) { p[0] = p[1] = p[2] = 140; }));
    writeFile("interiors/stone.worn.png", pngBytes(16, 16, false, [](U32, U32, U8* p) { p[0] = p[1] = p[2] = 90; }));
    writeFile("interiors/plain.png", pngBytes(16, 16, false, [](U32, U32, U8* p) { p[0] = p[1] = p[2] = 150; }));
    Ghost* rooms = place(MatrixF(true), Point3F(1, 1, 1), "interiors/lights.dif");
    ASSERT_NE(rooms, nullptr) << scenetest::transcript();
    MaterialList* list = rooms->materialMaps()[0];
    S32 stone = -1;
    for (U32 i = 0; i < list->size(); ++i)
        if (list->getMaterialName(i) && !std::strcmp(list->getMaterialName(i), "stone.blnd"))
            stone = S32(i);
    ASSERT_GE(stone, 0);
    ASSERT_TRUE(bool(list->getMaterial(U32(stone)))) << scenetest::transcript();
    EXPECT_NE(list->getMaterial(U32(stone)).getGLName(), 0u);
    EXPECT_EQ(scenetest::transcript().find("Could not locate texture: stone.blnd"), std::string::npos);
    const TextureHandle base = list->getMaterial(U32(stone));
    rooms->setSkinBase("worn");
    ASSERT_TRUE(bool(list->getMaterial(U32(stone))));
    EXPECT_FALSE(list->getMaterial(U32(stone)) == base) << "the worn skin's texture, found beside the file";
}

// A copy's vertex colours are read from its light maps when it is placed (and again when they are
// baked or read from the cache), one per winding entry of each level; drawing never builds them,
// even for a level left without colours.
TEST_F(InstanceDrawTest, VertexColoursAreReadWhenPlacedNotWhenDrawnBecauseTheFileSizesThemInsideTheLoadScope) {
    Ghost* building = place();
    ASSERT_NE(building, nullptr);
    std::vector<const Vector<ColorI>*> kept;
    for (U32 d = 0; d < building->getNumDetailLevels(); ++d) {
        Interior* level = building->getDetailLevel(d);
        const Vector<ColorI>* colours = building->getVertexColorsNormal(d);
        ASSERT_NE(colours, nullptr);
        Vector<ColorI> normal, alarm;
        level->rebuildVertexColors(building->getLMHandle(), &normal, &alarm);
        ASSERT_EQ(colours->size(), level->mWindings.size()) << d;
        for (U32 k = 0; k < normal.size(); ++k)
            EXPECT_TRUE((*colours)[k] == normal[k]) << d << " " << k;
        kept.push_back(colours);
    }
    building->getVertexColorsNormal(0)->setSize(0);
    frame(kEye, kTarget);
    frame(kOutside, kCentre);
    for (U32 d = 0; d < kept.size(); ++d)
        EXPECT_EQ(building->getVertexColorsNormal(d), kept[d]) << d;
    EXPECT_EQ(building->getVertexColorsNormal(0)->size(), 0u);
    EXPECT_EQ(building->getVertexColorsNormal(1)->size(), building->getDetailLevel(1)->mWindings.size());
}

// Hidden while the editor runs, or handed an image that is not its own, the building draws nothing.
TEST_F(InstanceDrawTest, NothingIsDrawnWhenHiddenInTheEditorOrForAForeignImage) {
    // The building with its outer faces, seen from outside (its mirror faces into a room).
    writeFile("interiors/house.dif",
              readFile(std::string(BRASK_TEST_DATA) + "/interior_draw/disc/interiors/building.dif"));
    const std::vector<U8> empty = frame(kOutside, kCentre);
    Ghost* building = place(MatrixF(true), Point3F(1, 1, 1), "interiors/house.dif");
    ASSERT_NE(building, nullptr);
    building->setHidden(true);
    gEditingMission = true;
    const std::vector<U8> hidden = frame(kOutside, kCentre);
    gEditingMission = false;
    building->setHidden(false);
    EXPECT_EQ(hidden, empty);
    EXPECT_GT(differingPixels(frame(kOutside, kCentre), empty), Width * Height / 20) << "shown again";

    SceneRenderImage foreign;
    foreign.object = building;
    building->renderObject(nullptr, &foreign);
    building->renderObject(nullptr, nullptr);
    EXPECT_EQ(zuvedHostRefusedCalls(), 0u);
}

// A building's mirror reads the building it belongs to: its placement, its levels, its materials
// and its light-map handle.
TEST_F(InstanceDrawTest, MirrorsReachTheirBuilding) {
    Ghost* building = place();
    ASSERT_NE(building, nullptr);
    bool found = false;
    for (U32 d = 0; d < building->getNumDetailLevels(); ++d)
        for (InteriorSubObject* sub : building->getSubObjects()[d]) {
            found = true;
            EXPECT_EQ(sub->getInstanceObject(), building);
            EXPECT_EQ(sub->getInstanceInterior(d), building->getDetailLevel(d));
            EXPECT_EQ(sub->getInstanceInterior(7), nullptr);
            EXPECT_EQ(sub->getInstanceMaterials(d), building->getMaterialMap(d));
            EXPECT_EQ(sub->getInstanceLightMapHandle(), building->getLMHandle());
        }
    EXPECT_TRUE(found) << "the building has a mirror";
}

namespace {

// An object of the light set that registers the lights it is given for every frame.
class Emitter : public SimObject {
public:
    std::vector<LightInfo*> lights;
    void registerLights(void* manager, bool) override {
        for (LightInfo* l : lights)
            static_cast<LightManager*>(manager)->lkRegisterGlobalLight(l);
    }
};

void makePoint(LightInfo& l, const Point3F& at, F32 radius) {
    l.mType = LightInfo::Point;
    l.mPosition = at;
    l.mRadius = radius;
    l.mColor = ColorF(1, 0.8f, 0.5f, 1);
    l.mAllowDynamicLightingCache = true;
}

class DynamicLightTest : public InstanceDrawTest {
protected:
    void SetUp() override {
        InstanceDrawTest::SetUp();
        writeFile("common/lighting/lightFalloffMono.png", pngBytes(32, 32, false, [](U32 x, U32 y, U8* p) {
                      const F32 dx = (F32(x) + 0.5f) / 16 - 1, dy = (F32(y) + 0.5f) / 16 - 1;
                      p[0] = p[1] = p[2] = U8(255 * std::max(0.0f, 1 - std::sqrt(dx * dx + dy * dy)));
                  }));
        mEmitter = new Emitter;
        ASSERT_TRUE(mEmitter->registerObject());
        Sim::gLightSet->addObject(mEmitter);
        mSavedDynamic = InteriorInstance::smRenderDynamicLights;
        InteriorInstance::smRenderDynamicLights = true;
    }
    void TearDown() override {
        InteriorInstance::smRenderDynamicLights = mSavedDynamic;
        mEmitter->deleteObject();
        InstanceDrawTest::TearDown();
    }
    // The surfaces a light at `at` reaches on the building's finest level, found afresh.
    static std::vector<U32> reached(InteriorInstance& building, const Point3F& at, F32 radius) {
        Point3F centre;
        building.getRenderWorldTransform().mulP(at, &centre);
        centre.convolveInverse(building.getScale());
        Interior& level = *building.getDetailLevel(0);
        std::vector<U32> surfaces(level.mSurfaces.size() + 1);
        U32 count = 0;
        const Point3F r(radius, radius, radius);
        level.buildLightPolyList(surfaces.data(), &count, Box3F(centre - r, centre + r),
                                 building.getRenderWorldTransform(), building.getScale());
        surfaces.resize(count);
        std::sort(surfaces.begin(), surfaces.end());
        return surfaces;
    }
    static std::vector<U32> cached(const InteriorInstance& building, const LightInfo& light) {
        const lkInteriorDynamicLightingCache::data* entry =
            lkInteriorDynamicLightingCache::lkLookup(building.getId(), light.mId.value());
        if (!entry)
            return {};
        std::vector<U32> surfaces(entry->surfaces.begin(), entry->surfaces.end());
        std::sort(surfaces.begin(), surfaces.end());
        return surfaces;
    }

    Emitter* mEmitter = nullptr;
    bool mSavedDynamic = true;
};

} // namespace

// A lamp in the first room brightens what it reaches; its surfaces are found once for the
// building and the lamp and kept; a lamp whose reach misses the building is never looked up; two
// buildings lit by one lamp keep two entries; a building that goes takes its entries with it.
TEST_F(DynamicLightTest, ALampsSurfacesAreFoundOncePerBuildingAndLamp) {
    Ghost* building = place();
    ASSERT_NE(building, nullptr);
    const std::vector<U8> unlit = frame(kEye, kTarget);
    const size_t before = lkInteriorDynamicLightingCache::lkEntryCount();

    LightInfo lamp, far;
    makePoint(lamp, Point3F(4, 4, 1), 3);
    makePoint(far, Point3F(200, 200, 1), 3);
    mEmitter->lights = {&lamp, &far};
    const std::vector<U8> lit = frame(kEye, kTarget);
    EXPECT_GT(differingPixels(lit, unlit), 100u) << "the lamp brightens the floor and walls";
    EXPECT_EQ(lkInteriorDynamicLightingCache::lkEntryCount(), before + 1) << "the far lamp is never looked up";
    const std::vector<U32> expected = reached(*building, lamp.mPosition, lamp.mRadius);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(cached(*building, lamp), expected);
    EXPECT_EQ(frame(kEye, kTarget), lit) << "the kept surfaces draw the same";

    // From outside both copies, placed one over the other, are drawn.
    Ghost* second = place(MatrixF(true), Point3F(1, 1, 1));
    ASSERT_NE(second, nullptr);
    frame(kOutside, kCentre);
    EXPECT_EQ(lkInteriorDynamicLightingCache::lkEntryCount(), before + 2);
    const U32 secondId = second->getId();
    second->deleteObject();
    EXPECT_EQ(lkInteriorDynamicLightingCache::lkEntryCount(), before + 1);
    EXPECT_EQ(lkInteriorDynamicLightingCache::lkLookup(secondId, lamp.mId.value()), nullptr);
}

// A lamp deleted and a new one made in its storage, at the same change stamp, is a new light: its
// surfaces are its own, not its predecessor's. The old lamp's entry goes with it.
TEST_F(DynamicLightTest, ANewLampInADeletedLampsPlaceFindsNoStaleSurfaces) {
    Ghost* building = place();
    ASSERT_NE(building, nullptr);
    alignas(LightInfo) unsigned char storage[sizeof(LightInfo)];
    LightInfo* old = new (storage) LightInfo;
    makePoint(*old, Point3F(4, 4, 1), 3);
    mEmitter->lights = {old};
    frame(kEye, kTarget);
    const U32 oldId = old->mId.value();
    const std::vector<U32> oldSurfaces = cached(*building, *old);
    ASSERT_FALSE(oldSurfaces.empty());
    old->~LightInfo();
    mEmitter->lights.clear();
    EXPECT_EQ(lkInteriorDynamicLightingCache::lkLookup(building->getId(), oldId), nullptr);

    // The newcomer lights only the zone of the last surface its predecessor lit.
    Interior* level = building->getDetailLevel(0);
    const S32 zone = S32(building->getSurfaceZone(oldSurfaces.back(), level));
    LightInfo* next = new (storage) LightInfo;
    makePoint(*next, Point3F(4, 4, 1), 3);
    next->mChangeStamp = 0;
    next->mDiffuseRestrictZone = true;
    next->mZones[0] = zone;
    mEmitter->lights = {next};
    frame(kEye, kTarget);
    EXPECT_NE(next->mId.value(), oldId);
    std::vector<U32> expected;
    for (U32 s : reached(*building, next->mPosition, next->mRadius))
        if (S32(building->getSurfaceZone(s, level)) == zone)
            expected.push_back(s);
    EXPECT_EQ(cached(*building, *next), expected);
    EXPECT_NE(expected, oldSurfaces);
    mEmitter->lights.clear();
    next->~LightInfo();
}

// The kept surfaces are found again when the lamp moves without a new stamp (its fields are
// compared) or the building moves under it.
TEST_F(DynamicLightTest, TheSurfacesAreFoundAgainWhenTheLampOrTheBuildingMoves) {
    Ghost* building = place();
    ASSERT_NE(building, nullptr);
    LightInfo lamp;
    makePoint(lamp, Point3F(4, 4, 1), 3);
    mEmitter->lights = {&lamp};
    frame(kEye, kTarget);
    const std::vector<U32> first = cached(*building, lamp);
    ASSERT_FALSE(first.empty());

    auto entry = [&] { return lkInteriorDynamicLightingCache::lkLookup(building->getId(), lamp.mId.value()); };
    lamp.mPosition.set(12, 4, 1);
    frame(kEye, kTarget);
    ASSERT_NE(entry(), nullptr);
    EXPECT_TRUE(entry()->valid);
    EXPECT_EQ(entry()->lightPosition, lamp.mPosition) << "found again for the lamp where it is now";
    EXPECT_EQ(cached(*building, lamp), reached(*building, lamp.mPosition, lamp.mRadius));

    MatrixF moved(true);
    moved.setPosition(Point3F(-8, 0, 0));
    building->setTransform(moved);
    frame(Point3F(-7.4f, 3.5f, 1.6f), Point3F(16, 3.5f, 1.2f));
    ASSERT_NE(entry(), nullptr);
    EXPECT_EQ(entry()->worldToObject, building->getRenderWorldTransform()) << "found again for the new placement";
    EXPECT_EQ(cached(*building, lamp), reached(*building, lamp.mPosition, lamp.mRadius));
    mEmitter->lights.clear();
}
