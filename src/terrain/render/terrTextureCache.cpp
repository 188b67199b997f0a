// The terrain's texture cache: blended textures per square and level, kept on frame and free lists
// and flushed when the terrain or its lighting changes.
#include "terrain/terrRender.h"

#include "gfx/gBitmap.h"
#include "platform/loadTripwire.h"
#include "light/lightManager.h"
#include "scene/lkUtil.h"
#include "terrain/blender.h"
#include "terrain/terrData.h"

#include <algorithm>

U32 TerrainRender::listLength(const AllocatedTexture& head, const AllocatedTexture& tail) {
    U32 n = 0;
    for (const AllocatedTexture* t = head.next; t != &tail; t = t->next)
        ++n;
    return n;
}

// The grid repeats every 256 squares, so squares in different tiles share a slot. Levels start at
// 2. At level 3, x 260 and y -8 become column 0 and row 31, which is index 31 * 32 = 992.
AllocatedTexture** TerrainRender::slotOf(S32 x, S32 y, U32 level) {
    return &mTextureGridPtr[level - 2][((y & 255) >> level) * (256 >> level) + ((x & 255) >> level)];
}

void TerrainRender::allocTerrTexture(const Point2I& pos, U32 level, U32 sizeExponent, bool, F32 distance) {
    const S32 gx = pos.x + mBlockOffset.x + mTerrainOffset.x;
    const S32 gy = pos.y + mBlockOffset.y + mTerrainOffset.y;
    AllocatedTexture** slot = slotOf(gx, gy, level);
    AllocatedTexture* t = *slot;
    // A new texture starts without a handle, which is what makes the end of this method blend it.
    if (!t) {
        t = new AllocatedTexture;
        t->level = level;
        t->x = gx;
        t->y = gy;
        t->sizeExponent = sizeExponent;
    } else if (t->list && (t->x != gx || t->y != gy)) {
        // The same square in another tile: drawn with the slot's image.
        for (AllocatedTexture* c = t->nextLink; c; c = c->nextLink)
            if (c->x == gx && c->y == gy) {
                mCurrentTexture = c;
                return;
            }
        // The copy carries only its own position and distance. It hangs on the slot owner's
        // nextLink chain and gets neither a list place nor a handle here.
        AllocatedTexture* c = new AllocatedTexture;
        c->level = level;
        c->x = gx;
        c->y = gy;
        c->distance = distance;
        c->sizeExponent = sizeExponent;
        c->nextLink = t->nextLink;
        t->nextLink = c;
        mCurrentTexture = c;
        return;
    } else {
        // The texture is taken over for this position. Its handle stays, so an image already
        // blended is used again without another blend.
        t->x = gx;
        t->y = gy;
        t->unlink();
    }
    t->linkAfter(&mTextureFrameListHead);
    t->distance = distance;
    *slot = t;
    mCurrentTexture = t;
    if (!t->handle)
        buildBlendMap(t);
}

// Keeps the handle for buildBlendMap to use again. The caller must already have unlinked the
// texture and cleared its slot, as the memory goes here.
void TerrainRender::freeTerrTexture(AllocatedTexture* t) {
    if (t->handle)
        mTextureFreeList.push_back(t->handle);
    delete t;
}

TextureHandle TerrainRender::newBlendTexture() {
    // Registered as a caller-owned bitmap: the template stays ours and serves every texture.
    return TextureHandle(TextureManager::registerTexture(nullptr, mBlendBitmap, CallerBitmapTexture, true));
}

void TerrainRender::primeTexturePool() {
    if (mTextureFreeListPrimed)
        return;
    // Runs once. buildBlendMap takes from this pool first, so filling it here spares that method
    // from registering textures one at a time.
    mTextureFreeListPrimed = true;
    while (mTextureFreeList.size() < mFreeListPrimeCount && mBlendBitmap)
        mTextureFreeList.push_back(newBlendTexture());
}

U16 TerrainRender::lightMapTexel(U16 p) {
    // Swaps red and blue and moves alpha from bit 0 to bit 15, while green keeps its place in the
    // middle. Full red with alpha, 0x003F, becomes 0xFC00.
    return U16(((p >> 11) & 0x1F) | (((p >> 6) & 0x1F) << 5) | (((p >> 1) & 0x1F) << 10) | ((p & 1) << 15));
}

