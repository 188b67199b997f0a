// GuiPlayerView: a 3-D view that shows a character model on its own, re-skinned, with a weapon in
// its hand, for selection screens. Dragging with the primary button turns the view about the
// model; dragging with the secondary button moves the camera nearer or farther.
#pragma once

#include "core/res/resManager.h"
#include "gfx/gTexManager.h"
#include "gui/guiTSControl.h"
#include "ts/tsShape.h"

#include <vector>

class TSShapeInstance;

class GuiPlayerView : public GuiTSCtrl {
    typedef GuiTSCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiPlayerView)

    enum MouseState { Idle = 0, Turning = 1, Zooming = 2 };
    // Material names are built in a buffer of this size (the terminating zero included).
    static constexpr U32 MaxMaterialName = 200;

    GuiPlayerView();
    ~GuiPlayerView() override;

    bool onWake() override;
    void onMouseUp(const GuiEvent& event) override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseDragged(const GuiEvent& event) override;
    void onMouseEnter(const GuiEvent& event) override;
    void onMouseLeave(const GuiEvent& event) override;
    void onRightMouseDown(const GuiEvent& event) override;
    void onRightMouseUp(const GuiEvent& event) override;
    void onRightMouseDragged(const GuiEvent& event) override;
    bool processCameraQuery(CameraQuery* query) override;
    void renderWorld(const RectI& updateRect) override;

    void setPlayerModel(const char* shape, const char* skin);
    void setPlayerSeq(S32 seq);
    // The weapon's placement in the model's space; false when there is no weapon to place.
    bool getWeaponTransform(MatrixF* mat);

    // The weapon shape that goes with a model, by the model argument as given.
    static const char* weaponFor(const char* shape);

    TSShapeInstance* getModel() const { return mModel; }
    TSShapeInstance* getWeapon() const { return mWeapon; }
    S32 getMouseState() const { return mMouseState; }
    S32 getAnimationSeq() const { return mAnimationSeq; }
    F32 getOrbitDist() const { return mOrbitDist; }
    const Point3F& getCameraRot() const { return mCameraRot; }
    const Point3F& getOrbitPos() const { return mOrbitPos; }

private:
    void deleteShapes();
    void reSkin(const char* skin);

    S32 mMouseState = Idle;
    TSShapeInstance* mModel = nullptr;
    TSShapeInstance* mWeapon = nullptr;
    Resource<TSShape> mModelShape;
    Resource<TSShape> mWeaponShape;
    std::vector<TextureHandle> mTextures; // keep the model's textures loaded
    Point3F mOrbitPos{0, 0, 0};
    MatrixF mCameraMatrix{true};
    Point3F mCameraRot{0, 0, 0};
    Point3F mModelCenter{0, 0, 0};
    F32 mMinOrbitDist = 0;
    F32 mOrbitDist = 0;
    S32 mWeaponMountNode = -1;
    S32 mPlayerMountNode = -1;
    U32 mLastRenderTime = 0;
    S32 mAnimationSeq = 0;
    Point2I mLastMousePos{0, 0};
};
