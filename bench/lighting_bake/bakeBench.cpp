// Time to bake a generated mission's lighting, piece by piece, beside the 16.7 ms of a 60 Hz
// frame and the seconds a mission may take to load: the sun swept across a 256 x 256 hill
// terrain (one vector light, level 0), four point lights baked into the terrain light map with
// shadow rays, a building's surfaces (a 64 x 64-lexel wall under a point light), and shadow rays
// against a static mesh through its partition tree beside a scan of every triangle; and the whole
// generated mission (hill, the two-room building, a sun and a lamp) baked through its proxies.
#include "../../tests/terrain/terrainTestSupport.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "audio/audioDataBlock.h"
#include "core/res/resManager.h"
#include "gfx/gTexManager.h"
#include "interior/interior.h"
#include "interior/interiorInstance.h"
#include "interior/interiorLMManager.h"
#include "interior/interiorRes.h"
#include "lighting/interiorProxy.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sim/consoleObject.h"
#include "sim/sim.h"
#include "terrain/sky.h"
#include "terrain/sun.h"
#include "terrain/waterBlock.h"

#include "interior/constructorSimpleMesh.h"
#include "light/lightManager.h"
#include "light/lightingModels.h"
#include "lighting/lightMap.h"
#include "lighting/sceneLighting.h"
#include "lighting/shadowObjects.h"
#include "lighting/terrainProxy.h"

