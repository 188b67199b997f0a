// GuiSpeedometerHud: a dial with a needle that turns with the controlled vehicle's speed, from
// `minAngle` at rest to `maxAngle` at `maxSpeed` and no further.
#pragma once

#include "core/color.h"
#include "gui/guiBitmapCtrl.h"

class GuiSpeedometerHud : public GuiBitmapCtrl {
    typedef GuiBitmapCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiSpeedometerHud)
    static void initPersistFields();

    ~GuiSpeedometerHud() override = default;
    void onRender(Point2I offset, const RectI& updateRect) override;

    F32 getSpeed() const { return mSpeed; }

private:
    F32 mSpeed = 0.0f;
    F32 mMaxSpeed = 100.0f;
    F32 mMinAngle = 200.0f;
    F32 mMaxAngle = 0.0f;
    ColorF mColor{1.0f, 0.0f, 0.0f, 1.0f};
    Point2F mCenter{0.0f, 0.0f};
    F32 mNeedleLength = 10.0f;
    F32 mNeedleWidth = 3.0f;
    F32 mTailLength = 5.0f;
};
