// The second pass: tessellates the chunks of every texture of the frame in batches and draws each
// batch in up to three passes (emboss, base with fog and light map, detail), then the light
// triangles; returns the textures to the free lists and the frame memory to the allocator.
#include "terrain/terrRender.h"

#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "platform/frameAllocator.h"
#include "scene/lkUtil.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "terrain/render/terrRenderInternal.h"
#include "terrain/terrData.h"

#include <algorithm>

using TerrainRenderInternal::frameNew;

// Draws one terrain block for a frame. The short renderBlock gathers lights and view for the full
// one, which empties the frame's texture list, tessellates the chunks into the shared vertex cache
// and hands each filled batch to drawBatch. The passes of a batch share one set of vertices:
// doTexGens rewrites their texture coordinates and renderXFCache draws the records. That rewriting
// destroys the distances, so the fades are computed first. Light triangles are drawn after the
// last batch, before the textures and memory they refer to are released. Without a live GL the
// chunks are still tessellated, but not drawn.
Point4F TerrainRender::mTexGenS, TerrainRender::mTexGenT;
Point4F TerrainRender::mBumpTexGenS, TerrainRender::mBumpTexGenT;
Point4F TerrainRender::mDetailTexGenS, TerrainRender::mDetailTexGenT;
Point2F TerrainRender::mBumpTextureOffset(0, 0);
U8* TerrainRender::mBumpColors = nullptr;

void TerrainRender::renderBlock(TerrainBlock* block, SceneState* state) {
    LightInfoList lights;
    if (gClientSceneGraph && gClientSceneGraph->getLightManager())
        gClientSceneGraph->getLightManager()->lkGetBestLights(lights);
    renderBlock(block, state, TerrainView::fromGL(), lights);
}

