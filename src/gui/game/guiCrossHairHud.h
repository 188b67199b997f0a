// GuiCrossHairHud: the cross-hair image, drawn in first-person view of a player or a vehicle, with
// a bar under it showing the health of the shape in the line of sight.
#pragma once

#include "core/color.h"
#include "gui/guiBitmapCtrl.h"

class GuiCrossHairHud : public GuiBitmapCtrl {
    typedef GuiBitmapCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiCrossHairHud)
    static void initPersistFields();

    ~GuiCrossHairHud() override = default;
    void onRender(Point2I offset, const RectI& updateRect) override;

    // The health bar of a target with this damage, placed from `pos` (the cross-hair's centre),
    // both damage colours at the opacity.
    void drawDamage(Point2I pos, F32 damage, F32 opacity);

private:
    ColorF mDamageFillColor{0.0f, 1.0f, 0.0f, 1.0f};
    ColorF mDamageFrameColor{1.0f, 0.6f, 0.0f, 1.0f};
    Point2I mDamageRect{50, 4};
    Point2I mDamageOffset{0, 32};
};
