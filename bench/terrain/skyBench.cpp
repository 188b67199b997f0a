// The sky's draw against the 16.7 ms frame: its share up to the command stream (commands written
// to memory and dropped), and the whole draw through the software graphics processor. The sky is
// the test sky (three cloud layers) with two fog volumes, seen from inside the upper one.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/materialList.h"
#include "gfx/zuvEd.h"
#include "scene/sceneState.h"
#include "sdk/dvd/dvd.h"
#include "sdk/gx/GXHost.h"
#include "sim/sim.h"
#include "terrain/sky.h"

// The processor's command writer (its SDK header cannot meet the engine's in one file).
void* GXRedirectWriteGatherPipe(void* ptr);
void GXRestoreWriteGatherPipe();

namespace {

class ClientSky : public Sky {
public:
    // The ghost flag is set on construction, so it is already in place when Frame calls loadDml
    // and initSkyData.
    ClientSky() { mNetFlags |= IsGhost; }
};

// The state is built from the sky's fog colour and a camera at height 32, so the sky is loaded
// first and both are kept for all draws of one benchmark.
struct Frame {
    std::unique_ptr<ClientSky> sky;
    std::unique_ptr<SceneState> state;
    Frame() {
        // The string table outlives a Frame: the destructor leaves it alone, and the next Frame
        // finds it here.
        if (!StringTable)
            _StringTable::create();
        zuvedHostShutdown();
        zuvedInit();
        GL_Init();
        TextureManager::create();
        TextureManagerGL::install();
        DVDHostMount(BRASK_TEST_DATA "/terrain");
        ResManager::create();
        // Both kinds of resource type are registered before loadDml asks for the material list.
        MaterialList::registerResourceType();
        GBitmap::registerResourceTypes();
        ResourceManager->searchPath("sky");
        sky = std::make_unique<ClientSky>();
        sky->materialList = StringTable->insert("sky/test.dml");
        sky->visibleDistance = 500;
        sky->mNumFogVolumes = 2;
        // The volumes meet at height 20: this one spans 0 to 20 and the next 20 to 40, so the
        // camera at 32 lies in the second.
        sky->mFogVolumes[0] = {150, 0, 20, 1, ColorF(0.5f, 0.5f, 0.6f, 1)};
        sky->mFogVolumes[1] = {300, 20, 40, 1, ColorF(0.6f, 0.6f, 0.7f, 1)};
        for (U32 i = 0; i < 3; i++)
            sky->cloudHeightPer[i] = 0.35f - 0.05f * F32(i);
        // A failed load ends the process, so no timing is reported for a sky without its
        // materials.
        if (!sky->loadDml())
            std::abort();
        sky->initSkyData();
        MatrixF camera(Point3F(-0.5f, 0, 0.3f), Point3F(0, 0, 32));
        // The scene state takes the camera's position from the matrix as built, but its view
        // transform from the inverse, which maps world to camera.
        MatrixF modelview = camera;
        modelview.inverse();
        state = std::make_unique<SceneState>(nullptr, 1, -1, 1, -0.75, 0.75, 1, 500, RectI(0, 0, 640, 480),
                                             camera.getPosition(), modelview, 400.0f, 500.0f, sky->fogColor, 0, nullptr,
                                             TextureHandle(), 1.0f);
        // GL gets the same modelview as the scene state, so the two agree on the view.
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedLoadMatrixf(reinterpret_cast<const F32*>(&modelview));
    }
    ~Frame() {
        // The state and the sky go before the managers that their resources and textures came
        // from, and the graphics host goes last.
        state.reset();
        sky.reset();
        ResManager::destroy();
        TextureManager::destroy();
        TextureManager::setGLHooks({});
        zuvedHostShutdown();
    }
    void draw() {
        // Each draw moves simulated time on by 16, about one 60 Hz frame, and the cost of doing so
        // is part of the measured time.
        Sim::advanceTime(16);
        sky->renderObject(state.get(), nullptr);
    }
};

void perDraw(benchmark::State& state) {
    // Rate divides the count by the elapsed seconds and invert turns that over: 1,000 draws in 0.5
    // s give 2,000 per second, then 0.0005 s, shown as 500u.
    state.counters["us/draw"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}

void BM_SkyDrawCode(benchmark::State& state) {
    Frame f;
    static std::vector<U8> sink(16u << 20);
    for (auto _ : state) {
        // Every draw writes from the start of the sink again. Only a pointer is passed, so the
        // commands of one draw must fit in its 16 MiB.
        GXRedirectWriteGatherPipe(sink.data());
        f.draw();
        GXRestoreWriteGatherPipe();
    }
    perDraw(state);
}
BENCHMARK(BM_SkyDrawCode)->Unit(benchmark::kMicrosecond);

void BM_SkyDrawWhole(benchmark::State& state) {
    Frame f;
    // Taken after the Frame is built, so that its setup is not counted.
    const GXHostStats before = gxHostStats();
    for (auto _ : state) {
        f.draw();
        zuvedSwapBuffers();
    }
    perDraw(state);
    const GXHostStats after = gxHostStats();
    state.counters["triangles/draw"] = double(after.triangles - before.triangles) / double(state.iterations());
}
BENCHMARK(BM_SkyDrawWhole)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