namespace {

// The byte offsets used below depend on this layout: position at 0, color at 12, texS and distance
// at 16, fogS and fogT at 24.
constexpr U32 kStride = sizeof(ChunkCornerPoint);
static_assert(kStride == 32, "the vertex cache layout is 32 bytes a vertex");

bool glLive() {
    return zuvedIsStarted();
}

// GL keeps two selectors: enables, bindings and environments follow the first, coordinate arrays
// the second. Setting both together stops them drifting apart.
void activeUnit(U32 unit) {
    zuvedActiveTextureARB(GL_TEXTURE0_ARB + unit);
    zuvedClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// Points a unit's coordinate array at the vertex cache, at `offset` bytes into each vertex.
void unitCoords(U32 unit, U32 offset) {
    // The unit stays active on return, and callers go on to enable and bind textures on it.
    activeUnit(unit);
    zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedTexCoordPointer(2, GL_FLOAT, kStride, reinterpret_cast<const U8*>(TerrainRender::mXFVertices) + offset);
}

void unitOff(U32 unit) {
    activeUnit(unit);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_TEXTURE_GEN_S);
    zuvedDisable(GL_TEXTURE_GEN_T);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void objectLinear(const Point4F& s, const Point4F& t) {
    const F32 ps[4] = {s.x, s.y, s.z, s.w}, pt[4] = {t.x, t.y, t.z, t.w};
    zuvedTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    zuvedTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    zuvedTexGenfv(GL_S, GL_OBJECT_PLANE, ps);
    zuvedTexGenfv(GL_T, GL_OBJECT_PLANE, pt);
    zuvedEnable(GL_TEXTURE_GEN_S);
    zuvedEnable(GL_TEXTURE_GEN_T);
}

// The texture whose image a (possibly chained) texture is drawn with.
AllocatedTexture* imageOf(AllocatedTexture* t) {
    // A texture without an image of its own borrows the one in the slot for its position and
    // level; null means there is none to draw with.
    if (t->handle)
        return t;
    AllocatedTexture* slot = *TerrainRender::slotOf(t->x, t->y, t->level);
    return slot && slot->handle ? slot : nullptr;
}

// Maps the texture's square of ground to 0..1. With squares of 8 units, level 6 and t->x = 128,
// size is 512 and the offset -2, so world x 1024 gives 0 and 1536 gives 1.
void texturePlanes(const AllocatedTexture* t, Point4F& s, Point4F& tp) {
    const F32 size = F32(TerrainRender::mSquareSize) * F32(1 << t->level);
    s.set(1.0f / size, 0, 0, -F32(t->x >> t->level));
    tp.set(0, 1.0f / size, 0, -F32(t->y >> t->level));
}

} // namespace

// Uses texS and distance as the coordinate pair, so the camera distance is lost after the first
// call. Positions are untouched, so it can be run again with other planes.
void TerrainRender::doTexGens(const Point4F& s, const Point4F& t) {
    for (U32 i = 0; i < mXFPointCount; ++i) {
        ChunkCornerPoint& v = mXFVertices[i];
        v.texS = s.x * v.x + s.y * v.y + s.z * v.z + s.w;
        v.distance = t.x * v.x + t.y * v.y + t.z * v.z + t.w;
    }
}

void TerrainRender::renderXFCache() {
    // The vertices must not change while the arrays are locked, so doTexGens has to finish before
    // this call.
    zuvedLockArraysEXT(0, S32(mXFPointCount));
    for (U32 r = 0; r < mXFIndexCount;) {
        const U16 mode = mXFIndexBuffer[r], n = mXFIndexBuffer[r + 1];
        zuvedDrawElements(mode, n, GL_UNSIGNED_SHORT, mXFIndexBuffer + r + 2);
        r += 2 + n;
    }
    zuvedUnlockArraysEXT();
}

void TerrainRender::computeEmbossOffset(TerrainBlock* block) {
    mBumpTextureOffset.set(0, 0);
    // The cast gives null when the scene's manager is of another type; the default light then
    // stands in for the sun.
    LightManager* lm = gClientSceneGraph ? dynamic_cast<LightManager*>(gClientSceneGraph->getLightManager()) : nullptr;
    const LightInfo* sunLight = lm ? lm->lkGetSpecialLight(0) : &LightManager::lkDefaultLight;
    const Point3F sun = -sunLight->mDirection;
    // Over an empty square there is no height; 0 stands in for it.
    F32 h[4];
    const Point2F at[4] = {Point2F(0, 255), Point2F(255, 0), Point2F(255, 0), Point2F(0, 255)};
    for (U32 i = 0; i < 4; ++i)
        if (!block->getHeight(at[i], &h[i]))
            h[i] = 0;
    const F32 S = F32(mSquareSize);
    Point3F a(S, h[3] - h[0], 0), c(0, h[1] - h[0], S);
    a.normalize();
    c.normalize();
    mBumpTextureOffset.set(mDot(a, sun) * block->bumpOffset, mDot(c, sun) * block->bumpOffset);
}

// Lays down the first bump texture and adds the second, shifted by offset, so that slopes show as
// differences between the two. Both units read the same coordinates; the shift comes from the
// texture matrix of unit 1, which has to be active for both the push and the pop.
void TerrainRender::renderGLBumps(const Point2F& offset, U32 fogTexture) {
    TerrainBlock* b = mCurrentBlock;
    zuvedColor4f(1, 1, 1, 1);
    doTexGens(mBumpTexGenS, mBumpTexGenT);
    activeUnit(0);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, b->bumpTextureHandle.getGLName());
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    unitCoords(1, 16);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, b->bumpTextureHandleB.getGLName());
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    zuvedMatrixMode(GL_TEXTURE);
    zuvedPushMatrix();
    zuvedLoadIdentity();
    zuvedTranslatef(offset.x, offset.y, 0);
    zuvedMatrixMode(GL_MODELVIEW);
    renderXFCache();
    zuvedMatrixMode(GL_TEXTURE);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    // Unit 1 goes back to the fog.
    if (fogTexture) {
        zuvedBindTexture(GL_TEXTURE_2D, fogTexture);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        unitCoords(1, 24);
    } else {
        unitOff(1);
    }
    activeUnit(0);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedEnable(GL_BLEND);
}

