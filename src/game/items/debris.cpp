/*
 * Defines the debris datablock and the client-side pieces that use it. A datablock travels as a
 * packed field list with object ids; its onAdd turns the ids into pointers and corrects values out
 * of range. A piece is built by launch, which must place it and give it its datablock and part
 * before registering it, because onAdd derives size, speed, spin and emitters from them. After
 * that advanceTime moves the render transform, and processTick copies it to the object transform
 * and deletes the piece once its lifetime is 0. Pieces broken from one shape share its instance
 * through a reference count.
 */
#include "game/items/debris.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "game/fx/clientEffect.h"
#include "game/fx/explosion.h"
#include "game/fx/explosionObject.h"
#include "game/fx/particleEmitter.h"
#include "game/items/fireballAtmosphere.h"
#include "game/physicsLimits.h"
#include "game/processList.h"
#include "game/shapes/shapeBase.h"
#include "game/shapes/shapeFiles.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mRandom.h"
#include "math/mRect.h"
#include "math/mathUtils.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "ts/tsMesh.h"
#include "ts/tsPartInstance.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

IMPLEMENT_NET_CLASS_RECORD(DebrisData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_CLASS_RECORD(Debris);

extern S32 TypeExplosionDataPtr;

namespace {

const char* nameOf(const SimObject* obj) {
    return obj && obj->getName() ? obj->getName() : "";
}

// The flag goes out even when there is no object, so readRef knows whether an id follows.
void writeRef(BitStream* s, SimObject* obj) {
    if (s->writeFlag(obj != nullptr))
        writeDataBlockId(s, obj->getId());
}

// Answers 0 for an absent reference, which DebrisData::onAdd takes as nothing to resolve.
S32 readRef(BitStream* s) {
    return s->readFlag() ? S32(readDataBlockId(s)) : 0;
}

// Acceleration along z, multiplied by the datablock's gravModifier in advanceTime.
constexpr F32 Gravity = -9.81f;

} // namespace

// ---- DebrisData ----

DebrisData::DebrisData() {
    textureName = StringTable->insert("");
    shapeName = StringTable->insert("");
}

void DebrisData::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Display");
    addField("texture", TypeFilename, FIELD_OFFSET(textureName, DebrisData));
    addField("shapeFile", TypeFilename, FIELD_OFFSET(shapeName, DebrisData));
    addField("render2D", TypeBool, FIELD_OFFSET(render2D, DebrisData));
    endGroup("Display");
    addGroup("Datablocks");
    addField("emitters", TypeParticleEmitterDataPtr, FIELD_OFFSET(emitterList, DebrisData), DDC_NUM_EMITTERS, nullptr);
    addField("explosion", TypeExplosionDataPtr, FIELD_OFFSET(explosion, DebrisData));
    endGroup("Datablocks");
    addGroup("Physical Properties");
    addField("elasticity", TypeF32, FIELD_OFFSET(elasticity, DebrisData));
    addField("friction", TypeF32, FIELD_OFFSET(friction, DebrisData));
    addField("numBounces", TypeS32, FIELD_OFFSET(numBounces, DebrisData));
    addField("bounceVariance", TypeS32, FIELD_OFFSET(bounceVariance, DebrisData));
    addField("minSpinSpeed", TypeF32, FIELD_OFFSET(minSpinSpeed, DebrisData));
    addField("maxSpinSpeed", TypeF32, FIELD_OFFSET(maxSpinSpeed, DebrisData));
    addField("gravModifier", TypeF32, FIELD_OFFSET(gravModifier, DebrisData));
    addField("terminalVelocity", TypeF32, FIELD_OFFSET(terminalVelocity, DebrisData));
    addField("velocity", TypeF32, FIELD_OFFSET(velocity, DebrisData));
    addField("velocityVariance", TypeF32, FIELD_OFFSET(velocityVariance, DebrisData));
    addField("lifetime", TypeF32, FIELD_OFFSET(lifetime, DebrisData));
    addField("lifetimeVariance", TypeF32, FIELD_OFFSET(lifetimeVariance, DebrisData));
    addField("useRadiusMass", TypeBool, FIELD_OFFSET(useRadiusMass, DebrisData));
    addField("baseRadius", TypeF32, FIELD_OFFSET(baseRadius, DebrisData));
    endGroup("Physical Properties");
    addGroup("Behavior");
    addField("explodeOnMaxBounce", TypeBool, FIELD_OFFSET(explodeOnMaxBounce, DebrisData));
    addField("staticOnMaxBounce", TypeBool, FIELD_OFFSET(staticOnMaxBounce, DebrisData));
    addField("snapOnMaxBounce", TypeBool, FIELD_OFFSET(snapOnMaxBounce, DebrisData));
    addField("fade", TypeBool, FIELD_OFFSET(fade, DebrisData));
    addField("ignoreWater", TypeBool, FIELD_OFFSET(ignoreWater, DebrisData));
    endGroup("Behavior");
}

