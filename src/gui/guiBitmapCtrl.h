// Controls that show images: one bitmap stretched or tiled, a splash image that fades in from
// black and back, a frame cut from the profile's bitmap array, a large image held as texture
// chunks, a container that draws only its children, and a video placeholder that draws plainly.
// Textures are held only while awake.
#pragma once

#include "gui/guiControl.h"

class GuiBitmapCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiBitmapCtrl)
    static void initPersistFields();

    GuiBitmapCtrl();

    void setBitmap(const char* name, bool resize = false);
    void setBitmap(const TextureHandle& handle, bool resize = false);
    void setValue(S32 x, S32 y);

    bool onWake() override;
    void onSleep() override;
    void inspectPostApply() override;
    void onRender(Point2I offset, const RectI& updateRect) override;

    const TextureHandle& getTexture() const { return mTextureHandle; }
    StringTableEntry getBitmapName() const { return mBitmapName; }
    const Point2I& getStartPoint() const { return mStartPoint; }

    // The tiles a wrapped control of this extent draws for a bw x bh bitmap, across and down.
    static Point2I wrapTileCounts(const Point2I& extent, S32 bw, S32 bh);
    // Draws `texture` (bw x bh) repeated over a control of `extent` at `offset`, shifted by
    // `startPoint`: only the tiles that meet the update rectangle.
    static void drawWrapped(TextureObject* texture, S32 bw, S32 bh, Point2I offset, const Point2I& extent,
                            const Point2I& startPoint, const RectI& updateRect);

protected:
    static bool setBitmapField(void* obj, const char* data);
    void applyResize();

    StringTableEntry mBitmapName;
    TextureHandle mTextureHandle;
    Point2I mStartPoint;
    bool mWrap = false;
};

class GuiFadeinBitmapCtrl : public GuiBitmapCtrl {
    typedef GuiBitmapCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiFadeinBitmapCtrl)
    static void initPersistFields();

    bool onWake() override;
    void onPreRender() override;
    bool onKeyDown(const GuiEvent& event) override;
    void onMouseDown(const GuiEvent& event) override;
    void onRender(Point2I offset, const RectI& updateRect) override;

    // The black overlay's alpha after t ms; sets done once the fade-out has run.
    U8 overlayAlpha(U32 t);
    bool isDone() const { return mDone; }

    U32 mWakeTime = 0;
    bool mDone = false;
    S32 mFadeinTime = 1000;
    S32 mWaitTime = 2000;
    S32 mFadeoutTime = 1000;
};

class GuiBitmapBorderCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiBitmapBorderCtrl)

    bool onWake() override;
    void onSleep() override;
    void onRender(Point2I offset, const RectI& updateRect) override;

private:
    TextureHandle mTextureHandle;
};

class GuiChunkedBitmapCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiChunkedBitmapCtrl)
    static void initPersistFields();

    GuiChunkedBitmapCtrl();

    void setBitmap(const char* name);
    bool onWake() override;
    void onSleep() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    // The image stretched over size at position; only the chunks that meet `clip` are drawn.
    void renderRegion(const Point2I& position, const Point2I& size, const RectI& clip);

    const ChunkedTextureHandle& getTexture() const { return mTexHandle; }

    // Where tiled copies of an iw x ih image go in an extent: the count across and down.
    static Point2I tileCounts(const Point2I& extent, S32 iw, S32 ih);

private:
    StringTableEntry mBitmapName;
    ChunkedTextureHandle mTexHandle;
    bool mUseVariable = false;
    bool mTile = false;
    ColorF mColor{1.0f, 1.0f, 1.0f, 1.0f};
};

class GuiBackgroundCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiBackgroundCtrl)
    void onRender(Point2I offset, const RectI& updateRect) override;
};

class GuiAviBitmapCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiAviBitmapCtrl)
    static void initPersistFields();

private:
    bool mDone = true;
};
