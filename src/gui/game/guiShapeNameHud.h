// GuiShapeNameHud: the names of the shapes in view, drawn over them inside the 3-D view that is
// its parent; a name fades out towards the visible distance and is hidden by whatever stands in
// front of its shape.
#pragma once

#include "core/color.h"
#include "gui/guiControl.h"

class GuiShapeNameHud : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiShapeNameHud)
    static void initPersistFields();

    ~GuiShapeNameHud() override = default;
    void onRender(Point2I offset, const RectI& updateRect) override;

    // One name centred above `pos` in the text colour at the opacity.
    void drawName(Point2I pos, const char* name, F32 opacity);
    // A name's opacity at `dist` with the visible distance and the distance at which fading starts.
    static F32 opacityAt(F32 dist, F32 visibleDistance, F32 fadeStart);

private:
    ColorF mFillColor{0.25f, 0.25f, 0.25f, 0.25f};
    ColorF mFrameColor{0.0f, 1.0f, 0.0f, 1.0f};
    ColorF mTextColor{0.0f, 1.0f, 0.0f, 1.0f};
    bool mShowFill = true;
    bool mShowFrame = true;
    F32 mVerticalOffset = 0.5f;
    F32 mDistanceFade = 0.1f;
};
