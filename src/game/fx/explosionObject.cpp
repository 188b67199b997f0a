/*
 * Runs an explosion from registration to self-deletion, and gives scripts a line-of-sight test for
 * blast coverage. Registration draws a random delay and lifetime, may shift the position and shake
 * the camera, and sets the effect off at once when the delay is zero; otherwise the tick handler
 * does so later. Sub-explosions are set up and registered the same way, so a chain without delays
 * unfolds recursively inside the first registration. Ticks advance the life counter, frame updates
 * drive emitters and animation, and drawing and lighting derive size, radius and colour from the
 * elapsed fraction of that life.
 */
#include "game/fx/explosionObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "audio/audio.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "game/connection/gameConnection.h"
#include "game/fx/cameraFXMgr.h"
#include "game/fx/clientEffect.h"
#include "game/fx/particleEngine.h"
#include "game/processList.h"
#include "game/shapes/shapeBase.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mRect.h"
#include "math/mathUtils.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/tsShapeInstance.h"

IMPLEMENT_CLASS_RECORD(Explosion);

// One generator with a fixed seed serves every explosion, so an added or removed draw shifts the
// results of all later ones.
MRandomLCG Explosion::sRandom(S32(0xDEADBEEF));
DebrisLauncher* Explosion::smDebrisLauncher = nullptr;
void (*Explosion::smRegisterLight)(void*, LightInfo*) = nullptr;

namespace {

// A uniform integer in -v..v from the explosions' generator.
S32 randomVariance(S32 v) {
    // For v = 3 the bounds are -3 and 3 and the span is 7, so a raw draw of 10 gives 10 % 7 = 3
    // and the result 0. The swap lets a negative variance work like its positive twin.
    S32 lo = -v, hi = v;
    if (lo > hi)
        std::swap(lo, hi);
    const U32 span = U32(hi) - U32(lo) + 1u;
    const U32 r = Explosion::sRandom.randI();
    return S32(U32(lo) + (span == 0 ? r : r % span));
}

const char* nameOf(const SimObject* obj) {
    return obj && obj->getName() ? obj->getName() : "";
}

// Whether the sub-explosions of `from`, through any chain of them, reach `target`. Each datablock
// is walked once, so the walk ends whatever cycles the data holds.
bool leadsTo(const ExplosionData* from, const ExplosionData* target) {
    // The target test comes before the seen test, so a datablock that lists itself is found on the
    // first pass.
    std::vector<const ExplosionData*> stack{from};
    std::unordered_set<const ExplosionData*> seen;
    while (!stack.empty()) {
        const ExplosionData* d = stack.back();
        stack.pop_back();
        if (d == target)
            return true;
        if (!seen.insert(d).second)
            continue;
        for (U32 i = 0; i < ExplosionData::EC_MAX_SUB_EXPLOSIONS; ++i)
            if (const ExplosionData* sub = d->explosionList[i])
                stack.push_back(sub);
    }
    return false;
}

} // namespace

Explosion::Explosion() {
    // Plain assignment replaces whatever flags the base constructors set, while the type mask
    // below keeps the base bits and adds one.
    mNetFlags = IsGhost;
    mTypeMask |= ExplosionObjectType;
    // Drawn once per object, so a viewer-facing explosion keeps the same roll in every frame.
    mRandomAngle = F32(2.0 * M_PI * F64(sRandom.randF()));
    mLight.mType = LightInfo::Point;
}

Explosion::~Explosion() {
    delete mShapeInstance;
}

// Writes the position but not the rotation, so a creator that wants a rotation calls setTransform
// first. The fade scales the particle burst count and the shape's opacity.
void Explosion::setInitialState(const Point3F& point, const Point3F& normal, F32 fade) {
    setPosition(point);
    mInitialNormal = normal;
    mFade = fade;
    mFogAmount = 0.0f;
}

bool Explosion::onNewDataBlock(GameBaseData* dptr) {
    // The type is checked before the parent sees the datablock, so one of the wrong kind changes
    // nothing.
    auto* data = dynamic_cast<ExplosionData*>(dptr);
    if (!data || !Parent::onNewDataBlock(dptr))
        return false;
    mDataBlock2 = data;
    scriptOnNewDataBlock();
    return true;
}

