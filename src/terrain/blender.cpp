/*
 * Composes a terrain texture by drawing into a 128 by 128 region of the current frame and copying
 * the pixels into the target texture. initTerrainBlender prepares a block's Blender with one alpha
 * map and one source texture per material, matched by index. blendGL sets the region's old content
 * aside, adds up the materials weighted by their alpha maps, copies the sum to level 0 and derives
 * four smaller levels from it. It needs a started drawing layer, and the light map passed to it
 * plays no part.
 */
#include "terrain/blender.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/zuvEd.h"
#include "terrain/terrData.h"
#include "terrain/terrRender.h"

#include <string>

Blender::Blender(int n, int reservedArg, U8** maps) : count(n < 0 ? 0 : n), reserved(reservedArg) {
    // Only the pointers are copied, so the alpha maps themselves must stay alive as long as the
    // blender is used. A null entry is allowed and makes blendGL skip that material.
    alphaMaps.assign(maps, maps + count);
    sourceTextures.resize(size_t(count));
}

Blender::~Blender() = default;

void Blender::addSourceTexture(int i, GBitmap* bitmap) {
    if (i < 0 || i >= count || !bitmap)
        return;
    sourceTextures[size_t(i)] = TextureHandle(TextureManager::registerTexture(nullptr, bitmap, PlainTexture, false));
}

void Blender::blend(TextureHandle t, int x, int y, int level, const U16* lightMap) {
    // The handle is held for the call.
    TextureHandle held = t;
    blendGL(held, x, y, level, lightMap);
}

namespace {

// The region the blend draws in, in window coordinates.
constexpr S32 kRegion = 64, kSide = 128;

void quad(F32 x0, F32 y0, F32 x1, F32 y1) {
    zuvedBegin(GL_QUADS);
    zuvedTexCoord2f(0, 0);
    zuvedVertex2f(x0, y0);
    zuvedTexCoord2f(1, 0);
    zuvedVertex2f(x1, y0);
    zuvedTexCoord2f(1, 1);
    zuvedVertex2f(x1, y1);
    zuvedTexCoord2f(0, 1);
    zuvedVertex2f(x0, y1);
    zuvedEnd();
}

} // namespace

void Blender::blendGL(TextureHandle t, int x, int y, int level, const U16*) {
    TerrainBlock* b = block ? block : TerrainRender::mCurrentBlock;
    // Checked before any drawing state changes, so an early return leaves nothing to restore. The
    // level range of 0 to 7 keeps both shifts below valid, as 7 - level must not be negative.
    if (!zuvedIsStarted() || !t.getGLName() || !b || !b->gridMap[0] || level < 0 || level > 7)
        return;

    RectI viewport;
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    zuvedLoadIdentity();
    // One unit is one pixel, with y running down from the top of the region.
    zuvedOrtho(0, kSide, kSide, 0, 0, 1);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    zuvedLoadIdentity();
    zuvedViewport(kRegion, kRegion, kSide, kSide);
    zuvedDisable(GL_CULL_FACE);
    zuvedDisable(GL_DEPTH_TEST);
    zuvedDisable(GL_BLEND);

    // What the frame holds under the region goes aside first and comes back at the end, so the
    // blend happens off the picture whatever is being drawn.
    zuvedEnable(GL_TEXTURE_2D);
    U32 saved = 0;
    zuvedGenTextures(1, &saved);
    zuvedBindTexture(GL_TEXTURE_2D, saved);
    // A blank RGBA picture, kept for every blend; the texture's storage is a fallible request of
    // its own.
    static const std::vector<U8> blank = [] {
        Memory::EngineOwned own("the blend target, of fixed size", U64(kSide) * kSide * 4);
        return std::vector<U8>(kSide * kSide * 4);
    }();
    // The copy below can only write into storage that already exists, so the image is defined with
    // blank data first.
    zuvedTexImage2D(GL_TEXTURE_2D, 0, ZUVED_TEX_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, blank.data());
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    zuvedCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kRegion, kRegion, kSide, kSide);

    zuvedDisable(GL_TEXTURE_2D);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The materials are added onto what is there, so the region has to start out black.
    zuvedColor4f(0, 0, 0, 1);
    quad(0, 0, kSide, kSide);

    zuvedEnable(GL_TEXTURE_2D);
    zuvedEnable(GL_BLEND);
    // Each pass adds texture times weight. At a corner with weights 191 and 64 the sum is about
    // three quarters of one material and one quarter of the other.
    zuvedBlendFunc(GL_ONE, GL_ONE);

    // n squares per side, each q pixels wide, always fill the 128 pixels: level 5 gives 32 squares
    // of 4 pixels, level 7 gives 128 squares of 1.
    const S32 n = 1 << level;
    const F32 q = F32(1 << (7 - level));
    const GridSquare* squares = b->gridMap[0];
    for (S32 i = 0; i < count; ++i) {
        const U8* alpha = alphaMaps[size_t(i)];
        zuvedBindTexture(GL_TEXTURE_2D, sourceTextures[size_t(i)].getGLName());
        if (!alpha)
            continue;
        // Each square has one flag bit per material; squares without this material's bit are
        // skipped, which saves drawing them.
        const U16 bit = U16(1u << (GridSquare::MaterialFlagShift + i));
        zuvedBegin(GL_QUADS);
        for (S32 r = 0; r < n; ++r)
            for (S32 c = 0; c < n; ++c) {
                // The mask wraps coordinates at 256 squares, also below zero: 256 becomes 0 and -1
                // becomes 255.
                const U32 gx = U32(x + c) & 255, gy = U32(y + r) & 255;
                if (!(squares[terrainIndex(gx, gy)].flags & bit))
                    continue;
                // The far corner wraps too, so a square at 255 takes its right or lower weights
                // from 0.
                const U32 gx1 = (gx + 1) & 255, gy1 = (gy + 1) & 255;
                // A source texture spans 8 squares. For gx = 10, gx & 7 is 2, so s runs from 0.25
                // to 0.375.
                const F32 s0 = F32(gx & 7) / 8, t0 = F32(gy & 7) / 8, s1 = s0 + 0.125f, t1 = t0 + 0.125f;
                const F32 px0 = F32(c) * q, py0 = F32(r) * q, px1 = px0 + q, py1 = py0 + q;
                const U8 a00 = alpha[terrainIndex(gx, gy)], a10 = alpha[terrainIndex(gx1, gy)],
                         a01 = alpha[terrainIndex(gx, gy1)], a11 = alpha[terrainIndex(gx1, gy1)];
                // The weight goes into all four channels, so modulation scales the whole texel.
                // Squares that share a corner read the same weight there, so the blend runs on
                // across their edge.
                zuvedColor4ub(a01, a01, a01, a01);
                zuvedTexCoord2f(s0, t1);
                zuvedVertex2f(px0, py1);
                zuvedColor4ub(a11, a11, a11, a11);
                zuvedTexCoord2f(s1, t1);
                zuvedVertex2f(px1, py1);
                zuvedColor4ub(a10, a10, a10, a10);
                zuvedTexCoord2f(s1, t0);
                zuvedVertex2f(px1, py0);
                zuvedColor4ub(a00, a00, a00, a00);
                zuvedTexCoord2f(s0, t0);
                zuvedVertex2f(px0, py0);
            }
        zuvedEnd();
    }

    // The copies only replace texels, so the target must already have storage for 128 by 128 at
    // level 0 and for levels 1 to 4.
    const U32 name = t.getGLName();
    zuvedBindTexture(GL_TEXTURE_2D, name);
    zuvedCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kRegion, kRegion, kSide, kSide);

    // Each smaller level is level 0 drawn at that size and copied back.
    zuvedDisable(GL_BLEND);
    zuvedBlendFunc(GL_ONE, GL_ZERO);
    // Replace mode ignores the vertex colour, so the last corner's weight does not tint the quads
    // that follow.
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedColor4f(1, 1, 1, 1);
    // This filter reads level 0 alone, so the smaller levels are not sampled while they are being
    // written.
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Levels 1 to 4 are 64, 32, 16 and 8 pixels wide. The quad lies at the top of the region while
    // window y counts from the bottom, hence the offset: for s = 64 the copy starts at 64 + 128 -
    // 64 = 128.
    for (S32 k = 1, s = 64; k <= 4; ++k, s >>= 1) {
        quad(0, 0, F32(s), F32(s));
        zuvedCopyTexSubImage2D(GL_TEXTURE_2D, k, 0, 0, kRegion, kRegion + kSide - s, s, s);
    }
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // The picture comes back.
    zuvedBindTexture(GL_TEXTURE_2D, saved);
    quad(0, 0, kSide, kSide);
    zuvedDeleteTextures(1, &saved);

    // Each matrix stack was pushed once and is popped once; the modelview stack is left selected.
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    dglSetViewport(viewport);
    zuvedEnable(GL_DEPTH_TEST);
    dglSetCanonicalState();
}