bool DebrisData::onAdd() {
    if (!Parent::onAdd())
        return false;
    for (U32 i = 0; i < DDC_NUM_EMITTERS; ++i) {
        // A pointer that is already set wins over a received id, and id 0 means no emitter was
        // sent.
        if (emitterList[i] || emitterIDList[i] == 0)
            continue;
        // The cast fails both for an id that finds nothing and for an object of another class.
        // Either way the slot stays empty, the error is logged and the datablock is still added.
        auto* e = dynamic_cast<ParticleEmitterData*>(Sim::findObject(U32(emitterIDList[i])));
        if (e)
            emitterList[i] = e;
        else
            Con::errorf("DebrisData::onAdd: Invalid packet, bad datablockId(emitter): 0x%x", U32(emitterIDList[i]));
    }
    if (!explosion && explosionId != 0) {
        auto* x = dynamic_cast<ExplosionData*>(Sim::findObject(U32(explosionId)));
        if (x)
            explosion = x;
        else
            Con::errorf("DebrisData::onAdd: Invalid packet, bad datablockId(explosion): 0x%x", U32(explosionId));
    }
    if (textureName && textureName[0])
        texture = TextureHandle(textureName, HeldTexture, false);
    else
        texture = TextureHandle();
    validate();
    return true;
}

// The order matters: a variance is compared with its base value, so lifetime and numBounces are
// corrected before their variances. With lifetime -1 and lifetimeVariance 5, lifetime becomes 3
// first, and 5 is then too large and becomes 0.
void DebrisData::validate() {
    const char* name = nameOf(this);
    // Keeps a positive launch speed from turning negative: 10 with a variance of 10 gives 0 to 20.
    // A NaN compares false and passes here; the isfinite checks further down catch it.
    if (velocityVariance > velocity) {
        Con::warnf("DebrisData(%s)::onAdd: velocityVariance invalid", name);
        velocityVariance = velocity;
    }
    // The range tests are written as a negated "inside" so that NaN, for which each comparison is
    // false, counts as invalid too.
    if (!(friction >= -10.0f && friction <= 10.0f)) {
        Con::warnf("DebrisData(%s)::onAdd: friction invalid", name);
        friction = 0.2f;
    }
    if (!(elasticity >= -10.0f && elasticity <= 10.0f)) {
        Con::warnf("DebrisData(%s)::onAdd: elasticity invalid", name);
        elasticity = 0.2f;
    }
    if (!(lifetime >= 0.0f && lifetime <= 1000.0f)) {
        Con::warnf("DebrisData(%s)::onAdd: lifetime invalid", name);
        lifetime = 3.0f;
    }
    if (!(lifetimeVariance >= 0.0f && lifetimeVariance <= lifetime)) {
        Con::warnf("DebrisData(%s)::onAdd: lifetimeVariance invalid", name);
        lifetimeVariance = 0.0f;
    }
    // The unsigned cast folds two tests into one: -1 becomes 4294967295 and fails the upper limit
    // just as 10001 does.
    if (U32(numBounces) > 10000u) {
        Con::warnf("DebrisData(%s)::onAdd: numBounces invalid", name);
        numBounces = 3;
    }
    // With the variance at most numBounces, the count drawn in Debris::onAdd cannot go below 0.
    if (U32(bounceVariance) > U32(numBounces)) {
        Con::warnf("DebrisData(%s)::onAdd: bounceVariance invalid", name);
        bounceVariance = 0;
    }
    // A NaN maxSpinSpeed fails this test as well and makes minSpinSpeed NaN for the moment. The
    // next check sets the maximum to 0, and the isnan test after it then gives a minimum of -1.
    if (!(minSpinSpeed >= -10000.0f && minSpinSpeed <= 10000.0f && minSpinSpeed <= maxSpinSpeed)) {
        Con::warnf("DebrisData(%s)::onAdd: minSpinSpeed invalid", name);
        minSpinSpeed = maxSpinSpeed - 1.0f;
    }
    if (!(maxSpinSpeed >= -10000.0f && maxSpinSpeed <= 10000.0f)) {
        Con::warnf("DebrisData(%s)::onAdd: maxSpinSpeed invalid", name);
        maxSpinSpeed = 0.0f;
    }
    // Values of no number from a damaged packet would carry NaN into every position: they take
    // their defaults.
    if (std::isnan(minSpinSpeed))
        minSpinSpeed = maxSpinSpeed - 1.0f;
    if (!std::isfinite(velocity))
        velocity = 0.0f;
    if (!std::isfinite(velocityVariance))
        velocityVariance = 0.0f;
    if (!std::isfinite(gravModifier))
        gravModifier = 1.0f;
    // Only NaN is replaced. An infinite value can stay, because no speed exceeds it and it merely
    // means there is no cap.
    if (std::isnan(terminalVelocity))
        terminalVelocity = 0.0f;
    if (!std::isfinite(baseRadius))
        baseRadius = 1.0f;
}