namespace {

// A terrain fixture outside a test: a block over a generated hill.
class HillScene : public terraintest::TerrainTest {
public:
    // Does by hand what a test runner would do through SetUp: class registration, scratch folders,
    // simulation and resource managers, then the terrain, then the building. The order matters,
    // since the terrain and the building are loaded by name from the mounted scratch disc and the
    // building's height is read from the finished terrain.
    HillScene() {
        // The test fixture's set-up without a running test: a scratch disc and write folder.
        scenetest::startSceneLevel([] {
            audioRegisterDataBlocks();
            AbstractClassRep::registerClassRep(&TerrainBlock::dynClassRep);
            WaterBlock::registerClass();
            AbstractClassRep::registerClassRep(&Sky::dynClassRep);
            AbstractClassRep::registerClassRep(&Sun::dynClassRep);
            InteriorInstance::registerClasses();
        });
        // The process id keeps two benchmarks running side by side out of each other's folder;
        // remove_all clears what an earlier process with the same id may have left.
        mRoot = (std::filesystem::temp_directory_path() / ("brask-bake-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(mRoot);
        std::filesystem::create_directories(mRoot + "/disc/terrains");
        std::filesystem::create_directories(mRoot + "/write");
        hostConfig().writeDir = mRoot + "/write";
        DVDHostMount((mRoot + "/disc").c_str());
        Sim::init();
        ResManager::create();
        registerTerrainResources();
        std::unique_ptr<TerrainFile> f = terraintest::flatFile(320);
        for (S32 y = 0; y < 256; ++y)
            for (S32 x = 0; x < 256; ++x) {
                // A bell-shaped hill centred on square 128, 128 with a spread of 30 squares, in
                // the height map's own integer units. The top is 3320, 30 squares out it is 2139,
                // and at the middle of an edge the added 0.33 is cut off, leaving the flat 320.
                const F32 dx = F32(x - 128), dy = F32(y - 128);
                f->heightMap[terrainIndex(U32(x), U32(y))] =
                    U16(320 + 3000.0f * std::exp(-(dx * dx + dy * dy) / (2 * 30.0f * 30.0f)));
            }
        // Runs after the height loop so that the grid map matches the final heights. The file is
        // then put on the disc under the same name that addBlock loads.
        f->buildGridMap();
        putOnDisc("terrains/hill.ter", *f);
        block = addBlock("terrains/hill.ter");

        // The building on the ground west of the hill, registered with the light-map manager.
        registerInteriorResources();
        TextureManager::create();
        gServerSceneGraph = new SceneGraph(false);
        gServerSceneRoot = new SceneRoot;
        gServerSceneGraph->addObjectToScene(gServerSceneRoot);
        writeDiscFile("interiors/house.dif",
                      terraintest::readHostFile(std::string(BRASK_TEST_DATA) + "/lighting_bake/disc/house.dif"));
        building = new Building;
        building->setFile("interiors/house.dif");
        const Point3F origin = block->getTransform().getPosition();
        F32 ground = 0;
        // The query point is relative to the block's corner, while the building's transform is in
        // world space, so the block's origin is added below. Square 60 at 8 units a square gives
        // 480 on both axes.
        block->getHeight(Point2F(60 * 8, 60 * 8), &ground);
        MatrixF at(true);
        at.setPosition(origin + Point3F(60 * 8, 60 * 8, ground));
        building->setScale(Point3F(4, 4, 4));
        building->setTransform(at);
        // On failure the pointer goes back to null and the block stays usable, so just the
        // benchmark that needs the building has to test for it.
        if (!building->registerObject()) {
            delete building;
            building = nullptr;
            return;
        }
        // An interior level is registered once, when it has no handle yet, and this has to come
        // before addInstance, which is given that handle. The same instance handle is passed for
        // each detail level.
        for (U32 d = 0; d < building->getNumDetailLevels(); ++d) {
            Interior* level = building->getDetailLevel(d);
            if (level->getLMHandle() == Interior::NoLMHandle)
                gInteriorLMManager.addInterior(level->mLMHandle, U32(level->mLightMaps.size()), level);
            gInteriorLMManager.addInstance(level->getLMHandle(), building->lmHandle(), building);
        }
    }
    class Building : public InteriorInstance {
    public:
        void setFile(const char* name) { mInteriorFileName = StringTable->insert(name); }
        U32& lmHandle() { return mLMHandle; }
    };
    // Null means the building could not be registered. This initialiser and the one for `block`
    // run before the constructor body, although they are declared below it.
    Building* building = nullptr;
    ~HillScene() override { TearDown(); }
    // googletest declares TestBody pure virtual, so the class needs one before it can be
    // instantiated outside a test.
    void TestBody() override {}
    TerrainBlock* block = nullptr;
};

// Built on the first call and shared by the benchmarks that use it. They call it ahead of their
// timed loops, so the set-up is not measured; the scratch state is torn down at program exit.
HillScene& scene() {
    static HillScene s;
    return s;
}

void BM_TerrainSunSweep(benchmark::State& state) {
    TerrainBlock* block = scene().block;
    LightInfo sun;
    sun.mType = LightInfo::Vector;
    Point3F dir(0.8f, 0.3f, -0.5f);
    dir.normalize();
    sun.mDirection = dir;
    sun.mColor = ColorF(0.7f, 0.7f, 0.6f);
    for (auto _ : state) {
        // A new proxy per pass gives each sweep the same starting state; its construction and
        // init() are therefore part of the measured time.
        SceneLighting::TerrainProxy proxy(block);
        proxy.init();
        proxy.preLight(&sun);
        proxy.light(&sun);
        benchmark::DoNotOptimize(proxy.mLightmap[1234]);
    }
    // Items are light-map lexels: 512 a side over 256 squares, so two per square along each axis.
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_TerrainSunSweep)->Unit(benchmark::kMillisecond);

// The generated mission as the job bakes it: the sun swept over the terrain with the building
// casting, the lamp on the terrain, then every surface of the building under both.
void BM_GeneratedMissionWithBuilding(benchmark::State& state) {
    HillScene& hill = scene();
    if (!hill.building) {
        state.SkipWithError("the building could not be placed");
        return;
    }
    LightInfo sun;
    sun.mType = LightInfo::Vector;
    Point3F dir(0.8f, 0.3f, -0.5f);
    dir.normalize();
    sun.mDirection = dir;
    sun.mColor = ColorF(0.7f, 0.7f, 0.6f);
    sun.mCastsShadows = true;
    LightInfo lamp;
    lamp.mType = LightInfo::StaticPoint;
    lamp.mPosition = hill.building->getWorldBox().getCenter();
    lamp.mRadius = 12.0f;
    lamp.mColor = ColorF(1, 0.8f, 0.5f);
    lamp.mCastsShadows = true;
    lamp.mLightingModelName = lkLightingModelManager::lkInverseSquare()->getName();
    // This switch is global, so its value is saved here and put back after the loop to leave the
    // other benchmarks unaffected.
    const bool shadows = LightManager::lkLightingProfileAllowShadows;
    LightManager::lkLightingProfileAllowShadows = true;
    for (auto _ : state) {
        // The terrain proxy and the job's pass list hold plain pointers to these locals. The job
        // is declared first and so is destroyed last, after the terrain proxy that points to it.
        SceneLighting job;
        InteriorProxy building(hill.building);
        SceneLighting::TerrainProxy terrain(hill.block);
        terrain.mJob = &job;
        // The building must be in the job's list before the terrain is lit, so that it can cast on
        // the terrain.
        job.mPassObjects.push_back(&building);
        terrain.init();
        building.loadResources();
        building.init();
        terrain.preLight(&sun);
        terrain.light(&sun);
        terrain.preLight(&lamp);
        terrain.light(&lamp);
        // The building takes both preLight calls before its first light call, whereas the terrain
        // finishes the sun before starting the lamp. postLight closes the building once, after the
        // last light.
        building.preLight(&sun);
        building.preLight(&lamp);
        building.light(&sun);
        building.light(&lamp);
        building.postLight(true);
        benchmark::DoNotOptimize(terrain.mLightmap[1234]);
    }
    LightManager::lkLightingProfileAllowShadows = shadows;
}
BENCHMARK(BM_GeneratedMissionWithBuilding)->Unit(benchmark::kMillisecond);

// A building's mark on the terrain before the sun's sweep: every square handed to the shadow test.
void BM_BuildingMarksTheTerrain(benchmark::State& state) {
    // Set up once outside the loop, so the marking alone is timed. Nothing in the loop resets the
    // proxy between passes.
    SceneLighting::TerrainProxy terrain(scene().block);
    terrain.init();
    for (auto _ : state) {
        terrain.markInteriorShadow(nullptr);
        const bool marked = terrain.mShadowMask[1234];
        benchmark::DoNotOptimize(marked);
    }
    state.SetItemsProcessed(state.iterations() * SceneLighting::TerrainProxy::Squares);
}
BENCHMARK(BM_BuildingMarksTheTerrain)->Unit(benchmark::kMicrosecond);

void BM_TerrainPointLights(benchmark::State& state) {
    TerrainBlock* block = scene().block;
    std::vector<LightInfo> lights(4);
    for (U32 i = 0; i < 4; ++i) {
        lights[i].mType = LightInfo::StaticPoint;
        // The lights stand in a row at x = -300, -100, 100 and 300.
        lights[i].mPosition = Point3F(-300.0f + 200.0f * i, 50.0f, 60.0f);
        lights[i].mRadius = 20.0f;
        lights[i].mColor = ColorF(1, 0.8f, 0.6f);
        lights[i].mLightingModelName = lkLightingModelManager::lkInverseSquare()->getName();
    }
    for (auto _ : state) {
        lkTerrainLightMap map(512, 512, block);
        // The map starts at the block's corner and steps 4 units a lexel, so 512 lexels cover 2048
        // units, from -1024 to 1024. Lexel 300 lies at -1024 + 1200 = 176.
        map.mWorldPosition = Point3D(-1024, -1024, 0);
        map.mLightMapSVector = Point3D(4, 0, 0);
        map.mLightMapTVector = Point3D(0, 4, 0);
        for (auto& light : lights)
            map.lkCalculateLighting(&light);
        benchmark::DoNotOptimize(map.mTexture->at(300, 300));
    }
    state.counters["lexels"] = benchmark::Counter(F64(lkStatistics::lkTerrainLexelCount), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TerrainPointLights)->Unit(benchmark::kMillisecond);

void BM_WallSurface(benchmark::State& state) {
    Vector<lkPlanarLightMap::lkSmoothingVert> verts;
    for (Point3F p : {Point3F(0, 0, 0), Point3F(16, 0, 0), Point3F(0, 0, 16), Point3F(16, 0, 16)})
        verts.push_back({p, Point3F(0, 0, 0), Point3F(0, -1, 0)});
    LightInfo light;
    light.mType = LightInfo::StaticPoint;
    // The wall faces -y, so the light at y = -4 stands 4 units in front of it.
    light.mPosition = Point3F(5, -4, 6);
    light.mRadius = 10;
    light.mColor = ColorF(1, 1, 1);
    light.mLightingModelName = lkLightingModelManager::lkInverseSquare()->getName();
    for (auto _ : state) {
        lkPlanarLightMap map(64, 64, nullptr, nullptr, -1, nullptr, PlaneF(0, -1, 0, 0), verts);
        // Half a lexel of offset puts the samples at lexel centres: with 0.25 units a lexel, lexel
        // 0 is at 0.125 and lexel 63 at 15.875 on the 16-unit wall. The mapping is set before
        // lkSetupLighting is called.
        map.mWorldPosition = Point3D(0.125, 0, 0.125);
        map.mLightMapSVector = Point3D(0.25, 0, 0);
        map.mLightMapTVector = Point3D(0, 0, 0.25);
        map.lkSetupLighting();
        map.lkCalculateLighting(&light);
        benchmark::DoNotOptimize(map.mTexture->at(10, 10));
    }
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_WallSurface)->Unit(benchmark::kMicrosecond);

// A mesh of scattered cubes, 12 triangles each, as strips of 4 vertices per face.
ConstructorSimpleMesh& cubes() {
    static ConstructorSimpleMesh mesh;
    // The static initialiser runs the lambda once, so later calls return the same mesh, 400 cubes
    // or 4800 triangles, and both ray benchmarks test identical geometry.
    static bool made = [] {
        std::mt19937 rng(58);
        std::uniform_real_distribution<F32> u(-40, 40);
        for (U32 c = 0; c < 400; ++c) {
            // Cubes are scattered over 80 x 80 units but flattened in height: corners lie between
            // -10 and 10, and the 1.5-unit side takes the tops to at most 11.5.
            const Point3F o(u(rng), u(rng), u(rng) * 0.25f);
            const F32 s = 1.5f;
            // Corners are in strip order, and the first three of each row wind so that their cross
            // product points along the matching entry of `normals`. Swapping two corners would
            // turn the face inwards.
            const Point3F face[6][4] = {
                {{0, 0, 0}, {0, s, 0}, {s, 0, 0}, {s, s, 0}}, {{0, 0, s}, {s, 0, s}, {0, s, s}, {s, s, s}},
                {{0, 0, 0}, {s, 0, 0}, {0, 0, s}, {s, 0, s}}, {{0, s, 0}, {0, s, s}, {s, s, 0}, {s, s, s}},
                {{0, 0, 0}, {0, 0, s}, {0, s, 0}, {0, s, s}}, {{s, 0, 0}, {s, s, 0}, {s, 0, s}, {s, s, s}}};
            const Point3F normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
            for (U32 f = 0; f < 6; ++f) {
                ConstructorSimpleMesh::primitive p{};
                // Taken before the face's corners are appended, so it indexes the first of the
                // four. Corners are not shared between faces, because each carries its own face's
                // normal.
                p.start = mesh.verts.size();
                p.count = 4;
                for (const Point3F& v : face[f]) {
                    mesh.verts.push_back(o + v);
                    mesh.norms.push_back(normals[f]);
                }
                mesh.primitives.push_back(p);
            }
        }
        mesh.calculateBounds();
        return true;
    }();
    (void)made;
    return mesh;
}

// Segments run from z = 40 down to z = -12, so they cross the whole layer of cubes. The fixed seed
// gives both shadow-ray benchmarks the same list.
std::vector<std::pair<Point3F, Point3F>> rays() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<F32> u(-45, 45);
    std::vector<std::pair<Point3F, Point3F>> out;
    for (U32 i = 0; i < 4096; ++i)
        out.push_back({Point3F(u(rng), u(rng), 40), Point3F(u(rng), u(rng), -12)});
    return out;
}

void BM_ShadowRaysThroughTheTree(benchmark::State& state) {
    ConstructorSimpleMesh& mesh = cubes();
    const auto segments = rays();
    lkShadowObjects::lkClearStaticMeshBVPTData();
    U32 blocked = 0;
    for (auto _ : state)
        for (const auto& s : segments)
            blocked += lkShadowObjects::lkCastRayStaticMesh(s.first, s.second, &mesh);
    benchmark::DoNotOptimize(blocked);
    state.SetItemsProcessed(state.iterations() * segments.size());
}
BENCHMARK(BM_ShadowRaysThroughTheTree);

void BM_ShadowRaysBruteForce(benchmark::State& state) {
    ConstructorSimpleMesh& mesh = cubes();
    const auto segments = rays();
    lkShadowObjects::lkClearStaticMeshBVPTData();
    // Fetched after the clear, so that the pointer refers to the current data, and before the
    // loop, so that the lookup is not timed.
    const auto* info = lkShadowObjects::lkGetObjectInfo(&mesh);
    U32 blocked = 0;
    for (auto _ : state)
        for (const auto& s : segments) {
            const Point3D origin(s.first), dir = Point3D(s.second) - origin;
            for (const auto& tri : info->mTris) {
                F64 t;
                // The dot product rejects triangles facing away from or parallel to the ray before
                // the costlier intersection test. One hit is enough for shadow, so the break makes
                // `blocked` count rays rather than triangles.
                if (mDot(Point3D(tri.mPlane.getNormal()), dir) < 0 &&
                    lkShadowObjects::castRayTriangle(origin, dir, tri.mPoint0, tri.mPoint1, tri.mPoint2, t)) {
                    ++blocked;
                    break;
                }
            }
        }
    benchmark::DoNotOptimize(blocked);
    // Items are rays, as in the tree benchmark, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * segments.size());
}
BENCHMARK(BM_ShadowRaysBruteForce);

} // namespace

BENCHMARK_MAIN();
