/*
 * Makes particles from a pool, keeps them in a linked list of its own and returns them when their
 * life ends. The owner calls an emitParticles overload, either for a stretch of time along a path
 * or for a burst around a point, and addParticle takes, aims and fills each particle. The first
 * living particle makes the emitter join the scene and the process list. From then on advanceTime
 * ages and moves the list, while processTick refreshes the bounds and carries out a pending
 * deletion. Time left over between calls is kept in mMsToNextParticle, so the emission rate does
 * not depend on how the calls are cut.
 */
#include "game/fx/particleEmitter.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "console/console.h"
#include "game/fx/particleEngine.h"
#include "game/fx/releasedEmitters.h"
#include "game/processList.h"
#include "math/mQuat.h"
#include "scene/container.h"
#include "scene/sceneGraph.h"
#include "sim/sim.h"
#include "sim/simObjectPtr.h"

namespace {

// Turns a vector about an axis by an angle in degrees; mulV applies only the rotation, as suits a
// direction.
Point3F rotated(const Point3F& v, const Point3F& axis, F32 degrees) {
    MatrixF m;
    AngAxisF(axis, degrees * F32(M_PI) / 180.0f).setMatrix(&m);
    Point3F out;
    m.mulV(v, &out);
    return out;
}

// Works on its by-value copy because normalize changes the vector in place.
Point3F normalised(Point3F v) {
    v.normalize();
    return v;
}

// Released emitters still waiting for their last particle.
std::unordered_set<ParticleEmitter*>& released() {
    static std::unordered_set<ParticleEmitter*> emitters;
    return emitters;
}
// Set by ReleasedEmitters::shutdown and cleared by restart; while it is set, deleteWhenEmpty
// deletes at once instead of waiting for ticks.
bool gEngineShutDown = false;

// (r mod (2v + 1)) - v for a variance v > 0, from the particle generator's next integer.
S32 variance(S32 v) {
    // For v = 100 the remainder is 0..200 and the result -100..100. The 64-bit modulus keeps 2v +
    // 1 from overflowing for a large v.
    const U32 r = ParticleEngine::sRandom.randI();
    return S32(S64(r % (2 * U64(v) + 1)) - v);
}

} // namespace

ParticleEmitter::ParticleEmitter() {
    // Emitters live on the client only.
    mNetFlags = IsGhost;
    // White keys serve an emitter whose datablock lists no particle kind to copy from.
    for (ColorF& c : mColorKeys)
        c.set(1, 1, 1, 1);
}

ParticleEmitter::~ParticleEmitter() = default;

// The datablock has to be set before registration, since onAdd refuses an emitter without one;
// that is also how a datablock of the wrong class ends in the failure below. On failure the
// emitter is deleted here and the caller gets null.
ParticleEmitter* ParticleEmitter::createRegistered(ParticleEmitterData* data, const char* ownerName) {
    auto* e = new ParticleEmitter;
    e->onNewDataBlock(data);
    if (!e->registerObject()) {
        Con::warnf("Could not register emitter for particle of class: %s", ownerName);
        delete e;
        return nullptr;
    }
    return e;
}

bool ParticleEmitter::onNewDataBlock(GameBaseData* dptr) {
    auto* data = dynamic_cast<ParticleEmitterData*>(dptr);
    // A datablock of another class, or one the parent refuses, leaves mEmitterData as it was.
    if (!data || !Parent::onNewDataBlock(dptr))
        return false;
    mEmitterData = data;
    // Emitter keys start from the first particle kind until the owner sets its own.
    if (!data->particleDataList.empty()) {
        const ParticleData* first = data->particleDataList[0];
        for (U32 i = 0; i < ParticleData::PDC_NUM_KEYS; ++i) {
            mSizeKeys[i] = first->sizes[i];
            mColorKeys[i] = first->colors[i];
        }
    }
    // Called last, so a script callback sees the new datablock and keys in place.
    scriptOnNewDataBlock();
    return true;
}

