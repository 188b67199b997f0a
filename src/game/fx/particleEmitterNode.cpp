/*
 * Keeps a particle emitter running at a placed object and sends the object's transform, scale and
 * emitter datablock to its ghosts. On a ghost, unpackUpdate stores the datablock id, onAdd
 * resolves it and creates the emitter, and advanceTime then feeds that emitter every frame. The
 * server copy takes its datablock from the "emitter" field and never creates an emitter, so the
 * emitter pointer is tested before use. When the node leaves or changes datablock, the old emitter
 * is let go through deleteWhenEmpty.
 */
#include "game/fx/particleEmitterNode.h"

#include <cstdlib>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/fx/emitSpan.h"
#include "scene/sceneObject.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

IMPLEMENT_NET_CLASS_RECORD(ParticleEmitterNodeData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(ParticleEmitterNode, 1, AbstractClassRep::NetTypeObject, 0);

void ParticleEmitterNodeData::initPersistFields() {
    Parent::initPersistFields();
    addField("timeMultiple", TypeF32, FIELD_OFFSET(timeMultiple, ParticleEmitterNodeData));
}

namespace {

// 0.01 to 100, from script or from the server alike: it scales a frame's emission time.
void clampTimeMultiple(ParticleEmitterNodeData& data) {
    // Written as a negated range test so that NaN, which fails every comparison, is caught as
    // well. 250 becomes 100, while 0, negative values and NaN become 0.01.
    if (!(data.timeMultiple >= 0.01f && data.timeMultiple <= 100.0f)) {
        Con::warnf("ParticleEmitterNodeData::onAdd(%s): timeMultiple must be between 0.01 and 100",
                   data.getName() ? data.getName() : "");
        data.timeMultiple = data.timeMultiple > 100.0f ? 100.0f : 0.01f;
    }
}

} // namespace

bool ParticleEmitterNodeData::onAdd() {
    if (!Parent::onAdd())
        return false;
    clampTimeMultiple(*this);
    return true;
}

void ParticleEmitterNodeData::packData(BitStream* stream) {
    Parent::packData(stream);
    stream->write(timeMultiple);
}

void ParticleEmitterNodeData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    stream->read(&timeMultiple);
    clampTimeMultiple(*this);
}

ParticleEmitterNode::ParticleEmitterNode() {
    mNetFlags |= Ghostable;
    mTypeMask |= EnvironmentObjectType;
}

void ParticleEmitterNode::initPersistFields() {
    Parent::initPersistFields();
    addField("emitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(mEmitterDatablock, ParticleEmitterNode));
    addField("velocity", TypeF32, FIELD_OFFSET(mVelocity, ParticleEmitterNode));
}

// The cast comes first, so a datablock of another class is refused before the base class takes it.
// The script callback runs last, when mNodeData already points to the new datablock.
bool ParticleEmitterNode::onNewDataBlock(GameBaseData* dptr) {
    auto* data = dynamic_cast<ParticleEmitterNodeData*>(dptr);
    if (!data || !Parent::onNewDataBlock(dptr))
        return false;
    mNodeData = data;
    scriptOnNewDataBlock();
    return true;
}

bool ParticleEmitterNode::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Only a node whose datablock is not already set needs the id. An id of 0 means that the
    // update named none.
    if (!mEmitterDatablock && mEmitterDatablockId != 0) {
        auto* data = dynamic_cast<ParticleEmitterData*>(Sim::findObject(mEmitterDatablockId));
        if (data)
            mEmitterDatablock = data;
        else
            Con::errorf("ParticleEmitterNode::onAdd: Invalid packet, bad datablockId(mEmitterDatablock): %d",
                        S32(mEmitterDatablockId));
    }
    // A node without an emitter datablock is refused. The base class has already been added, so
    // its onRemove undoes that; the node's own onRemove is not used because the node has not
    // joined the scene yet.
    if (!mEmitterDatablock) {
        Parent::onRemove();
        return false;
    }
    if (isClientObject()) {
        auto* emitter = new ParticleEmitter;
        // The datablock has to be in place before registerObject.
        emitter->onNewDataBlock(mEmitterDatablock);
        if (!emitter->registerObject()) {
            Con::warnf("Could not register base emitter for particle of class: %s",
                       mDataBlock && mDataBlock->getName() ? mDataBlock->getName() : "");
            // An emitter that failed to register still belongs to this function, so it is deleted
            // directly. After a successful registration it is let go through deleteWhenEmpty
            // instead.
            delete emitter;
            Parent::onRemove();
            return false;
        }
        mEmitter = emitter;
    }
    // A box one unit wide around the origin. The world box is worked out from it, so both are set
    // before the node joins the scene.
    mObjBox.min.set(-0.5f, -0.5f, -0.5f);
    mObjBox.max.set(0.5f, 0.5f, 0.5f);
    resetWorldBox();
    addToScene();
    return true;
}

