// GuiTSCtrl: the base of controls that show the 3-D world inside the GUI. Each frame it asks the
// subclass for a camera, sets the viewport, projection and camera transform so that exactly the
// visible part of the control is drawn (a clipped view shows the same picture, cut), lets the
// subclass draw the world, keeps the matrices for projecting points, then draws its children.
#pragma once

#include "gui/guiControl.h"
#include "math/mMatrix.h"

struct CameraQuery {
    SimObject* object = nullptr;
    F32 nearPlane = 0.0f;
    F32 farPlane = 0.0f;
    F32 fov = 0.0f; // radians, horizontal
    MatrixF cameraMatrix{true};
    F32 leftRight = 0.0f;
    F32 topBottom = 0.0f;
    bool ortho = false;
};

class GuiTSCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiTSCtrl)
    static void initPersistFields();
    static void consoleInit();

    GuiTSCtrl();

    virtual bool processCameraQuery(CameraQuery* query);
    virtual void renderWorld(const RectI& updateRect);

    void onRender(Point2I offset, const RectI& updateRect) override;
    void onPreRender() override;

    // World point to (canvas x, canvas y, depth); false behind the camera or beyond the far plane.
    bool project(const Point3F& pt, Point3F* dest);
    // (canvas x, canvas y, depth) back to a world point.
    bool unproject(const Point3F& pt, Point3F* dest);

    const CameraQuery& getLastCameraQuery() const { return mLastCameraQuery; }

    // Rendered frames of all 3-D views ($TSControl::frameCount).
    static S32 smFrameCount;

protected:
    F64 mSaveModelview[16];
    F64 mSaveProjection[16];
    S32 mSaveViewport[4] = {0, 0, 2, 2};
    F32 mCameraZRot = 0.0f;
    F32 mForceFOV = 0.0f;
    bool mApplyFilterToChildren = true;
    CameraQuery mLastCameraQuery;
};