bool ParticleEmitter::onAdd() {
    if (!mEmitterData || !Parent::onAdd())
        return false;
    // Keeps the emitter off the process list until joinScene links it, so one that has made no
    // particle costs no ticks.
    ProcessList::unlink(this);
    // A lifetime of 5000 with a variance of 1000 ends between 4000 and 6000. emitParticles reads 0
    // or less as no limit.
    mLifeMS = mEmitterData->lifetimeMS;
    if (mEmitterData->lifetimeVarianceMS > 0)
        mLifeMS += variance(mEmitterData->lifetimeVarianceMS);
    // A unit box stands in until the first emission computes a real one.
    mObjBox.min.set(-0.5f, -0.5f, -0.5f);
    mObjBox.max.set(0.5f, 0.5f, 0.5f);
    resetWorldBox();
    lightingInfo.dirty = true;
    return true;
}

void ParticleEmitter::onRemove() {
    // Must happen before the emitter is freed, or shutdown would later find a dangling pointer in
    // the set.
    released().erase(this);
    mWhiteTexture = TextureHandle();
    if (PEngine* pool = ParticleEngine::get()) {
        while (mParticleList) {
            Particle* p = mParticleList;
            // The next link is read before the release, because the record belongs to the pool
            // from then on.
            mParticleList = p->nextInEmitter;
            pool->releaseParticle(p);
        }
    }
    mParticleList = nullptr;
    // A scene manager is present only if joinScene succeeded, so an emitter that never joined is
    // not removed from containers it was not in.
    if (getSceneManager()) {
        gClientContainer.removeObject(this);
        getSceneManager()->removeObjectFromScene(this);
    }
    Parent::onRemove();
}

// May delete the emitter before returning, so the caller must not use its pointer afterwards.
// Otherwise the emitter lives on until advanceTime finds the list empty and processTick deletes
// it. An unregistered emitter only has the flag set.
void ParticleEmitter::deleteWhenEmpty() {
    mAutoDelete = true;
    if (!isProperlyAdded())
        return;
    // Never ticked, it would never find itself empty: it goes now. Nor is anything ticked after
    // the engine's shutdown.
    if (gEngineShutDown || (!mParticleList && !getSceneManager()))
        deleteObject();
    else
        released().insert(this);
}

namespace ReleasedEmitters {

void shutdown() {
    gEngineShutDown = true;
    // Works from a copy because deleteObject leads to onRemove, which erases from the set and
    // would upset a loop over it. The guarded pointers turn null if one deletion takes another
    // emitter with it.
    std::vector<SimObjectPtr<ParticleEmitter>> all(released().begin(), released().end());
    released().clear();
    for (SimObjectPtr<ParticleEmitter>& e : all)
        // One the simulation no longer knows (it was shut down first) has nothing to leave.
        if (e && Sim::findObject(e->getId()) == e.get())
            e->deleteObject();
}

void restart() {
    gEngineShutDown = false;
}

} // namespace ReleasedEmitters

// The caller's array must hold PDC_NUM_KEYS entries, as it must for setSizes; both copy the
// values, so it may be freed afterwards.
void ParticleEmitter::setColors(const ColorF* colors) {
    for (U32 i = 0; i < ParticleData::PDC_NUM_KEYS; ++i)
        mColorKeys[i] = colors[i];
}

void ParticleEmitter::setSizes(const F32* sizes) {
    for (U32 i = 0; i < ParticleData::PDC_NUM_KEYS; ++i)
        mSizeKeys[i] = sizes[i];
}

U32 ParticleEmitter::getParticleCount() const {
    U32 n = 0;
    for (const Particle* p = mParticleList; p; p = p->nextInEmitter)
        ++n;
    return n;
}

// The alpha sum starts at 0, not 1: a starting 1 divided by the count would lift the mean above
// every particle's alpha (2 for one opaque particle). The light's fallback without particles keeps 1.
bool ParticleEmitter::getMeanColor(ColorF* color) const {
    ColorF sum(0, 0, 0, 0);
    U32 n = 0;
    for (const Particle* p = mParticleList; p; p = p->nextInEmitter, ++n) {
        sum.red += p->color.red;
        sum.green += p->color.green;
        sum.blue += p->color.blue;
        sum.alpha += p->color.alpha;
    }
    // Without particles color is left unwritten, and the caller keeps its own fallback.
    if (!n)
        return false;
    const F32 inv = 1.0f / F32(n);
    color->set(sum.red * inv, sum.green * inv, sum.blue * inv, sum.alpha * inv);
    return true;
}