bool Explosion::onAdd() {
    // The parent's onAdd is tested last, so a failure of the earlier conditions leaves nothing to
    // undo.
    if (!getServerGameConnection() || !mDataBlock2 || !Parent::onAdd())
        return false;
    const ExplosionData* d = mDataBlock2;
    // Clamping before the cast matters: a delay of 100 with a draw of -120 gives -20, which would
    // wrap to a huge unsigned value. Here it becomes 0 and the explosion goes off during
    // registration.
    mDelayMS = U32(std::max(0, d->delayMS + randomVariance(d->delayVariance)));
    mEndingMS = U32(std::max(0, d->lifetimeMS + randomVariance(d->lifetimeVariance)));

    if (std::fabs(d->offset) > 0.001f) {
        // Separate locals fix the order of the three draws; as constructor arguments their
        // evaluation order would be unspecified.
        const F32 r1 = sRandom.randF(), r2 = sRandom.randF(), r3 = sRandom.randF();
        // x and z span -1 to 1 but y only 0 to 1, so the direction stays in the +y half before it
        // is turned by the orientation built from the normal. Normalizing makes the shift exactly
        // the offset long.
        Point3F dir(2 * r1 - 1, r2, 2 * r3 - 1);
        dir.normalize();
        dir *= d->offset;
        Point3F normal = mInitialNormal;
        const MatrixF orient = MathUtils::createOrientFromDir(normal);
        orient.mulV(dir);
        MatrixF trans = getTransform();
        trans.setPosition(getPosition() + dir);
        setTransform(trans);
    }

    if (d->shakeCamera) {
        GameConnection* con = getServerGameConnection();
        auto* control = dynamic_cast<ShapeBase*>(con ? gameConnectionHooks().getControlObject(con) : nullptr);
        // Follows the chain of controlled objects from the connection's control object; one that
        // uses its object's eye point is enough to suppress the shake.
        bool ownEye = false;
        for (ShapeBase* s = control; s && !ownEye; s = s->getControlObject())
            ownEye = s->useObjsEyePoint();
        if (control && !ownEye) {
            const F32 dist = (control->getPosition() - getPosition()).len();
            if (dist < d->camShakeRadius) {
                auto* shake = new CameraShake;
                shake->duration = d->camShakeDuration;
                shake->frequency = d->camShakeFreq;
                // The distance is below the radius here, so the radius is above zero and the
                // division is defined. The shake weakens steeply: full strength at q = 0, a
                // quarter at q = 0.1 and 1/36 at q = 0.5.
                const F32 q = dist / d->camShakeRadius;
                const F64 factor = 1.0 / ((1.0 + 10.0 * F64(q)) * (1.0 + 10.0 * F64(q)));
                shake->startAmplitude.set(F32(d->camShakeAmp.x * factor), F32(d->camShakeAmp.y * factor),
                                          F32(d->camShakeAmp.z * factor));
                shake->falloff = d->camShakeFalloff;
                shake->init();
                gCamFXMgr.addFX(shake);
            }
        }
    }

    // Only the parent's add has to be undone: join has not run yet, and explode fails before it
    // creates anything. Returning false leaves the object for its creator to delete.
    if (mDelayMS == 0 && !explode()) {
        Parent::onRemove();
        return false;
    }

    ClientEffect::join(this);

    if (d->lightStartRadius != 0.0f || d->lightEndRadius != 0.0f) {
        mLight.mType = LightInfo::Point;
        mLight.mRadius = d->lightStartRadius;
        mLight.mColor = d->lightStartColor;
        if (Sim::gLightSet)
            Sim::gLightSet->addObject(this);
    }
    return true;
}

void Explosion::onRemove() {
    ClientEffect::releaseEmitters(mEmitterList);
    ClientEffect::leave(this);
    Parent::onRemove();
}

