// The camera spline's time map rebuilt for a full path-camera window of 20 knots (a rebuild
// follows every knot pushed), and one ambient audio update with 64 registered emitters whose
// outside scale changes every pass (the ray down from the camera to a building and the pass over
// every emitter; the emitters have no voice here, so no gain reaches the sound layer),
// both against the 16.7 ms of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include "collision/collision.h"
#include "console/console.h"
#include "core/stringTable.h"
#include "game/mission/ambientAudioManager.h"
#include "game/mission/audioEmitter.h"
#include "game/mission/cameraSpline.h"
#include "scene/objectTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

void startUp() {
    static bool started = [] {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        SceneObject::registerClass();
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        return true;
    }();
    (void)started;
}

void BM_TimeMapRebuild(benchmark::State& state) {
    startUp();
    const S32 knots = S32(state.range(0));
    CameraSpline spline;
    for (S32 i = 0; i < knots; ++i) {
        const F32 a = F32(i) * 0.7f;
        spline.push_back(new CameraSpline::Knot(Point3F(20 * std::cos(a), 20 * std::sin(a), F32(i)),
                                                QuatF(AngAxisF(Point3F(0, 0, 1), a)), 10.0f, CameraSpline::Knot::Normal,
                                                CameraSpline::Knot::Spline));
    }
    for (auto _ : state) {
        // A knot leaves and comes back, as a window slides: the map is dirty each time.
        CameraSpline::Knot* k = spline.remove(spline.back());
        spline.push_back(k);
        spline.buildTimeMap();
        benchmark::DoNotOptimize(spline.getTimeMap().size());
    }
    state.counters["samples"] = F64(spline.getTimeMap().size());
}
BENCHMARK(BM_TimeMapRebuild)->Arg(20)->Unit(benchmark::kMicrosecond);

// A building below the camera whose inside scale changes with the camera's height.
class BenchInterior : public SceneObject, public AmbientInterior {
public:
    BenchInterior() {
        mNetFlags |= IsGhost;
        mTypeMask |= InteriorObjectType;
        mObjBox = Box3F(-50, -50, -10, 50, 50, 0);
    }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        if (start.z < 0 || end.z > 0)
            return false;
        info->t = start.z / (start.z - end.z);
        info->object = this;
        info->face = 1;
        return true;
    }
    SceneObject* getSceneObject() override { return this; }
    AudioProfile* getAudioProfile() override { return nullptr; }
    bool inAlarmState() override { return false; }
    AudioEnvironment* getAudioEnvironment() override { return nullptr; }
    const MatrixF& getInteriorTransform() override { return getTransform(); }
    bool isSurfaceOutsideVisible(S32) override { return false; }
    bool getPointInsideScale(const Point3F& p, F32* scale) override {
        *scale = p.z / 100.0f;
        return true;
    }
};

MatrixF gCamera(true);
bool cameraAt(MatrixF* mat) {
    *mat = gCamera;
    return true;
}

void BM_AmbientUpdate(benchmark::State& state) {
    startUp();
    Sim::init();
    const U32 count = U32(state.range(0));
    std::vector<std::unique_ptr<AudioEmitter>> emitters;
    for (U32 i = 0; i < count; ++i) {
        emitters.push_back(std::make_unique<AudioEmitter>());
        gAmbientAudioManager.addEmitter(emitters.back().get());
    }
    BenchInterior* building = new BenchInterior;
    building->registerObject();
    building->addToScene();
    AmbientAudioManager::smCameraTransform = cameraAt;
    F32 z = 0;
    for (auto _ : state) {
        z = z > 100 ? 0 : z + 1;
        gCamera.setColumn(3, Point3F(0, 0, z));
        gAmbientAudioManager.update();
    }
    AmbientAudioManager::smCameraTransform = nullptr;
    gAmbientAudioManager.reset();
    emitters.clear();
    building->removeFromScene();
    building->deleteObject();
    Sim::shutdown();
    state.counters["emitters"] = count;
}
BENCHMARK(BM_AmbientUpdate)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
