// Static shapes: shape objects that do not move by themselves. They stand where they are placed or
// ride on the shape they are mounted on, carry a power state for scripts, and send the scene's
// lighting settings to their ghosts. ScopeAlwaysShape is one that every client always receives.
//
// StaticShapeData::packData, after ShapeBaseData's:
//    flag   noIndividualDamage
//    U32    dynamicType, little-endian
//
// StaticShape::packUpdate, after ShapeBase's:
//    flag PositionMask  [affine transform, scale x y z as F32 little-endian]
//    flag mPowered      (every update)
//    flag LightingMask  [lighting block]
//
// Lighting block (StaticShape and TSStatic):
//    flags  receiveSunLight, useAdaptiveSelfIllumination, useCustomAmbientLighting,
//           customAmbientSelfIllumination
//    colour customAmbientLighting (the stream's ColorF form)
//    flag   receiveLMLighting
//    count  3 bits (at most 7), then one 12-bit light ghost index per entry
#pragma once

#include "game/shapes/shapeBase.h"

class SceneObject;

// The lighting block of an object's update. The server first rebuilds the light group for the
// connection; entries beyond 7 are not sent.
void packLightingBlock(SceneObject* object, NetConnection* connection, BitStream* stream);
void unpackLightingBlock(SceneObject* object, BitStream* stream);
// Registers the seven lighting members of the scene object as persistent fields in the group
// "Lighting" of the class whose initPersistFields calls it.
void addLightingFields();

class StaticShapeData : public ShapeBaseData {
    typedef ShapeBaseData Parent;

public:
    DECLARE_CLASS_RECORD(StaticShapeData)
    static void initPersistFields();

    StaticShapeData();
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    bool noIndividualDamage = false;
    // Extra type-mask bits of every object of this datablock; only the low 24 bits are used.
    S32 dynamicType = 0;
};

class StaticShape : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(StaticShape)
    static void initPersistFields();
    // Registers the static shape classes (with ScopeAlwaysShape) and their script methods.
    static void registerClasses();

    enum StaticShapeMasks : U32 {
        PositionMask = Parent::NextFreeMask,
        LightingMask = Parent::NextFreeMask << 1,
        NextFreeMask = Parent::NextFreeMask << 2,
    };

    StaticShape();

    bool onAdd() override;
    void onRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void processTick(const Move* move) override;
    void interpolateTick(F32 delta) override;
    void setTransform(const MatrixF& mat) override;
    void onUnmount(ShapeBase* obj, S32 node) override;
    void inspectPostApply() override;
    // A static shape's shadow never moves; it animates only when the shape has sequences.
    void renderShadow(F32 dist, F32 fogAmount) override;

    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    StaticShapeData* getDataBlock() const { return mDataBlock; }
    // Power is set on the server only and is not an update of its own: ghosts learn it with the
    // next update sent for any other reason.
    void setPowered(bool powered);
    bool isPowered() const { return mPowered; }

protected:
    SimObjectPtr<StaticShapeData> mDataBlock;
    // Starts off: every update carries it, so it must be defined before the first one.
    bool mPowered = false;

private:
    // Follows the mount without marking an update.
    void followMount(bool render);
};

class ScopeAlwaysShapeData : public StaticShapeData {
    typedef StaticShapeData Parent;

public:
    DECLARE_CLASS_RECORD(ScopeAlwaysShapeData)
};

class ScopeAlwaysShape : public StaticShape {
    typedef StaticShape Parent;

public:
    DECLARE_CLASS_RECORD(ScopeAlwaysShape)
    static void initPersistFields();
    ScopeAlwaysShape();
};
