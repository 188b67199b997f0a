// The effects' classes and the services through which shapes and images reach them.
#include "game/fx/explosionObject.h"
#include "game/fx/particleEmitter.h"
#include "game/fx/particleEmitterNode.h"
#include "game/fx/particleEngine.h"
#include "game/fx/splash.h"
#include "game/items/projectile.h"
#include "game/shapes/shapeBase.h"
#include "game/shapes/shapeBaseImageData.h"
#include "sim/consoleTypes.h"

namespace {

// Registered in registerClasses below, unlike the emitter, explosion and debris pointer types,
// which come with the images and shapes.
DataBlockPtrType<SplashData> gSplashPtrType(&TypeSplashDataPtr, "TypeSplashDataPtr", "SplashData");

// A ghost splash's explosion, made the way every creator makes one.
void spawnSplashExplosion(ExplosionData* data, const MatrixF& transform, const Point3F& position) {
    // The explosion belongs to this function until registerObject accepts it, so a refusal must
    // delete it here. Datablock, transform and initial state are all set before registering.
    auto* x = new Explosion;
    x->onNewDataBlock(data);
    x->setTransform(transform);
    x->setInitialState(position, Point3F(0, 0, 1), 1.0f);
    if (!x->registerObject())
        delete x;
}

} // namespace

// The emitter comes back with its datablock set but not yet registered, so that step is left to
// the caller. Null means the datablock was refused and the emitter is already deleted.
ParticleEmitter* ShapeImageServices::createEmitter(ParticleEmitterData* data) {
    auto* emitter = new ParticleEmitter;
    if (!emitter->onNewDataBlock(data)) {
        delete emitter;
        return nullptr;
    }
    return emitter;
}

bool ShapeBaseServices::explode(SimDataBlock* explosion, const MatrixF& transform, const Point3F& centre,
                                const Point3F& normal) {
    // The cast gives null for a null pointer as well as for a block of another class, so false can
    // mean no explosion data or a failed registration.
    auto* data = dynamic_cast<ExplosionData*>(explosion);
    if (!data)
        return false;
    auto* x = new Explosion;
    x->onNewDataBlock(data);
    x->setTransform(transform);
    x->setInitialState(centre, normal, 1.0f);
    if (!x->registerObject()) {
        delete x;
        return false;
    }
    return true;
}

// Projectiles' effects are the particle layer's own emitters, explosions and splashes.
void ProjectileServices::emitSegment(ParticleEmitter* emitter, const Point3F& from, const Point3F& to,
                                     const Point3F& axis, const Point3F& velocity, U32 ms) {
    if (emitter)
        emitter->emitParticles(from, to, axis, velocity, ms);
}

// The result keeps two failures apart: NotMade when there was no data to make one from, Failed
// when the explosion was built but refused at registration. The transform carries the position
// alone, with no rotation.
ProjectileServices::Made ProjectileServices::createExplosion(ExplosionData* data, const Point3F& position,
                                                             const Point3F& normal) {
    if (!data)
        return NotMade;
    auto* x = new Explosion;
    x->onNewDataBlock(data);
    MatrixF at(true);
    at.setPosition(position);
    x->setTransform(at);
    x->setInitialState(position, normal, 1.0f);
    if (!x->registerObject()) {
        delete x;
        return Failed;
    }
    return Registered;
}

ProjectileServices::Made ProjectileServices::createSplash(GameBaseData* data, const MatrixF& transform,
                                                          const Point3F& at) {
    // A null block or one that is not splash data ends as NotMade, before anything is allocated.
    auto* splashData = dynamic_cast<SplashData*>(data);
    if (!splashData)
        return NotMade;
    return registerSplash(splashData, transform, at) ? Registered : Failed;
}

bool registerSplash(SplashData* data, const MatrixF& transform, const Point3F& at) {
    auto* splash = new Splash;
    splash->onNewDataBlock(data);
    splash->setTransform(transform);
    // The normal is straight up whatever the transform says.
    splash->setInitialState(at, Point3F(0, 0, 1), 1.0f);
    if (!splash->registerObject()) {
        delete splash;
        return false;
    }
    return true;
}

void ParticleEngine::registerClasses() {
    static bool done = false;
    if (done)
        return;
    // Set ahead of the calls below, so a repeated or nested call returns at once and no class is
    // registered twice.
    done = true;
    // The emitter, explosion and debris pointer types belong to the images and shapes, which
    // name them too.
    ShapeBaseImageData::registerClasses();
    ShapeBaseData::registerTypes();
    ConsoleBaseType::registerType(&gSplashPtrType);
    AbstractClassRep::registerClassRep(&ParticleData::dynClassRep);
    AbstractClassRep::registerClassRep(&ParticleEmitterData::dynClassRep);
    AbstractClassRep::registerClassRep(&ParticleEmitterNodeData::dynClassRep);
    AbstractClassRep::registerClassRep(&ParticleEmitterNode::dynClassRep);
    AbstractClassRep::registerClassRep(&ExplosionData::dynClassRep);
    AbstractClassRep::registerClassRep(&Explosion::dynClassRep);
    AbstractClassRep::registerClassRep(&SplashData::dynClassRep);
    AbstractClassRep::registerClassRep(&Splash::dynClassRep);
    // Splash makes its explosion through this pointer, so it has to be set before a splash needs
    // one.
    Splash::smSpawnExplosion = spawnSplashExplosion;
}