bool DebrisData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // A piece launches at velocity (plus or minus the variance) and falls at gravModifier times
    // gravity; with useRadiusMass a negative base radius would turn the bounce's share of the
    // speed into a growing factor.
    using namespace PhysicsLimits;
    clampField(this, "velocity", velocity, -MaxSpeed, MaxSpeed);
    clampField(this, "velocityVariance", velocityVariance, 0, MaxSpeed);
    clampField(this, "gravModifier", gravModifier, -MaxFactor, MaxFactor);
    clampField(this, "baseRadius", baseRadius, 0, MaxLength);
    // A shape that is already loaded is kept, so a repeated preload does not load it again.
    if (shapeName && shapeName[0] && !shape) {
        if (!loadFieldShape(shape, shapeName, server, "DebrisData::load: Couldn't load shape \"%s\"", "shapeFile",
                            errorBuffer))
            return false;
        // Loads the shape's textures ahead of the first piece.
        if (!server) {
            TSShapeInstance warm(shape, true);
        }
    }
    return true;
}

// The fields carry no tags, so unpackData must read the same types in the same order. A field
// added, dropped or moved on one side alone shifts everything after it.
void DebrisData::packData(BitStream* s) {
    Parent::packData(s);
    s->write(elasticity);
    s->write(friction);
    s->write(numBounces);
    s->write(bounceVariance);
    s->write(minSpinSpeed);
    s->write(maxSpinSpeed);
    s->write(render2D);
    s->write(explodeOnMaxBounce);
    s->write(staticOnMaxBounce);
    s->write(snapOnMaxBounce);
    s->write(lifetime);
    s->write(lifetimeVariance);
    // The spin speeds go out a second time here. unpackData reads both copies, so this pair is
    // part of the format and cannot be removed on one side only.
    s->write(minSpinSpeed);
    s->write(maxSpinSpeed);
    s->write(velocity);
    s->write(velocityVariance);
    s->write(fade);
    s->write(useRadiusMass);
    s->write(baseRadius);
    s->write(gravModifier);
    s->write(terminalVelocity);
    s->write(ignoreWater);
    s->writeString(textureName ? textureName : "");
    s->writeString(shapeName ? shapeName : "");
    for (U32 i = 0; i < DDC_NUM_EMITTERS; ++i)
        writeRef(s, emitterList[i]);
    writeRef(s, explosion);
}

void DebrisData::unpackData(BitStream* s) {
    Parent::unpackData(s);
    s->read(&elasticity);
    s->read(&friction);
    s->read(&numBounces);
    s->read(&bounceVariance);
    s->read(&minSpinSpeed);
    s->read(&maxSpinSpeed);
    s->read(&render2D);
    s->read(&explodeOnMaxBounce);
    s->read(&staticOnMaxBounce);
    s->read(&snapOnMaxBounce);
    s->read(&lifetime);
    // Reads the second copy of the spin speeds, which overwrites the first with the same values.
    s->read(&lifetimeVariance);
    s->read(&minSpinSpeed);
    s->read(&maxSpinSpeed);
    s->read(&velocity);
    s->read(&velocityVariance);
    s->read(&fade);
    s->read(&useRadiusMass);
    s->read(&baseRadius);
    s->read(&gravModifier);
    s->read(&terminalVelocity);
    s->read(&ignoreWater);
    // Room for the longest string of 255 characters and its terminator.
    char text[256];
    s->readString(text);
    textureName = StringTable->insert(text);
    s->readString(text);
    shapeName = StringTable->insert(text);
    // Only the ids are kept here; the pointers stay unset until onAdd looks the objects up.
    for (U32 i = 0; i < DDC_NUM_EMITTERS; ++i)
        emitterIDList[i] = readRef(s);
    explosionId = readRef(s);
}