bool Explosion::explode() {
    // Set before the connection check, so processTick, which ignores the result, does not try
    // again after a failure.
    mActive = true;
    if (!getServerGameConnection())
        return false;
    const ExplosionData* d = mDataBlock2;
    launchDebris(mInitialNormal);
    spawnSubExplosions();

    if (d->explosionShape && d->explosionAnimation != -1) {
        // Frees an earlier instance, so a repeated call does not leak it.
        delete mShapeInstance;
        mShapeInstance = new TSShapeInstance(d->explosionShape, true);
        mAnimationThread = mShapeInstance->addThread();
        mShapeInstance->setSequence(mAnimationThread, d->explosionAnimation, 0.0f);
        mShapeInstance->setTimeScale(mAnimationThread, d->playSpeed);
        // With a shape the counter restarts and the sequence's playing time replaces the drawn
        // lifetime: 0.5 s at speed 2 gives 250. The absolute value keeps a reversed sequence's
        // time positive. Without a shape both stay as they were, so the delay counts toward the
        // lifetime.
        mCurrentMS = 0;
        mEndingMS = U32(1000.0f * (mShapeInstance->getDuration(mAnimationThread) / std::fabs(d->playSpeed)));
        Point3F scale = getScale();
        scale.x *= d->explosionScale.x;
        scale.y *= d->explosionScale.y;
        scale.z *= d->explosionScale.z;
        setScale(scale);
        mObjBox = d->explosionShape->bounds;
        resetWorldBox();
    }
    if (d->soundProfile)
        alxPlay(d->soundProfile, &getTransform());

    if (d->particleEmitter) {
        auto* burst = new ParticleEmitter;
        burst->onNewDataBlock(d->particleEmitter);
        if (burst->registerObject()) {
            // The count is scaled by the fade: a density of 20 at fade 0.5 emits 10 particles.
            // This emitter fires once and then lives only until its particles are gone, unlike
            // those in mEmitterList, which updateEmitters feeds each frame.
            burst->emitParticles(getPosition(), mInitialNormal, d->particleRadius, Point3F(0, 0, 0),
                                 S32(F32(d->particleDensity) * mFade));
            burst->deleteWhenEmpty();
        } else {
            delete burst;
        }
    }
    for (U32 i = 0; i < ExplosionData::EC_NUM_EMITTERS; ++i) {
        if (!d->emitterList[i])
            continue;
        mEmitterList[i] = ParticleEmitter::createRegistered(d->emitterList[i], nameOf(d));
    }
    return true;
}

void Explosion::launchDebris(Point3F& axis) {
    const ExplosionData* d = mDataBlock2;
    if (!getServerGameConnection() || !d || !d->debrisList[0])
        return;
    const Point3F start = getPosition() + Point3F(0, 0, 0.5f);
    const S32 count = d->debrisNum + randomVariance(d->debrisNumVariance);
    // A drawn count below 1 launches nothing.
    for (S32 i = 0; i < count; ++i) {
        const Point3F dir =
            MathUtils::randomDir(axis, d->debrisThetaMin, d->debrisThetaMax, d->debrisPhiMin, d->debrisPhiMax);
        // A velocity of 10 with a variance of 2 gives speeds from 8 to 12.
        const F32 speed = d->debrisVelocity + d->debrisVelocityVariance * (2.0f * sRandom.randF() - 1.0f);
        if (!smDebrisLauncher || !smDebrisLauncher->launch(d->debrisList[0], getTransform(), start, dir * speed))
            Con::warnf("Could not register debris for class: %s", nameOf(d));
    }
}

