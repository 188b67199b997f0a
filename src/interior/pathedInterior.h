// A moving piece of a building (a door, a lift): one sub-interior of an interior file that follows
// the path in its own group. The server moves its path time towards a target set by scripts, 32 ms
// a tick; clients learn the times from the updates the script methods cause.
//
// packUpdate, after GameBase's:
//   flag InitialMask   [string interiorResource, U32 interiorIndex, affine base transform,
//                       3 F32 base scale, U32 path key]
//   flag NewPositionMask and a path   [current time in the path's time bits]
//   flag NewTargetMask and a path     [flag target < 0 [flag target == -1] else target in time bits]
// PathedInteriorData::packData: per sound (start, sustain, stop) flag [id - 3 in 10 bits], then
// the datablock's own part.
// Record form (readPI/writePI): string follower name, string interior file, U32 interior index,
// U32 follower word, 3 F32 offset, U32 n and n trigger names.
#pragma once

#include "audio/audioDataBlock.h"
#include "core/res/resManager.h"
#include "game/gameBase.h"
#include "interior/interiorRes.h"
#include "sim/simObjectPtr.h"

class Interior;
class Stream;

class PathedInteriorData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(PathedInteriorData)
    static void initPersistFields();

    enum Sounds { StartSound, SustainSound, StopSound, MaxSounds };

    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;
    bool preload(bool server, char* errorBuffer) override;

    SimObjectPtr<AudioProfile> sound[MaxSounds];
    // Ids read from the network, resolved by preload.
    U32 soundId[MaxSounds] = {0, 0, 0};
};

class PathedInterior : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(PathedInterior)
    static void initPersistFields();
    // Registers the datablock and object classes.
    static void registerClasses();

    enum PathedMasks : U32 { InitialMask = 0x2, NewTargetMask = 0x20, NewPositionMask = 0x40 };
    static constexpr U32 NoPathKey = 0xFFFFFFFF;
    static constexpr S32 TickStepMs = 32;

    // Every client object, newest first.
    static PathedInterior* mClientPathedInteriors;

    PathedInterior();
    ~PathedInterior() override;

    bool onAdd() override;
    void onRemove() override;
    void processTick(const Move* move) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    bool buildPolyList(AbstractPolyList* list, const Box3F& box, const SphereF& sphere) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;

    // The path key from the first Path of this object's group, and the offset from the path's
    // start to the base position; only while the key is unresolved on the server.
    void resolvePathKey();
    void setPathPosition(S32 time);
    void setTargetPosition(S32 time);
    // The path's total time from the server path manager (0 without a path).
    U32 getPathTotalTime() const;

    bool readPI(Stream& stream);
    bool writePI(Stream& stream) const;
    // A copy for an instance: name, resource, index, follower word and offset.
    PathedInterior* clone() const;

    // Fields the interior instance fills when it creates the object.
    void setFollower(StringTableEntry name, StringTableEntry resource, U32 index, const Point3F& offset) {
        mFollowerName = name;
        mInteriorResName = resource;
        mInteriorResIndex = index;
        mOffset = offset;
    }
    void setBaseTransform(const MatrixF& mat, const Point3F& scale) {
        mBaseTransform = mat;
        mBaseScale = scale;
    }

    U32 getPathKey() const { return mPathKey; }
    F64 getCurrentTime() const { return mCurrentTime; }
    S32 getTargetTime() const { return mTargetTime; }
    Interior* getInterior() const { return mInterior; }
    const Point3F& getOffset() const { return mOffset; }
    const MatrixF& getBaseTransform() const { return mBaseTransform; }
    const Point3F& getBaseScale() const { return mBaseScale; }
    StringTableEntry getInteriorResName() const { return mInteriorResName; }
    U32 getInteriorIndex() const { return mInteriorResIndex; }
    StringTableEntry getFollowerName() const { return mFollowerName; }
    PathedInterior* getNextClientPI() const { return mNextClientPI; }

protected:
    // The world position of the path at a time (the path manager of this object's side).
    Point3F pathPosition(F64 time) const;

    StringTableEntry mInteriorResName = nullptr;
    U32 mInteriorResIndex = 0;
    MatrixF mBaseTransform{true};
    Point3F mBaseScale{1, 1, 1};
    StringTableEntry mFollowerName = nullptr;
    U32 mFollowerWord = 0;
    Vector<StringTableEntry> mTriggers;
    Point3F mOffset{0, 0, 0};
    Resource<InteriorResource> mInteriorRes;
    Interior* mInterior = nullptr;
    U32 mPathKey = NoPathKey;
    F64 mCurrentTime = 0;
    S32 mTargetTime = 0;
    U32 mSustainHandle = 0;
    PathedInterior* mNextClientPI = nullptr;
};