// ---- Debris ----

Debris::Debris() {
    mNetFlags = IsGhost;
    mTypeMask |= DebrisObjectType;
    // A provisional lifetime between 1 and 10 seconds; onAdd replaces it with one drawn from the
    // datablock.
    mLifetime = 1.0f + 9.0f * gRandGen.randF();
    mLastPos = getPosition();
}

// The piece owns both objects. A part that must outlive it has to be detached with
// setPart(nullptr) first, as launch does on failure.
Debris::~Debris() {
    delete mShape;
    delete mPart;
}

void Debris::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addField("lifetime", TypeF32, FIELD_OFFSET(mLifetime, Debris));
    endGroup("Misc");
}

// Only the position in the matrix changes, so a rotation set beforehand survives. The render
// transform is set as well because advanceTime and bounce start from it, not from the object
// transform.
void Debris::init(const Point3F& position, const Point3F& velocity) {
    MatrixF mat = getTransform();
    mat.setPosition(position);
    setTransform(mat);
    setRenderTransform(mat);
    setVelocity(velocity);
}

ParticleEmitter* Debris::getEmitter(U32 i) const {
    return i < DebrisData::DDC_NUM_EMITTERS ? mEmitters[i].get() : nullptr;
}

// Refuses a null datablock or one of another class and leaves mDebrisData as it was; without a
// DebrisData, onAdd later refuses the piece.
bool Debris::onNewDataBlock(GameBaseData* dptr) {
    auto* data = dynamic_cast<DebrisData*>(dptr);
    if (!data || !Parent::onNewDataBlock(dptr))
        return false;
    mDebrisData = data;
    scriptOnNewDataBlock();
    return true;
}

// Requires a connection to a server and a datablock. Whatever this method reads from the piece,
// such as size, part and velocity, must be set before registerObject; a later change to the size
// no longer reaches the emitters.
bool Debris::onAdd() {
    if (!getServerGameConnection() || !mDebrisData || !Parent::onAdd())
        return false;
    const DebrisData* d = mDebrisData;

    // An even spread round the datablock's lifetime (validation keeps the variance at most the
    // lifetime, so it never goes below zero).
    mLifetime = std::max(0.0f, d->lifetime + d->lifetimeVariance * (2.0f * gRandGen.randF() - 1.0f));

    for (U32 i = 0; i < DebrisData::DDC_NUM_EMITTERS; ++i) {
        if (!d->emitterList[i])
            continue;
        // An emitter that cannot be created leaves its slot empty, and the piece flies without
        // that trail.
        if (ParticleEmitter* e = ParticleEmitter::createRegistered(d->emitterList[i], nameOf(d)))
            mEmitters[i] = e;
    }
    // Three keys grow the trail; the fourth holds the third.
    if (mEmitters[0]) {
        // With the default size of 2 the keys are 1, 2, 3 and 3.
        const F32 sizes[4] = {0.5f * mSize, mSize, 1.5f * mSize, 1.5f * mSize};
        mEmitters[0]->setSizes(sizes);
    }
    if (mEmitters[1]) {
        const F32 sizes[4] = {0.0f, 0.5f * mSize, mSize, mSize};
        mEmitters[1]->setSizes(sizes);
    }

    // For example, 3 bounces with a variance of 2 give between 1 and 5.
    mNumBounces = d->numBounces + mRandI(-d->bounceVariance, d->bounceVariance);
    // Degrees per second. The main spin is about x; z gets a separate draw cut to between 10 and
    // 50 percent, and y stays 0.
    mRotSpeed.set(mRandF(d->minSpinSpeed, d->maxSpinSpeed), 0.0f,
                  mRandF(d->minSpinSpeed, d->maxSpinSpeed) * mRandF(0.1f, 0.5f));
    mElasticity = d->elasticity;
    mFriction = d->friction;

    if (d->shape) {
        mObjBox = d->shape->bounds;
        delete mShape;
        mShape = new TSShapeInstance(d->shape, true);
    } else {
        mObjBox = Box3F(Point3F(-1, -1, -1), Point3F(1, 1, 1));
    }
    // A part's own bounds replace the box chosen above, and half its radius becomes the collision
    // radius used by bounce.
    if (mPart) {
        mRadius = mPart->radius * 0.5f;
        mObjBox = mPart->bounds;
    }
    resetWorldBox();

    // A datablock speed of 0 leaves the launch velocity untouched. Any other value keeps only the
    // direction of that velocity and replaces its length.
    if (d->velocity != 0.0f) {
        const F32 speed = d->velocity + mRandF(-d->velocityVariance, d->velocityVariance);
        const Point3F& v = mVelocity;
        // Each component must be within 0.01 of 0, since 0.01 squared is 0.0001. Such a velocity
        // has no useful direction to normalize, so it is kept as it is.
        const bool zero = v.x * v.x <= 0.0001f && v.y * v.y <= 0.0001f && v.z * v.z <= 0.0001f;
        if (!zero) {
            Point3F dir = v;
            dir.normalize();
            mVelocity = dir * speed;
        }
    }

    // Larger pieces bounce and spin less. The radius is first raised to at least baseRadius, so
    // with a base that is not negative the factor stays between 0 and 1: a base of 0.5 and a
    // radius of 2 give 0.25, which turns an elasticity of 0.3 into 0.075.
    if (d->useRadiusMass) {
        mRadius = std::max(mRadius, d->baseRadius);
        const F32 factor = mRadius > 0.0f ? d->baseRadius / mRadius : 1.0f;
        mElasticity *= factor;
        mFriction *= factor;
        mRotSpeed *= factor;
    }

    ClientEffect::join(this);
    // Set only after every step that can refuse the piece; onRemove relies on it to decide whether
    // a count on the source shape is this piece's to give back.
    mAdded = true;
    return true;
}

