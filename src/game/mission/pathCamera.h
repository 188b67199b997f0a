// A shape object that glides by itself along a sliding window of at most 20 spline knots, forward,
// backward or stopped, optionally up to a target node position; server and clients advance it
// each tick from the same state, and the server's datablock hears "onNode" at every knot passed.
//
// Ghost update, after ShapeBase's (F32 and S32 are raw 32-bit stream values):
//   flag (mask meets StateMask)      [mState 3 bits]
//   flag (mask meets PositionMask)   [mPosition F32]
//   flag (mask meets TargetMask)     [mTargetSet flag [mTarget F32]]
//   flag (mask holds bit 25)         [mNodeBase S32, mNodeCount S32,
//                                     per knot, front first: position x y z, rotation x y z w,
//                                     speed (8 x F32), type 2 bits, path 1 bit]
//   flag (controlling client and the mask lacks bit 1), read and ignored
// A received window outside 1..20 knots invalidates the packet.
#pragma once

#include "game/mission/cameraSpline.h"
#include "game/shapes/shapeBase.h"

class PathCameraData : public ShapeBaseData {
    typedef ShapeBaseData Parent;

public:
    DECLARE_CLASS_RECORD(PathCameraData)
    static void initPersistFields();
};

class PathCamera : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(PathCamera)
    static void initPersistFields();
    static void registerClasses();

    enum State { Forward = 0, Backward = 1, Stop = 2, StateBits = 3 };
    enum { NodeWindow = 20 };
    enum MaskBits : U32 {
        WindowMask = 1u << 25,
        PositionMask = WindowMask + 1,
        TargetMask = WindowMask + 2,
        StateMask = WindowMask + 3,
    };

    PathCamera();
    ~PathCamera() override;

    bool onAdd() override;
    void onRemove() override;
    void onEditorEnable() override;
    void onEditorDisable() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    // The path camera's own part of an update, after ShapeBase's.
    void unpackPathState(BitStream* stream);
    bool onNewDataBlock(GameBaseData* dptr) override;
    void processTick(const Move* move) override;
    void interpolateTick(F32 dt) override;
    void getCameraTransform(F32* pos, MatrixF* mat) override;

    void interpolateMat(F32 pos, MatrixF* mat);
    void advancePosition(S32 ms);
    void setPosition(F32 pos);
    void setTarget(F32 target);
    void setState(State s);
    void reset(F32 speed = 1.0f);
    void pushBack(CameraSpline::Knot* knot);
    void pushFront(CameraSpline::Knot* knot);
    void popFront();
    void onNode(S32 node);

    // Builds a knot from script text: "x y z ax ay az angle" (missing numbers: position 0, axis
    // (0, 0, 1), angle 0), a speed, a type label and a path label. Null, with the console's error,
    // when a number is not finite.
    static CameraSpline::Knot* buildKnot(const char* transform, const char* speed, const char* type, const char* path);

    F32 getPosition() const { return mPosition; }
    F32 getTarget() const { return mTarget; }
    bool isTargetSet() const { return mTargetSet; }
    State getState() const { return mState; }
    S32 getNodeBase() const { return mNodeBase; }
    S32 getNodeCount() const { return mNodeCount; }
    CameraSpline& getSpline() { return mSpline; }

private:
    struct {
        F32 time = 0.0f;
        F32 timeVec = 0.0f;
    } mDelta;
    SimObjectPtr<PathCameraData> mDataBlock;
    CameraSpline mSpline;
    S32 mNodeBase = 0;
    S32 mNodeCount = 0;
    F32 mPosition = 0.0f;
    State mState = Forward;
    F32 mTarget = 0.0f;
    bool mTargetSet = false;
};