bool initTerrainBlender(TerrainBlock* block) {
    // The old blender goes before the file check, so a block without a file ends up with none
    // rather than a stale one.
    delete block->blender;
    block->blender = nullptr;
    if (!block->file())
        return false;
    S32 count = 0;
    // Materials are counted up to the first empty slot; names after a gap are not used.
    while (count < TerrainMaterialSlots && block->materialFileName[count] && block->materialFileName[count][0])
        ++count;
    U8* maps[TerrainMaterialSlots] = {};
    for (S32 i = 0; i < count; ++i)
        maps[i] = block->getMaterialAlphaMap(U32(i));
    block->blender = new Blender(count, 5, maps);

    std::string dir = block->terrainFileName ? block->terrainFileName : "";
    const size_t slash = dir.find_last_of('/');
    // Keeps the folder of the terrain file: "a/b/c.ter" gives "a/b", and a name without a slash
    // gives an empty text.
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
    bool found = true;
    for (S32 i = 0; i < count; ++i) {
        // The name is tried as it stands first, then inside the terrain's folder.
        GBitmap* bmp = TextureManager::loadBitmapInstance(block->materialFileName[i], false);
        if (!bmp) {
            const std::string path = dir + "/" + block->materialFileName[i];
            bmp = TextureManager::loadBitmapInstance(path.c_str(), false);
            if (bmp) {
                // The path that worked replaces the name in the block, so a later call finds the
                // bitmap at the first try.
                block->materialFileName[i] = StringTable->insert(path.c_str(), true);
            } else {
                Con::errorf("Missing terrain texture: %s", path.c_str());
                found = false;
                // A missing texture does not stop the loop: the folder's default or, failing that,
                // a new 256 by 256 bitmap takes its place, so bmp is not null below.
                bmp = TextureManager::loadBitmapInstance((dir + "/default").c_str(), false);
                if (!bmp)
                    bmp = new GBitmap(256, 256, false, GBitmap::RGB);
            }
        }
        bmp->extrudeMipLevels();
        TerrainBlock::tweakTerrainBmp(bmp);
        block->blender->addSourceTexture(i, bmp);
    }
    if (found)
        return true;
    // A missing texture makes the result false unless this is a client object with a server object
    // at hand. The blender stays in place either way.
    return block->isClientObject() && block->getServerObject();
}