void ParticleEmitter::unlinkAndRelease(Particle* part) {
    // Walking the links rather than the particles lets the head be removed like any other entry. A
    // particle just made is the head, so the search ends at once.
    for (Particle** link = &mParticleList; *link; link = &(*link)->nextInEmitter) {
        if (*link == part) {
            *link = part->nextInEmitter;
            break;
        }
    }
    if (PEngine* pool = ParticleEngine::get())
        pool->releaseParticle(part);
}

// Gives a particle born inside a span the time that remains: one made 30 ms into 100 moves on by
// 70. A false result means it is back in the pool and must not be touched. When ms equals the
// lifetime the particle stays, and the next advanceTime that ages it removes it.
bool ParticleEmitter::advanceNewParticle(Particle* part, U32 ms) {
    if (ms > part->lifetime) {
        unlinkAndRelease(part);
        return false;
    }
    if (ms) {
        part->age += ms;
        PEngine::updateSingleParticle(part, *this, ms);
    }
    return true;
}

void ParticleEmitter::emitParticles(const Point3F& point, bool continueFromLast, const Point3F& axis,
                                    const Point3F& velocity, U32 spanMS) {
    if (mLifeMS > 0 && mElapsedMS > mLifeMS)
        return;
    // Without a remembered point the path has no length, and the whole span's particles start at
    // point.
    const Point3F start = continueFromLast && mHasLastEmitPoint ? mLastEmitPoint : point;
    emitParticles(start, point, axis, velocity, spanMS);
}

// Steps through the span from one particle to the next. With a period of 40, no variance and
// nothing carried over, a span of 100 makes particles at 40 and 80 and carries 20; the next span
// of 100 makes them at 20, 60 and 100 and carries 0.
void ParticleEmitter::emitParticles(const Point3F& start, const Point3F& end, const Point3F& axis,
                                    const Point3F& velocity, U32 spanMS) {
    if (mLifeMS > 0 && mElapsedMS > mLifeMS)
        return;
    // Nothing to pick from (no particle kind resolved on this side): nothing is made, the time
    // still passes.
    const bool canEmit = mEmitterData && !mEmitterData->particleDataList.empty() && ParticleEngine::get();
    // Any axis at right angles will do, but the cross product with a nearly parallel vector is
    // close to zero and cannot be normalised well, so a steep axis is crossed with y instead of z.
    const Point3F sideAxis = std::fabs(axis.z) < 0.9f ? normalised(mCross(axis, Point3F(0, 0, 1)))
                                                      : normalised(mCross(axis, Point3F(0, 1, 0)));
    const U32 ms = spanMS;
    U32 t = 0;
    bool added = false;
    bool made = false;
    Point3F newest(0, 0, 0);
    bool newestAlive = false;
    const Point3F delta = end - start;
    // Places a particle by its moment on the way from start to end; a span of 0 ms would divide by
    // zero, so it stays at start.
    auto at = [&](U32 when) { return ms ? start + delta * (F32(when) / F32(ms)) : start; };

    if (mMsToNextParticle != 0) {
        // The whole span falls before the next particle: with 70 ms to wait and a span of 30, 40
        // remain. The end point is still stored, so a later continued path starts from there.
        if (mMsToNextParticle > ms) {
            mMsToNextParticle -= ms;
            mEmitClock += ms;
            mLastEmitPoint = end;
            mHasLastEmitPoint = true;
            return;
        }
        t = mMsToNextParticle;
        // The clock is moved on before addParticle, which derives the particle's angle around the
        // axis from it.
        mEmitClock += t;
        if (canEmit) {
            if (Particle* p = addParticle(at(t), axis, velocity, sideAxis)) {
                // Copied out now, because advanceNewParticle may return p to the pool.
                newest = p->position;
                newestAlive = advanceNewParticle(p, ms - t);
                made = true;
            }
        }
        mMsToNextParticle = 0;
        added = true;
    }
    while (t < ms) {
        // A script may delete the datablock while the emitter runs: the time passes, nothing is
        // made.
        if (!mEmitterData) {
            mEmitClock += ms - t;
            break;
        }
        U32 n = U32(mEmitterData->ejectionPeriodMS);
        if (mEmitterData->periodVarianceMS > 0)
            n = U32(S64(n) + variance(mEmitterData->periodVarianceMS));
        // A period of 0 would leave t where it is and the loop would not end.
        if (n == 0)
            n = 1;
        // The next particle lies beyond this span, so the rest of its wait is carried over: t =
        // 80, n = 40 and ms = 100 leave 20.
        if (t + n > ms) {
            mMsToNextParticle = t + n - ms;
            mEmitClock += ms - t;
            break;
        }
        t += n;
        mEmitClock += n;
        if (canEmit) {
            added = true;
            Particle* p = addParticle(at(t), axis, velocity, sideAxis);
            if (!p) {
                // The pool is full and nothing in this span frees a particle that lives: the
                // rest of the span passes without stepping.
                mEmitClock += ms - t;
                break;
            }
            newest = p->position;
            // With overrideAdvance the particle stays at its birth point for now and counts as
            // alive; the short circuit skips the advance.
            newestAlive = mEmitterData->overrideAdvance || advanceNewParticle(p, ms - t);
            made = true;
        }
    }
    // The box after each new particle is only ever seen after the last one: it is computed once,
    // so a span that makes many particles costs one walk of the list, not one per particle.
    if (made)
        computeBounds(newest, newestAlive);
    // Tells processTick to set the transform again, which passes the new box on to the parent
    // class.
    if (added)
        mBoundsDirty = true;
    if (mParticleList && !getSceneManager())
        joinScene();
    mLastEmitPoint = end;
    mHasLastEmitPoint = true;
}

