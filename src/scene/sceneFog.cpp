// The 64 x 64 fog texture of the client graph: columns are distances from the camera (column 0
// farthest), rows are heights between the terrain's lowest and highest points.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/res/resManager.h"
#include "core/stream.h"
#include "gfx/gBitmap.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"

F32 SceneGraph::mHazeArray[SceneGraph::csmFogTextureSize];
U32 SceneGraph::mHazeArrayi[SceneGraph::csmFogTextureSize];
F32 SceneGraph::mDistArray[SceneGraph::csmFogTextureSize];

namespace {
bool takeShot = true;

// A float made a byte: clamped first, so large or negative values never wrap.
U8 toByte(F32 v) { return U8(std::clamp(v, 0.0f, 255.0f)); }

// Haze is zero up to the fog distance, one beyond the visible distance and a parabola between.
// Where the scale times the distance past the fog start is 0.5, t is -0.5 and the haze 0.75, so it
// climbs quickly at first and levels off as that product nears 1.
F32 hazeAt(const SceneState* state, F32 d) {
    if (d <= state->getFogDistance())
        return 0;
    if (d > state->getVisibleDistance())
        return 1;
    const F32 t = state->getFogScale() * (d - state->getFogDistance()) - 1;
    return 1 - t * t;
}
} // namespace

GBitmap* SceneGraph::fogBitmap() const {
    if (!mFogBitmap)
        mFogBitmap = new GBitmap(csmFogTextureSize, csmFogTextureSize, false, GBitmap::RGBA);
    return mFogBitmap;
}

const GBitmap& SceneGraph::getFogBitmap() const { return *fogBitmap(); }

// The shared set-up of both builders; false without a terrain.
void SceneGraph::fogTextureSetup(SceneState* state, F32& minHeight, F32& range, U8 fogBytes[3]) {
    const U32 w = csmFogTextureSize;
    const F32 V = mVisibleDistance * smVisibleDistanceMod;
    minHeight = mCurrentTerrain->getMinHeight() / 32.0f;
    mFogHeightOffset = minHeight;
    mFogInvHeightRange = 1.0f / range;
    mFogInvVisibleDistance = 1.0f / V;
    // The distance at the middle of column c. With V = 640 each column is 10 wide: column 0 stands
    // at 635, column 1 at 625 and column 63 at 5.
    auto D = [&](U32 c) { return V - V / (2 * w) - F32(c) * V / w; };
    // The columns depend on V and the state's fog settings, not on where the camera is, so they
    // are recomputed only on demand. Whatever changes those values must set mHazeDirty, or both
    // builders go on using the old columns.
    if (mHazeDirty) {
        for (U32 c = 0; c < w; c++) {
            mHazeArray[c] = hazeAt(state, D(c));
            // The last ratio comes out as -1, since D(64) is negative, but the builders apply it
            // only after their last texel is written.
            mDistArray[c] = D(c + 1) / D(c);
            mHazeArrayi[c] = U32(toByte(255 * mHazeArray[c]));
        }
        mHazeDirty = false;
    }
    const F32 channels[3] = {mFogColor.red, mFogColor.green, mFogColor.blue};
    // Adding 0.5 rounds where toByte alone would truncate: a channel of 0.5 gives 128, not 127.
    for (U32 i = 0; i < 3; i++)
        fogBytes[i] = toByte(255 * channels[i] + 0.5f);
}

void SceneGraph::buildFogTexture(SceneState* state) {
    const U32 w = csmFogTextureSize, h = csmFogTextureSize;
    U8* texels = fogBitmap()->getWritableBits();
    if (!mCurrentTerrain) {
        for (U32 i = 0; i < w * h; i++) {
            texels[4 * i + 0] = texels[4 * i + 1] = texels[4 * i + 2] = 255;
            texels[4 * i + 3] = 0;
        }
        return;
    }
    // A terrain spanning less than 5 units is treated as spanning 5: heights from 10 to 12 give
    // rows covering 10 to 15.
    F32 range = std::max((mCurrentTerrain->getMaxHeight() - mCurrentTerrain->getMinHeight()) / 32.0f, 5.0f);
    F32 minHeight;
    U8 fog[3];
    fogTextureSetup(state, minHeight, range, fog);
    const F32 V = mVisibleDistance * smVisibleDistanceMod;
    const F32 D0 = V - V / (2 * w);
    const F32 camZ = state->getCameraPosition().z;
    for (U32 r = 0; r < h; r++) {
        const F32 height = minHeight + (F32(r) + 0.5f) * range / h;
        // The fog is queried once per row, at the farthest column. Nearer columns scale it by the
        // stored ratios, whose product reduces to D(c) / D(0): with V = 640, column 2 gets 615 /
        // 635 of it. The height is relative to the camera, so the texture goes stale when the
        // camera rises or sinks.
        F32 f = state->getFog(D0, height - camZ);
        U8* row = texels + r * w * 4;
        for (U32 c = 0; c < w; c++) {
            row[4 * c + 0] = fog[0];
            row[4 * c + 1] = fog[1];
            row[4 * c + 2] = fog[2];
            row[4 * c + 3] = toByte(255 * (mHazeArray[c] + f));
            f *= mDistArray[c];
        }
    }
}

