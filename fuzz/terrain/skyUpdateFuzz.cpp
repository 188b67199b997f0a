// Feeds arbitrary bytes to the client halves of a sky and a sun as a series of updates, each a
// selector byte (low bit: sky or sun) and a length byte before its bytes. After each update the
// client runs what its draw pass would run without drawing: the storms, the fog steps and the
// band geometry. An update may be refused; the sky must never hold more than three fog volumes
// or a visible distance that is not a positive number.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/bitStream.h"
#include "net/netConnection.h"
#include "scene/sceneObject.h"
#include "sim/sim.h"
#include "terrain/sky.h"
#include "terrain/sun.h"

#include "objectFuzzStart.h"

namespace {

class FuzzSky : public Sky {
public:
    FuzzSky() { mNetFlags |= IsGhost; }
};

class FuzzSun : public Sun {
public:
    FuzzSun() { mNetFlags |= IsGhost; }
};

// The draw pass's storm and band work, without the GL.
void step(Sky& sky) {
    if (sky.mStormFogOn && sky.mStormFogData.current >= 0 && sky.mStormFogData.current < Sky::MaxFogVolumes &&
        sky.mStormFogData.volume[sky.mStormFogData.current].state != isDone)
        sky.updateFog();
    if (sky.mStormFogOn && sky.mRealFogOn)
        sky.updateRealFog();
    for (S32 i = 0; i < sky.mNumCloudLayers && i < Sky::CloudLayers; i++) {
        sky.mCloudLayer[i].mTimeDelta = 1.0f;
        sky.mCloudLayer[i].updateCoord();
        if (Cloud::mGStormData.running && i == Cloud::mGStormData.layer)
            sky.mCloudLayer[i].updateStorm();
    }
    F32 heights[2], alphas[2], depth = 0;
    sky.bandsFor(-5.0f, heights, alphas, depth);
    Point3F rings[2][20], corners[10];
    sky.calcBans(heights, rings, corners);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    startObjectFuzz([] {
        SceneObject::registerClass();
        Sky::registerClass();
        Sun::registerClass();
    });

    FuzzSky sky;
    FuzzSun sun;
    // Pretend the material list gave every layer, so that cloud storms run.
    sky.mNumCloudLayers = 3;
    size_t at = 0;
    while (at + 2 <= size) {
        const bool toSun = data[at] & 1;
        const size_t length = data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        U8 buffer[256] = {};
        std::memcpy(buffer, data + at, take);
        at += take;
        BitStream stream(buffer, S32(take));
        NetConnection::setLastError("%s", "");
        if (toSun) {
            sun.unpackUpdate(nullptr, &stream);
            continue;
        }
        sky.unpackUpdate(nullptr, &stream);
        if (sky.mNumFogVolumes > Sky::MaxFogVolumes)
            __builtin_trap();
        if (!(std::isfinite(sky.visibleDistance) && sky.visibleDistance > 0.0f))
            __builtin_trap();
        sky.mNumCloudLayers = 3;
        step(sky);
    }
    return 0;
}