// Splits the lighting in two: lightingObject is a flat map for the blender, and lightMapTexture
// holds the block's real light map. A lightingObject that exists marks the work as done. The
// source must hold 512 x 512 16-bit texels.
void TerrainRender::prepareBlendedLightMap(TerrainBlock* block) {
    if (block->lightingObject || !block->lightMap)
        return;
    Memory::EngineOwned own("a block's blended light maps are 512 x 512 whatever its file",
                            sizeof(GBitmap) + 512 * 512 * sizeof(U16));
    block->lightingObject = new GBitmap(512, 512, false, GBitmap::RGB5551);
    U16* neutral = reinterpret_cast<U16*>(block->lightingObject->getWritableBits());
    std::fill(neutral, neutral + 512 * 512, U16(0x7BDF));
    auto* bmp = new GBitmap(512, 512, false, GBitmap::RGB5551);
    const U16* src = reinterpret_cast<const U16*>(block->lightMap->getBits());
    U16* dst = reinterpret_cast<U16*>(bmp->getWritableBits());
    for (U32 i = 0; i < 512 * 512; ++i)
        dst[i] = lightMapTexel(src[i]);
    block->lightMapTexture = TextureHandle(TextureManager::registerTexture(nullptr, bmp, PlainTexture, false));
}

void TerrainRender::buildBlendMap(AllocatedTexture* t) {
    // This must come before the blend, which reads the lightingObject made here.
    if (mCurrentBlock && LightManager::lkAllowBlendedTerrainDynamicLighting())
        prepareBlendedLightMap(mCurrentBlock);
    ++mDynamicTextureCount;
    if (!mTextureFreeList.empty()) {
        t->handle = mTextureFreeList.back();
        mTextureFreeList.pop_back();
    } else if (mBlendBitmap) {
        t->handle = newBlendTexture();
    }
    // Without a handle the blend is skipped, and allocTerrTexture tries again the next time the
    // square is asked for.
    TerrainBlock* b = mCurrentBlock;
    if (b && b->blender && t->handle) {
        const GBitmap* lm = LightManager::lkAllowBlendedTerrainDynamicLighting() ? b->lightingObject : b->lightMap;
        b->blender->blend(t->handle, t->x, t->y, S32(t->level),
                          lm ? reinterpret_cast<const U16*>(lm->getBits()) : nullptr);
    }
}

void TerrainRender::trimTextureCache() {
    AllocatedTexture* t = mTextureFreeListHead.next;
    // The first mTextureSlopSize textures from the head are kept: with 3 kept out of 5, the last
    // two are freed.
    for (S32 i = 0; i < mTextureSlopSize && t != &mTextureFreeListTail; ++i)
        t = t->next;
    while (t != &mTextureFreeListTail) {
        AllocatedTexture* next = t->next;
        t->unlink();
        AllocatedTexture** slot = slotOf(t->x, t->y, t->level);
        // flushCache empties the grid without visiting the frame list, so a texture can outlive
        // its slot. The test protects a newer texture that stands there now.
        if (*slot == t)
            *slot = nullptr;
        freeTerrTexture(t);
        t = next;
    }
}

void TerrainRender::flushCache() {
    std::fill(std::begin(mTextureGrid), std::end(mTextureGrid), nullptr);
    // Pooled handles are dropped too, and the textures below are deleted without going back to the
    // pool.
    mTextureFreeList.clear();
    for (AllocatedTexture* head : {&mTextureFreeListHead, &mTextureFreeBigListHead}) {
        AllocatedTexture* tail = head == &mTextureFreeListHead ? &mTextureFreeListTail : &mTextureFreeBigListTail;
        if (!head->next)
            continue; // never initialised
        while (head->next != tail) {
            AllocatedTexture* t = head->next;
            t->unlink();
            delete t;
        }
    }
}

void TerrainRender::flushCacheRect(const RectI& rIn) {
    // The area grows by one square on each side. A change from 8 to 11 is tested as 7 to 12, so a
    // level 2 texture covering 4 to 7 is dropped as well.
    const RectI r(rIn.point.x - 1, rIn.point.y - 1, rIn.extent.x + 2, rIn.extent.y + 2);
    for (AllocatedTexture*& slot : mTextureGrid) {
        AllocatedTexture* t = slot;
        if (!t)
            continue;
        const S32 side = 1 << t->level;
        if (t->x + side <= r.point.x || t->x >= r.point.x + r.extent.x || t->y + side <= r.point.y ||
            t->y >= r.point.y + r.extent.y)
            continue;
        slot = nullptr;
        t->unlink();
        freeTerrTexture(t);
    }
}
