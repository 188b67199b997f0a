// A frame of the client scene with the generated building placed in view, from inside its first
// room at 640 x 480, to hold against the 16.7 ms frame: our share (the scene traversal, the
// building's render images and its draw, commands written to memory and dropped) and the whole
// frame through the software graphics processor.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/console.h"
#include "core/crc.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/glState.h"
#include "gfx/zuvEd.h"
#include "interior/interior.h"
#include "interior/interiorInstance.h"
#include "interior/interiorRes.h"
#include "interior/interiorSubObject.h"
#include "light/lightManager.h"
#include "net/netConnection.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "sdk/dvd/dvd.h"
#include "sdk/gx/GXHost.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

// The write-gather redirect of the graphics processor (its own header cannot meet the engine's).
void* GXRedirectWriteGatherPipe(void* ptr);
void GXRestoreWriteGatherPipe();

namespace {

namespace fs = std::filesystem;

// A client copy of the building, as a ghost is made.
class Ghost : public InteriorInstance {
public:
    Ghost(const char* file, U32 crc) {
        mNetFlags |= NetObject::IsGhost;
        mInteriorFileName = StringTable->insert(file);
        mCRC = crc;
    }
};

struct Scene {
    fs::path root;
    SceneRoot* sceneRoot = nullptr;
    Ghost* building = nullptr;

    Scene() {
        static bool started = [] {
            MathTypes::registerTypes();
            Sim::installObjectModel();
            registerNetClasses();
            SceneObject::registerClass();
            MirrorSubObject::registerClass();
            InteriorInstance::registerClasses();
            Con::init();
            Sim::initializeClassRegistry();
            installSceneCollisionHooks();
            return true;
        }();
        (void)started;
        root = fs::temp_directory_path() / ("brask-instance-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "interiors");
        const std::string data = std::string(BRASK_TEST_DATA) + "/interior_draw/disc/interiors/";
        for (const char* name : {"building.dif", "stone.png", "brick.png"})
            fs::copy_file(data + name, root / "interiors" / name, fs::copy_options::overwrite_existing);
        DVDHostMount(root.c_str());
        zuvedHostShutdown();
        zuvedInit();
        GL_Init();
        if (!TextureManager::isActive())
            TextureManager::create();
        TextureManagerGL::install();
        gGLState.suppARBMultitexture = true;
        gGLState.maxARBMultitexture = 8;
        gGLState.suppTexEnvCombine = true;
        Sim::init();
        ResManager::create();
        GBitmap::registerResourceTypes();
        registerInteriorResources();
        installLightManagerFactory();
        gClientSceneGraph = new SceneGraph(true);
        sceneRoot = new SceneRoot;
        gClientSceneGraph->addObjectToScene(sceneRoot);

        Stream* stream = ResourceManager->openStream("interiors/building.dif");
        const U32 crc = stream ? calculateCRCStream(stream) : 0;
        if (stream)
            ResourceManager->closeStream(stream);
        building = new Ghost("interiors/building.dif", crc);
        if (!building->registerObject()) {
            delete building;
            building = nullptr;
        }
    }
    ~Scene() {
        if (building)
            building->deleteObject();
        Sim::shutdown();
        gClientSceneGraph->removeObjectFromScene(sceneRoot);
        delete sceneRoot;
        delete gClientSceneGraph;
        gClientSceneGraph = nullptr;
        ResManager::destroy();
        TextureManager::destroy();
        zuvedHostShutdown();
        fs::remove_all(root);
    }

    // The game view's camera in the first room, looking down the row of doorways.
    void frame() {
        const Point3F eye(1, 4, 1.8f), target(24, 4, 1.6f);
        dglSetViewport(RectI(0, 0, 640, 480));
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        dglSetFrustum(-0.5, 0.5, -0.375, 0.375, 0.5, 500, false);
        zuvedMatrixMode(GL_MODELVIEW);
        Point3F forward = target - eye;
        forward.normalize();
        Point3F right;
        mCross(forward, Point3F(0, 0, 1), &right);
        right.normalize();
        Point3F up;
        mCross(right, forward, &up);
        MatrixF camera(true);
        camera.setColumn(0, right);
        camera.setColumn(1, forward);
        camera.setColumn(2, up);
        camera.setPosition(eye);
        camera.inverse();
        dglLoadMatrix(&camera);
        zuvedClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        zuvedEnable(GL_DEPTH_TEST);
        gClientSceneGraph->renderScene(0xFFFFFFFF);
    }
};

// Our code's share of a frame: the commands go to a sink the graphics processor never reads.
// The first frame, untimed, uploads the light maps and records the zones' lists.
void timeOurCode(Scene& scene, benchmark::State& state) {
    scene.frame();
    zuvedSwapBuffers();
    static std::vector<U8> sink(64u << 20);
    for (auto _ : state) {
        GXRedirectWriteGatherPipe(sink.data());
        scene.frame();
        GXRestoreWriteGatherPipe();
    }
}

void BM_PlacedBuildingFrameOurCode(benchmark::State& state) {
    Scene scene;
    if (!scene.building) {
        state.SkipWithError("the building is not placed");
        return;
    }
    timeOurCode(scene, state);
}
BENCHMARK(BM_PlacedBuildingFrameOurCode)->Unit(benchmark::kMicrosecond);

// The same frame with the building gone: the scene's own share, to set the building's apart.
void BM_EmptySceneFrameOurCode(benchmark::State& state) {
    Scene scene;
    if (scene.building)
        scene.building->deleteObject();
    scene.building = nullptr;
    timeOurCode(scene, state);
}
BENCHMARK(BM_EmptySceneFrameOurCode)->Unit(benchmark::kMicrosecond);

void BM_PlacedBuildingFrameWhole(benchmark::State& state) {
    Scene scene;
    if (!scene.building) {
        state.SkipWithError("the building is not placed");
        return;
    }
    scene.frame();
    zuvedSwapBuffers();
    const GXHostStats before = gxHostStats();
    for (auto _ : state) {
        scene.frame();
        zuvedSwapBuffers();
    }
    const GXHostStats after = gxHostStats();
    const double frames = double(state.iterations());
    state.counters["pixels/frame"] = double(after.pixels - before.pixels) / frames;
    state.counters["triangles/frame"] = double(after.triangles - before.triangles) / frames;
}
BENCHMARK(BM_PlacedBuildingFrameWhole)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
