// A placed building's part of the lighting job: the lexel grid of every surface record against the
// interior's own light-map texgen, a lamp restricted to one room's zone against a scan of every
// surface's zone, the vertex colours read back from the baked maps, the GL-lighting flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "bakeFixture.h"
#include "core/memStream.h"
#include "gfx/gBitmap.h"
#include "interior/interiorLMManager.h"
#include "light/lightManager.h"
#include "light/lightingModels.h"
#include "lighting/interiorProxy.h"
#include "lighting/persistInfo.h"
#include "lighting/sceneLighting.h"
#include "lighting/shadowObjects.h"
#include "lighting/terrainProxy.h"
#include "math/mathUtils.h"

using namespace baketest;

namespace {

class InteriorProxyTest : public BakeTest {
protected:
    // A lamp of radius 12 without shadows, through the inverse-square model.
    static LightInfo lamp(const Point3F& at) {
        LightInfo light;
        light.mType = LightInfo::StaticPoint;
        light.mPosition = at;
        light.mRadius = 12;
        light.mColor = ColorF(1, 0.8f, 0.5f, 1);
        light.mAmbient = ColorF(0, 0, 0, 1);
        light.mCastsShadows = false;
        light.mLightingModelName = lkLightingModelManager::lkInverseSquare()->getName();
        return light;
    }

    // Lights the instance with the lamp through its proxy, as the job does.
    static void bake(BakedInstance* instance, LightInfo& light) {
        InteriorProxy proxy(instance);
        ASSERT_TRUE(proxy.calcValidation());
        ASSERT_TRUE(proxy.loadResources());
        proxy.init();
        ASSERT_TRUE(proxy.preLight(&light));
        proxy.light(&light);
        proxy.postLight(true);
    }

    // A building lit by a lamp in its first room, its lighting exported into `chunk` as the
    // cache takes it; null when a step failed.
    BakedInstance* bakedAndExported(PersistInfo::InteriorChunk* chunk) {
        BakedInstance* instance = place(MatrixF(true));
        if (!instance)
            return nullptr;
        LightInfo light = lamp(Point3F(4, 4, 2));
        bake(instance, light);
        InteriorProxy exporter(instance);
        return exporter.calcValidation() && exporter.getPersistInfo(chunk) ? instance : nullptr;
    }

    static GBitmap* baked(BakedInstance* instance, U32 index) {
        return gInteriorLMManager.getBitmap(instance->getDetailLevel(0)->getLMHandle(), instance->lmHandle(), index);
    }
    static GBitmap* base(BakedInstance* instance, U32 index) {
        return gInteriorLMManager.getBitmap(instance->getDetailLevel(0)->getLMHandle(), 0, index);
    }