void ParticleEmitter::emitParticles(const Point3F& point, const Point3F& normal, F32 radius, const Point3F& velocity,
                                    S32 count) {
    if (mLifeMS > 0 && mElapsedMS > mLifeMS)
        return;
    Point3F axis = normal;
    // Components within 0.01 of zero give no usable direction, so such a normal is replaced by
    // straight up.
    if (axis.x * axis.x <= 0.0001f && axis.y * axis.y <= 0.0001f && axis.z * axis.z <= 0.0001f)
        axis.set(0, 0, 1);
    const Point3F sideAxis = std::fabs(axis.z) < 0.98f ? normalised(mCross(axis, Point3F(0, 0, 1)))
                                                       : normalised(mCross(axis, Point3F(0, 1, 0)));
    const Point3F thirdAxis = normalised(mCross(axis, sideAxis));
    const bool canEmit = mEmitterData && !mEmitterData->particleDataList.empty() && ParticleEngine::get();
    for (S32 i = 0; canEmit && i < count; ++i) {
        const F32 u1 = ParticleEngine::sRandom.randF();
        const F32 u2 = ParticleEngine::sRandom.randF();
        const F32 u3 = ParticleEngine::sRandom.randF();
        // Picks a point in a box reaching radius to both sides but only forward along the normal.
        // With radius 2 and draws of 0.25, 0.75 and 0.5 the offsets are 1, -1 and 1. The same
        // offset, normalised, is the ejection axis, so the particles fly outward.
        const Point3F p =
            thirdAxis * (radius * (1 - 2 * u1)) + sideAxis * (radius * (1 - 2 * u2)) + axis * (radius * u3);
        // A full pool takes no more: the rest of the burst is not made.
        if (!addParticle(point + p, normalised(p), velocity, axis))
            break;
    }
    // The box comes from the radius alone, whatever number of particles the pool allowed.
    mObjBox.min = point - Point3F(radius, radius, radius);
    mObjBox.max = point + Point3F(radius, radius, radius);
    resetWorldBox();
    if (mParticleList && !getSceneManager())
        joinScene();
    // A burst breaks the trail, so the next continued emission starts at its own point instead of
    // drawing a line from an older one.
    mHasLastEmitPoint = false;
}

void ParticleEmitter::joinScene() {
    // Without a scene graph the emitter stays out of the scene, and a later emission that leaves
    // particles in the list tries again.
    if (!gClientSceneGraph)
        return;
    gClientSceneGraph->addObjectToScene(this);
    gClientContainer.addObject(this);
    gClientProcessList.link(this);
}

