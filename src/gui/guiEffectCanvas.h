// A canvas that also keeps a screen-sized captured texture and a warp mesh matched to the window,
// the material of a full-screen warp pass that nothing in the game starts, and a tick-driven test
// control that keeps a captured texture over its own rectangle and a spiral-warped mesh.
#pragma once

#include "gfx/dynamicTexture.h"
#include "gfx/gVectorField.h"
#include "gui/guiCanvas.h"
#include "gui/guiTickCtrl.h"

#include <memory>

namespace EffectCanvasEffects {
// Shifts every texture coordinate right by 0.01.
void spiralInitFn(S32 i, S32 j, const Point2I& resolution, F32 maxX, F32 maxY, Point2F* texCoord);
} // namespace EffectCanvasEffects

class GuiEffectCanvas : public GuiCanvas, public virtual ITickable {
    typedef GuiCanvas Parent;

public:
    DECLARE_CLASS_RECORD(GuiEffectCanvas)

    GuiEffectCanvas();
    ~GuiEffectCanvas() override;

    virtual void canvasResized();
    void processTick() override;
    void interpolateTick(F32) override {}
    void advanceTime(F32) override {}

    void renderFrame(bool preRenderOnly, bool bufferSwap = true) override;
    void setContentControl(GuiControl* gui) override;

    // Copies the screen at the next frame and starts the warp (nothing in the game calls it).
    void requestCapture() { mCaptureRequested = true; }
    bool isEffectActive() const { return mEffectActive; }
    U32 tickCount() const { return mTickCount; }
    U32 resizeCount() const { return mResizeCount; }
    const DynamicTexture& texture() const { return mTexture; }
    const VectorField& field() const { return *mVectorField; }

private:
    bool mEffectActive = false;
    bool mVisualize = false;
    bool mRecaptureRequested = false;
    bool mCaptureRequested = false;
    U32 mTickCount = 0;
    std::unique_ptr<VectorField> mVectorField;
    DynamicTexture mTexture;
    ColorF mBorderColor{1.0f, 0.0f, 0.0f, 1.0f};
    Point2I mLastWindowSize;
    U32 mResizeCount = 0;
};

class GuiVectorFieldCtrl : public GuiTickCtrl {
    typedef GuiTickCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiVectorFieldCtrl)

    bool onAdd() override;
    void onRemove() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void resize(const Point2I& newPosition, const Point2I& newExtent) override;
    void processTick() override;
    void interpolateTick(F32) override {}
    void advanceTime(F32) override {}

    // Turns each point about (0.5, 0.5) by pi / 64 per grid unit from the grid's centre.
    static void spiral(S32 i, S32 j, const Point2I& resolution, F32 maxX, F32 maxY, Point2F* texCoord);
    // The angle the spiral turns grid point (i, j) of a field of that resolution.
    static F32 spiralAngle(S32 i, S32 j, const Point2I& resolution);

    const VectorField* field() const { return mVectorField.get(); }
    const DynamicTexture& texture() const { return mTexture; }

private:
    std::unique_ptr<VectorField> mVectorField;
    DynamicTexture mTexture;
    ColorF mColor{1.0f, 0.0f, 0.0f, 1.0f};
    std::unique_ptr<TextureHandle> mTestTexture;
};
