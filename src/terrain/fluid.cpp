/*
 * Sets up a rectangle of water over the terrain and works out which of its blocks hold fluid.
 * SetInfo snaps the rectangle to whole blocks and SetTerrainData supplies the heights; each calls
 * RebuildMasks, so the masks follow whichever came last. The rebuild marks wet grid points, clears
 * areas open to the border if asked, and writes the level-5 reject bits, which BuildLowerMasks
 * then sums up into five coarser levels. IsFluidAtXY reads only level 5.
 */
#include "terrain/fluid.h"

#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

S32 fluid::m_Instances = 0;

namespace {

// Truncation towards zero, kept inside the S32 range (NaN counts as 0).
S32 truncToS32(F64 value) {
    if (!(value == value))
        return 0;
    return S32(std::clamp(value, -2147483648.0, 2147483647.0));
}

} // namespace

fluid::fluid() {
    ++m_Instances;
    m_StartSeconds = F32(Sim::getCurrentTime()) * 0.001f;
}

fluid::~fluid() {
    if (--m_Instances == 0)
        ReleaseVertexMemory();
}

void fluid::SetInfo(F32& x0, F32& y0, F32& width, F32& height, F32 surfaceHeight, F32 waveHeight, F32& opacity,
                    F32& envIntensity, S32 dryEdges, bool depthTextured, F32 surfaceTiles, F32 shoreTiles, F32 parallax,
                    F32 flowDegrees, F32 flowSpeed, F32 distortFrequency, F32 distortAmplitude, F32 distortPeriod,
                    ColorF specularColor, F32 specularExponent, bool tiling, U32 terrainWidth, U32 squareSize) {
    m_TerrainWidth = terrainWidth;
    m_SquareSize = squareSize;

    m_SpecularColor = specularColor;
    m_SpecularExponent = specularExponent;
    m_InvWidth = 1.0f / width;
    m_InvHeight = 1.0f / height;
    m_DepthTextured = depthTextured;
    m_SurfaceTiles = surfaceTiles;
    m_ShoreTiles = shoreTiles;
    m_ParallaxFactor = parallax;
    m_FlowDegrees = flowDegrees;
    m_FlowSpeed = flowSpeed;
    m_DistortFrequency = distortFrequency;
    m_DistortAmplitude = distortAmplitude;
    m_DistortPeriod = distortPeriod;
    m_FlowOffsetU = 0;
    m_FlowOffsetV = 0;
    m_EnvIntensity = envIntensity;
    m_SurfaceHeight = surfaceHeight;
    m_WaveHeight = waveHeight;
    m_DryEdges = dryEdges;
    m_Tiling = tiling;

    m_SurfaceAlpha = std::clamp(opacity, 0.0f, 1.0f);
    // A NaN fails both comparisons in the clamp and comes through unchanged, so it is turned into
    // 0 here.
    if (!(opacity == opacity))
        m_SurfaceAlpha = 0;
    m_WaveScale = 0.25f * waveHeight;

    const F64 square = squareSize ? F64(squareSize) : 1.0;
    const S32 highest = S32(terrainWidth) - S32(squareSize);
    // Adding 0.5 before truncating rounds to the nearest square: with squares of 8, x0 = 100 gives
    // 12.5 + 0.5 = 13, and the caller's x0 becomes 104 below.
    m_OriginSquareX = std::clamp(truncToS32(x0 / square + 0.5), 0, std::max(highest, 0));
    m_OriginSquareY = std::clamp(truncToS32(y0 / square + 0.5), 0, std::max(highest, 0));

    m_WidthSquares = truncToS32(width / square + 0.5);
    m_HeightSquares = truncToS32(height / square + 0.5);

    // Fine blocks are 4 squares wide, coarse ones 8; either way at most 32 blocks a side.
    m_FineBlocks = m_WidthSquares <= 128 && m_HeightSquares <= 128 ? 1 : 0;
    const S32 block = m_FineBlocks ? 4 : 8;
    auto fit = [block](S32 squares) {
        if (squares <= 0)
            return block;
        // S64 keeps the rounding up from overflowing on huge sizes. 125 squares become 128, or 32
        // fine blocks; 130 squares need coarse blocks and become 136, or 17. The cap of 256 is 32
        // coarse blocks, the side of the level-5 mask.
        const S64 rounded = (S64(squares) + block - 1) / block * block;
        return S32(std::min<S64>(rounded, 256));
    };
    m_WidthSquares = fit(m_WidthSquares);
    m_HeightSquares = fit(m_HeightSquares);
    m_WidthBlocks = m_WidthSquares / block;
    m_HeightBlocks = m_HeightSquares / block;

    const F32 cell = F32(m_FineBlocks ? squareSize : 2 * squareSize);
    // Both block sizes have four cells a side, hence five offsets: with squares of 8 the last is
    // 32 for fine blocks and 64 for coarse ones.
    for (S32 i = 0; i < 5; i++)
        m_CellOffset[i] = F32(i) * cell;

    x0 = F32(m_OriginSquareX) * F32(squareSize);
    y0 = F32(m_OriginSquareY) * F32(squareSize);
    width = F32(m_WidthSquares) * F32(squareSize);
    height = F32(m_HeightSquares) * F32(squareSize);

    RebuildMasks();
}

