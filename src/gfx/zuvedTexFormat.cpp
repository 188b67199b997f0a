/*
 * Turns a row-by-row RGBA image into the tiled storage of one mip level, and works out how large
 * levels are and where they start. swizzleTexture finds the level's place with
 * zuvedGetOffsetToMip, then swizzleImage walks the level tile by tile and calls the converter
 * picked for the format, which visits its texels through forTile. The texture's flags are shared
 * state: swizzleTexture sets them before each pass of a two-image texture, and the I4 and CMPR
 * converters read them to decide what counts. The storage must already be large enough, as nothing
 * here allocates.
 */
#include "gfx/zuvedTexFormat.h"

#include <algorithm>

namespace {

struct Geometry {
    U8 bits, tileW, tileH, tileBytes;
};

// An unknown format gets 0 bits but still a non-zero tile, so the divisions in levelSize stay
// defined. The codes handled here must match those in tileFn.
Geometry geometry(U32 format) {
    switch (format) {
    case 0:
        return {4, 8, 8, 32};
    case 1:
        return {8, 8, 4, 32};
    case 2:
        return {8, 8, 4, 32};
    case 3:
        return {16, 4, 4, 32};
    case 4:
        return {16, 4, 4, 32};
    case 5:
        return {16, 4, 4, 32};
    case 6:
        return {32, 4, 4, 64};
    case 8:
        return {4, 8, 8, 32};
    case 9:
        return {8, 8, 4, 32};
    case 14:
        return {4, 8, 8, 32};
    default:
        return {0, 8, 8, 32};
    }
}

// Tiles cut by the edge count whole: a 10x10 CMPR level takes 2 x 2 tiles, 128 bytes.
U32 levelSize(U32 format, U32 w, U32 h) {
    const Geometry g = geometry(format);
    const U32 bytes = g.tileBytes * ((w + g.tileW - 1) / g.tileW) * ((h + g.tileH - 1) / g.tileH);
    return (bytes + 31) & ~31u;
}

// A side never falls below 1: 8 at level 5 shifts to 0 and becomes 1. The test on the level is
// needed because shifting a 32-bit value by 32 or more is undefined.
U32 levelDim(U32 size, U32 level) {
    return std::max<U32>(level < 32 ? size >> level : 0, 1);
}

// Splitting by shifts gives big-endian bytes whatever the host's own order.
inline void put16(U8* p, U16 v) {
    p[0] = static_cast<U8>(v >> 8);
    p[1] = static_cast<U8>(v);
}

// Calls f(texel, index-in-tile) for every texel of the tile that lies inside the level.
template <typename F> void forTile(const U8* rgba, U32 x, U32 y, U32 w, U32 h, U32 tileW, U32 tileH, F f) {
    // Texels past the right or bottom edge are skipped, not clamped, so their place in the
    // destination keeps what it held before.
    for (U32 j = 0; j < tileH; ++j)
        for (U32 i = 0; i < tileW; ++i)
            if (x + i < w && y + j < h)
                f(rgba + ((static_cast<size_t>(y + j) * w) + x + i) * 4, j * tileW + i);
}

// Even texels take the high half of a byte and odd ones the low half: n = 5 changes the low half
// of byte 2. The other half is preserved, so the order of writes does not matter.
inline void putNibble(U8* dst, U32 n, U32 v) {
    U8& b = dst[n / 2];
    b = (n & 1) ? static_cast<U8>((b & 0xF0) | (v & 15)) : static_cast<U8>((b & 0x0F) | ((v & 15) << 4));
}

inline U32 rgbSum(const U8* p) {
    return static_cast<U32>(p[0]) + p[1] + p[2];
}

// Alpha plays no part. The largest result, 3 x 255 x 255 = 195075, fits easily.
inline S32 dist2(const U8* a, const U8* b) {
    const S32 dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

typedef void (*TileFn)(TZuvedTexture*, U8*, const U8*, U32, U32, U32, U32);

TileFn tileFn(U32 format) {
    switch (format) {
    case 0:
        return swizzleTileI4;
    case 1:
        return swizzleTileI8;
    case 2:
        return swizzleTileIA4;
    case 3:
        return swizzleTileIA8;
    case 4:
        return swizzleTileRGB565;
    case 5:
        return swizzleTileRGB5A3;
    case 6:
        return swizzleTileRGBA8;
    case 8:
        return swizzleTileC4;
    case 9:
        return swizzleTileC8;
    case 14:
        return swizzleTileCMPR;
    default:
        return nullptr;
    }
}

void swizzleImage(TZuvedTexture* texture, U32 format, U8* base, const U8* rgba, U32 w, U32 h) {
    const TileFn fn = tileFn(format);
    if (!fn || !base)
        return;
    const Geometry g = geometry(format);
    // The destination moves one whole tile per call, even for tiles cut by the edge, which keeps
    // it in step with the tile count in levelSize.
    U8* dst = base;
    for (U32 y = 0; y < h; y += g.tileH)
        for (U32 x = 0; x < w; x += g.tileW, dst += g.tileBytes)
            fn(texture, dst, rgba, x, y, w, h);
    // Host memory is coherent: the data-cache flush of the console has nothing to do here.
}

} // namespace

U32 zuvedGetBitsPerTexel(U32 format) {
    return geometry(format).bits;
}
U32 zuvedGetTileWidth(U32 format) {
    return geometry(format).tileW;
}
U32 zuvedGetTileHeight(U32 format) {
    return geometry(format).tileH;
}
U32 zuvedGetBytesPerTile(U32 format) {
    return geometry(format).tileBytes;
}

// Sums the levels before the wanted one, so an offset does not depend on how many levels follow. A
// 32x32 RGB565 texture has 2048 bytes at level 0 and 512 at level 1, which puts level 2 at 2560.
U32 zuvedGetOffsetToMip(const TZuvedTexture* texture, U32 level, bool alternate) {
    const U32 format = alternate ? static_cast<U32>(texture->altFormat) : texture->format;
    U32 offset = 0;
    for (U32 l = 0; l < level; ++l)
        offset += levelSize(format, levelDim(texture->width, l), levelDim(texture->height, l));
    return offset;
}

void zuvedCalculateTextureSize(const TZuvedTexture* texture, U32 maxLevel, U32* mainSize, U32* alternateSize) {
    U32 main = 0, alt = 0;
    for (U32 l = 0; l <= maxLevel; ++l) {
        const U32 w = levelDim(texture->width, l), h = levelDim(texture->height, l);
        main += levelSize(texture->format, w, h);
        if (texture->altFormat >= 0)
            alt += levelSize(static_cast<U32>(texture->altFormat), w, h);
        // maxLevel itself is included, but the sum ends after the first 1x1 level, however high
        // maxLevel is.
        if (w == 1 && h == 1)
            break;
    }
    if (mainSize)
        *mainSize = main;
    if (alternateSize)
        *alternateSize = alt;
}

// The image must hold the level's own size, not that of level 0. With a separate alpha image the
// same texels are converted twice, and the flags are narrowed for each pass: colour alone keeps
// CMPR in its opaque mode, alpha alone makes I4 store alpha. Both flags are set on return,
// whatever they were before.
void swizzleTexture(TZuvedTexture* texture, const U8* rgba, U32 level) {
    const U32 w = levelDim(texture->width, level), h = levelDim(texture->height, level);
    if (texture->altFormat < 0) {
        if (texture->image)
            swizzleImage(texture, texture->format, texture->image + zuvedGetOffsetToMip(texture, level, false), rgba, w,
                         h);
        return;
    }
    // Colour into the main image, alpha into the separate one.
    texture->flags = (texture->flags | ZUVED_TEX_COLOR) & ~ZUVED_TEX_ALPHA;
    if (texture->image)
        swizzleImage(texture, texture->format, texture->image + zuvedGetOffsetToMip(texture, level, false), rgba, w, h);
    texture->flags = (texture->flags | ZUVED_TEX_ALPHA) & ~ZUVED_TEX_COLOR;
    if (texture->altImage)
        swizzleImage(texture, static_cast<U32>(texture->altFormat),
                     texture->altImage + zuvedGetOffsetToMip(texture, level, true), rgba, w, h);
    texture->flags |= ZUVED_TEX_COLOR | ZUVED_TEX_ALPHA;
}

// Low bits are cut off, not rounded: (255, 128, 64) gives 0xFC08.
U16 zuvedPackRGB565(U8 r, U8 g, U8 b) {
    return static_cast<U16>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

U16 zuvedPackRGB5A3(U8 r, U8 g, U8 b, U8 a) {
    // From 224 up the three alpha bits would all be set anyway, so the texel is stored as opaque
    // with five bits per colour. Below that, (255, 128, 0, 128) becomes 0x4F80: alpha 4, then four
    // bits per colour.
    if (a >= 224)
        return static_cast<U16>(0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    return static_cast<U16>(((a >> 5) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
}

void swizzleTileI4(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 w, U32 h) {
    const bool colour = texture->flags & ZUVED_TEX_COLOR, alpha = texture->flags & ZUVED_TEX_ALPHA;
    forTile(rgba, x, y, w, h, 8, 8, [&](const U8* p, U32 n) {
        U32 v;
        // With both flags the four components are averaged: (200, 100, 60, 255) gives 615 / 4 =
        // 153, stored as 9. With neither flag the colour average is used.
        if (colour && alpha)
            v = (rgbSum(p) + p[3]) / 4;
        else if (alpha)
            v = p[3];
        else
            v = rgbSum(p) / 3;
        putNibble(dst, n, v >> 4);
    });
}

void swizzleTileI8(TZuvedTexture*, U8* dst, const U8* rgba, U32 x, U32 y, U32 w, U32 h) {
    forTile(rgba, x, y, w, h, 8, 4, [&](const U8* p, U32 n) { dst[n] = static_cast<U8>(rgbSum(p) / 3); });
}

// Dividing the sum by 48 averages and drops to four bits in one step; the maximum, 765 / 48 = 15,
// cannot spill into the alpha half.
void swizzleTileIA4(TZuvedTexture*, U8* dst, const U8* rgba, U32 x, U32 y, U32 w, U32 h) {
    forTile(rgba, x, y, w, h, 8, 4,
            [&](const U8* p, U32 n) { dst[n] = static_cast<U8>((p[3] >> 4) << 4 | (rgbSum(p) / 48)); });
}

void swizzleTileIA8(TZuvedTexture*, U8* dst, const U8* rgba, U32 x, U32 y, U32 w, U32 h) {
    forTile(rgba, x, y, w, h, 4, 4, [&](const U8* p, U32 n) {
        dst[n * 2] = p[3];
        dst[n * 2 + 1] = static_cast<U8>(rgbSum(p) / 3);
    });
}

void swizzleTileRGB565(TZuvedTexture*, U8* dst, const U8* rgba, U32 x, U32 y, U32 w, U32 h) {
    forTile(rgba, x, y, w, h, 4, 4, [&](const U8* p, U32 n) { put16(dst + n * 2, zuvedPackRGB565(p[0], p[1], p[2])); });
}

void swizzleTileRGB5A3(TZuvedTexture*, U8* dst, const U8* rgba, U32 x, U32 y, U32 w, U32 h) {
    forTile(rgba, x, y, w, h, 4, 4,
            [&](const U8* p, U32 n) { put16(dst + n * 2, zuvedPackRGB5A3(p[0], p[1], p[2], p[3])); });
}

void swizzleTileRGBA8(TZuvedTexture*, U8* dst, const U8* rgba, U32 x, U32 y, U32 w, U32 h) {
    // A tile is two halves of 32 bytes, alpha and red pairs first, then green and blue. Texel 5
    // therefore lands in bytes 10, 11, 42 and 43.
    forTile(rgba, x, y, w, h, 4, 4, [&](const U8* p, U32 n) {
        dst[n * 2] = p[3];
        dst[n * 2 + 1] = p[0];
        dst[32 + n * 2] = p[1];
        dst[32 + n * 2 + 1] = p[2];
    });
}

void swizzleTileC4(TZuvedTexture*, U8* dst, const U8* rgba, U32 x, U32 y, U32 w, U32 h) {
    // The palette index travels in the red component. Only its low four bits are kept, so 18 would
    // be stored as 2.
    forTile(rgba, x, y, w, h, 8, 8, [&](const U8* p, U32 n) { putNibble(dst, n, p[0]); });
}

void swizzleTileC8(TZuvedTexture*, U8* dst, const U8* rgba, U32 x, U32 y, U32 w, U32 h) {
    forTile(rgba, x, y, w, h, 8, 4, [&](const U8* p, U32 n) { dst[n] = p[0]; });
}

// The four blocks go left to right, then down. A block wholly outside the level still writes its 8
// bytes, since only its texel visits are skipped.
void swizzleTileCMPR(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 w, U32 h) {
    swizzleSubTileCMPR(texture, dst, rgba, x, y, w, h);
    swizzleSubTileCMPR(texture, dst + 8, rgba, x + 4, y, w, h);
    swizzleSubTileCMPR(texture, dst + 16, rgba, x, y + 4, w, h);
    swizzleSubTileCMPR(texture, dst + 24, rgba, x + 4, y + 4, w, h);
}

void swizzleSubTileCMPR(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 w, U32 h) {
    static const U8 kMagenta[4] = {255, 0, 255, 255};

    // 1. Darkest and brightest non-magenta texels; later texels win ties.
    U8 dark[3] = {255, 0, 255}, bright[3] = {255, 0, 255};
    // -1 means no texel seen yet. It stays so when the block is all magenta, and both end colours
    // then remain magenta. Magenta texels also leave before the alpha test, so they never make a
    // block translucent.
    S32 darkKey = -1, brightKey = -1;
    bool translucent = false;
    forTile(rgba, x, y, w, h, 4, 4, [&](const U8* p, U32) {
        if (p[0] == 255 && p[1] == 0 && p[2] == 255)
            return;
        const S32 key = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        if (darkKey < 0 || key <= darkKey) {
            darkKey = key;
            std::copy(p, p + 3, dark);
        }
        if (brightKey < 0 || key >= brightKey) {
            brightKey = key;
            std::copy(p, p + 3, bright);
        }
        if (p[3] != 255)
            translucent = true;
    });

    // 2. Quantise by truncation; equal words are made to differ.
    U32 d[3] = {static_cast<U32>(dark[0] >> 3), static_cast<U32>(dark[1] >> 2), static_cast<U32>(dark[2] >> 3)};
    U32 b[3] = {static_cast<U32>(bright[0] >> 3), static_cast<U32>(bright[1] >> 2), static_cast<U32>(bright[2] >> 3)};
    auto word = [](const U32* c) { return static_cast<U16>((c[0] << 11) | (c[1] << 5) | c[2]); };
    // The order of the two words selects the block's mode, and equal words would select the one
    // with a transparent entry. Plain grey 128 gives 0x8410 twice, so the dark word drops to
    // 0x840F; two black words raise the bright one's blue to 1.
    if (word(d) == word(b)) {
        if (d[2] != 0)
            --d[2];
        else if (d[1] != 0)
            --d[1];
        else if (d[0] != 0)
            --d[0];
        else if (b[2] < 31)
            ++b[2];
        else if (b[1] < 63)
            ++b[1];
        else
            ++b[0];
    }

    // 3. The larger word is the high endpoint.
    U16 hiWord = word(b), loWord = word(d);
    U8 hi[3], lo[3];
    std::copy(bright, bright + 3, hi);
    std::copy(dark, dark + 3, lo);
    // Brightness and word order can disagree because red sits in the top bits: bright (0, 255, 0)
    // is 0x07E0, dark (100, 0, 0) is 0x6000. Words and colours swap together, or the indices would
    // point at the wrong end.
    if (hiWord < loWord) {
        std::swap(hiWord, loWord);
        std::swap_ranges(hi, hi + 3, lo);
    }

    U8 indices[4] = {0, 0, 0, 0};
    const bool alphaMode = translucent && (texture->flags & ZUVED_TEX_ALPHA);
    if (!alphaMode) {
        // 4. Opaque: four colours, chosen with an anchor that repeats the previous index.
        put16(dst, hiWord);
        put16(dst + 2, loWord);
        U8 pal[4][3];
        for (int i = 0; i < 3; ++i) {
            pal[0][i] = hi[i];
            pal[1][i] = lo[i];
            pal[2][i] = static_cast<U8>((2 * hi[i] + lo[i]) / 3);
            pal[3][i] = static_cast<U8>((hi[i] + 2 * lo[i]) / 3);
        }
        // The anchor moves only when a texel is too far from it, so a run is measured against its
        // first texel and cannot drift. Leading magenta texels match the starting anchor and get
        // index 0.
        U8 anchor[3] = {kMagenta[0], kMagenta[1], kMagenta[2]};
        U32 prev = 0;
        forTile(rgba, x, y, w, h, 4, 4, [&](const U8* p, U32 n) {
            U32 index;
            if (dist2(p, anchor) <= 128) {
                index = prev;
            } else {
                std::copy(p, p + 3, anchor);
                index = 4;
                // The first entry within the limit wins, even if a later one is nearer. A
                // difference of (8, 8, 0) gives 128 and passes; (8, 8, 1) does not.
                for (U32 k = 0; k < 4 && index == 4; ++k)
                    if (dist2(p, pal[k]) <= 128)
                        index = k;
                if (index == 4) {
                    // The strict comparison lets the entry listed first win a tie.
                    static const U32 kTieOrder[4] = {3, 0, 1, 2};
                    S32 best = -1;
                    for (U32 k : kTieOrder) {
                        const S32 dd = dist2(p, pal[k]);
                        if (best < 0 || dd < best) {
                            best = dd;
                            index = k;
                        }
                    }
                }
            }
            prev = index;
            // Two bits per texel, leftmost texel highest: texel 5 is shifted by 4 into byte 1. The
            // OR relies on the bytes starting at zero.
            indices[n / 4] = static_cast<U8>(indices[n / 4] | (index << (6 - 2 * (n % 4))));
        });
    } else {
        // 5. Alpha: three colours and transparent.
        put16(dst, loWord);
        put16(dst + 2, hiWord);
        U8 mid[3];
        for (int i = 0; i < 3; ++i)
            mid[i] = static_cast<U8>((hi[i] + lo[i]) / 2);
        forTile(rgba, x, y, w, h, 4, 4, [&](const U8* p, U32 n) {
            U32 index = 3;
            // Alpha is reduced to one bit here: below 128 the texel becomes index 3, transparent,
            // and otherwise fully opaque. With the smaller word stored first, index 0 is lo and 1
            // is hi; on equal distance hi beats lo, and both beat the middle colour.
            if (p[3] >= 128) {
                const S32 dh = dist2(p, hi), dl = dist2(p, lo), dm = dist2(p, mid);
                index = 1;
                S32 best = dh;
                if (dl < best)
                    index = 0, best = dl;
                if (dm < best)
                    index = 2;
            }
            indices[n / 4] = static_cast<U8>(indices[n / 4] | (index << (6 - 2 * (n % 4))));
        });
    }
    // 6. One byte per row, the first row in the most significant byte.
    std::copy(indices, indices + 4, dst + 4);
}
