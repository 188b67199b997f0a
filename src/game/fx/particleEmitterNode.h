// A mission object that emits particles continuously from a fixed place (a fountain of sparks,
// a smoke column). The server object is ghosted; the client copy owns a ParticleEmitter and feeds
// it every frame along the node's up axis, with the frame time scaled by the datablock's
// timeMultiple. The node draws nothing itself.
//
// ParticleEmitterNodeData::packData: timeMultiple as a raw F32.
// ParticleEmitterNode::packUpdate, after GameBase's, on every update: the 16 transform elements
// and the 3 scale components as raw F32s, then a flag and the emitter datablock's id - 3 in 10
// bits. A ghost resolves the id once, when it is added.
#pragma once

#include "game/fx/particleEmitter.h"
#include "game/gameBase.h"

class ParticleEmitterNodeData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(ParticleEmitterNodeData)
    static void initPersistFields();

    F32 timeMultiple = 1.0f;

    bool onAdd() override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;
};

class ParticleEmitterNode : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(ParticleEmitterNode)
    static void initPersistFields();

    ParticleEmitterNode();

    bool onNewDataBlock(GameBaseData* dptr) override;
    bool onAdd() override;
    void onRemove() override;
    void onGroupAdd() override;
    void advanceTime(F32 dt) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    // On a ghost: a new emitter of that datablock replaces the old one, which finishes its
    // particles. The server object has no emitter and ignores it.
    void setEmitterDataBlock(ParticleEmitterData* data);
    ParticleEmitter* getParticleEmitter() const { return mEmitter; }
    ParticleEmitterData* getEmitterDataBlock() const { return mEmitterDatablock; }

private:
    SimObjectPtr<ParticleEmitterNodeData> mNodeData;
    SimObjectPtr<ParticleEmitterData> mEmitterDatablock;
    U32 mEmitterDatablockId = 0;
    SimObjectPtr<ParticleEmitter> mEmitter;
    F32 mVelocity = 1.0f;
};