void Debris::onRemove() {
    ClientEffect::releaseEmitters(mEmitters);
    // The last piece of a broken shape takes the shape instance with it; a piece that never got
    // in holds no count.
    if (mAdded && mPart && mPart->sourceShape) {
        TSShapeInstance* source = mPart->sourceShape;
        source->decDebrisRefCount();
        if (source->getDebrisRefCount() == 0) {
            delete source;
            // The part lives on until the destructor deletes it, so it must not keep a pointer to
            // the deleted instance.
            mPart->sourceShape = nullptr;
        }
    }
    ClientEffect::leave(this);
    Parent::onRemove();
}

// The normal must have unit length. With v (3, 0, -4), n (0, 0, 1), friction 0.2 and elasticity
// 0.5, the mirrored vector is (3, 0, 4), friction leaves (2.4, 0, 4) and the result is (1.2, 0,
// 2).
Point3F Debris::reflect(const Point3F& v, const Point3F& n, F32 friction, F32 elasticity) {
    const Point3F r = v - n * (2.0f * mDot(v, n));
    const Point3F tangent = r - n * mDot(r, n);
    return (r - tangent * friction) * elasticity;
}

// Changes nothing when there is no hit; the caller then moves the piece to next itself. A step of
// zero length returns before the normalize, which would have no direction to work with.
bool Debris::bounce(const Point3F& next, F32 dt) {
    const Point3F pos = getRenderPosition();
    Point3F dir = next - pos;
    if (dir.len() == 0.0f)
        return false;
    dir.normalize();
    // The ray reaches one radius beyond the target, so a surface is met by the edge of the piece
    // and not only by its centre.
    const Point3F end = next + dir * mRadius;
    const F32 endDist = (end - pos).len();
    const F32 ratio = endDist > 0.0f ? (next - pos).len() / endDist : 0.0f;

    U32 mask = TerrainObjectType | InteriorObjectType;
    if (mDebrisData && !mDebrisData->ignoreWater)
        mask |= WaterObjectType;
    RayInfo info;
    if (!gClientContainer.castRay(pos, end, mask, &info))
        return false;

    mVelocity = reflect(mVelocity, info.normal, mFriction, mElasticity);
    MatrixF mat = getRenderTransform();
    mat.setPosition(pos + dir * (info.t * ratio) + mVelocity * dt);
    setRenderTransform(mat);
    // Each hit slows the spin too: at an elasticity of 0.3, 100 degrees per second become 30 and
    // then 9.
    mRotSpeed *= mElasticity;
    return true;
}

