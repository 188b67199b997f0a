// src/game/tools: tools built into the game: the shape viewer (here), the ban list and the bad-word
// filter.
//
// The shape viewer: a development tool driven by scripts that loads shape files into the client
// scene as free-standing objects, plays, scrubs and blends their sequences on any number of
// threads, lights them and looks at them through its own 3-D view with a free-flying or orbiting
// camera. The tool's screens are script GUIs found by fixed object names ("threadList",
// "sequenceList", "showDetailSlider", ...); a missing one is skipped.
#pragma once

#include "core/res/resManager.h"
#include "gfx/gTexManager.h"
#include "gui/guiTSControl.h"
#include "math/mMatrix.h"
#include "math/mPoint.h"
#include "scene/sceneObject.h"
#include "ts/tsShape.h"

#include <vector>

class TSShapeInstance;
class TSThread;

class ShowTSShape : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(ShowTSShape)
    static void registerClass();

    static constexpr U32 NameSize = 256;

    // Runs the shape's companion script (the name with ".dts" changed to ".cs"), then loads the
    // shape. A name of 256 characters or more loads and runs nothing.
    explicit ShowTSShape(const char* shapeName = "");
    ~ShowTSShape() override;

    bool onAdd() override;
    void onRemove() override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseZoneState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;

    bool shapeLoaded() const { return mShapeInstance != nullptr; }
    const char* getShapeName() const { return mShapeName; }
    TSShapeInstance* getShapeInstance() const { return mShapeInstance; }
    S32 getCurrentDetail() const;
    S32 getNumDetails() const;
    S32 getThreadCount() const { return S32(mThreads.size()); }
    S32 getSequenceCount() const;
    const char* getSequenceName(S32 seq) const;
    S32 getSequenceNum(S32 thread) const;
    bool isBlend(S32 seq) const;
    F32 getThreadScale(S32 thread) const { return validThread(thread) ? mThreadScale[size_t(thread)] : 1.0f; }
    bool getPlay(S32 thread) const { return validThread(thread) && mPlay[size_t(thread)]; }
    // The transition's position while the thread is in transition, else its position.
    F32 getPos(S32 thread) const;
    // Advances the thread by the difference to `pos`.
    void setPos(S32 thread, F32 pos);
    bool isInTransition(S32 thread) const;
    void setSequence(S32 thread, S32 seq);
    void transitionToSequence(S32 thread, S32 seq, F32 pos, F32 duration, bool play);
    void setPlay(S32 thread, bool on) {
        if (validThread(thread))
            mPlay[size_t(thread)] = on;
    }
    void setThreadScale(S32 thread, F32 scale) {
        if (validThread(thread))
            mThreadScale[size_t(thread)] = scale;
    }
    bool getAnimateRoot() const { return mAnimateRoot; }
    void setAnimateRoot(bool on) { mAnimateRoot = on; }
    bool getStickToGround() const { return mStickToGround; }
    void setStickToGround(bool on) { mStickToGround = on; }
    Point3F getFeetPosition() const { return mMat.getPosition(); }
    const Point3F& getCenterPos() const { return mCenterPos; }
    F32 getRadius() const;

    void newThread();
    void deleteThread(S32 thread);
    // Places the feet at the point, dropped onto the terrain when sticking to the ground.
    void setPosition(const Point3F& feet);
    void addGroundTransform(const MatrixF& ground);
    void orbitUs();
    // Turns and (with keyboard control) moves the current shape, then orbits the camera; false
    // when the camera flies free.
    bool handleMovement(F32 left, F32 right, F32 forward, F32 backward, F32 up, F32 down, F32 step);
    void render();

    // The per-frame step of every shape, the tool's sliders and the camera.
    static void advanceTime(U32 ms);

    // The shape the controls act on: the last one added.
    static ShowTSShape* currentShow;

private:
    bool validThread(S32 thread) const { return thread >= 0 && thread < S32(mThreads.size()); }

    TSShapeInstance* mShapeInstance = nullptr;
    Resource<TSShape> mShape;
    TextureHandle mEmap;
    char mShapeName[NameSize] = {};
    std::vector<TSThread*> mThreads;
    std::vector<bool> mPlay;
    std::vector<F32> mThreadScale;
    MatrixF mMat{true};
    Point3F mCenterPos{0, 0, 0};
    F32 mTimeScale = 1.0f;
    bool mAnimateRoot = false;
    bool mStickToGround = true;
};

// The viewer's 3-D view: the tool's camera over the whole client scene, on black.
class ShowTSCtrl : public GuiTSCtrl {
    typedef GuiTSCtrl Parent;

public:
    DECLARE_CLASS_RECORD(ShowTSCtrl)
    static void registerClass();

    bool processCameraQuery(CameraQuery* query) override;
    void renderWorld(const RectI& updateRect) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
};

// Start-up: registers the viewer's script variables and resets the camera.
void ShowInit();
// Refreshes "threadList", "sequenceList" and "showScaleValue" from the current shape.
void showUpdateThreadControl();

// The viewer's camera, as the script functions and the view leave it.
struct ShowCamera {
    Point3F pos;
    Point3F rot;
    MatrixF matrix;
    const Point3F* orbitPos;
    F32 orbitDist;
    F32 minOrbitDist;
};
ShowCamera showCamera();
// Sets the orbit target; unless keeping the distance, it becomes the target's distance along the
// camera's forward axis. Both keep the distance at least the minimum.
void setOrbit(const Point3F* point, bool keepDistance);
void setOrbit(const Point3F* point, F32 distance);
