/*
 * Copies a rectangle of the frame being drawn into a texture. setUpdateRect clips the rectangle to
 * the window, makes or reuses the texture and works out how much of it is covered; update then
 * does the copy, and returns at once until a rectangle has been set. Objects can queue themselves
 * in one shared static list, which updateEndOfFrameTextures empties with one update per entry.
 * Each object also registers a callback, so its texture is dropped on zombify and made again on
 * resurrect at the size last created.
 */
#include "gfx/dynamicTexture.h"

#include "gfx/zuvEd.h"
#include "platform/loadTripwire.h"

#include <algorithm>

std::vector<DynamicTexture*> DynamicTexture::smUpdateAtEndOfFrame;

DynamicTexture::DynamicTexture() {
    mTexCBHandle = TextureManager::registerEventCallback(dynamicTextureCB, this);
}

DynamicTexture::~DynamicTexture() {
    // A destroyed texture must never be updated from the end-of-frame queue.
    auto& queue = smUpdateAtEndOfFrame;
    queue.erase(std::remove(queue.begin(), queue.end(), this), queue.end());
    TextureManager::unregisterEventCallback(mTexCBHandle);
    releaseTexture();
}

void DynamicTexture::createTexture(S32 w, S32 h) {
    releaseTexture();
    GBitmap* bitmap;
    {
        Memory::EngineOwned own("a copy of the frame, never larger than the window",
                                sizeof(GBitmap) + 4 * kZuvedMaxScreenPixels);
        // An empty rectangle still gets a 1 x 1 bitmap, while mSize keeps the size that was asked
        // for.
        bitmap = new GBitmap(U32(std::max(w, 1)), U32(std::max(h, 1)), false, GBitmap::RGBA);
    }
    // Frame-buffer copies need a format the processor can copy into: direct 32-bit colour.
    mTextureHandle =
        new TextureHandle(TextureManager::registerTexture(nullptr, bitmap, KeepBitmapTexture, true, ZUVED_TEX_RGBA8));
    mSize.set(w, h);
}

void DynamicTexture::releaseTexture() {
    delete mTextureHandle; // unlocks
    mTextureHandle = nullptr;
}

void DynamicTexture::setUpdateRect(const RectI& asked) {
    // A copy comes from the frame, so the texture is never larger than the window, whatever
    // extent the control was given.
    RectI rect = asked;
    // The edges are added in 64 bits, so a large position plus extent cannot wrap. In a 640-wide
    // window, x -20 with width 100 gives the edges 0 and 80, which leaves 80 columns.
    const S64 x0 = std::max<S64>(asked.point.x, 0), y0 = std::max<S64>(asked.point.y, 0);
    const S64 x1 = std::min<S64>(S64(asked.point.x) + std::max(asked.extent.x, 0), zuvedWindowWidth());
    const S64 y1 = std::min<S64>(S64(asked.point.y) + std::max(asked.extent.y, 0), zuvedWindowHeight());
    if (x1 > x0 && y1 > y0)
        rect.set(S32(x0), S32(y0), S32(x1 - x0), S32(y1 - y0));
    else
        rect.set(S32(std::clamp<S64>(x0, 0, zuvedWindowWidth())), S32(std::clamp<S64>(y0, 0, zuvedWindowHeight())), 0,
                 0);
    mHasUpdateRect = true;
    if (!mTextureHandle)
        createTexture(rect.extent.x, rect.extent.y);
    // GL counts rows from the bottom: in a 480-high window a rectangle at y 100, 50 high, starts
    // at 480 - 150 = 330.
    const S32 y = S32(zuvedWindowHeight()) - (rect.point.y + rect.extent.y);
    if (rect.extent == mUpdateRect.extent) {
        mUpdateRect.point.set(rect.point.x, y);
    } else {
        mUpdateRect = RectI(rect.point.x, y, rect.extent.x, rect.extent.y);
        TextureObject* object = mTextureHandle->getObject();
        // A texture whose uploaded size already holds the new extent is kept, and only the bitmap
        // size recorded on it changes.
        if (object && object->uploadWidth >= U32(std::max(rect.extent.x, 0)) &&
            object->uploadHeight >= U32(std::max(rect.extent.y, 0))) {
            object->bitmapWidth = U32(rect.extent.x);
            object->bitmapHeight = U32(rect.extent.y);
        } else {
            createTexture(rect.extent.x, rect.extent.y);
        }
    }
    const TextureObject* object = mTextureHandle->getObject();
    // A 640-wide rectangle in a 1024-wide texture gives a width fraction of 0.625. The fallback of
    // 1 keeps the division defined when there is no texture object.
    const F32 tw = F32(object && object->textureWidth ? object->textureWidth : 1);
    const F32 th = F32(object && object->textureHeight ? object->textureHeight : 1);
    mX = F32(rect.point.x);
    mHeightFraction = F32(rect.extent.y) / th;
    mWidthFraction = F32(rect.extent.x) / tw;
    mY = F32(rect.point.y);
}

void DynamicTexture::update() {
    if (!mHasUpdateRect || !mTextureHandle || !mTextureHandle->getGLName() || mUpdateRect.extent.x <= 0 ||
        mUpdateRect.extent.y <= 0)
        return;
    // The emulation reads copies from the frame being drawn; there is no read buffer to select.
    zuvedBindTexture(GL_TEXTURE_2D, mTextureHandle->getGLName());
    zuvedCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, mUpdateRect.point.x, mUpdateRect.point.y, mUpdateRect.extent.x,
                           mUpdateRect.extent.y);
}

void DynamicTexture::updateAtEndOfFrame() {
    // Entries are not checked for duplicates, so an object queued twice is copied twice.
    smUpdateAtEndOfFrame.push_back(this);
}

void DynamicTexture::updateEndOfFrameTextures() {
    // Taken out first: an update may queue again for the next frame.
    std::vector<DynamicTexture*> queue;
    queue.swap(smUpdateAtEndOfFrame);
    for (DynamicTexture* texture : queue)
        texture->update();
}

void DynamicTexture::dynamicTextureCB(U32 event, void* texture) {
    DynamicTexture* self = static_cast<DynamicTexture*>(texture);
    if (event == TextureManager::ZombifyEvent) {
        // With the handle gone, update returns early until the resurrect event builds a new
        // texture.
        self->releaseTexture();
    } else if (event == TextureManager::ResurrectEvent) {
        const Point2I size = self->mSize;
        self->createTexture(size.x, size.y);
    }
}