// Callers must have checked that the pool exists and that the datablock lists a kind, since
// neither is tested here. The new particle goes to the head of the list, and computeBounds relies
// on finding it there.
Particle* ParticleEmitter::addParticle(const Point3F& position, const Point3F& axis, const Point3F& velocity,
                                       const Point3F& sideAxis) {
    Particle* p = ParticleEngine::get()->allocateParticle(this);
    if (!p)
        return nullptr;
    p->nextInEmitter = mParticleList;
    mParticleList = p;

    const ParticleEmitterData* d = mEmitterData;
    MRandomLCG& rnd = ParticleEngine::sRandom;
    // theta tilts the direction away from the axis and phi turns it around the axis. With a
    // phiReferenceVel of 360, a clock of 500 ms gives 180 degrees before the random part, so the
    // stream sweeps round as time passes.
    const F32 theta = d->thetaMin + (d->thetaMax - d->thetaMin) * rnd.randF();
    const F32 phi = (F32(mEmitClock) / 1000.0f) * d->phiReferenceVel + d->phiVariance * rnd.randF();
    Point3F e = rotated(axis, sideAxis, theta);
    e = rotated(e, axis, phi);
    // The random factor runs from -1 to 1: a velocity of 10 with a variance of 2 gives 8 to 12.
    const F32 speed = d->ejectionVelocity + d->velocityVariance * (2.0f * rnd.randF() - 1.0f);

    p->position = position + e * d->ejectionOffset;
    p->velocity = e * speed;
    p->ejectionDir = e;
    p->acceleration.set(0, 0, 0);
    p->age = 0;

    const U32 n = d->particleDataList.size();
    // Three kinds and a draw of 0.5 give ceil(1.5) - 1 = 1. A draw of exactly 0 gives -1, which
    // the clamp brings back to 0.
    S32 index = S32(std::ceil(rnd.randF() * F32(n))) - 1;
    index = std::clamp(index, 0, S32(n) - 1);
    // Comes after the velocity is set, because it adds the owner's share to it and derives the
    // acceleration from the sum.
    d->particleDataList[U32(index)]->initializeParticle(p, velocity);
    return p;
}

void ParticleEmitter::dropParticlesOf(const ParticleData* data) {
    PEngine* pool = ParticleEngine::get();
    // link moves on only past a particle that stays; after a removal it already points at the next
    // one, so neighbours of the same kind are not skipped.
    for (Particle** link = &mParticleList; *link;) {
        Particle* p = *link;
        if (p->particleData == data) {
            *link = p->nextInEmitter;
            if (pool)
                pool->releaseParticle(p);
            mBoundsDirty = true;
        } else {
            link = &p->nextInEmitter;
        }
    }
}

void ParticleEmitter::computeBounds(const Point3F& newest, bool newestAlive) {
    Box3F box(newest - Point3F(0.5f, 0.5f, 0.5f), newest + Point3F(0.5f, 0.5f, 0.5f));
    // The newest particle is represented by the half-unit margin around its birth point, so the
    // walk skips it. If it has already died, the head is an older particle and has to be counted.
    const Particle* others = newestAlive && mParticleList ? mParticleList->nextInEmitter : mParticleList;
    for (const Particle* p = others; p; p = p->nextInEmitter) {
        box.min.setMin(p->position);
        box.max.setMax(p->position);
    }
    mObjBox = box;
    resetWorldBox();
}

void ParticleEmitter::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    const F32 m = dt * 1000.0f;
    mElapsedMS += S32(m);
    // Particles age in whole milliseconds: a dt of 0.0167 s counts as 16, and a step under 1 ms
    // moves nothing.
    const U32 k = U32(m);
    if (k == 0)
        return;
    PEngine* pool = ParticleEngine::get();
    // Expired particles leave before the moving loop below, so only survivors are updated.
    for (Particle** link = &mParticleList; *link;) {
        Particle* p = *link;
        p->age += k;
        if (p->age >= p->lifetime) {
            *link = p->nextInEmitter;
            if (pool)
                pool->releaseParticle(p);
        } else {
            link = &p->nextInEmitter;
        }
    }
    // Only marks the emitter; the deletion itself waits for processTick.
    if (!mParticleList && mAutoDelete) {
        mDeletePending = true;
        return;
    }
    for (Particle* p = mParticleList; p; p = p->nextInEmitter)
        PEngine::updateSingleParticle(p, *this, k);
}

void ParticleEmitter::processTick(const Move* move) {
    Parent::processTick(move);
    // Setting the unchanged transform again lets the parent take in the new box; the override also
    // clears the flag.
    if (mBoundsDirty)
        setTransform(getTransform());
    // Stays the last step, because the emitter may be gone once deleteObject returns.
    if (mDeletePending)
        deleteObject();
}

void ParticleEmitter::setTransform(const MatrixF& mat) {
    mBoundsDirty = false;
    Parent::setTransform(mat);
}
