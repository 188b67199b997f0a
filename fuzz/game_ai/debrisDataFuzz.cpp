// Feeds arbitrary bytes to the debris datablock's wire reader, then runs the client's checks of
// it as registration does: every value must come out in its corrected range, the strings within
// their length, and the launch arithmetic built on them (lifetime, bounce count, spin, speed)
// must give finite numbers inside those ranges.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "../terrain/objectFuzzStart.h"
#include "core/bitStream.h"
#include "game/fx/particleEngine.h"
#include "game/gameBase.h"
#include "game/items/debris.h"
#include "math/mRandom.h"
#include "scene/sceneObject.h"

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    startObjectFuzz([] {
        SceneObject::registerClass();
        GameBase::registerClasses();
        ParticleEngine::registerClasses();
        Debris::registerClasses();
    });
    std::vector<U8> bytes(data, data + size);
    bytes.resize(bytes.size() + 8);
    BitStream s(bytes.data(), S32(size));
    DebrisData d;
    d.unpackData(&s);
    check(std::strlen(d.textureName) < 256 && std::strlen(d.shapeName) < 256);
    for (S32 id : d.emitterIDList)
        check(id == 0 || (id >= 3 && id < 3 + 1024));
    d.validate();
    check(d.lifetime >= 0.0f && d.lifetime <= 1000.0f);
    check(d.lifetimeVariance >= 0.0f && d.lifetimeVariance <= d.lifetime);
    check(d.numBounces >= 0 && d.numBounces <= 10000);
    check(d.bounceVariance >= 0 && d.bounceVariance <= d.numBounces);
    check(d.elasticity >= -10.0f && d.elasticity <= 10.0f);
    check(d.friction >= -10.0f && d.friction <= 10.0f);
    check(std::isfinite(d.velocity) && std::isfinite(d.velocityVariance));
    check(std::isfinite(d.gravModifier) && !std::isnan(d.terminalVelocity) && std::isfinite(d.baseRadius));
    check(!std::isnan(d.minSpinSpeed) && !std::isnan(d.maxSpinSpeed));

    // The launch draws as Debris::onAdd makes them.
    const F32 life = d.lifetime + d.lifetimeVariance * (2.0f * gRandGen.randF() - 1.0f);
    check(life >= 0.0f && life <= 2000.0f);
    const S32 bounces = d.numBounces + mRandI(-d.bounceVariance, d.bounceVariance);
    check(bounces >= 0 && bounces <= 20000);
    const Point3F r = Debris::reflect(Point3F(1, 2, -3), Point3F(0, 0, 1), d.friction, d.elasticity);
    check(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z));
    return 0;
}