void fluid::SetTerrainData(const U16* heights) {
    // Only the pointer is kept, so the heights must stay alive while masks are rebuilt, and later
    // edits to them need another rebuild to count. Null makes every point wet.
    m_pHeights = heights;
    RebuildMasks();
}

void fluid::SetFrustrumPlanes(const F32* planes) {
    for (S32 i = 0; i < 6; i++) {
        // The offset uses the wave height held at this moment, so the planes have to be passed
        // again after SetInfo changes it.
        m_ClipPlanes[i].set(planes[i * 4 + 0], planes[i * 4 + 1], planes[i * 4 + 2],
                            planes[i * 4 + 3] + 0.5f * m_WaveHeight);
    }
}

void fluid::SetEyePosition(F32 x, F32 y, F32 z) {
    m_EyePos.set(x, y, z);
}

void fluid::SetFogParameters(F32 red, F32 green, F32 blue, F32) {
    m_FogColor = ColorF(red, green, blue, 1.0f);
}

void fluid::SetTextures(TextureHandle surface, TextureHandle envMapOver, TextureHandle envMapUnder, TextureHandle shore,
                        TextureHandle depth, TextureHandle shoreDepth, TextureHandle specularMask) {
    m_SurfaceTex = surface;
    m_EnvOverTex = envMapOver;
    m_EnvUnderTex = envMapUnder;
    m_ShoreTex = shore;
    m_DepthTex = depth;
    m_ShoreDepthTex = shoreDepth;
    m_SpecMaskTex = specularMask;
}

bool fluid::IsFluidAtXY(F32 x, F32 y) const {
    const F64 square = m_SquareSize ? F64(m_SquareSize) : 1.0;
    // Eighths of a square from the rectangle's origin.
    const S32 ex = S32(U32(truncToS32(F64(x) * 8.0 / square)) - U32(8 * m_OriginSquareX));
    const S32 ey = S32(U32(truncToS32(F64(y) * 8.0 / square)) - U32(8 * m_OriginSquareY));
    // The unsigned test catches negative values as well as those past 256 squares, or 2048
    // eighths. With tiling the masks below repeat the area every 256 squares instead.
    if (!m_Tiling && (U32(ex) > 2047 || U32(ey) > 2047))
        return false;
    // A fine block is 4 squares or 32 eighths, a coarse one 64. With squares of 8 and origin
    // square 13, x = 200 gives 200 - 104 = 96, fine block 3. The answer is for the whole block, so
    // dry ground in a partly wet block also reports fluid.
    const S32 shift = m_FineBlocks ? 5 : 6;
    const S32 bx = (ex & 2047) >> shift;
    const S32 by = (ey & 2047) >> shift;
    if (bx >= MaxBlocks || by >= MaxBlocks)
        return false;
    return GetRejectBit(5, bx, by) == 0;
}

