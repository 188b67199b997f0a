// Particles and explosions against the 16.7 ms frame: ns per particle update and one frame of
// 10,000 live particles split into simulation and drawing (drawing to the command stream alone,
// and through the software graphics processor), and the time `explode` takes to launch 1,000
// debris pieces (through a launcher that only counts them: the debris objects are not built).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "console/console.h"
#include "core/stringTable.h"
#include "game/fx/explosionObject.h"
#include "game/fx/particleEmitter.h"
#include "game/fx/particleEngine.h"
#include "game/gameBase.h"
#include "game/processList.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "net/netConnection.h"
#include "scene/sceneObject.h"
#include "scene/sceneState.h"
#include "sdk/gx/GXHost.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

// Declared by hand here. BM_ParticleDrawCode puts the pair around each draw, so that the command
// stream goes to memory instead of the graphics processor.
void* GXRedirectWriteGatherPipe(void* ptr);
void GXRestoreWriteGatherPipe();

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

void startUp() {
    // The lambda initializes a static, so the set-up runs once per process however many benchmarks
    // call it. Class registration precedes Con::init and Sim::init, and ParticleEngine::init comes
    // last.
    static bool started = [] {
        if (!StringTable)
            _StringTable::create();
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        SceneObject::registerClass();
        GameBase::registerClasses();
        ParticleEngine::registerClasses();
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        Sim::init();
        ParticleEngine::init();
        return true;
    }();
    (void)started;
}

// Returns null when no object has that name or when it is not a T, so the script must declare
// `name` with a matching class. Callers use the result unchecked.
template <class T> T* declare(const char* script, const char* name) {
    Con::evaluate(script, false, nullptr);
    return dynamic_cast<T*>(Sim::findObject(name));
}

// One emitter holding `count` live particles that never die during the run.
ParticleEmitter* emitterWith(U32 count) {
    startUp();
    // Declared before the emitter datablock, whose `particles` field refers to it by name.
    declare<ParticleData>("datablock ParticleData(BenchDot) { lifetimeMS = 32000; dragCoefficient = 0.5;"
                          "gravityCoefficient = 0.1; times[1] = 0.5; times[2] = 1; sizes[1] = 2; };",
                          "BenchDot");
    auto* data = declare<ParticleEmitterData>(
        "datablock ParticleEmitterData(BenchEmitter) { particles = \"BenchDot\"; ejectionPeriodMS = 1; };",
        "BenchEmitter");
    auto* e = new ParticleEmitter;
    e->onNewDataBlock(data);
    e->registerObject();
    // Emits the whole count in one call, so the timed loops begin with their full load.
    e->emitParticles(Point3F(0, 0, 0), Point3F(0, 0, 1), 2.0f, Point3F(0, 0, 0), S32(count));
    return e;
}