    // Whether any lexel of the surface's block in its light map differs from the base map's.
    static bool surfaceChanged(BakedInstance* instance, U32 surface) {
        Interior* interior = instance->getDetailLevel(0);
        const Interior::Surface& s = interior->getSurface(surface);
        const U32 index = interior->getNormalLMapIndex(surface);
        GBitmap* now = baked(instance, index);
        GBitmap* was = base(instance, index);
        if (!now || !was || now == was)
            return false;
        for (U32 y = s.lightMapY; y < U32(s.lightMapY + s.lightMapHeight); ++y)
            for (U32 x = s.lightMapX; x < U32(s.lightMapX + s.lightMapWidth); ++x)
                if (std::memcmp(now->getAddress(x, y), was->getAddress(x, y), 3) != 0)
                    return true;
        return false;
    }
};

// Every lexel of every record, placed in the world, lies on its surface and is where the
// interior's own texgen puts that lexel of the light map (square lexels of the S size).
TEST_F(InteriorProxyTest, LexelGridsLieWhereTheTexgenPutsThem) {
    MatrixF turned(Point3F(0, 0, F32(M_PI) / 6));
    turned.setPosition(Point3F(20, 30, 60));
    const struct {
        MatrixF at;
        Point3F scale;
    } placements[] = {
        {MatrixF(true), Point3F(1, 1, 1)},
        {turned, Point3F(1.5f, 1.5f, 1.5f)},
        {MatrixF(true), Point3F(2, 1, 1.5f)},
        {turned, Point3F(2, 1, 1.5f)}}; // the steps were turned before scaling
    for (const auto& placement : placements) {
        BakedInstance* inst = place(placement.at, placement.scale);
        ASSERT_TRUE(inst);
        LightInfo light = lamp(inst->getWorldBox().getCenter());
        InteriorProxy proxy(inst);
        ASSERT_TRUE(proxy.preLight(&light));
        Interior* interior = inst->getDetailLevel(0);
        ASSERT_EQ(proxy.mSurfaces.size(), interior->getSurfaceCount());
        MatrixF toObject = inst->getTransform();
        toObject.inverse();
        const F32 W = F32(base(inst, 0)->getWidth());
        for (const auto& record : proxy.mSurfaces) {
            const auto& gen = interior->getLMTexGenEQ(U32(record->mSurfaceIndex));
            const Interior::Surface& surface = interior->getSurface(U32(record->mSurfaceIndex));
            PlaneF plane = interior->getPlane(surface.planeIndex);
            if (surface.planeIndex & 0x8000)
                plane.neg();
            S32 s = 0, t = 0;
            for (S32 k = 0; k < 3; ++k) {
                if (gen.planeS[k] != 0)
                    s = k;
                if (gen.planeT[k] != 0)
                    t = k;
            }
            for (S32 j : {0, record->mLexelExtent.y - 1})
                for (S32 i : {0, record->mLexelExtent.x - 1}) {
                    const Point3D w =
                        record->mWorldPosition + record->mLightMapSVector * F64(i) + record->mLightMapTVector * F64(j);
                    Point3F q(F32(w.x), F32(w.y), F32(w.z));
                    toObject.mulP(q);
                    q.x /= placement.scale.x;
                    q.y /= placement.scale.y;
                    q.z /= placement.scale.z;
                    EXPECT_NEAR(plane.distToPlane(q), 0.0f, 1e-3f) << record->mSurfaceIndex;
                    EXPECT_NEAR((mDot(gen.planeS, q) + gen.planeS.d) * W, F32(record->mLexelOffset.x + i), 1e-3f)
                        << record->mSurfaceIndex << " lexel " << i << "," << j;
                    EXPECT_NEAR((mDot(gen.planeT, q) + gen.planeT.d) * W * gen.planeS[s] / gen.planeT[t],
                                F32(record->mLexelOffset.y + j), 1e-3f)
                        << record->mSurfaceIndex << " lexel " << i << "," << j;
                    // The world plane of the record holds the point too.
                    EXPECT_NEAR(record->mSurfacePlane.distToPlane(Point3F(F32(w.x), F32(w.y), F32(w.z))), 0.0f, 2e-3f);
                }
        }
    }
}

// A lamp whose light stays in its zone lights surfaces of that room only; the surface's own zone
// decides, as a scan over every surface's zone says. Without the restriction the lamp reaches
// surfaces of the other room (no shadows are cast), so the scan has something to tell apart.
TEST_F(InteriorProxyTest, ALampKeptToItsZoneLightsOnlyThatRoomsSurfaces) {
    for (bool restricted : {true, false}) {
        BakedInstance* inst = place(MatrixF(true));
        ASSERT_TRUE(inst);
        Interior* interior = inst->getDetailLevel(0);
        const Point3F at(4, 4, 2);
        const U32 room = inst->getPointZone(at);
        ASSERT_NE(room, 0u);
        LightInfo light = lamp(at);
        light.mZones[0] = S32(room);
        light.mZones[1] = -1;
        light.mDiffuseRestrictZone = light.mAmbientRestrictZone = restricted;
        bake(inst, light);
        U32 inRoom = 0, elsewhere = 0;
        for (U32 s = 0; s < interior->getSurfaceCount(); ++s) {
            if (!surfaceChanged(inst, s))
                continue;
            (inst->getSurfaceZone(s, interior) == room ? inRoom : elsewhere)++;
        }
        EXPECT_GT(inRoom, 0u) << restricted;
        if (restricted)
            EXPECT_EQ(elsewhere, 0u);
        else
            EXPECT_GT(elsewhere, 0u);
        // The interior leaves memory with its last building: its handle is read first.
        gInteriorLMManager.removeInstance(interior->getLMHandle(), inst->lmHandle());
        mPlaced.back()->deleteObject();
        mPlaced.pop_back();
    }
}

// After the last light the instance's vertex colours are read again from its baked maps: every
// winding entry holds the lexel its texgen points at, and the lamp shows in some of them.
TEST_F(InteriorProxyTest, VertexColoursAreReadFromTheBakedMaps) {
    BakedInstance* inst = place(MatrixF(true));
    ASSERT_TRUE(inst);
    Interior* interior = inst->getDetailLevel(0);
    LightInfo light = lamp(Point3F(4, 4, 2));
    bake(inst, light);
    Vector<ColorI>* colours = inst->getVertexColorsNormal(0);
    ASSERT_TRUE(colours);
    ASSERT_EQ(colours->size(), interior->mWindings.size());
    U32 lit = 0;
    for (U32 s = 0; s < interior->getSurfaceCount(); ++s) {
        const Interior::Surface& surface = interior->getSurface(s);
        const auto& gen = interior->getLMTexGenEQ(s);
        GBitmap* now = baked(inst, interior->getNormalLMapIndex(s));
        GBitmap* was = base(inst, interior->getNormalLMapIndex(s));
        ASSERT_TRUE(now && was);
        for (U32 k = surface.windingStart; k < surface.windingStart + surface.windingCount; ++k) {
            const Point3F& p = interior->getPoint(interior->getWinding(k));
            const S32 x = std::clamp(S32(std::floor((mDot(gen.planeS, p) + gen.planeS.d) * now->getWidth())), 0,
                                     S32(now->getWidth()) - 1);
            const S32 y = std::clamp(S32(std::floor((mDot(gen.planeT, p) + gen.planeT.d) * now->getHeight())), 0,
                                     S32(now->getHeight()) - 1);
            const U8* texel = now->getAddress(x, y);
            const ColorI& c = (*colours)[k];
            EXPECT_EQ(c.red, texel[0]) << s << " " << k;
            EXPECT_EQ(c.green, texel[1]);
            EXPECT_EQ(c.blue, texel[2]);
            lit += std::memcmp(texel, was->getAddress(x, y), 3) != 0;
        }
    }
    EXPECT_GT(lit, 0u);
}

// The lighting job gathers the scene's shadow casters once while the scene keeps them: each
// building's first light and each sun over the terrain take the list gathered before, and an
// object added or removed between two steps is seen at the next.
TEST_F(InteriorProxyTest, TheCastersAreGatheredOnceWhileTheSceneKeepsThem) {
    BakedInstance* first = place(MatrixF(true));
    MatrixF there(true);
    there.setPosition(Point3F(60, 0, 0));
    BakedInstance* second = place(there);
    ASSERT_TRUE(first && second);
    std::unique_ptr<TerrainFile> file = terraintest::flatFile(320);
    putOnDisc("terrains/flat.ter", *file);
    TerrainBlock* block = addBlock("terrains/flat.ter");
    ASSERT_TRUE(block);
    auto listed = [](SceneObject* object) {
        return std::count_if(lkShadowObjects::lkObjects.begin(), lkShadowObjects::lkObjects.end(),
                             [&](const SimObjectPtr<SceneObject>& p) { return p.getObject() == object; });
    };

    lkShadowObjects::lkClearStaticMeshBVPTData();
    const U32 before = lkShadowObjects::lkObjectQueries;
    LightInfo suns[2];
    for (U32 i = 0; i < 2; ++i) {
        suns[i].mType = LightInfo::Vector;
        Point3F dir(i ? -0.4f : 0.6f, 0.3f, -1);
        dir.normalize();
        suns[i].mDirection = dir;
        suns[i].mColor = ColorF(0.5f, 0.5f, 0.5f, 1);
    }
    SceneLighting::TerrainProxy terrain(block);
    terrain.init();
    for (LightInfo& sun : suns) {
        ASSERT_TRUE(terrain.preLight(&sun));
        terrain.light(&sun);
    }
    InteriorProxy a(first), b(second);
    for (InteriorProxy* proxy : {&a, &b}) {
        ASSERT_TRUE(proxy->loadResources());
        proxy->init();
        ASSERT_TRUE(proxy->preLight(&suns[0]));
    }
    EXPECT_EQ(lkShadowObjects::lkObjectQueries - before, 1u);
    EXPECT_EQ(listed(first) + listed(second) + listed(block), 3);

    // A building placed between two steps is among the casters of the next.
    BakedInstance* third = place(MatrixF(true));
    ASSERT_TRUE(third);
    InteriorProxy c(third);
    ASSERT_TRUE(c.loadResources());
    c.init();
    ASSERT_TRUE(c.preLight(&suns[0]));
    EXPECT_EQ(lkShadowObjects::lkObjectQueries - before, 2u);
    EXPECT_EQ(listed(third), 1);
    // The terrain removed: no longer listed.
    block->deleteObject();
    terrain.light(&suns[1]);
    EXPECT_EQ(lkShadowObjects::lkObjectQueries - before, 2u) << "a terrain without its block asks nothing";
    InteriorProxy again(first);
    ASSERT_TRUE(again.loadResources());
    again.init();
    ASSERT_TRUE(again.preLight(&suns[1]));
    EXPECT_EQ(lkShadowObjects::lkObjectQueries - before, 3u);
    EXPECT_EQ(lkShadowObjects::lkObjects.size(), 3u);
    EXPECT_EQ(listed(first) + listed(second) + listed(third), 3);
}

// The job makes the instance's field the value its drawing uses before it bakes.
TEST_F(InteriorProxyTest, TheJobMakesTheFieldTheDrawingsGLLightingFlag) {
    BakedInstance* inst = place(MatrixF(true));
    ASSERT_TRUE(inst);
    inst->setDataField(StringTable->insert("useGLLighting"), nullptr, "1");
    ASSERT_TRUE(inst->getUseGLLighting());
    EXPECT_FALSE(inst->getRenderGLLighting());
    SceneLighting job;
    std::unique_ptr<SceneLighting::ObjectProxy> proxy(job.makeProxy(inst));
    ASSERT_TRUE(proxy);
    EXPECT_NE(dynamic_cast<InteriorProxy*>(proxy.get()), nullptr);
    EXPECT_TRUE(inst->getRenderGLLighting());
}

// A cache whose light-map index lies past the interior's light maps is refused before any map
// is looked up by it; the building is then relit.
TEST_F(InteriorProxyTest, ALightMapIndexPastTheInteriorsMapsIsRefused) {
    PersistInfo::InteriorChunk chunk;
    ASSERT_TRUE(bakedAndExported(&chunk));
    ASSERT_EQ(chunk.mLightMapIndices.size(), 1u);
    BakedInstance* second = place(MatrixF(true));
    ASSERT_TRUE(second);
    InteriorProxy importer(second);
    ASSERT_TRUE(importer.loadResources());
    for (U32 index : {1u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        chunk.mLightMapIndices[0] = index;
        EXPECT_FALSE(importer.setPersistInfo(&chunk)) << index;
    }
}

// Decided deviation: the proxy exports what it baked, the instance's own light maps and its
// vertex colours, so a mission with buildings is read back from its cache. Through the file's
// writer and reader, a freshly placed copy that has drawn nothing yet gets every pixel and colour.
TEST_F(InteriorProxyTest, BakedLightMapsGoThroughTheCacheToAFreshCopy_Deviation) {
    PersistInfo out;
    auto* chunk = new PersistInfo::InteriorChunk;
    out.mChunks.push_back(new PersistInfo::MissionChunk);
    out.mChunks.push_back(chunk);
    BakedInstance* first = bakedAndExported(chunk);
    ASSERT_TRUE(first);
    EXPECT_EQ(chunk->mCRC, first->getCRC());
    ASSERT_EQ(chunk->mLightMapCounts.size(), 1u);
    ASSERT_EQ(chunk->mLightMapCounts[0], 1u);

    std::vector<char> buffer(1 << 20);
    MemStream writer(U32(buffer.size()), buffer.data(), false, true);
    ASSERT_TRUE(out.write(writer));
    MemStream reader(writer.getPosition(), buffer.data(), true, false);
    PersistInfo back;
    ASSERT_TRUE(back.read(reader));
    ASSERT_EQ(back.mChunks.size(), 2u);

    BakedInstance* second = place(MatrixF(true));
    ASSERT_TRUE(second);
    ASSERT_EQ(second->getVertexColorsNormal(0)->size(), 0u);
    InteriorProxy importer(second);
    ASSERT_TRUE(importer.loadResources());
    ASSERT_TRUE(importer.setPersistInfo(back.mChunks[1]));
    GBitmap* a = baked(first, 0);
    GBitmap* b = baked(second, 0);
    ASSERT_TRUE(a && b);
    ASSERT_NE(b, base(second, 0));
    EXPECT_EQ(std::memcmp(a->getAddress(0, 0), b->getAddress(0, 0), size_t(a->getWidth()) * a->getHeight() * 3), 0);
    const Vector<ColorI>& ca = *first->getVertexColorsNormal(0);
    const Vector<ColorI>& cb = *second->getVertexColorsNormal(0);
    ASSERT_EQ(ca.size(), cb.size());
    for (U32 k = 0; k < ca.size(); ++k)
        EXPECT_TRUE(ca[k] == cb[k]) << k;
}

} // namespace
