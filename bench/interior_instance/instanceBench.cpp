// A placed building's per-frame work on the client against the 16.7 ms frame: advancing its
// animated lights (updateAllLights, run every 66 ms) and recomposing a light-map rectangle with
// the lights that touch it (copy and intensityMapMerge of a 64 x 64 surface under four lights),
// beside the world-space zone query each moving object makes through the instance.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/res/resManager.h"
#include "interior/interior.h"
#include "interior/interiorInstance.h"
#include "net/netConnection.h"
#include "scene/sceneObject.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

class Ghost : public InteriorInstance {
public:
    Ghost() {
        mNetFlags |= NetObject::IsGhost;
        mInteriorFileName = StringTable->insert("bench/lights.dif");
    }
};

// One detail level of forty triggerable and eight ambient lights, each over four states of four
// slots, every light touching one of 64 surfaces.
InteriorResource* makeBuilding() {
    auto* res = new InteriorResource;
    auto* in = new Interior;
    in->mBoundingBox = Box3F(0, 0, 0, 64, 64, 16);
    in->mLightSlotCount = 48 * 4;
    in->mSurfaces.setSize(64);
    std::memset(in->mSurfaces.address(), 0, sizeof(Interior::Surface) * 64);
    in->mNameText.push_back('L');
    in->mNameText.push_back(0);
    for (U32 j = 0; j < 48; ++j) {
        Interior::AnimatedLight light = {0, in->mLightStates.size(), 4, U16(j < 40 ? (j % 3) * 2 : 3), 900};
        in->mAnimatedLights.push_back(light);
        for (U32 s = 0; s < 4; ++s) {
            Interior::LightState state = {U8(60 * s), 10, 20, 200 * s, in->mStateData.size(), 1};
            in->mLightStates.push_back(state);
            in->mStateData.push_back({j % 64, Interior::NoIntensityMap, U16(j * 4 + s)});
        }
    }
    in->mTriggerableLightCount = 40;
    res->mDetailLevels.push_back(in);
    return res;
}

Ghost* building() {
    static Ghost* ghost = [] {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        SceneObject::registerClass();
        InteriorInstance::registerClasses();
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        Sim::init();
        ResManager::create();
        ResourceManager->add("bench/lights.dif", makeBuilding(), true);
        // The light animation alone: no texture manager, so no render preparation.
        InteriorInstance::smPrepForRendering = nullptr;
        auto* g = new Ghost;
        g->registerObject();
        for (U32 j = 0; j < 40; ++j)
            g->activateLight(0, j);
        return g;
    }();
    return ghost;
}

void BM_InstanceLightUpdate(benchmark::State& state) {
    Ghost* ghost = building();
    for (auto _ : state)
        ghost->updateAllLights(66);
    state.counters["lights"] = 48;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InstanceLightUpdate);

void BM_LightMapRecompose(benchmark::State& state) {
    const U32 w = 64, h = 64;
    std::vector<U8> lightMap(w * h * 3, 90), buffer(w * h * 3);
    std::vector<U8> intensity[4];
    for (U32 k = 0; k < 4; ++k) {
        intensity[k].resize(w * h);
        for (U32 i = 0; i < w * h; ++i)
            intensity[k][i] = U8((i * (k + 3)) & 0xFF);
    }
    const ColorI colors[4] = {ColorI(255, 200, 100), ColorI(10, 20, 30), ColorI(128, 128, 128), ColorI(0, 0, 255)};
    for (auto _ : state) {
        std::memcpy(buffer.data(), lightMap.data(), buffer.size());
        for (U32 k = 0; k < 4; ++k)
            InteriorInstance::intensityMapMerge(buffer.data(), w, h, intensity[k].data(), colors[k]);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LightMapRecompose);

} // namespace

BENCHMARK_MAIN();