// Runs the whole frame for a block. A lighting mode change is handled first, so that the textures
// are rebuilt before any is used. The vertex cache must be allocated before GL is given its
// address, and the frame memory is given back last, which leaves the cache pointers stale until
// the next frame.
void TerrainRender::renderBlock(TerrainBlock* block, SceneState* state, const TerrainView& view,
                                const LightInfoList& lights) {
    // A change of lighting mode rebuilds every texture for the new mode.
    const bool blended = LightManager::lkAllowBlendedTerrainDynamicLighting();
    if (blended != mLastBlendedLighting) {
        mLastBlendedLighting = blended;
        block->dropBlendedLightMaps();
        flushCache();
    }
    const bool gl = glLive();
    primeTexturePool();
    ++mFrameIndex;
    setupFrame(block, state, view, lights);

    // Detail planes: one detail texture repeats every w / 62 units, the coordinates kept small near
    // the camera.
    const U32 detailW = block->detailTextureHandle ? block->detailTextureHandle.getWidth() : 0;
    const U32 detailH = block->detailTextureHandle ? block->detailTextureHandle.getHeight() : 0;
    const bool detailTexture = detailW && detailH;
    if (detailTexture) {
        // Subtracting whole repeats leaves the pattern where it is and keeps the numbers small.
        // For a width of 124, fx is 0.5; a camera at x = 1001 gives an offset of -500 and a
        // coordinate of 0.5 there.
        const F32 fx = 62.0f / F32(detailW), fy = 62.0f / F32(detailH);
        mDetailTexGenS.set(fx, 0, 0, -std::trunc(mCamPos.x * fx));
        mDetailTexGenT.set(0, fy, 0, -std::trunc(mCamPos.y * fy));
    }
    const bool bumpTexture = block->bumpTextureHandle && block->bumpTextureHandleB;
    if (mEnableTerrainEmbossBumps && bumpTexture)
        computeEmbossOffset(block);
    const F32 W = mWorldToScreen;
    const S32 S = mSquareSize;
    // With squares of 8 units and mWorldToScreen = 640 this is 80 - 4 = 76 units.
    mZeroDetailDistance = F32(S) * W / 64.0f - F32(S / 2);
    mZeroBumpDistance = F32(S) * W / block->zeroBumpDivisor() - F32(S / 2);

    trimTextureCache();
    allocVertexCache();
    // Kept apart from the vertices because their color field already holds the detail fade, which
    // is needed after the bump passes.
    mBumpColors = frameNew<U8>(VertexCacheSize * 4);

    TextureHandle fog = gClientSceneGraph ? gClientSceneGraph->getFogTexture() : TextureHandle();
    const U32 fogName = gl ? fog.getGLName() : 0;
    // Blended lighting keeps unit 1 for the light map, so the fog moves up to unit 2.
    const U32 fogUnit = blended ? 2 : 1;
    const bool lightMapUnit = blended && block->lightMapTexture;
    if (gl) {
        zuvedFrontFace(GL_CW);
        zuvedCullFace(GL_BACK);
        zuvedEnable(GL_CULL_FACE);
        zuvedEnableClientState(GL_VERTEX_ARRAY);
        zuvedVertexPointer(3, GL_FLOAT, kStride, mXFVertices);
        if (fogName) {
            unitCoords(fogUnit, 24);
            zuvedEnable(GL_TEXTURE_2D);
            zuvedBindTexture(GL_TEXTURE_2D, fogName);
            zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        }
        // Unit 0 is set up last so that it is the active one when the batches start.
        unitCoords(0, 16);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        zuvedDisable(GL_BLEND);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    AllocatedTexture* chained = nullptr;
    while (mTextureFrameListHead.next != &mTextureFrameListTail) {
        AllocatedTexture* head = mTextureFrameListHead.next;
        // A count script may set anywhere: it wraps as a 32-bit counter does.
        mStaticTextureCount = S32(U32(mStaticTextureCount) + 1);
        head->unlink();
        head->linkAfter(head->level == 6 ? &mTextureFreeBigListHead : &mTextureFreeListHead);
        // Textures chained through nextLink have chunks and planes of their own but are drawn with
        // head's image.
        for (AllocatedTexture* t = head; t;) {
            texturePlanes(t, mTexGenS, mTexGenT);
            // A bumpScale of 8 repeats the bump texture 32 / 8 = 4 times across the texture. Zero
            // would divide by zero, so it gives flat coordinates.
            const F32 bumpScale = block->bumpScale != 0 ? 32.0f / block->bumpScale : 0.0f;
            mBumpTexGenS = mTexGenS;
            mBumpTexGenT = mTexGenT;
            for (F32* p : {&mBumpTexGenS.x, &mBumpTexGenS.y, &mBumpTexGenS.z, &mBumpTexGenS.w, &mBumpTexGenT.x,
                           &mBumpTexGenT.y, &mBumpTexGenT.z, &mBumpTexGenT.w})
                *p *= bumpScale;
            // Batches of at least 100 points; a texture with more chunks takes several.
            while (t->list) {
                startBatch();
                bool details = false, bumps = false;
                // The limit is tested before a chunk is added, so a batch can pass it by one
                // chunk's points, 145 for a commander chunk. The vertex cache needs room for that.
                while (t->list && mXFPointCount < BatchPointLimit) {
                    EmitChunk* c = t->list;
                    t->list = c->next;
                    // One chunk that wants details or bumps turns the pass on for its whole batch;
                    // the fades by distance hide it on far vertices.
                    details |= c->renderDetails && mEnableTerrainDetails;
                    bumps |= c->renderBumps && mEnableTerrainEmbossBumps;
                    if (mRenderingCommander)
                        renderChunkCommander(c);
                    else
                        renderChunkOutline(c);
                }
                if (gl && mXFIndexCount)
                    drawBatch(head, details && detailTexture, bumps && bumpTexture, fogName, lightMapUnit);
            }
            AllocatedTexture* next = t->nextLink;
            if (t != head) {
                // nextLink now strings together the textures to delete. They have to outlive the
                // loop because light triangles still point at their chunks' textures.
                t->nextLink = chained;
                chained = t;
            }
            t = next;
        }
        head->nextLink = nullptr;
    }

    if (gl) {
        if (mEnableTerrainDynLights && mCurrLightTris)
            renderLightTriangles(blended);
        zuvedDisableClientState(GL_VERTEX_ARRAY);
        zuvedDisableClientState(GL_COLOR_ARRAY);
        for (U32 u = 3; u-- > 0;)
            unitOff(u);
        zuvedDisable(GL_BLEND);
        zuvedBlendFunc(GL_ONE, GL_ZERO);
        zuvedDisable(GL_CULL_FACE);
    }
    while (chained) {
        AllocatedTexture* next = chained->nextLink;
        delete chained;
        chained = next;
    }
    FrameAllocator::setWaterMark(mWaterMark);
}

// Draws the cached batch with head's image, using the planes left in mTexGenS and mTexGenT. It
// returns with unit 0 active and its environment at replace, which the next batch starts from.
void TerrainRender::drawBatch(AllocatedTexture* head, bool details, bool bumps, U32 fogName, bool lightMapUnit) {
    TerrainBlock* b = mCurrentBlock;
    // Per-vertex fades, while the distances are still in the vertices.
    if (details) {
        for (U32 i = 0; i < mXFPointCount; ++i) {
            ChunkCornerPoint& v = mXFVertices[i];
            const F32 haze = mSceneState ? mSceneState->getHazeAndFog(v.distance, v.z - mCamPos.z) : 0.0f;
            // Falls from 1 at the camera to 0 at mZeroDetailDistance. At 19 units of 76 f is 0.75,
            // and with a haze of 0.2 the fade is 0.8 * 0.75 = 0.6, stored as 153 in all four
            // bytes.
            const F32 f = std::clamp((mZeroDetailDistance - v.distance) / mZeroDetailDistance, 0.0f, 1.0f);
            const U32 c = U32((1 - haze) * f * 255 + 0.5f);
            v.color = c | c << 8 | c << 16 | c << 24;
        }
    }
    if (bumps) {
        for (U32 i = 0; i < mXFPointCount; ++i) {
            const F32 f = std::clamp(mXFVertices[i].distance / mZeroBumpDistance, 0.0f, 1.0f);
            U8* c = mBumpColors + 4 * i;
            // The base later blends as 2 * base * frame. 127 / 255 doubled is almost 1, so where
            // this grey covers the emboss the base keeps its colour. Alpha stays 0 up to three
            // quarters of the distance, then climbs: f = 0.875 gives 128.
            c[0] = c[1] = c[2] = 127;
            c[3] = f > 0.75f ? U8((f - 0.75f) * 4 * 255 + 0.5f) : 0;
        }
        // The emboss is the base of the passes after it: it replaces what the frame holds there.
        zuvedDisable(GL_BLEND);
        renderGLBumps(mBumpTextureOffset, fogName);
        // Far vertices fade to neutral grey.
        activeUnit(0);
        zuvedDisable(GL_TEXTURE_2D);
        activeUnit(1);
        zuvedDisable(GL_TEXTURE_2D);
        zuvedEnable(GL_BLEND);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        zuvedEnableClientState(GL_COLOR_ARRAY);
        zuvedColorPointer(4, GL_UNSIGNED_BYTE, 4, mBumpColors);
        renderXFCache();
        zuvedDisableClientState(GL_COLOR_ARRAY);
        if (fogName)
            zuvedEnable(GL_TEXTURE_2D);
        activeUnit(0);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // The base is laid over the emboss by a doubling modulation.
        zuvedBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        // Drawing with a colour array leaves GL's current colour undefined, so it is set again.
        zuvedColor4f(1, 1, 1, 1);
    } else {
        zuvedDisable(GL_BLEND);
    }

    // Base pass.
    doTexGens(mTexGenS, mTexGenT);
    unitCoords(0, 16);
    zuvedBindTexture(GL_TEXTURE_2D, head->handle.getGLName());
    if (lightMapUnit) {
        activeUnit(1);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedBindTexture(GL_TEXTURE_2D, b->lightMapTexture.getGLName());
        LightManager::lkSetupExposureRendering();
        // The light map spans 256 squares: with squares of 8 units, world x 1024 gives 0.5. GL
        // generates these coordinates because the vertex's two pairs are taken by the base texture
        // and the fog.
        const F32 inv = 1.0f / (256.0f * F32(mSquareSize));
        objectLinear(Point4F(inv, 0, 0, 0), Point4F(0, inv, 0, 0));
        activeUnit(0);
    }
    renderXFCache();

    // Detail pass: result = detail x a + 0.5 x (1 - a), a the vertex fade, modulating the frame.
    if (details) {
        TextureHandle& detail = b->detailTextureHandle;
        doTexGens(mDetailTexGenS, mDetailTexGenT);
        if (lightMapUnit)
            unitOff(1);
        if (fogName) {
            activeUnit(lightMapUnit ? 2 : 1);
            zuvedDisable(GL_TEXTURE_2D);
        }
        activeUnit(0);
        zuvedEnableClientState(GL_COLOR_ARRAY);
        zuvedColorPointer(4, GL_UNSIGNED_BYTE, kStride, reinterpret_cast<const U8*>(mXFVertices) + 12);
        zuvedBindTexture(GL_TEXTURE_2D, detail.getGLName());
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_INTERPOLATE_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB + 1, GL_CONSTANT_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB + 1, GL_SRC_COLOR);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB + 2, GL_PRIMARY_COLOR_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB + 2, GL_SRC_ALPHA);
        const F32 half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        zuvedTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, half);
        zuvedEnable(GL_BLEND);
        // This blend gives 2 * pass * frame. Where the vertex fade is 0 the pass yields 0.5, which
        // leaves the frame as it was.
        zuvedBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        renderXFCache();
        zuvedDisableClientState(GL_COLOR_ARRAY);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        zuvedDisable(GL_BLEND);
        if (fogName) {
            activeUnit(lightMapUnit ? 2 : 1);
            zuvedEnable(GL_TEXTURE_2D);
            activeUnit(0);
        }
    } else if (lightMapUnit) {
        unitOff(1);
        activeUnit(0);
    }
}