void Explosion::spawnSubExplosions() {
    if (!getServerGameConnection())
        return;
    // A datablock listed below itself (a server can send one) would set off explosions without
    // end: the link that closes the cycle is refused, so every chain ends within the data's size.
    ExplosionData* subs[ExplosionData::EC_MAX_SUB_EXPLOSIONS];
    U32 count = 0;
    for (U32 i = 0; i < ExplosionData::EC_MAX_SUB_EXPLOSIONS; ++i) {
        ExplosionData* sub = mDataBlock2->explosionList[i];
        if (!sub)
            continue;
        // Catches only cycles that pass through this datablock. If A lists B and B lists itself, A
        // still spawns B, and B then refuses its own link.
        if (leadsTo(sub, mDataBlock2)) {
            Con::errorf("Explosion: sub-explosion %s of %s leads back to it; refused", nameOf(sub), nameOf(mDataBlock2));
            continue;
        }
        subs[count++] = sub;
    }
    // Data without a cycle can still multiply (five of five of five ...): the tree is bounded too.
    if (count > mTreeBudget) {
        Con::errorf("Explosion: %s sets off more than %u explosions; %u sub-explosions refused", nameOf(mDataBlock2),
                    MaxExplosionTree, count - mTreeBudget);
        // The entries dropped are the last ones in list order. The cap also keeps the subtraction
        // below from wrapping.
        count = mTreeBudget;
    }
    // A budget of 255 with five children leaves 250, so each gets 50; their own five get 9 each,
    // and the next five get 0 and can set off nothing. Rounding down keeps the total within the
    // budget.
    const U32 share = count ? (mTreeBudget - count) / count : 0;
    for (U32 i = 0; i < count; ++i) {
        ExplosionData* sub = subs[i];
        auto* x = new Explosion;
        // Must be set before registerObject, which may explode the child at once and spend the
        // budget.
        x->mTreeBudget = share;
        // The result can be ignored: a refused datablock leaves mDataBlock2 null, and onAdd then
        // fails the registration.
        x->onNewDataBlock(sub);
        x->setTransform(getTransform());
        x->setInitialState(getPosition(), mInitialNormal, 1.0f);
        if (!x->registerObject())
            delete x;
    }
}

void Explosion::processTick(const Move* move) {
    Parent::processTick(move);
    mCurrentMS += 2;
    // The end is tested before the delay, and the return keeps a deleted object from exploding.
    if (mCurrentMS >= mEndingMS) {
        deleteObject();
        return;
    }
    if (mCurrentMS > mDelayMS && !mActive)
        explode();
}

void Explosion::updateEmitters(F32 dt) {
    const Point3F pos = getPosition();
    const U32 ms = U32(1000.0f * dt);
    for (auto& e : mEmitterList)
        if (e)
            e->emitParticles(pos, pos, mInitialNormal, Point3F(0, 0, 0), ms);
}

void Explosion::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    if (dt == 0.0f || !getServerGameConnection())
        return;
    updateEmitters(dt);
    if (mShapeInstance && mAnimationThread)
        mShapeInstance->advanceTime(dt, mAnimationThread);
}

bool Explosion::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    // Stops a second image from being queued when the same state and key come round again.
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    if (state->isObjectRendered(this)) {
        if (mShapeInstance) {
            const Point3F offset = getPosition() - state->getCameraPosition();
            mFogAmount = state->getHazeAndFog(offset.len(), offset.z);
        } else {
            mFogAmount = 0.0f;
        }
        ClientEffect::insertPointImage(this, state, mDataBlock2 ? S32(mDataBlock2->getId()) : 0);
    }
    return false;
}

void Explosion::renderObject(SceneState* state, SceneRenderImage*) {
    const ExplosionData* d = mDataBlock2;
    if (!d)
        return;
    // The viewport and both matrix stacks are saved here and restored at the end, because
    // setupObjectProjection and the model transform change them for this object alone.
    RectI viewport;
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();

    Point3F dir;
    MatrixF roll(true);
    if (d->faceViewer) {
        dir = getPosition() - state->getCameraPosition();
        dir.normalize();
        roll.set(Point3F(0, mRandomAngle, 0));
    } else {
        dir = mInitialNormal;
    }
    MatrixF model = MathUtils::createOrientFromDir(dir);
    model.mul(roll);
    model.setPosition(getPosition());
    dglMultMatrix(&model);

    // The size keys replace the scale whenever one applies.
    const F32 t = mEndingMS ? F32(mCurrentMS) / F32(mEndingMS) : 1.0f;
    const KeyBlend k = findKey(d->times, ExplosionData::EC_NUM_TIME_KEYS, t);
    // The index names the upper key of the pair, so index 0 has no lower key to blend from and the
    // current scale stays. Sizes 1 and 3 at k.t = 0.25 give 1.5.
    if (k.index > 0) {
        const Point3F& a = d->sizes[k.index - 1];
        const Point3F& b = d->sizes[k.index];
        mObjScale = b * k.t + a * (1.0f - k.t);
    }
    zuvedScalef(mObjScale.x, mObjScale.y, mObjScale.z);

    if (mShapeInstance) {
        mShapeInstance->animate();
        // A faded shape takes its fog through alpha instead of fog colour: fade 0.5 with fog 0.2
        // draws at 0.5 * 0.8 = 0.4.
        if (mFade == 1.0f) {
            mShapeInstance->setupFog(mFogAmount, state->getFogColor());
        } else {
            mShapeInstance->setupFog(0.0f, state->getFogColor());
            mShapeInstance->setAlphaAlways(mFade * (1.0f - mFogAmount));
        }
        mShapeInstance->render();
    }
    // Each pop acts on the current matrix mode, so the mode is chosen before it; modelview is left
    // current for the next object.
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}

