/*
 * Writes names over the shapes that the controlled object's camera can see. On each render it
 * walks the ghosts and drops candidates in turn by type, name, distance, viewing angle and line of
 * sight. The parent view then projects the survivors to the screen, and drawName prints them with
 * the opacity from opacityAt. The control keeps no list between frames, but collision is switched
 * off on game objects during the ray casts and must be switched on again.
 */
#include "gui/game/guiShapeNameHud.h"

#include "gfx/dgl.h"
#include "gfx/gFont.h"
#include "gui/game/guiHudGame.h"
#include "gui/guiTSControl.h"
#include "math/mConstants.h"
#include "sim/consoleTypes.h"
#include "sim/simObject.h"

#include <cmath>

IMPLEMENT_CLASS_RECORD(GuiShapeNameHud);

void GuiShapeNameHud::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Colors");
    addField("fillColor", TypeColorF, FIELD_OFFSET(mFillColor, GuiShapeNameHud));
    addField("frameColor", TypeColorF, FIELD_OFFSET(mFrameColor, GuiShapeNameHud));
    addField("textColor", TypeColorF, FIELD_OFFSET(mTextColor, GuiShapeNameHud));
    endGroup("Colors");
    addGroup("Misc");
    addField("showFill", TypeBool, FIELD_OFFSET(mShowFill, GuiShapeNameHud));
    addField("showFrame", TypeBool, FIELD_OFFSET(mShowFrame, GuiShapeNameHud));
    addField("verticalOffset", TypeF32, FIELD_OFFSET(mVerticalOffset, GuiShapeNameHud));
    // This is a fraction of the visible distance, not a length: 0.1 with a visible distance of 100
    // starts the fade at 10.
    addField("distanceFade", TypeF32, FIELD_OFFSET(mDistanceFade, GuiShapeNameHud));
    endGroup("Misc");
}

// Falls in a straight line from 1 at fadeStart to 0 at visibleDistance: with 10 and 100, a shape
// at 55 gets 0.5. The difference of the two is the divisor, so fadeStart has to be the smaller.
F32 GuiShapeNameHud::opacityAt(F32 dist, F32 visibleDistance, F32 fadeStart) {
    if (dist < fadeStart)
        return 1.0f;
    return 1.0f - (dist - fadeStart) / (visibleDistance - fadeStart);
}

void GuiShapeNameHud::onRender(Point2I, const RectI& updateRect) {
    if (mShowFill)
        dglDrawRectFill(updateRect, mFillColor);

    // Names need the parent's projection, so under another kind of parent nothing but the fill
    // appears.
    GuiTSCtrl* view = dynamic_cast<GuiTSCtrl*>(getParent());
    SimObject* control = GuiHud::controlObject();
    if (!view || !control)
        return;

    MatrixF camera(true);
    F32 fov = 0.0f;
    if (GuiHud::controlCameraTransform(&camera) && GuiHud::controlCameraFov(&fov)) {
        const Point3F cameraPos = camera.getPosition();
        const Point3F forward = camera.getColumn3F(1);
        // A point is in view when its direction lies within half the field of view of the
        // forward axis: the cosine of that half angle bounds the dot product.
        const F32 minDot = std::cos(fov * M_PI_F / 180.0f * 0.5f);
        const F32 visible = GuiHud::visibleDistance();
        const F32 fadeStart = visible * mDistanceFade;

        // The rays start at the camera, where the controlled object itself could stop them. Leave
        // the loop below only by continue or its end, or the object stays without collision.
        GuiHud::disableCollision(control);
        Vector<SimObject*> ghosts;
        GuiHud::ghosts(&ghosts);
        for (SimObject* shape : ghosts) {
            if (!shape || shape == control || !(shape->getType() & ShapeBaseObjectType))
                continue;
            const char* name = GuiHud::shapeName(shape);
            if (!name)
                continue;
            // Players are measured at the eyes, other shapes at their origin.
            const Point3F point = (shape->getType() & PlayerObjectType)
                                      ? GuiHud::renderEyeTransform(shape).getPosition()
                                      : GuiHud::renderTransform(shape).getPosition();

            Point3F dir = point - cameraPos;
            const F32 lenSq = dir.lenSquared();
            // Comparing squares puts off the root until it is needed, and a zero length could not
            // be normalised.
            if (lenSq == 0.0f || lenSq > visible * visible)
                continue;
            const F32 dist = std::sqrt(lenSq);
            dir *= 1.0f / dist;
            if (mDot(dir, forward) < minDot)
                continue;

            // Only what stands between the camera and the shape hides its name.
            SimObject* mount = GuiHud::objectMount(shape);
            GuiHud::disableCollision(shape);
            if (mount)
                GuiHud::disableCollision(mount);
            SimObject* hit = GuiHud::castRay(cameraPos, point, HudObjectTypes::LineOfSight);
            // Collision comes back before the hit is judged, so the continue below can't skip it.
            GuiHud::enableCollision(shape);
            if (mount)
                GuiHud::enableCollision(mount);
            if (hit)
                continue;

            Point3F projected;
            // The vertical offset raises only the drawn name; the sight test used the bare point.
            if (!view->project(point + Point3F(0.0f, 0.0f, mVerticalOffset), &projected))
                continue;
            drawName(Point2I(S32(projected.x), S32(projected.y)), name, opacityAt(dist, visible, fadeStart));
        }
        GuiHud::enableCollision(control);
    }

    if (mShowFrame)
        dglDrawRect(updateRect, mFrameColor);
}

void GuiShapeNameHud::drawName(Point2I pos, const char* name, F32 opacity) {
    GFont* font = mProfile ? mProfile->getFont() : nullptr;
    if (!font || !name)
        return;
    // The opacity replaces the alpha of the text colour field itself, so an alpha set by script
    // has no effect on names.
    mTextColor.alpha = opacity;
    // A name 60 wide and 14 high at (200, 100) starts at (170, 86), so its lower edge rests on the
    // point.
    const Point2I at(pos.x - S32(font->getStrWidth(name)) / 2, pos.y - S32(font->getHeight()));
    dglSetBitmapModulation(mTextColor);
    dglDrawText(font, at, name);
    dglClearBitmapModulation();
}