// The lifetime is counted down first. Once it runs out the piece neither moves nor emits, and
// waits for processTick to delete it.
void Debris::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    mLifetime -= dt;
    if (mLifetime <= 0.0f) {
        mLifetime = 0.0f;
        return;
    }
    mLastPos = getRenderPosition();
    if (!mStatic) {
        // The spin is stored in degrees per second while the matrix takes radians: 90 degrees per
        // second over 0.1 seconds is 9 degrees, about 0.157 radians.
        const F32 toRad = F32(M_PI) / 180.0f;
        MatrixF spin(Point3F(mRotSpeed.x * dt * toRad, mRotSpeed.y * dt * toRad, mRotSpeed.z * dt * toRad));
        MatrixF mat = getRenderTransform();
        // Multiplying on the right turns the piece about its own axes rather than the world's.
        mat.mul(spin);
        mat.setPosition(mLastPos);
        setRenderTransform(mat);

        const F32 terminal = mDebrisData ? mDebrisData->terminalVelocity : 0.0f;
        const F32 grav = mDebrisData ? mDebrisData->gravModifier : 1.0f;
        // A terminal velocity of about 0 or less means no cap. Above the cap the speed is cut back
        // and gravity is left out for this step, so a falling piece can pass the cap by one step's
        // gravity before it is cut again.
        if (terminal > 0.0001f && mVelocity.len() > terminal) {
            mVelocity.normalize();
            mVelocity *= terminal;
        } else {
            // With a modifier of 1 and a step of 0.032 seconds, z speed drops by about 0.31.
            mVelocity += Point3F(0, 0, Gravity * grav) * dt;
        }

        const Point3F next = mLastPos + mVelocity * dt;
        if (!bounce(next, dt)) {
            mat = getRenderTransform();
            mat.setPosition(next);
            // Only hits are counted. A count of 3 makes the third hit the last one, and a count of
            // 0 makes it the first. A piece that neither explodes nor turns static flies on and
            // enters this branch again at each later hit.
            setRenderTransform(mat);
        } else if (--mNumBounces <= 0) {
            const DebrisData* d = mDebrisData;
            if (d && d->explodeOnMaxBounce) {
                if (d->explosion) {
                    auto* x = new Explosion;
                    x->onNewDataBlock(d->explosion);
                    x->setTransform(MatrixF(true));
                    x->setInitialState(getRenderPosition(), Point3F(0, 0, 1), 1.0f);
                    // A registered explosion is no longer this piece's concern; one that was
                    // refused still belongs here and must be deleted.
                    if (!x->registerObject())
                        delete x;
                }
                // Ends the piece even when no explosion is set; the next processTick deletes it.
                mLifetime = 0.0f;
            }
            if (d && d->snapOnMaxBounce) {
                Point3F dir;
                // Column 1 is the piece's y axis. Flattening it keeps the heading but drops the
                // tilt; if it pointed straight up or down nothing is left, and the world's y axis
                // is used instead.
                getRenderTransform().getColumn(1, &dir);
                dir.z = 0.0f;
                if (dir.len() == 0.0f)
                    dir.set(0, 1, 0);
                dir.normalize();
                MatrixF upright = MathUtils::createOrientFromDir(dir);
                upright.setPosition(getPosition() + Point3F(0, 0, 0.1f));
                setRenderTransform(upright);
            }
            // A static piece no longer moves, spins or tests for hits, but its lifetime still runs
            // and its emitters go on emitting.
            if (d && d->staticOnMaxBounce)
                mStatic = true;
        }
    }

    // Particles leave against the direction of flight, or straight up when the piece has no
    // velocity.
    Point3F axis = -mVelocity;
    if (axis.len() == 0.0f)
        axis.set(0, 0, 1);
    else
        axis.normalize();
    // Whole milliseconds, cut off: a step of 0.0166 seconds emits for 16.
    const U32 ms = U32(dt * 1000.0f);
    for (auto& e : mEmitters)
        if (e)
            e->emitParticles(mLastPos, getRenderPosition(), axis, mVelocity, ms);
}

// The object transform follows the render transform here: advanceTime does the moving, and the
// tick only takes over the result.
void Debris::processTick(const Move* move) {
    Parent::processTick(move);
    setTransform(getRenderTransform());
    if (mLifetime <= 0.0f)
        deleteObject();
}

