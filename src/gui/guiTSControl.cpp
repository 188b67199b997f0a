/*
 * Draws a 3-D view inside a control and remembers how it was projected. onRender gets a camera
 * from processCameraQuery, sets up viewport, projection and view, saves the matrices and then
 * calls renderWorld. project and unproject work from that saved state, so their answers belong to
 * the last view drawn.
 */
#include "gui/guiTSControl.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "gui/guiServices.h"
#include "math/mConstants.h"

#include <cmath>

IMPLEMENT_CLASS_RECORD(GuiTSCtrl);

S32 GuiTSCtrl::smFrameCount = 0;

GuiTSCtrl::GuiTSCtrl() {
    // Indices 0, 5, 10 and 15 are the diagonal, so both matrices start as the identity and project
    // has defined input before the first frame.
    for (S32 i = 0; i < 16; i++)
        mSaveModelview[i] = mSaveProjection[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

void GuiTSCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("applyFilterToChildren", TypeBool, FIELD_OFFSET(mApplyFilterToChildren, GuiTSCtrl));
    addField("cameraZRot", TypeF32, FIELD_OFFSET(mCameraZRot, GuiTSCtrl));
    addField("forceFOV", TypeF32, FIELD_OFFSET(mForceFOV, GuiTSCtrl));
}

void GuiTSCtrl::consoleInit() {
    Con::addVariable("$TSControl::frameCount", TypeS32, &smFrameCount);
}

bool GuiTSCtrl::processCameraQuery(CameraQuery*) {
    return false;
}

void GuiTSCtrl::renderWorld(const RectI&) {}

void GuiTSCtrl::onPreRender() {
    // Asks for a redraw before every frame, since the world can change while the control does not.
    setUpdate();
}

void GuiTSCtrl::onRender(Point2I offset, const RectI& updateRect) {
    const GuiScene& scene = Gui::scene();
    if (scene.isLighting && scene.isLighting())
        return;
    CameraQuery q = mLastCameraQuery;
    // When the subclass gives no camera, the last one stays in use. The overrides below change
    // just the copy, so the turn does not add up from frame to frame.
    if (processCameraQuery(&q))
        mLastCameraQuery = q;
    if (mForceFOV != 0.0f)
        q.fov = mForceFOV * M_PI_F / 180.0f;
    if (mCameraZRot != 0.0f) {
        MatrixF rotation(Point3F(0.0f, 0.0f, mCameraZRot * M_PI_F / 180.0f));
        q.cameraMatrix.mul(rotation);
    }

    F64 left, right, top, bottom;
    if (q.ortho) {
        left = -q.leftRight;
        right = q.leftRight;
        bottom = -q.topBottom;
        top = q.topBottom;
    } else {
        const F64 width = getWidth(), height = getHeight();
        const F64 halfW = q.nearPlane * std::tan(q.fov / 2.0);
        const F64 halfH = halfW * height / width;
        const F64 hs = 2.0 * halfW / width;
        const F64 vs = 2.0 * halfH / height;
        // The clipped rectangle picks its own slice of the full frustum. For a control 200 wide
        // with near plane 0.1 and a fov of 90 degrees, halfW is 0.1 and hs 0.001, so the right
        // half runs from 0 to 0.1.
        left = (updateRect.point.x - offset.x) * hs - halfW;
        right = (updateRect.point.x + updateRect.extent.x - offset.x) * hs - halfW;
        top = halfH - (updateRect.point.y - offset.y) * vs;
        bottom = halfH - (updateRect.point.y + updateRect.extent.y - offset.y) * vs;
    }

    dglSetViewport(updateRect);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    F32 farPlane = q.farPlane;
    if (scene.visibleDistance) {
        F32 distance = 0.0f;
        if (scene.visibleDistance(&distance))
            farPlane = distance;
    }
    dglSetFrustum(left, right, bottom, top, q.nearPlane, farPlane, q.ortho);

    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
    MatrixF view = q.cameraMatrix;
    // The camera matrix places the camera in the world; the model view needs the opposite
    // direction.
    view.inverse();
    dglMultMatrix(&view);

    zuvedGetDoublev(GL_PROJECTION_MATRIX, mSaveProjection);
    zuvedGetDoublev(GL_MODELVIEW_MATRIX, mSaveModelview);
    mSaveViewport[0] = updateRect.point.x;
    // Starting at the bottom edge with a negative height turns y to run downwards as on the
    // canvas: for y 10 and height 100, the top of the view maps to 110 - 100 = 10.
    mSaveViewport[1] = updateRect.point.y + updateRect.extent.y;
    mSaveViewport[2] = updateRect.extent.x;
    mSaveViewport[3] = -updateRect.extent.y;

    Hold hold(this);
    renderWorld(updateRect);
    // renderWorld may delete the control; the hold above makes this test possible.
    if (isDeleted())
        return;
    if (mApplyFilterToChildren)
        renderChildControls(offset, updateRect);
    // A count script may set anywhere: it wraps as a 32-bit counter does.
    smFrameCount = S32(U32(smFrameCount) + 1);
}

bool GuiTSCtrl::project(const Point3F& pt, Point3F* dest) {
    GLdouble x, y, z;
    if (!kiogluProject(pt.x, pt.y, pt.z, mSaveModelview, mSaveProjection, mSaveViewport, &x, &y, &z))
        return false;
    if (z < 0.0 || z > 1.0)
        return false;
    dest->set(F32(x), F32(y), F32(z));
    return true;
}

bool GuiTSCtrl::unproject(const Point3F& pt, Point3F* dest) {
    GLdouble x, y, z;
    if (!kiogluUnProject(pt.x, pt.y, pt.z, mSaveModelview, mSaveProjection, mSaveViewport, &x, &y, &z))
        return false;
    dest->set(F32(x), F32(y), F32(z));
    return true;
}
