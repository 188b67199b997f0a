/*
 * Draws a dial bitmap and, above it, a needle outline turned by the speed of the controlled
 * vehicle. The parent class paints the dial; onRender then reads the velocity, caps it and maps it
 * to an angle. When the controlled object is missing or is no vehicle, neither dial nor needle
 * appears.
 */
#include "gui/game/guiSpeedometerHud.h"

#include "gfx/zuvEd.h"
#include "gui/game/guiHudGame.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/simObject.h"
#include "sim/simObjectPtr.h"

IMPLEMENT_CLASS_RECORD(GuiSpeedometerHud);

void GuiSpeedometerHud::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Needle");
    addField("maxSpeed", TypeF32, FIELD_OFFSET(mMaxSpeed, GuiSpeedometerHud));
    addField("minAngle", TypeF32, FIELD_OFFSET(mMinAngle, GuiSpeedometerHud));
    addField("maxAngle", TypeF32, FIELD_OFFSET(mMaxAngle, GuiSpeedometerHud));
    addField("color", TypeColorF, FIELD_OFFSET(mColor, GuiSpeedometerHud));
    addField("center", TypePoint2F, FIELD_OFFSET(mCenter, GuiSpeedometerHud));
    addField("length", TypeF32, FIELD_OFFSET(mNeedleLength, GuiSpeedometerHud));
    addField("width", TypeF32, FIELD_OFFSET(mNeedleWidth, GuiSpeedometerHud));
    addField("tail", TypeF32, FIELD_OFFSET(mTailLength, GuiSpeedometerHud));
    endGroup("Needle");
}

void GuiSpeedometerHud::onRender(Point2I offset, const RectI& updateRect) {
    SimObject* control = GuiHud::controlObject();
    if (!control || !(control->getType() & VehicleObjectType))
        return;

    // The parent's render can end with this control deleted; the hold keeps the memory valid so
    // that isDeleted can be asked.
    Hold hold(this);
    Parent::onRender(offset, updateRect);
    if (isDeleted())
        return;

    mSpeed = GuiHud::velocity(control).len();
    if (mSpeed > mMaxSpeed)
        mSpeed = mMaxSpeed;

    // The pivot is placed by the control's position within its parent.
    Point2F pivot = mCenter;
    // A centre of (0, 0) stands for the middle of the control: an extent of 100 by 80 gives (50,
    // 40).
    if (pivot.x == 0.0f && pivot.y == 0.0f)
        pivot.set(F32(mBounds.extent.x / 2), F32(mBounds.extent.y / 2));
    pivot += Point2F(F32(mBounds.point.x), F32(mBounds.point.y));

    // With the default range of 200 to 0, a speed of 25 out of 100 gives 150 degrees.
    const F32 angle = mMinAngle + (mMaxAngle - mMinAngle) * mSpeed / mMaxSpeed;
    zuvedPushMatrix();
    zuvedTranslatef(pivot.x, pivot.y, 0.0f);
    zuvedRotatef(angle, 0.0f, 0.0f, -1.0f);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Texturing is off so the lines take the plain colour.
    zuvedDisable(GL_TEXTURE_2D);
    const ColorI colour = mColor;
    zuvedColor4ub(colour.red, colour.green, colour.blue, colour.alpha);
    zuvedBegin(GL_LINE_LOOP);
    // The needle is built along the x axis with the pivot at the origin. The width counts to each
    // side, so 3 makes it 6 across.
    zuvedVertex2f(mNeedleLength, -mNeedleWidth);
    zuvedVertex2f(mNeedleLength, mNeedleWidth);
    zuvedVertex2f(-mTailLength, mNeedleWidth);
    zuvedVertex2f(-mTailLength, -mNeedleWidth);
    zuvedEnd();
    zuvedPopMatrix();
}