F32 Debris::fadeAlpha() const {
    return mDebrisData && mDebrisData->fade && mLifetime < 1.0f ? mLifetime : 1.0f;
}

// Dividing by the largest scale makes an enlarged piece count as closer: at scale 2, a part 20
// units away is judged as if at 10. For a part the choice is only stored and the answer is true,
// so renderObject checks currentDetail again before drawing.
bool Debris::selectDetail(const Point3F& camera) {
    if (!mShape && !mPart)
        return false;
    const Point3F offset = getRenderPosition() - camera;
    const F32 largest = std::max(std::max(mObjScale.x, mObjScale.y), mObjScale.z);
    const F32 invScale = largest > 0.0f ? 1.0f / largest : 1.0f;
    if (mShape)
        return mShape->selectCurrentDetail(offset, invScale) >= 0;
    mPart->selectCurrentDetail2(offset.len() * invScale);
    return true;
}

// Adds its own render image and therefore answers false on every path. The state key keeps the
// piece from being added twice in the same pass.
bool Debris::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    if (!state->isObjectRendered(this) || !selectDetail(state->getCameraPosition()))
        return false;
    ClientEffect::insertPointImage(this, state, 0);
    return false;
}

// The projection matrix and the viewport are saved first and put back at the end, so that the
// projection set up for this piece does not carry over to the next object.
void Debris::renderObject(SceneState* state, SceneRenderImage*) {
    RectI viewport;
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);

    const F32 alpha = fadeAlpha();
    const bool hasDetail = (mShape && mShape->getCurrentDetail() >= 0) || (mPart && mPart->currentDetail >= 0);
    if (hasDetail) {
        zuvedPushMatrix();
        dglMultMatrix(&getRenderTransform());
        zuvedScalef(mObjScale.x, mObjScale.y, mObjScale.z);
        SceneLightManager* lights = getSceneManager() ? getSceneManager()->getLightManager() : nullptr;
        if (lights)
            lights->lkSetupLights(this);
        const Point3F offset = getRenderPosition() - state->getCameraPosition();
        const F32 fog = state->getHazeAndFog(offset.len(), offset.z);
        TSMesh::setOverrideFade(alpha);
        if (mShape) {
            mShape->setupFog(fog, state->getFogColor());
            mShape->animate();
            mShape->render(&mObjScale);
        } else {
            mPart->render(mPart->currentDetail, &mObjScale);
        }
        // The fade is shared by all meshes, so it must return to 1 or whatever is drawn next would
        // fade along with this piece.
        TSMesh::setOverrideFade(1.0f);
        if (lights)
            lights->lkResetLights();
        zuvedPopMatrix();
    }
    renderBillboard();

    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}

void Debris::renderBillboard() {
    if (!mDebrisData || !mDebrisData->render2D)
        return;
    const GLboolean texturing = zuvedIsEnabled(GL_TEXTURE_2D);
    const GLboolean culling = zuvedIsEnabled(GL_CULL_FACE);
    const GLboolean lighting = zuvedIsEnabled(GL_LIGHTING);
    GLint envMode = GL_MODULATE;
    zuvedGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    // The attribute push covers blending and the current colour. Texturing, culling, lighting and
    // the texture environment mode are outside these two groups, so they are read above and
    // restored by hand.
    zuvedPushAttrib(GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);

    zuvedBindTexture(GL_TEXTURE_2D, mDebrisData->texture.getGLName());
    zuvedColor4f(1, 1, 1, 1);
    zuvedDisable(GL_CULL_FACE);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedDisable(GL_LIGHTING);
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    zuvedDisableClientState(GL_COLOR_ARRAY);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    dglDrawBillboard(getRenderPosition(), 0.1f, 0.0f);

    zuvedPopAttrib();
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    if (!texturing)
        zuvedDisable(GL_TEXTURE_2D);
    if (culling)
        zuvedEnable(GL_CULL_FACE);
    if (lighting)
        zuvedEnable(GL_LIGHTING);
}

