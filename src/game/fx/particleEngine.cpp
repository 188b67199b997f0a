/*
 * Implements the shared particle pool, the motion and key blending of a single particle, and the
 * start and end of the engine. The pool grows a block at a time when its free list runs dry and
 * never shrinks before it is destroyed. Emitters take records from it and give them back, while
 * each record's owner and kind let the pool find live particles by datablock. init has to run
 * before the pool can be used, and destroy frees all records at once, including those still in
 * use.
 */
#include "game/fx/particleEngine.h"

#include "console/console.h"
#include "game/fx/particle.h"
#include "game/fx/particleEmitter.h"
#include "game/fx/releasedEmitters.h"
#include "platform/loadScope.h"

#include <new>

Point3F ParticleEngine::windVelocity(0, 0, 0);
MRandomLCG ParticleEngine::sRandom(1);
ParticleLightingHooks ParticleEngine::smLighting;
FrameFill ParticleEngine::smFrameFill(ParticleEngine::FillScreens, PEngine::MaxBlocks* PEngine::BlockSize);
PEngine* ParticleEngine::sPool = nullptr;

PEngine::~PEngine() {
    for (Particle* block : mBlocks)
        delete[] block;
}

Particle* PEngine::allocateParticle(ParticleEmitter* owner) {
    if (!mFreeList) {
        if (mBlocks.size() >= MaxBlocks)
            return nullptr;
        // Emitters of every object share the pool, so the heaps may be full before the ceiling:
        // a block they cannot hold refuses the particle as the ceiling does.
        if (mBlocks.capacity() < MaxBlocks) {
            // Room for all MaxBlocks pointers is reserved once, so the push_back below never
            // reallocates and cannot fail with a fresh block in hand.
            std::vector<Particle*> room;
            if (!Memory::tryLoad([&] { room.reserve(MaxBlocks); }))
                return nullptr;
            room.assign(mBlocks.begin(), mBlocks.end());
            mBlocks.swap(room);
        }
        Particle* block = new (std::nothrow) Particle[BlockSize];
        if (!block)
            return nullptr;
        mBlocks.push_back(block);
        // Links records 0 to 510 to their successors; record 511 ends the list.
        for (U32 i = 0; i + 1 < BlockSize; ++i)
            block[i].nextFree = &block[i + 1];
        block[BlockSize - 1].nextFree = nullptr;
        mFreeList = block;
    }
    Particle* p = mFreeList;
    // The link has to be read before the record is reset, which wipes it.
    mFreeList = p->nextFree;
    *p = Particle();
    p->owner = owner;
    return p;
}

void PEngine::releaseParticle(Particle* particle) {
    // A free record names no kind and no emitter: dropParticlesOf finds only live ones.
    particle->particleData = nullptr;
    particle->owner = nullptr;
    particle->nextFree = mFreeList;
    mFreeList = particle;
}

// The emitter's releases clear kind and owner, so its other records no longer match later in the
// walk. Releasing never changes mBlocks, so the loops stay valid.
void PEngine::dropParticlesOf(const ParticleData* data) {
    for (Particle* block : mBlocks)
        for (U32 i = 0; i < BlockSize; ++i)
            if (block[i].particleData == data && block[i].owner)
                block[i].owner->dropParticlesOf(data);
}

// With times 0, 0.25, 0.5 and 1, an f of 0.3 gives index 2 and t = 0.05 / 0.25 = 0.2. The times
// must not decrease, and f must not lie before the first, or t would be negative.
KeyBlend findKey(const F32* times, U32 count, F32 f) {
    for (U32 i = 1; i < count; ++i) {
        if (times[i] >= f) {
            const F32 span = times[i] - times[i - 1];
            // A zero span would divide zero by zero: the later key holds.
            const F32 t = span > 0.0f ? (f - times[i - 1]) / span : 1.0f;
            return {S32(i), t};
        }
    }
    return {-1, 0.0f};
}

void PEngine::updateSingleParticle(Particle* part, ParticleEmitter& owner, U32 ms) {
    const ParticleData* data = part->particleData;
    const F32 dt = F32(ms) / 1000.0f;
    const Point3F a = part->acceleration - part->velocity * data->dragCoefficient -
                      ParticleEngine::windVelocity * data->windCoefficient +
                      Point3F(0, 0, -9.81f) * data->gravityCoefficient;
    // Velocity changes first and the move uses the new value. From rest, with a gravity
    // coefficient of 1 and no other forces, 32 ms gives a fall speed of 0.314 and a drop of 0.01.
    part->velocity += a * dt;
    part->position += part->velocity * dt;

    const F32 f = F32(part->age) / F32(part->lifetime);
    const KeyBlend k = findKey(data->times, ParticleData::PDC_NUM_KEYS, f);
    if (k.index < 0) {
        part->color = data->colors[3];
        part->size = data->sizes[3];
        return;
    }
    const ParticleEmitterData* ed = owner.getEmitterData();
    // Colours and sizes choose their source separately, and an emitter whose datablock is gone
    // falls back to the particle's own keys.
    const ColorF* c = ed && ed->useEmitterColors ? owner.getColorKeys() : data->colors;
    const F32* s = ed && ed->useEmitterSizes ? owner.getSizeKeys() : data->sizes;
    const U32 i = U32(k.index);
    const F32 t = k.t;
    part->color.red = c[i - 1].red * (1 - t) + c[i].red * t;
    part->color.green = c[i - 1].green * (1 - t) + c[i].green * t;
    part->color.blue = c[i - 1].blue * (1 - t) + c[i].blue * t;
    part->color.alpha = c[i - 1].alpha * (1 - t) + c[i].alpha * t;
    part->size = s[i - 1] * (1 - t) + s[i] * t;
}

// A second call changes nothing, not even the random sequence. After destroy, a new pool starts
// again from the same seed.
void ParticleEngine::init() {
    if (sPool)
        return;
    sRandom.setSeed(1);
    sPool = new PEngine;
    ReleasedEmitters::restart();
}

U32 ParticleEngine::destroy() {
    if (!sPool)
        return 0;
    // Runs while the pool still exists, and the block count is likewise read before the delete.
    ReleasedEmitters::shutdown();
    const U32 blocks = sPool->getBlockCount();
    delete sPool;
    sPool = nullptr;
    return blocks;
}
