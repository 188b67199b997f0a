// A texture whose pixels are copied from a rectangle of the frame buffer at run time; it survives
// the texture manager's zombify and resurrect cycle. Textures queued with updateAtEndOfFrame are
// copied once per frame, just before the swap.
#pragma once

#include "gfx/gTexManager.h"
#include "math/mRect.h"

#include <vector>

class DynamicTexture {
public:
    DynamicTexture();
    ~DynamicTexture();
    DynamicTexture(const DynamicTexture&) = delete;
    DynamicTexture& operator=(const DynamicTexture&) = delete;

    // The frame-buffer rectangle to copy, in window pixels with y growing downwards.
    void setUpdateRect(const RectI& rect);
    void update();
    TextureHandle getTextureHandle() const { return mTextureHandle ? *mTextureHandle : TextureHandle(); }
    const RectI& getUpdateRect() const { return mUpdateRect; }
    const Point2I& getSize() const { return mSize; }
    // Fractions of the texture the copied region covers.
    F32 getHeightFraction() const { return mHeightFraction; }
    F32 getWidthFraction() const { return mWidthFraction; }

    void updateAtEndOfFrame();
    static void updateEndOfFrameTextures();
    static std::vector<DynamicTexture*> smUpdateAtEndOfFrame;

    static void dynamicTextureCB(U32 event, void* texture);

private:
    void createTexture(S32 w, S32 h);
    void releaseTexture();

    TextureHandle* mTextureHandle = nullptr;
    Point2I mSize;
    U32 mTexCBHandle = 0;
    RectI mUpdateRect;
    F32 mX = 0.0f, mHeightFraction = 0.0f, mWidthFraction = 0.0f, mY = 0.0f;
    bool mHasUpdateRect = false;
};