namespace {

inline bool getBit(const U8* bits, S32 level, S32 x, S32 y) {
    // Level n has 2^n cells a side, one bit each, with no padding between rows: at level 5 cell
    // (3, 2) is bit 67, which is bit 3 of byte 8.
    const S32 i = x + (y << level);
    return (bits[fluid::m_MaskOffset[level] + (i >> 3)] >> (i & 7)) & 1;
}

inline void setBit(U8* bits, S32 level, S32 x, S32 y, bool value) {
    const S32 i = x + (y << level);
    U8& byte = bits[fluid::m_MaskOffset[level] + (i >> 3)];
    const U8 mask = U8(1u << (i & 7));
    byte = value ? U8(byte | mask) : U8(byte & ~mask);
}

inline bool cellInLevel(S32 level, S32 x, S32 y) {
    return level >= 0 && level < fluid::MaskLevels && x >= 0 && y >= 0 && x < (1 << level) && y < (1 << level);
}

} // namespace

S32 fluid::GetRejectBit(S32 level, S32 x, S32 y) const {
    // Cells outside the level count as rejected here and as not accepted in GetAcceptBit, so both
    // answers mean no fluid.
    if (!cellInLevel(level, x, y))
        return 1;
    return getBit(m_RejectBits, level, x, y) ? 1 : 0;
}

S32 fluid::GetAcceptBit(S32 level, S32 x, S32 y) const {
    if (!cellInLevel(level, x, y))
        return 0;
    // For a single block accepted is just the inverse of rejected, so level 5 keeps one bit for
    // both and SetAcceptBit writes that same bit.
    if (level == 5)
        return getBit(m_RejectBits, 5, x, y) ? 0 : 1;
    return getBit(m_AcceptBits, level, x, y) ? 1 : 0;
}

void fluid::SetRejectBit(S32 level, S32 x, S32 y, S32 value) {
    if (cellInLevel(level, x, y))
        setBit(m_RejectBits, level, x, y, value != 0);
}

void fluid::SetAcceptBit(S32 level, S32 x, S32 y, S32 value) {
    if (!cellInLevel(level, x, y))
        return;
    if (level == 5)
        setBit(m_RejectBits, 5, x, y, value == 0);
    else
        setBit(m_AcceptBits, level, x, y, value != 0);
}

void fluid::RebuildMasks() {
    const S32 n = m_FineBlocks ? 4 : 8;
    const S32 W = m_WidthSquares;
    const S32 H = m_HeightSquares;
    const S32 stride = W + 1;
    std::vector<U8> wet(size_t(stride) * size_t(H + 1), 1);

    if (m_pHeights) {
        // Heights are compared in units of 1/32, at the surface plus half the wave height: surface
        // 50 with wave height 2 gives 32 * 51 = 1632, and points below that are wet.
        const U16 level = U16(truncToS32(32.0 * (F64(m_SurfaceHeight) + 0.5 * F64(m_WaveHeight))));
        for (S32 j = 0; j <= H; j++)
            for (S32 i = 0; i <= W; i++) {
                const U16 h = m_pHeights[((m_OriginSquareY + j) & 255) * 256 + ((m_OriginSquareX + i) & 255)];
                wet[size_t(j) * stride + i] = h < level ? 1 : 0;
            }
        if (m_DryEdges) {
            for (S32 i = 0; i <= W; i++) {
                // Every border point is tried as a start, so wet areas touching the rectangle's
                // border are cleared and enclosed pools stay. A start on a dry point returns at
                // once.
                FloodFill(wet.data(), i, 0, W + 1, H + 1);
                FloodFill(wet.data(), i, H, W + 1, H + 1);
            }
            for (S32 j = 0; j <= H; j++) {
                FloodFill(wet.data(), 0, j, W + 1, H + 1);
                FloodFill(wet.data(), W, j, W + 1, H + 1);
            }
        }
    }

    // These 128 bytes are the 32 x 32 bits of level 5. Blocks beyond the rectangle are not visited
    // below and so stay rejected.
    std::memset(m_RejectBits + m_MaskOffset[5], 0xFF, 128);
    for (S32 by = 0; by < m_HeightBlocks; by++)
        for (S32 bx = 0; bx < m_WidthBlocks; bx++) {
            bool anyWet = false;
            // Running to n inclusive takes in the points shared with the neighbouring blocks, so
            // one wet point on an edge opens the blocks on both sides.
            for (S32 j = 0; j <= n && !anyWet; j++)
                for (S32 i = 0; i <= n && !anyWet; i++)
                    anyWet = wet[size_t(by * n + j) * stride + size_t(bx * n + i)] != 0;
            if (anyWet)
                SetRejectBit(5, bx, by, 0);
        }
    BuildLowerMasks();
}

