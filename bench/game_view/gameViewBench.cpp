// The 3-D game view's own CPU cost per frame: GameTSCtrl::onRender with a connection double, all
// four colour filters on and the zoom running, without a scene to render and recorded into a
// display list so that no pixel is rasterised. Milliseconds per frame beside the 16.7 ms of a
// 60 Hz frame.
#include <benchmark/benchmark.h>

#include "game/shapes/shapeBase.h"
#include "game/view/gameTSCtrl.h"
#include "platform/platformTime.h"

#include "guiBenchSupport.h"

#include <chrono>

namespace {

struct BenchConnection : GameViewConnection {
    ShapeBase* control = nullptr;
    F32 fov = 90;
    F32 getDamageFlash() override { return 0.4f; }
    F32 getWhiteOut() override { return 0.2f; }
    F32 getBlackOut() override { return 0.3f; }
    bool getControlCameraTransform(F32, MatrixF* mat) override {
        mat->identity();
        return true;
    }
    ShapeBase* getControlObject() override { return control; }
    bool getControlCameraFov(F32* out) override {
        *out = fov;
        return true;
    }
    bool isValidControlCameraFov(F32) override { return true; }
    bool setControlCameraFov(F32 value) override {
        fov = value;
        return true;
    }
};

BenchConnection gConnection;

void BM_GameViewOnRenderOutsideScene(benchmark::State& state) {
    static bool started = false;
    if (!started) {
        started = true;
        guiBenchStartSystems(BRASK_BENCH_DISC, registerGameViewClasses);
        guiBenchUsePlatform();
    }
    ShapeBase shape;
    gConnection.control = &shape;
    setGameViewConnectionFinder([]() -> GameViewConnection* { return &gConnection; });
    GameTSCtrl* view = new GameTSCtrl;
    view->registerObject();
    view->resize(Point2I(0, 0), Point2I(640, 480));
    const RectI screen(0, 0, 640, 480);
    double total = 0.0;
    S64 frames = 0;
    for (auto _ : state) {
        // A zoom that never settles, so every frame steps it.
        GameSetCameraTargetFov(frames % 2 ? 30.0f : 150.0f);
        Platform::advanceTime(16);
        const unsigned list = guiBenchBeginRecording();
        const auto t0 = std::chrono::steady_clock::now();
        view->onRender(Point2I(0, 0), screen);
        const auto t1 = std::chrono::steady_clock::now();
        guiBenchEndRecording();
        total += std::chrono::duration<double, std::milli>(t1 - t0).count();
        frames++;
        guiBenchReplay(list);
        guiBenchFinish();
    }
    state.counters["ms_onRender_outside_scene_and_gx"] = frames ? total / double(frames) : 0.0;
    state.counters["budget_ms"] = 16.7;
    view->deleteObject();
    setGameViewConnectionFinder(nullptr);
}
BENCHMARK(BM_GameViewOnRenderOutsideScene)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
