// Weather against the 2 ms tick and the 16.7 ms frame: 5,000 rain drops ticked round a still
// camera (a ray only where a drop wraps) and round a camera that jumps every tick (every drop
// wraps and casts its ray); the drop and splash passes of 5,000 drops in view; and one lightning
// strike (three bolts and their branches, fine paths made anew) drawn per frame. Drawing is
// measured up to the command stream (commands written to memory and dropped).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/audioDataBlock.h"
#include "collision/collision.h"
#include "console/stringTableEntry.h"
#include "core/stringTable.h"
#include "game/fx/keyAnimation.h"
#include "game/fx/lightning.h"
#include "game/fx/precipitation.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "math/mRandom.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneState.h"

// The processor's command writer (its SDK header cannot meet the engine's in one file).
void* GXRedirectWriteGatherPipe(void* ptr);
void GXRestoreWriteGatherPipe();

namespace {

U32 gNow = 0;
constexpr U32 Drops = 5000;

// Flat ground at height 0 that answers rays.
class Floor : public SceneObject {
public:
    Floor() {
        mTypeMask |= TerrainObjectType;
        mObjBox = Box3F(-100000, -100000, -1000, 100000, 100000, 0);
        resetWorldBox();
        gClientContainer.addObject(this);
    }
    ~Floor() override { gClientContainer.removeObject(this); }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        if ((start.z > 0) == (end.z > 0))
            return false;
        info->t = start.z / (start.z - end.z);
        info->normal.set(0, 0, 1);
        info->object = this;
        return true;
    }
};

class ClientRain : public Precipitation {
public:
    ClientRain() {
        mNetFlags |= IsGhost;
        gClientContainer.addObject(this);
    }
    ~ClientRain() override { gClientContainer.removeObject(this); }
    void useData(PrecipitationData* data) { mDataBlock = data; }
};

struct Scene {
    Floor floor;
    PrecipitationData data;
    std::unique_ptr<ClientRain> rain;
    std::unique_ptr<SceneState> state;
    TextureHandle texture;
    MatrixF eye;

    Scene() {
        if (!StringTable)
            _StringTable::create();
        zuvedHostShutdown();
        zuvedInit();
        GL_Init();
        TextureManager::create();
        TextureManagerGL::install();
        FxClock::virtualMilliseconds = [] { return gNow; };
        auto* bitmap = new GBitmap(64, 64, false, GBitmap::RGBA);
        for (U32 i = 0; i < 64 * 64; ++i) {
            U8* p = bitmap->getWritableBits() + i * 4;
            p[0] = p[1] = p[2] = 220, p[3] = (i % 16 > 6 && i % 16 < 9) ? 200 : 0;
        }
        texture = TextureHandle(TextureManager::registerTexture("bench/rain", bitmap, HeldTexture, false));
        rain = std::make_unique<ClientRain>();
        rain->useData(&data);
        rain->mDropTexture = texture;
        rain->mSplashTexture = texture;
        for (U32 i = 0; i < Drops; ++i) {
            rain->drops().emplace_back();
            rain->spawnNewDrop(&rain->drops().back());
        }
        eye = MatrixF(true);
        eye.setPosition(Point3F(0, 0, 20));
        // Settle: every drop inside the box with its cut-off found.
        for (int i = 0; i < 200; ++i)
            tick();
        MatrixF modelview = eye;
        modelview.inverse();
        state = std::make_unique<SceneState>(nullptr, 1, -0.1, 0.1, -0.075, 0.075, 0.1, 500, RectI(0, 0, 640, 480),
                                             eye.getPosition(), modelview, 400.0f, 500.0f, ColorF(0, 0, 0, 1), 0,
                                             nullptr, TextureHandle(), 1.0f);
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedLoadMatrixf(reinterpret_cast<const F32*>(&modelview));
    }
    ~Scene() {
        state.reset();
        rain.reset();
        texture = TextureHandle();
        TextureManager::destroy();
        TextureManager::setGLHooks({});
        zuvedHostShutdown();
    }
    void tick() {
        gNow += 2;
        rain->advanceDrops(eye, 90.0f);
        rain->interpolateTick(0.0f);
    }
};

void BM_RainTick(benchmark::State& state) {
    Scene scene;
    for (auto _ : state)
        scene.tick();
    state.counters["drop updates/s"] =
        benchmark::Counter(double(state.iterations()) * Drops, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RainTick)->Unit(benchmark::kMillisecond);

void BM_RainTickAfterCameraJump(benchmark::State& state) {
    Scene scene;
    F32 x = 0;
    for (auto _ : state) {
        // Far enough that every drop wraps and casts its ray again.
        x += 1000.0f;
        scene.eye.setPosition(Point3F(x, 0, 20));
        scene.tick();
    }
    state.counters["drop updates/s"] =
        benchmark::Counter(double(state.iterations()) * Drops, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RainTickAfterCameraJump)->Unit(benchmark::kMillisecond);

void BM_RainFrame(benchmark::State& state) {
    Scene scene;
    // Every drop in view.
    for (Raindrop& d : scene.rain->drops()) {
        d.visible = true;
        d.drawPosition = d.position;
    }
    static std::vector<U8> sink(64u << 20);
    for (auto _ : state) {
        GXRedirectWriteGatherPipe(sink.data());
        scene.rain->drawDrops(scene.state.get(), Point3F(1, 0, 0));
        scene.rain->renderSplashes(scene.state.get());
        GXRestoreWriteGatherPipe();
    }
    state.counters["drops"] = Drops;
}
BENCHMARK(BM_RainFrame)->Unit(benchmark::kMillisecond);

void BM_StrikeFrame(benchmark::State& state) {
    Scene scene;
    gRandGen.setSeed(3);
    LightningBolt bolts[3];
    size_t branches = 0;
    for (LightningBolt& bolt : bolts) {
        bolt.startPoint.set(gRandGen.randF() * 40 - 20, gRandGen.randF() * 40 - 20, 150);
        bolt.endPoint.set(0, 0, 0);
        bolt.width = 2.5f;
        bolt.majorNodeCount = 10;
        bolt.majorAngle = 30;
        bolt.minorNodeCount = 4;
        bolt.minorAngle = 15;
        bolt.generate();
        bolt.startSplits();
        bolt.visible = true;
        branches += bolt.splits.size();
    }
    static std::vector<U8> sink(16u << 20);
    const Point3F camera(0, -200, 50);
    for (auto _ : state) {
        GXRedirectWriteGatherPipe(sink.data());
        for (LightningBolt& bolt : bolts)
            bolt.render(camera);
        GXRestoreWriteGatherPipe();
    }
    state.counters["branches"] = double(branches);
}
BENCHMARK(BM_StrikeFrame)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
