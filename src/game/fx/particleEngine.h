// The particle engine: one pool of particle records shared by every emitter, the wind every
// particle drifts with (the sky sets it) and the generator behind every random choice of
// particles and emitters.
//
// The pool hands out records from blocks of 512 chained on a free list: after warm-up taking and
// returning a record touches no heap. Blocks are kept until ParticleEngine::destroy. The pool has
// a ceiling: at MaxBlocks blocks a request is refused and the emitter makes no particle then.
#pragma once

#include "game/fx/frameFill.h"
#include "game/fx/particle.h"
#include "math/mPoint.h"
#include "math/mRandom.h"
#include "platform/types.h"

#include <vector>

struct Particle;
class ParticleEmitter;

class PEngine {
public:
    static constexpr U32 BlockSize = 512;
    // The pool's share of MEM2 (64 MiB): 8 MiB of records, about 68,000 particles, far more than
    // a frame can draw. Emitters that ask for more (a 1 ms period with 32-second lives) wait for
    // records to come back.
    static constexpr U32 BudgetBytes = 8u << 20;
    static constexpr U32 MaxBlocks = BudgetBytes / (BlockSize * U32(sizeof(Particle)));

    PEngine() = default;
    ~PEngine();
    PEngine(const PEngine&) = delete;
    PEngine& operator=(const PEngine&) = delete;

    // A record cleared to zero but for its owner; a new block when the free list is empty, null
    // when that would pass MaxBlocks or the heaps cannot hold it.
    Particle* allocateParticle(ParticleEmitter* owner);
    // Back on the free list; the caller has unlinked it from its emitter.
    void releaseParticle(Particle* particle);
    // Takes every live particle of this kind out of its emitter: a rare walk of the whole pool,
    // so that a live particle's kind never needs checking.
    void dropParticlesOf(const ParticleData* data);
    U32 getBlockCount() const { return U32(mBlocks.size()); }

    // Advances one particle by `ms` milliseconds (its age already counts them) and takes its
    // colour and size from the keys of its datablock, or of `owner` when its datablock says so.
    static void updateSingleParticle(Particle* particle, ParticleEmitter& owner, U32 ms);

private:
    std::vector<Particle*> mBlocks;
    Particle* mFreeList = nullptr;
};

// What drawing lit particles needs of the lighting kit, which sits above this layer and fills
// these in at start-up; until then particles are never lit.
struct ParticleLightingHooks {
    bool (*particleLightingOn)() = nullptr;
    void (*setupExposure)() = nullptr;
    void (*resetExposure)() = nullptr;
};

class ParticleEngine {
public:
    static Point3F windVelocity;
    static void setWindVelocity(const Point3F& velocity) { windVelocity = velocity; }

    // Makes the pool (no blocks yet) and seeds the generator with 1. Game start-up.
    static void init();
    // Frees every block and the pool; the number of blocks freed. Game shutdown; emitters removed
    // later return nothing.
    static U32 destroy();
    // The pool, or null outside init..destroy.
    static PEngine* get() { return sPool; }

    // Lifetime and period variances draw its integers, every other choice its fractions.
    static MRandomLCG sRandom;
    static ParticleLightingHooks smLighting;

    // The screen a scene render's particles may cover, as a whole: once they pass FillScreens
    // viewports the rest are skipped. Their count needs no cap of its own beyond the pool's.
    static constexpr F32 FillScreens = 32.0f;
    static FrameFill smFrameFill;

    // The particle, emitter, emitter node, explosion and splash classes, their console types and
    // the services through which shapes and images reach them.
    static void registerClasses();

private:
    static PEngine* sPool;
};

// Draws a key pair: the index of the key after f and the blend factor towards it, or -1 when f
// is past every key time. Equal key times give the later key.
struct KeyBlend {
    S32 index;
    F32 t;
};
KeyBlend findKey(const F32* times, U32 count, F32 f);