void BM_ParticleUpdate(benchmark::State& state) {
    const U32 count = U32(state.range(0));
    ParticleEmitter* e = emitterWith(count);
    for (auto _ : state)
        e->advanceTime(0.001f);
    // Iterations times count is the number of particle updates; the inverted rate is seconds per
    // update. Ten iterations of 10,000 particles in 5 ms give 0.005 / 100,000 = 5e-8 s, or 50 ns.
    state.counters["ns/particle"] = benchmark::Counter(double(state.iterations()) * count,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The value is in seconds per iteration, so a 4 ms frame is held as 0.004 and printed with a
    // prefix based on 1000.
    state.counters["ms/frame"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    e->deleteObject();
}
BENCHMARK(BM_ParticleUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Sets up graphics, textures, one emitter and a camera for a drawing benchmark, and takes them
// down again in the destructor. The library may enter a benchmark function several times to settle
// its iteration count, so this must work repeatedly in one process.
struct DrawFrame {
    ParticleEmitter* emitter;
    std::unique_ptr<SceneState> state;
    explicit DrawFrame(U32 count) {
        startUp();
        // Shuts down whatever an earlier set-up left, so that zuvedInit starts afresh.
        zuvedHostShutdown();
        zuvedInit();
        GL_Init();
        TextureManager::create();
        TextureManagerGL::install();
        emitter = emitterWith(count);
        // Ages the particles half a second before the first draw. The drawing loops never advance
        // them, so each frame draws the same state.
        emitter->advanceTime(0.5f);
        MatrixF camera(Point3F(0, 0, 0), Point3F(0, -8, 0));
        // The modelview matrix is the inverse of the camera's placement: with the camera at y = -8
        // and no rotation, the world origin lands at y = 8 in camera space. `camera` itself is
        // kept for its position.
        MatrixF modelview = camera;
        modelview.inverse();
        state = std::make_unique<SceneState>(nullptr, 1, -1, 1, -0.75, 0.75, 1, 500, RectI(0, 0, 640, 480),
                                             camera.getPosition(), modelview, 400.0f, 500.0f, ColorF(0, 0, 0, 1), 0,
                                             nullptr, TextureHandle(), 1.0f);
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedLoadMatrixf(reinterpret_cast<const F32*>(&modelview));
    }
    ~DrawFrame() {
        // The emitter and the scene state, which was given a texture handle, go before the texture
        // manager is destroyed.
        emitter->deleteObject();
        state.reset();
        TextureManager::destroy();
        TextureManager::setGLHooks({});
        zuvedHostShutdown();
    }
};

void perFrame(benchmark::State& state) {
    state.counters["ms/frame"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}

void BM_ParticleDrawCode(benchmark::State& state) {
    DrawFrame f(10000);
    // 64 MiB, static so that repeated entries reuse it. Each iteration redirects to its start
    // again, so the buffer has to hold one frame: about 6,700 bytes for each of the 10,000
    // particles.
    static std::vector<U8> sink(64u << 20);
    for (auto _ : state) {
        GXRedirectWriteGatherPipe(sink.data());
        f.emitter->renderObject(f.state.get(), nullptr);
        GXRestoreWriteGatherPipe();
    }
    perFrame(state);
}
BENCHMARK(BM_ParticleDrawCode)->Unit(benchmark::kMillisecond);

void BM_ParticleDrawWhole(benchmark::State& state) {
    DrawFrame f(10000);
    for (auto _ : state) {
        f.emitter->renderObject(f.state.get(), nullptr);
        // Nothing is redirected here, and the swap is inside the timed loop, so its cost counts as
        // part of the frame.
        zuvedSwapBuffers();
    }
    perFrame(state);
}
BENCHMARK(BM_ParticleDrawWhole)->Unit(benchmark::kMillisecond);

// Stands in for the real launcher. Summing the velocities gives each launch a result that is used
// after the loop, and returning true reports the piece as launched.
class CountingLauncher : public DebrisLauncher {
public:
    bool launch(DebrisData*, const MatrixF&, const Point3F&, const Point3F& velocity) override {
        sum += velocity;
        ++count;
        return true;
    }
    Point3F sum{0, 0, 0};
    U64 count = 0;
};

class BenchConnection : public NetConnection {};

void BM_ExplodeWith1000Debris(benchmark::State& state) {
    startUp();
    // Built once and kept for the process, since the benchmark body can be entered more than once.
    // The hooks are installed before the connection is registered.
    static BenchConnection* con = [] {
        GameConnectionHooks hooks;
        hooks.cast = [](SimObject* o) -> GameConnection* {
            return reinterpret_cast<GameConnection*>(dynamic_cast<BenchConnection*>(o));
        };
        setGameConnectionHooks(hooks);
        auto* c = new BenchConnection;
        c->registerObject();
        NetConnection::setConnectionToServer(c);
        return c;
    }();
    (void)con;
    // Comes first because BenchBoom names BenchBits as its debris.
    Con::evaluate("datablock DebrisData(BenchBits) { category = \"fx\"; };", false, nullptr);
    auto* data = declare<ExplosionData>("datablock ExplosionData(BenchBoom) { debris = BenchBits; debrisNum = 1000;"
                                        "delayMS = 1000; lifetimeMS = 2000; };",
                                        "BenchBoom");
    CountingLauncher launcher;
    // The launcher is a local variable, so this static pointer must be cleared before the function
    // returns, as the last line does.
    Explosion::smDebrisLauncher = &launcher;
    auto* x = new Explosion;
    x->onNewDataBlock(data);
    x->setInitialState(Point3F(0, 0, 0), Point3F(0, 0, 1), 1.0f);
    x->registerObject();
    for (auto _ : state) {
        // launchDebris is called directly, without advancing the explosion's time, so one
        // iteration is one burst of debrisNum = 1000 pieces. The axis is built anew for each
        // burst.
        Point3F axis(0, 0, 1);
        x->launchDebris(axis);
    }
    benchmark::DoNotOptimize(launcher.sum);
    state.counters["ms/explode"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    x->deleteObject();
    Explosion::smDebrisLauncher = nullptr;
}
BENCHMARK(BM_ExplodeWith1000Debris)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