void SceneGraph::buildFogTextureSpecial(SceneState* state) {
    const U32 w = csmFogTextureSize, h = csmFogTextureSize;
    if (!mCurrentTerrain)
        return;
    // A flat terrain has no height range; a small floor keeps the coordinates finite.
    F32 range = std::max((mCurrentTerrain->getMaxHeight() - mCurrentTerrain->getMinHeight()) / 32.0f, 1.0f / 32.0f);
    F32 minHeight;
    U8 fog[3];
    fogTextureSetup(state, minHeight, range, fog);
    const F32 V = mVisibleDistance * smVisibleDistanceMod;
    const F32 D0 = V - V / (2 * w);
    const F32 camZ = state->getCameraPosition().z;
    const F32 F[3] = {mFogColor.red * 255, mFogColor.green * 255, mFogColor.blue * 255};
    U8* texels = fogBitmap()->getWritableBits();
    for (U32 r = 0; r < h; r++) {
        const F32 height = minHeight + (F32(r) + 0.5f) * range / h;
        ColorF colors[2];
        U32 count = 0;
        state->getFogs(D0, height - camZ, colors, count, 2);
        // Only two colours fit in the array, so a row reporting more is passed over and keeps its
        // earlier texels.
        if (count > 2)
            continue;
        U8* row = texels + r * w * 4;
        F32 a1 = count > 0 ? colors[0].alpha : 0, a2 = count > 1 ? colors[1].alpha : 0;
        for (U32 c = 0; c < w; c++) {
            U8* t = row + 4 * c;
            const F32 z = mHazeArray[c];
            if (count == 0) {
                t[0] = fog[0], t[1] = fog[1], t[2] = fog[2];
                t[3] = U8(mHazeArrayi[c]);
                continue;
            }
            // The alphas share a total of 1: the first layer takes its part, then the second, and
            // the haze gets what is left. With 0.7, 0.5 and a haze of 0.4 they become 0.7, 0.3 and
            // 0.
            const F32 a1p = std::min(a1, 1.0f);
            const F32 a2p = count > 1 ? std::min(a2, 1 - a1p) : 0;
            const F32 zp = std::min(z, 1 - a1p - a2p);
            const F32 C1[3] = {colors[0].red, colors[0].green, colors[0].blue};
            for (U32 i = 0; i < 3; i++) {
                F32 v = zp * F[i] + a1p * 255 * C1[i];
                if (count > 1)
                    v += a2p * 255 * (&colors[1].red)[i];
                t[i] = toByte(v);
            }
            t[3] = toByte(255 * (zp + a1p + a2p));
            a1 *= mDistArray[c];
        }
    }
    if (takeShot) {
        // Cleared before the file is tried, so a failed open is not repeated on every build.
        takeShot = false;
        // Written only inside the write directory; without one nothing is written.
        if (ResourceManager)
            if (Stream* out = ResourceManager->openFileForWrite("fogTextureTest.png")) {
                fogBitmap()->writePNG(*out);
                delete out;
            }
    }
}

void SceneGraph::uploadFogTexture() {
    // The texture refers to the graph's bitmap, so a refresh uploads what the builders wrote.
    if (!mFogTexture) {
        char name[48];
        // The graph's address in the name keeps the textures of two live graphs apart.
        std::snprintf(name, sizeof(name), "$sceneFogTexture%p", static_cast<void*>(this));
        mFogTexture = TextureHandle(name, fogBitmap(), true);
        return;
    }
    mFogTexture.refresh();
}