const LightInfo& Explosion::updateLight() {
    // Used without a null check, so callers need a datablock in place, as registerLights makes
    // sure.
    const ExplosionData* d = mDataBlock2;
    // A zero lifetime counts as finished, which avoids dividing by zero and gives the end radius
    // and colour.
    const F32 t = mEndingMS ? F32(mCurrentMS) / F32(mEndingMS) : 1.0f;
    mLight.mPosition = getRenderPosition();
    mLight.mRadius = d->lightStartRadius + t * (d->lightEndRadius - d->lightStartRadius);
    const ColorF& a = d->lightStartColor;
    const ColorF& b = d->lightEndColor;
    mLight.mColor.set(a.red + t * (b.red - a.red), a.green + t * (b.green - a.green), a.blue + t * (b.blue - a.blue),
                      a.alpha + t * (b.alpha - a.alpha));
    return mLight;
}

void Explosion::registerLights(void* lightManager, bool lightingScene) {
    if (lightingScene || !mDataBlock2)
        return;
    updateLight();
    if (smRegisterLight)
        smRegisterLight(lightManager, &mLight);
}

// Returns 1 for an exposed object and 0 for a shielded one, with nothing in between. Bad input
// also returns 1, so a failed lookup reads as full exposure.
ConsoleFunction(calcExplosionCoverage, F32, 4, 4, "(position, object, typeMask)") {
    Point3F pos(0, 0, 0);
    if (!ScriptNumber::toPoint(argv[1], "calcExplosionCoverage position", &pos))
        return 1.0f;
    const U32 id = U32(std::strtoul(argv[2], nullptr, 10));
    const U32 mask = U32(std::strtoul(argv[3], nullptr, 10));
    auto* obj = dynamic_cast<SceneObject*>(Sim::findObject(id));
    if (!obj) {
        Con::warnf("calcExplosionCoverage: couldn't find object: %s", argv[2]);
        return 1.0f;
    }
    if (obj->isClientObject() || !obj->getContainer()) {
        Con::warnf("calcExplosionCoverage: object is on the client, or not in the container system");
        return 1.0f;
    }
    // The box centre is in unscaled object space, so the scale is applied before the transform
    // takes it to world space.
    Point3F centre = obj->getObjBox().getCenter();
    const Point3F& scale = obj->getScale();
    centre.set(centre.x * scale.x, centre.y * scale.y, centre.z * scale.z);
    obj->getTransform().mulP(centre);
    // Keeps the rays aimed at the object's centre from hitting the object itself. Any new return
    // before enableCollision would leave it without collision.
    obj->disableCollision();
    RayInfo info;
    F32 result = 1.0f;
    Container* container = obj->getContainer();
    // When the direct ray is blocked, a second path goes one unit straight up and then to the
    // centre, so a low obstacle near the blast does not shield the object.
    if (container->castRay(pos, centre, mask, &info)) {
        const Point3F up = pos + Point3F(0, 0, 1);
        if (container->castRay(pos, up, mask, &info))
            result = 0.0f;
        else
            result = container->castRay(up, centre, mask, &info) ? 0.0f : 1.0f;
    }
    obj->enableCollision();
    return result;
}
