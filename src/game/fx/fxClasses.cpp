// The effects' classes and the services through which shapes and images reach them.
#include "game/fx/particleEmitter.h"
#include "game/fx/particleEngine.h"
#include "game/shapeImage.h"

ParticleEmitter* ShapeImageServices::createEmitter(ParticleEmitterData* data) {
    auto* emitter = new ParticleEmitter;
    if (!emitter->onNewDataBlock(data)) {
        delete emitter;
        return nullptr;
    }
    return emitter;
}

void ParticleEngine::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // The emitter pointer type belongs to the images, which name emitters too.
    ShapeBaseImageData::registerClasses();
    AbstractClassRep::registerClassRep(&ParticleData::dynClassRep);
    AbstractClassRep::registerClassRep(&ParticleEmitterData::dynClassRep);
}
