// GuiDrawer2DCtrl: one bitmap, either tiled over the control from a start offset, or placed once,
// scaled towards the top left and turned about the middle of its bottom edge.
#pragma once

#include "gfx/gTexManager.h"
#include "gui/guiControl.h"

class GuiDrawer2DCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiDrawer2DCtrl)
    static void initPersistFields();

    ~GuiDrawer2DCtrl() override;
    bool onWake() override;
    void onSleep() override;
    void inspectPostApply() override;
    void onRender(Point2I offset, const RectI& updateRect) override;

    void setBitmap(const char* name, bool resize);
    void setBitmap(const TextureHandle& handle, bool resize);
    // The tiling offset: shifted by half the bitmap, each coordinate brought into 0..255.
    void setValue(S32 x, S32 y);
    const Point2I& getStartPoint() const { return mStartPoint; }

private:
    static bool setBitmapField(void* object, const char* data);
    void resizeToTexture();

    StringTableEntry mBitmapName = "";
    TextureHandle mTexture;
    Point2I mStartPoint{0, 0};
    Point2I mPositionBitmap{0, 0};
    Point2F mScaleBitmap{1.0f, 1.0f};
    bool mWrap = false;
    F32 mSpin = 0.0f;
};