// Adds the lit triangles on top of the finished ground. Depth writes are off because the ground
// has already filled the depth buffer. Vertices are sent one by one from the triangles' own
// copies, since the cache now holds just the last batch.
void TerrainRender::renderLightTriangles(bool blended) {
    TerrainBlock* b = mCurrentBlock;
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    for (U32 u = 3; u-- > 1;)
        unitOff(u);
    activeUnit(0);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedDisableClientState(GL_COLOR_ARRAY);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedDepthMask(GL_FALSE);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedBindTexture(GL_TEXTURE_2D, b->dynLightTexture.getGLName());
    if (blended) {
        activeUnit(1);
        zuvedEnable(GL_TEXTURE_2D);
        LightManager::lkSetupExposureRendering();
        activeUnit(0);
    }
    for (LightTriangle* tri = mCurrLightTris; tri; tri = tri->next) {
        if (!tri->lit)
            continue;
        Point4F s, t;
        AllocatedTexture* image = blended && tri->texture ? imageOf(tri->texture) : nullptr;
        if (image) {
            // The planes come from the triangle's own texture even when the image is borrowed from
            // another, so the picture lands on the right ground.
            texturePlanes(tri->texture, s, t);
            activeUnit(1);
            zuvedBindTexture(GL_TEXTURE_2D, image->handle.getGLName());
            activeUnit(0);
        }
        zuvedBegin(GL_TRIANGLES);
        zuvedColor4f(tri->color.red, tri->color.green, tri->color.blue, tri->color.alpha);
        const Point2F* uv[3] = {&tri->uv1, &tri->uv2, &tri->uv3};
        const Point3F* p[3] = {&tri->p1, &tri->p2, &tri->p3};
        for (U32 k = 0; k < 3; ++k) {
            zuvedMultiTexCoord2fARB(GL_TEXTURE0_ARB, uv[k]->x, uv[k]->y);
            // texturePlanes leaves the other factors at 0, so one product and the offset are
            // enough.
            if (image)
                zuvedMultiTexCoord2fARB(GL_TEXTURE0_ARB + 1, s.x * p[k]->x + s.w, t.y * p[k]->y + t.w);
            zuvedVertex3f(p[k]->x, p[k]->y, p[k]->z);
        }
        zuvedEnd();
    }
    zuvedDepthMask(GL_TRUE);
    zuvedDisable(GL_BLEND);
    zuvedBlendFunc(GL_ONE, GL_ZERO);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (blended)
        unitOff(1);
    activeUnit(0);
}
