/*
 * Draws the cross-hair image through the parent class, then casts a ray from the control camera
 * along its view and draws a health bar for a named shape it hits. Game state comes from the
 * GuiHud functions, so without an installed game the control draws nothing.
 */
#include "gui/game/guiCrossHairHud.h"

#include "gfx/dgl.h"
#include "gui/game/guiHudGame.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/simObject.h"
#include "sim/simObjectPtr.h"

IMPLEMENT_CLASS_RECORD(GuiCrossHairHud);

void GuiCrossHairHud::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Damage");
    addField("damageFillColor", TypeColorF, FIELD_OFFSET(mDamageFillColor, GuiCrossHairHud));
    addField("damageFrameColor", TypeColorF, FIELD_OFFSET(mDamageFrameColor, GuiCrossHairHud));
    addField("damageRect", TypePoint2I, FIELD_OFFSET(mDamageRect, GuiCrossHairHud));
    addField("damageOffset", TypePoint2I, FIELD_OFFSET(mDamageOffset, GuiCrossHairHud));
    endGroup("Damage");
}

void GuiCrossHairHud::onRender(Point2I offset, const RectI& updateRect) {
    SimObject* control = GuiHud::controlObject();
    if (!control || !(control->getType() & (PlayerObjectType | VehicleObjectType)) || !GuiHud::isFirstPerson())
        return;

    // The parent's render may end with this control deleted; the hold keeps the object readable
    // for the isDeleted() check that follows.
    Hold hold(this);
    Parent::onRender(offset, updateRect);
    if (isDeleted())
        return;

    MatrixF camera(true);
    if (!GuiHud::controlCameraTransform(&camera))
        return;
    const Point3F start = camera.getPosition();
    // Column 1 is the camera's forward axis, scaled to reach as far as the scene is visible.
    const Point3F end = start + camera.getColumn3F(1) * GuiHud::visibleDistance();

    // The ray must not stop at the shape that looks along it.
    GuiHud::disableCollision(control);
    SimObject* hit = GuiHud::castRay(start, end, HudObjectTypes::LineOfSight);
    GuiHud::enableCollision(control);

    if (!hit || !(hit->getType() & ShapeBaseObjectType) || !GuiHud::shapeName(hit))
        return;
    const Point2I centre(updateRect.point.x + updateRect.extent.x / 2, updateRect.point.y + updateRect.extent.y / 2);
    drawDamage(centre, GuiHud::damageValue(hit), 1.0f);
}

void GuiCrossHairHud::drawDamage(Point2I pos, F32 damage, F32 opacity) {
    // The opacity replaces whatever alpha the two colour fields held.
    mDamageFillColor.alpha = mDamageFrameColor.alpha = opacity;
    const F32 health = 1.0f - damage;
    const F64 value = health > 1.0f ? 1.0 : (health > 0.0f ? F64(health) : 0.0);

    // The offset moves the middle of the bar's top edge: with the defaults, a centre of (320, 240)
    // puts the frame at (295, 272).
    RectI rect(pos.x + mDamageOffset.x - mDamageRect.x / 2, pos.y + mDamageOffset.y, mDamageRect.x, mDamageRect.y);
    dglDrawRect(rect, mDamageFrameColor);

    rect.point += Point2I(1, 1);
    rect.extent.x = S32(F64(rect.extent.x - 1) * value);
    // A sliver of health stays visible: at width 50 and health 0.03, 49 * 0.03 truncates to 1 and
    // is widened to 2. Zero stays zero and draws no fill.
    if (rect.extent.x == 1)
        rect.extent.x = 2;
    rect.extent.y -= 1;
    if (rect.extent.x > 0)
        dglDrawRectFill(rect, mDamageFillColor);
}