void ParticleEmitterNode::onRemove() {
    removeFromScene();
    if (isClientObject() && mEmitter) {
        mEmitter->deleteWhenEmpty();
        // From here on the emitter ends its own life, and the node must not feed it again.
        mEmitter = nullptr;
    }
    Parent::onRemove();
}

// Puts the emitter in the same group as its node. On the server there is no emitter and nothing
// happens.
void ParticleEmitterNode::onGroupAdd() {
    Parent::onGroupAdd();
    if (getGroup() && mEmitter)
        getGroup()->addObject(mEmitter);
}

void ParticleEmitterNode::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    if (!mEmitter || !mNodeData)
        return;
    // The node's local up axis, turned into world space, gives both the ejection axis and the
    // direction of the added velocity.
    Point3F axis(0, 0, 1);
    getTransform().mulV(axis);
    const Point3F point = getTransform().getPosition();
    // A frame of 0.032 s with a timeMultiple of 2 counts as 64 ms, so about twice as many
    // particles are made as at 1.
    const F32 ms = 1000.0f * dt * mNodeData->timeMultiple;
    // Start and end are the same point, so the segment form emits everything from one place,
    // spread over the time span.
    mEmitter->emitParticles(point, point, axis, axis * mVelocity, emitspan::fromMS(ms));
}

// The mask is not consulted for the node's own data: transform, scale and datablock go out with
// every update. unpackUpdate has to read them in this order.
U32 ParticleEmitterNode::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    const MatrixF& m = getTransform();
    for (U32 i = 0; i < 16; ++i)
        stream->write(m[i]);
    const Point3F& scale = getScale();
    stream->write(scale.x);
    stream->write(scale.y);
    stream->write(scale.z);
    if (stream->writeFlag(mEmitterDatablock.get() != nullptr))
        writeDataBlockId(stream, mEmitterDatablock->getId());
    return retMask;
}

void ParticleEmitterNode::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    MatrixF m;
    for (U32 i = 0; i < 16; ++i)
        stream->read(&m[i]);
    Point3F scale;
    stream->read(&scale.x);
    stream->read(&scale.y);
    stream->read(&scale.z);
    // Only stored here. Without a datablock the id is 0, and onAdd then refuses the ghost.
    mEmitterDatablockId = stream->readFlag() ? readDataBlockId(stream) : 0;
    setScale(scale);
    setTransform(m);
}

// The replacement is registered before the old emitter is let go, so if registration fails the old
// one keeps emitting.
void ParticleEmitterNode::setEmitterDataBlock(ParticleEmitterData* data) {
    if (!data || !mEmitter)
        return;
    mEmitterDatablock = data;
    auto* emitter = new ParticleEmitter;
    emitter->onNewDataBlock(data);
    if (!emitter->registerObject()) {
        Con::warnf("Could not register base emitter for particle of class: %s",
                   mDataBlock && mDataBlock->getName() ? mDataBlock->getName() : "");
        delete emitter;
        return;
    }
    mEmitter->deleteWhenEmpty();
    mEmitter = emitter;
}

ConsoleMethod(ParticleEmitterNode, setEmitterDataBlock, void, 3, 3, "(emitterData)") {
    char* end = nullptr;
    const unsigned long id = std::strtoul(argv[2], &end, 10);
    // The argument counts as an id only if all of it is a number: "123" is looked up as 123, while
    // "12abc" and an empty string are not. Those, and numbers that match no object, are then
    // looked up as text.
    SimObject* found = end && *end == 0 && end != argv[2] ? Sim::findObject(U32(id)) : nullptr;
    if (!found)
        found = Sim::findObject(argv[2]);
    if (auto* data = dynamic_cast<ParticleEmitterData*>(found))
        object->setEmitterDataBlock(data);
}