void fluid::BuildLowerMasks() {
    // Both masks start full, and each block clears one bit in every cell above it. A cell ends up
    // rejected if all its blocks are, accepted if none is, and neither when they are mixed. Block
    // (13, 6) affects cell (6, 3) at level 4 and (3, 1) at level 3.
    std::memset(m_RejectBits, 0xFF, size_t(m_MaskOffset[5]));
    std::memset(m_AcceptBits, 0xFF, sizeof(m_AcceptBits));
    for (S32 y = 0; y < MaxBlocks; y++)
        for (S32 x = 0; x < MaxBlocks; x++) {
            const bool rejected = GetRejectBit(5, x, y) != 0;
            for (S32 level = 4; level >= 0; level--) {
                const S32 cx = x >> (5 - level);
                const S32 cy = y >> (5 - level);
                if (rejected)
                    SetAcceptBit(level, cx, cy, 0);
                else
                    SetRejectBit(level, cx, cy, 0);
            }
        }
}

// Scan-line seed fill: spans still to continue from wait on a stack of (y, left, right, dy)
// segments. The stack grows as needed, so the whole connected region is always cleared.
void fluid::FloodFill(U8* map, S32 x, S32 y, S32 width, S32 height) {
    if (x < 0 || y < 0 || x >= width || y >= height || map[size_t(y) * width + x] == 0)
        return;
    struct Segment {
        S32 y, xl, xr, dy;
    };
    std::vector<Segment> stack;
    stack.reserve(50);
    auto push = [&](S32 sy, S32 xl, S32 xr, S32 dy) {
        if (sy + dy >= 0 && sy + dy < height)
            stack.push_back({sy, xl, xr, dy});
    };
    auto at = [&](S32 px, S32 py) -> U8& { return map[size_t(py) * width + px]; };

    push(y, x, x, 1);
    // Being popped first, this entry clears the seed's own row; the other one then tries row y +
    // 1.
    push(y + 1, x, x, -1);
    while (!stack.empty()) {
        const Segment s = stack.back();
        stack.pop_back();
        const S32 row = s.y + s.dy;
        const S32 x1 = s.xl, x2 = s.xr, dy = s.dy;
        S32 px = x1;
        for (; px >= 0 && at(px, row); px--)
            at(px, row) = 0;
        S32 left;
        bool walkRight;
        if (px >= x1) {
            // Nothing at the span's start: look for the next run inside the span.
            for (px++; px <= x2 && !at(px, row); px++) {
            }
            left = px;
            walkRight = px <= x2;
        } else {
            left = px + 1;
            // A run wider than the span that led to it may reach back round the span's ends. From
            // span 3..5 into a run 1..8, the fill goes on with 1..8 and sends 1..2 and 6..8 back
            // towards the row it came from. Cleared points double as the visited mark, so the fill
            // ends.
            if (left < x1)
                push(row, left, x1 - 1, -dy);
            px = x1 + 1;
            walkRight = true;
        }
        while (walkRight) {
            for (; px < width && at(px, row); px++)
                at(px, row) = 0;
            push(row, left, px - 1, dy);
            if (px > x2 + 1)
                push(row, x2 + 1, px - 1, -dy);
            for (px++; px <= x2 && !at(px, row); px++) {
            }
            left = px;
            walkRight = px <= x2;
        }
    }
}
