// The observer camera: a shape with no body that a connection can control. In fly mode the moves
// fly it through the world in its own frame; in the orbit modes it circles a point (fixed, or the
// centre of an object it follows) and a ray keeps the eye out of walls. The view angles are pitch
// (x, positive looks down) and yaw (z); the camera never rolls.
//
// Control-object packet data, after ShapeBase's (F32 = 32-bit float as written by the stream):
//   position x, y, z      3 x F32   the stream's compression point is then this position
//   pitch, yaw            2 x F32
//   mode                  3 bits    2 fly, 3 orbit object, 4 orbit point (other values fly)
//   [mode 3 or 4]  min, max, current orbit distance   3 x F32
//   [mode 3]       observing-client-object flag, orbit object ghost index (12 bits)
//   [mode 4]       orbit point, compressed point (scale 0.01) relative to the compression point
// The writer sends mode 3 only while the orbit object has a ghost on the receiving connection,
// else mode 4 with the centre of the object's world box.
//
// Ghost update, after ShapeBase's:
//   flag  1 for the controlling client outside the first update; nothing follows
//   flag  MoveMask [position x, y, z, pitch, yaw: 5 x F32]
#pragma once

#include "game/shapes/shapeBase.h"
#include "math/mQuat.h"

class CameraData : public ShapeBaseData {
    typedef ShapeBaseData Parent;

public:
    DECLARE_CLASS_RECORD(CameraData)
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;
};

class Camera : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(Camera)
    static void consoleInit();
    // Registers CameraData and Camera with their script methods.
    static void registerClasses();

    enum CameraMode : S32 {
        FlyMode = 2,
        OrbitObjectMode = 3,
        OrbitPointMode = 4,
        CameraModeCount = 5,
    };
    enum CameraMasks : U32 {
        MoveMask = Parent::NextFreeMask,
        NextFreeMask = MoveMask << 1,
    };
    // Pitch limit in radians, about 80 degrees either way.
    static constexpr F32 MaxPitch = 1.3962f;
    // Bits of the mode on the wire.
    static constexpr S32 ModeBits = 3;
    // What the eye ray stops at: terrain, interiors, water, static shapes, players, items, vehicles.
    static constexpr U32 EyeCollisionMask = 0x1E01C;

    // Interpolation state of the last tick: where it ended and the way back to the tick before.
    struct Delta {
        Point3F pos = Point3F(0, 0, 100);
        Point3F rot = Point3F(0, 0, 0);
        Point3F posVec = Point3F(0, 0, 0);
        Point3F rotVec = Point3F(0, 0, 0);
    };

    // World units per second in fly mode.
    static F32 mMovementSpeed;

    Camera();
    ~Camera() override;

    bool onAdd() override;
    void onRemove() override;
    void onDeleteNotify(SimObject* obj) override;
    void onEditorEnable() override;
    void onEditorDisable() override;

    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    // Keep the forward direction of `mat`, drop any roll.
    void setTransform(const MatrixF& mat) override;
    void setRenderTransform(const MatrixF& mat) override;

    void processTick(const Move* move) override;
    void interpolateTick(F32 dt) override;

    void writePacketData(GameConnection* conn, BitStream* stream) override;
    void readPacketData(GameConnection* conn, BitStream* stream) override;

    void getCameraTransform(F32* pos, MatrixF* mat) override;
    F32 getDamageFlash() const override;
    F32 getWhiteOut() const override;
    F32 getCameraFov() override;
    F32 getDefaultCameraFov() override;
    void setCameraFov(F32 fov) override;
    bool isValidCameraFov(F32 fov) override;

    // Orbits `obj` (its world-box centre), or `point` when there is no object. The view takes the
    // angles of the rotation's forward axis.
    void setOrbitMode(GameBase* obj, const Point3F& point, const AngAxisF& rotation, F32 minDist, F32 maxDist,
                      F32 curDist, bool ownClientObject = false);
    void setFlyMode();
    // Moves the translation of `mat` back along its forward axis to the eye point: up to
    // fraction x (max - min orbit distance), stopping 0.05 in front of what the ray hits.
    void validateEyePoint(F32 fraction, MatrixF* mat);

    // The camera matrix of the angles at `pos`: tick and render transform, render only, or
    // into `out` alone. Each stores `rot` as the view angles.
    void setPosition(const Point3F& pos, const Point3F& rot);
    void setRenderPosition(const Point3F& pos, const Point3F& rot);
    void setPosition(const Point3F& pos, const Point3F& rot, MatrixF* out);
    using SceneObject::getPosition;

    // The camera matrix: yaw about z, then pitch about x, at `pos`.
    static MatrixF cameraMatrix(F32 pitch, F32 yaw, const Point3F& pos);
    // Pitch and yaw that look along `forward`; y is 0.
    static Point3F anglesOf(const Point3F& forward);

    S32 getMode() const { return mCameraMode; }
    GameBase* getOrbitObject() const { return mOrbitObject; }
    const Point3F& getOrbitPoint() const { return mOrbitPoint; }
    const Point3F& getRotation() const { return mRot; }
    const Delta& getDelta() const { return mDelta; }
    F32 getMinOrbitDist() const { return mMinOrbitDist; }
    F32 getMaxOrbitDist() const { return mMaxOrbitDist; }
    F32 getCurOrbitDist() const { return mCurOrbitDist; }
    bool isObservingClientObject() const { return mObservingClientObject; }

private:
    Point3F mRot = Point3F(0, 0, 0);
    Delta mDelta;
    // Watched by a delete notification, which turns the mode to orbiting the last point.
    SimObjectPtr<GameBase> mOrbitObject;
    F32 mMinOrbitDist = 0;
    F32 mMaxOrbitDist = 0;
    F32 mCurOrbitDist = 0;
    Point3F mOrbitPoint = Point3F(0, 0, 0);
    bool mObservingClientObject = false;
    S32 mCameraMode = FlyMode;

    // Takes `obj` as the orbit object: ordered after it and watching for its deletion.
    void retargetOrbitObject(GameBase* obj);
    // The orbit point from the orbit object: a shape's render eye, else its world-box centre.
    void refreshOrbitPoint();
    // The orbit object as a shape the camera looks through, or null.
    ShapeBase* observedShape() const;
    // Replaces the tick transform alone; the render transform keeps the orbit point.
    void setTickTransform(const MatrixF& mat);
};
