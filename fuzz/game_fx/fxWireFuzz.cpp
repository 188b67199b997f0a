// Feeds arbitrary bytes to every wire reader of the effects: the particle, emitter, node,
// explosion and splash datablocks and the node and splash updates. The first byte picks the
// reader; the rest is the stream. After reading, the client-side work that follows runs: the
// checks of registration, the id resolution and, for particles and emitters, a particle made and
// advanced; nothing may read past its arrays, allocate from a wild count or divide by zero into a
// hang, and an explosion datablock the stream accepts holds only finite numbers.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "../terrain/objectFuzzStart.h"
#include "core/bitStream.h"
#include "game/fx/explosion.h"
#include "game/fx/particleEmitter.h"
#include "game/fx/particleEmitterNode.h"
#include "game/fx/particleEngine.h"
#include "game/fx/splash.h"
#include "game/gameBase.h"
#include "scene/sceneObject.h"

namespace {

class FuzzNode : public ParticleEmitterNode {
public:
    FuzzNode() { mNetFlags |= IsGhost; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    startObjectFuzz([] {
        SceneObject::registerClass();
        GameBase::registerClasses();
        ParticleEngine::registerClasses();
    });
    if (size < 1)
        return 0;
    std::vector<U8> bytes(data + 1, data + size);
    bytes.resize(bytes.size() + 8);
    BitStream s(bytes.data(), S32(size - 1));
    switch (data[0] % 6) {
    case 0: {
        ParticleData p;
        p.unpackData(&s);
        p.loadParameters();
        if (!ParticleEngine::get())
            ParticleEngine::init();
        Particle part;
        part.particleData = &p;
        p.initializeParticle(&part, Point3F(1, 2, 3));
        part.age = part.lifetime / 2;
        ParticleEmitter owner;
        PEngine::updateSingleParticle(&part, owner, 16);
        break;
    }
    case 1: {
        ParticleEmitterData e;
        e.unpackData(&s);
        e.loadParameters();
        e.rebuildParticleList();
        break;
    }
    case 2: {
        ExplosionData x;
        x.unpackData(&s);
        // A datablock the stream accepted carries no number that is not finite into the
        // explosion's timing, offset or camera shake.
        const F32 floats[] = {x.offset,           x.camShakeFreq.x, x.camShakeFreq.y,   x.camShakeFreq.z,
                              x.camShakeAmp.x,    x.camShakeAmp.y,  x.camShakeAmp.z,    x.camShakeDuration,
                              x.camShakeRadius,   x.camShakeFalloff, x.particleRadius, x.lightStartRadius};
        if (s.isValid())
            for (F32 f : floats)
                if (!std::isfinite(f))
                    __builtin_trap();
        break;
    }
    case 3: {
        SplashData d;
        d.unpackData(&s);
        if (d.numSegments < 0 || d.numSegments > S32(SplashData::MaxSegments) || !(d.ejectionFreq > 0.0f))
            __builtin_trap();
        break;
    }
    case 4: {
        ParticleEmitterNodeData n;
        n.unpackData(&s);
        break;
    }
    default: {
        FuzzNode node;
        node.unpackUpdate(nullptr, &s);
        break;
    }
    }
    return 0;
}