// The transform comes before init, which then replaces only its position. Datablock and part come
// before registerObject because onAdd needs them. A null datablock is not checked here, but onAdd
// refuses the piece and null is returned.
Debris* Debris::launch(DebrisData* data, const MatrixF* transform, const Point3F& position, const Point3F& velocity,
                       TSPartInstance* part) {
    auto* debris = new Debris;
    if (transform)
        debris->setTransform(*transform);
    debris->init(position, velocity);
    debris->onNewDataBlock(data);
    debris->setPart(part);
    if (!debris->registerObject()) {
        // The destructor would delete the part, which still belongs to the caller after a failure.
        debris->setPart(nullptr);
        delete debris;
        return nullptr;
    }
    return debris;
}

// ---- launchers ----

namespace {

class ExplosionDebris : public DebrisLauncher {
public:
    bool launch(DebrisData* data, const MatrixF& transform, const Point3F& start, const Point3F& velocity) override {
        return Debris::launch(data, &transform, start, velocity) != nullptr;
    }
};
ExplosionDebris gExplosionDebris;

class FireballDebris : public FireballServices {
public:
    Dropped dropDebris(DebrisData* data, const Point3F& position, const Point3F& velocity) override {
        return Debris::launch(data, nullptr, position, velocity) ? Registered : Failed;
    }
    // This changes the shared datablock, and advanceTime reads the value at each step, so pieces
    // already in flight are affected too.
    void setTerminalVelocity(DebrisData* data, F32 velocity) override {
        if (data)
            data->terminalVelocity = velocity;
    }
};
FireballDebris gFireballDebris;

// A shape that blows up without a debris datablock throws its parts with the defaults.
SimObjectPtr<DebrisData> gDefaultDebris;

// Made on first use. The pointer clears itself when the object is deleted, so a later call makes a
// new one. Answers null when registration fails, and throwShapeParts then throws nothing.
DebrisData* defaultDebris() {
    if (!gDefaultDebris) {
        auto* data = new DebrisData;
        if (!data->registerObject()) {
            delete data;
            return nullptr;
        }
        // Kept with the objects of this run, so that it goes when they do.
        if (SimGroup* root = Sim::getRootGroup())
            root->addObject(data);
        gDefaultDebris = data;
    }
    return gDefaultDebris;
}

} // namespace

U32 Debris::throwShapeParts(ShapeBase* shape, TSShapeInstance* debrisInstance, SimDataBlock* debris,
                            const MatrixF& transform, const Point3F& centre, const Point3F& direction) {
    std::vector<TSPartInstance*> parts;
    TSPartInstance::breakShape(debrisInstance, 0, parts, nullptr, nullptr, 0);
    // Null and a datablock of another class both end with the default one.
    auto* data = dynamic_cast<DebrisData*>(debris);
    if (!data)
        data = defaultDebris();
    U32 thrown = 0;
    Point3F axis = direction;
    for (TSPartInstance* part : parts) {
        // The direction serves as the start velocity. If the datablock has a speed, onAdd keeps
        // only the direction; with the default speed of 0 it is used unchanged.
        const Point3F dir = MathUtils::randomDir(axis, 0, 50);
        // The count goes up first so that a piece that fails at once cannot free the shape.
        debrisInstance->incDebrisRefCount();
        Debris* piece = data ? Debris::launch(data, &transform, centre, dir, part) : nullptr;
        if (!piece) {
            // Takes back the count raised for this piece. The part is deleted here as well,
            // because launch handed it back.
            debrisInstance->decDebrisRefCount();
            Con::warnf("Could not register debris for class: %s",
                       shape && shape->getDataBlock() ? nameOf(shape->getDataBlock()) : "");
            delete part;
            continue;
        }
        ++thrown;
    }
    return thrown;
}

// Also installs the launchers through which explosions and the fireball atmosphere create debris.
// Repeated calls do nothing.
void Debris::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&DebrisData::dynClassRep);
    AbstractClassRep::registerClassRep(&Debris::dynClassRep);
    Explosion::smDebrisLauncher = &gExplosionDebris;
    FireballServices::set(&gFireballDebris);
}

// The counts include the method name and the object, so the two script arguments are argv[2] and
// argv[3]. Both are parsed before the piece is touched, so bad text in either one leaves it
// unchanged and returns false.
ConsoleMethod(Debris, init, bool, 4, 4, "(position, velocity)") {
    Point3F pos, vel;
    if (!ScriptNumber::toPoint(argv[2], "Debris::init position", &pos) ||
        !ScriptNumber::toPoint(argv[3], "Debris::init velocity", &vel))
        return false;
    object->init(pos, vel);
    return true;
}
