/*
 * Converts textures between the tiled, big-endian GX layouts and a linear image of four bytes per
 * texel in R, G, B, A order. One table of tile shapes drives the size queries, the decoder and the
 * encoder. Both directions walk the tiles left to right and top to bottom, and skip texels of edge
 * tiles that fall outside the image. Palette formats can be decoded but not encoded, and CMPR goes
 * through 4x4 blocks in both directions. Nothing is kept between calls, and the caller supplies
 * all the buffers.
 */
#include "sdk/gx/GXTexture.h"

#include "sdk/gx/GXEnum.h"

#include <algorithm>
#include <cstring>

namespace {

// In each known format tileW * tileH * bits / 8 equals tileBytes, for example 4 * 4 * 32 / 8 = 64
// for RGBA8.
struct FormatInfo {
    U8 bits, tileW, tileH, tileBytes;
};

FormatInfo info(U32 format) {
    switch (format) {
    case GX_TF_I4:
        return {4, 8, 8, 32};
    case GX_TF_I8:
        return {8, 8, 4, 32};
    case GX_TF_IA4:
        return {8, 8, 4, 32};
    case GX_TF_IA8:
        return {16, 4, 4, 32};
    case GX_TF_RGB565:
        return {16, 4, 4, 32};
    case GX_TF_RGB5A3:
        return {16, 4, 4, 32};
    case GX_TF_RGBA8:
        return {32, 4, 4, 64};
    case GX_TF_C4:
        return {4, 8, 8, 32};
    case GX_TF_C8:
        return {8, 8, 4, 32};
    case GX_TF_CMPR:
        return {4, 8, 8, 32};
    // Zero bits marks an unknown format, which the decoder and encoder refuse. The tile size stays
    // non-zero because gxTexLevelSize divides by it without checking.
    default:
        return {0, 8, 8, 32};
    }
}

// Built from single bytes, so neither the host's byte order nor the alignment of p matters.
inline U16 be16(const U8* p) {
    return static_cast<U16>((p[0] << 8) | p[1]);
}
inline void put16(U8* p, U16 v) {
    p[0] = static_cast<U8>(v >> 8);
    p[1] = static_cast<U8>(v);
}

// The expand functions repeat the top bits in the low ones, so 0 stays 0 and the largest value
// becomes exactly 255. The input must already be masked to its width.
inline U8 expand4(U32 v) {
    return static_cast<U8>((v << 4) | v);
}
inline U8 expand5(U32 v) {
    return static_cast<U8>((v << 3) | (v >> 2));
}
inline U8 expand6(U32 v) {
    return static_cast<U8>((v << 2) | (v >> 4));
}
// Three bits are repeated two and two thirds times: 5 (101) becomes 10110110, or 182.
inline U8 expand3(U32 v) {
    return static_cast<U8>((v << 5) | (v << 2) | (v >> 1));
}

void decodeTlutEntry(const U8* tlut, U32 fmt, U32 count, U32 index, U8* out) {
    // A missing palette or an index past its end gives transparent black instead of a read outside
    // the palette.
    if (!tlut || index >= count) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const U16 v = be16(tlut + index * 2);
    if (fmt == GX_TL_IA8) {
        out[0] = out[1] = out[2] = static_cast<U8>(v);
        out[3] = static_cast<U8>(v >> 8);
    } else if (fmt == GX_TL_RGB565) {
        gxDecodeRGB565(v, out);
    } else {
        gxDecodeRGB5A3(v, out);
    }
}

// The weights add up to 256 and 128 rounds to nearest, so white gives 65408 >> 8 = 255 and the sum
// cannot overflow a byte.
inline U8 luma(const U8* p) {
    return static_cast<U8>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
}

} // namespace

U32 gxTexBitsPerTexel(U32 format) {
    return info(format).bits;
}
U32 gxTexTileWidth(U32 format) {
    return info(format).tileW;
}
U32 gxTexTileHeight(U32 format) {
    return info(format).tileH;
}
U32 gxTexBytesPerTile(U32 format) {
    return info(format).tileBytes;
}

U32 gxTexLevelSize(U32 format, U32 w, U32 h) {
    const FormatInfo f = info(format);
    // Partial tiles count as whole ones: a 10x5 I8 level takes 2 * 2 tiles, 128 bytes, and a 4x4
    // CMPR level still takes a full 32.
    const U32 tiles = ((w + f.tileW - 1) / f.tileW) * ((h + f.tileH - 1) / f.tileH);
    return (tiles * f.tileBytes + 31) & ~31u;
}

void gxDecodeRGB565(U16 v, U8 out[4]) {
    out[0] = expand5((v >> 11) & 31);
    out[1] = expand6((v >> 5) & 63);
    out[2] = expand5(v & 31);
    out[3] = 255;
}

void gxDecodeRGB5A3(U16 v, U8 out[4]) {
    // The top bit picks the layout for each texel: set means opaque with five bits per colour,
    // clear means three bits of alpha and four per colour. So 0x3F00 is pure red with alpha 3,
    // expanded to 109.
    if (v & 0x8000) {
        out[0] = expand5((v >> 10) & 31);
        out[1] = expand5((v >> 5) & 31);
        out[2] = expand5(v & 31);
        out[3] = 255;
    } else {
        out[0] = expand4((v >> 8) & 15);
        out[1] = expand4((v >> 4) & 15);
        out[2] = expand4(v & 15);
        out[3] = expand3((v >> 12) & 7);
    }
}

void gxDecodeCmprBlock(const U8* block, U8 out[16][4]) {
    const U16 c0 = be16(block), c1 = be16(block + 2);
    U8 pal[4][4];
    gxDecodeRGB565(c0, pal[0]);
    gxDecodeRGB565(c1, pal[1]);
    for (int i = 0; i < 3; ++i) {
        // The order of the raw 16-bit endpoints selects the mode: c0 > c1 gives two blends at
        // thirds, otherwise one midpoint and a transparent black entry.
        if (c0 > c1) {
            pal[2][i] = static_cast<U8>((2 * pal[0][i] + pal[1][i]) / 3);
            pal[3][i] = static_cast<U8>((pal[0][i] + 2 * pal[1][i]) / 3);
        } else {
            pal[2][i] = static_cast<U8>((pal[0][i] + pal[1][i]) / 2);
            pal[3][i] = 0;
        }
    }
    pal[2][3] = 255;
    pal[3][3] = c0 > c1 ? 255 : 0;
    for (int row = 0; row < 4; ++row) {
        // One byte per row follows the endpoints, with the leftmost texel in the top two bits:
        // 0x1B selects entries 0, 1, 2, 3.
        const U8 bits = block[4 + row];
        for (int col = 0; col < 4; ++col)
            std::memcpy(out[row * 4 + col], pal[(bits >> (6 - 2 * col)) & 3], 4);
    }
}

// src must hold whole tiles, gxTexLevelSize bytes, even when the image ends inside one; rgba needs
// w * h * 4 bytes. On false, rgba is untouched.
bool gxDecodeTexture(U32 format, const U8* src, U32 w, U32 h, const U8* tlut, U32 tlutFmt, U32 tlutCount, U8* rgba) {
    const FormatInfo f = info(format);
    if (f.bits == 0 || !src)
        return false;
    const U32 tilesX = (w + f.tileW - 1) / f.tileW;
    const U32 tilesY = (h + f.tileH - 1) / f.tileH;
    const U8* tile = src;
    for (U32 ty = 0; ty < tilesY; ++ty) {
        for (U32 tx = 0; tx < tilesX; ++tx, tile += f.tileBytes) {
            for (U32 j = 0; j < f.tileH; ++j) {
                for (U32 i = 0; i < f.tileW; ++i) {
                    const U32 x = tx * f.tileW + i, y = ty * f.tileH + j;
                    if (x >= w || y >= h)
                        continue;
                    U8* out = rgba + (static_cast<size_t>(y) * w + x) * 4;
                    // Texels are numbered row by row inside the tile, and the cases below turn n
                    // into a byte offset.
                    const U32 n = j * f.tileW + i;
                    switch (format) {
                    case GX_TF_I4: {
                        const U8 b = tile[n / 2];
                        // Even texels sit in the high nibble. The intensity formats I4 and I8 fill
                        // alpha with the same value as the colours.
                        out[0] = out[1] = out[2] = out[3] = expand4((n & 1) ? (b & 15) : (b >> 4));
                        break;
                    }
                    case GX_TF_I8:
                        out[0] = out[1] = out[2] = out[3] = tile[n];
                        break;
                    case GX_TF_IA4:
                        out[0] = out[1] = out[2] = expand4(tile[n] & 15);
                        out[3] = expand4(tile[n] >> 4);
                        break;
                    case GX_TF_IA8:
                        out[3] = tile[n * 2];
                        out[0] = out[1] = out[2] = tile[n * 2 + 1];
                        break;
                    case GX_TF_RGB565:
                        gxDecodeRGB565(be16(tile + n * 2), out);
                        break;
                    case GX_TF_RGB5A3:
                        gxDecodeRGB5A3(be16(tile + n * 2), out);
                        break;
                    case GX_TF_RGBA8:
                        // A tile is two 32-byte halves, alpha and red pairs first, then green and
                        // blue. Texel 5 uses bytes 10, 11, 42 and 43.
                        out[3] = tile[n * 2];
                        out[0] = tile[n * 2 + 1];
                        out[1] = tile[32 + n * 2];
                        out[2] = tile[32 + n * 2 + 1];
                        break;
                    case GX_TF_C4: {
                        const U8 b = tile[n / 2];
                        decodeTlutEntry(tlut, tlutFmt, tlutCount, (n & 1) ? (b & 15) : (b >> 4), out);
                        break;
                    }
                    case GX_TF_C8:
                        decodeTlutEntry(tlut, tlutFmt, tlutCount, tile[n], out);
                        break;
                    case GX_TF_CMPR: {
                        // Blocks TL, TR, BL, BR inside the 8x8 tile.
                        const U32 block = (j / 4) * 2 + (i / 4);
                        U8 texels[16][4];
                        // For i = 5, j = 2 this is block 1, at byte 8 of the tile, and texel 2 * 4
                        // + 1 = 9 in it.
                        gxDecodeCmprBlock(tile + block * 8, texels);
                        std::memcpy(out, texels[(j % 4) * 4 + (i % 4)], 4);
                        break;
                    }
                    }
                }
            }
        }
    }
    return true;
}

namespace {

// A plain CMPR block for frame-buffer copies: endpoints are the texels of lowest and highest luma.
void encodeCmprBlock(const U8* rgba, U32 w, U32 h, U32 bx, U32 by, U8* dst) {
    // Both stay null until a texel inside the image is found; they are set together, so testing lo
    // alone is enough later.
    const U8* lo = nullptr;
    const U8* hi = nullptr;
    for (U32 j = 0; j < 4; ++j)
        for (U32 i = 0; i < 4; ++i) {
            if (bx + i >= w || by + j >= h)
                continue;
            const U8* p = rgba + (static_cast<size_t>(by + j) * w + bx + i) * 4;
            if (!lo || luma(p) < luma(lo))
                lo = p;
            if (!hi || luma(p) > luma(hi))
                hi = p;
        }
    // A block wholly outside the image, as in the padding of an edge tile, stays all zero.
    std::memset(dst, 0, 8);
    if (!lo)
        return;
    auto pack = [](const U8* p) { return static_cast<U16>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3)); };
    U16 c0 = pack(hi), c1 = pack(lo);
    if (c0 == c1) {
        put16(dst, c0);
        put16(dst + 2, c1);
        return; // three-colour block, every index 0
    }
    // Brightness and packed order can differ: green (0x07E0) is brighter than red (0xF800) but
    // packs lower. Without the swap the decoder would take the three-colour mode and read index 3
    // as transparent.
    if (c0 < c1)
        std::swap(c0, c1);
    put16(dst, c0);
    put16(dst + 2, c1);
    U8 c[4][4];
    gxDecodeRGB565(c0, c[0]);
    gxDecodeRGB565(c1, c[1]);
    // These blends must match those in gxDecodeCmprBlock, or the indices would be chosen against
    // colours the decoder does not produce.
    for (int k = 0; k < 3; ++k) {
        c[2][k] = static_cast<U8>((2 * c[0][k] + c[1][k]) / 3);
        c[3][k] = static_cast<U8>((c[0][k] + 2 * c[1][k]) / 3);
    }
    for (U32 j = 0; j < 4; ++j) {
        U8 bits = 0;
        for (U32 i = 0; i < 4; ++i) {
            // Texels outside the image keep index 0.
            U32 best = 0;
            if (bx + i < w && by + j < h) {
                const U8* p = rgba + (static_cast<size_t>(by + j) * w + bx + i) * 4;
                S32 bestD = -1;
                for (U32 k = 0; k < 4; ++k) {
                    const S32 dr = p[0] - c[k][0], dg = p[1] - c[k][1], db = p[2] - c[k][2];
                    const S32 d = dr * dr + dg * dg + db * db;
                    // A negative bestD means nothing has been compared yet; on a tie the lower
                    // index wins. Alpha plays no part, so encoded blocks decode as opaque.
                    if (bestD < 0 || d < bestD) {
                        bestD = d;
                        best = k;
                    }
                }
            }
            bits = static_cast<U8>(bits | (best << (6 - 2 * i)));
        }
        dst[4 + j] = bits;
    }
}

} // namespace

bool gxEncodeTexture(U32 format, const U8* rgba, U32 w, U32 h, U8* dst) {
    const FormatInfo f = info(format);
    // Palette formats are refused because no palette is built here; dst is then left untouched.
    if (f.bits == 0 || format == GX_TF_C4 || format == GX_TF_C8)
        return false;
    const U32 tilesX = (w + f.tileW - 1) / f.tileW;
    const U32 tilesY = (h + f.tileH - 1) / f.tileH;
    U8* tile = dst;
    for (U32 ty = 0; ty < tilesY; ++ty) {
        for (U32 tx = 0; tx < tilesX; ++tx, tile += f.tileBytes) {
            // Clearing first gives texels outside the image a defined value, and the I4 case needs
            // it because it ORs two nibbles into each byte.
            std::memset(tile, 0, f.tileBytes);
            if (format == GX_TF_CMPR) {
                // b = 0 to 3 gives top left, top right, bottom left, bottom right, the order the
                // decoder expects; b = 2 lies at (0, 4) and is written at byte 16.
                for (U32 b = 0; b < 4; ++b)
                    encodeCmprBlock(rgba, w, h, tx * 8 + (b % 2) * 4, ty * 8 + (b / 2) * 4, tile + b * 8);
                continue;
            }
            for (U32 j = 0; j < f.tileH; ++j) {
                for (U32 i = 0; i < f.tileW; ++i) {
                    const U32 x = tx * f.tileW + i, y = ty * f.tileH + j;
                    if (x >= w || y >= h)
                        continue;
                    const U8* p = rgba + (static_cast<size_t>(y) * w + x) * 4;
                    const U32 n = j * f.tileW + i;
                    switch (format) {
                    case GX_TF_I4:
                        tile[n / 2] |= static_cast<U8>((luma(p) >> 4) << ((n & 1) ? 0 : 4));
                        break;
                    case GX_TF_I8:
                        tile[n] = luma(p);
                        break;
                    case GX_TF_IA4:
                        tile[n] = static_cast<U8>((p[3] & 0xF0) | (luma(p) >> 4));
                        break;
                    case GX_TF_IA8:
                        tile[n * 2] = p[3];
                        tile[n * 2 + 1] = luma(p);
                        break;
                    case GX_TF_RGB565:
                        put16(tile + n * 2,
                              static_cast<U16>(((p[0] & 0xF8) << 8) | ((p[1] & 0xFC) << 3) | (p[2] >> 3)));
                        break;
                    case GX_TF_RGB5A3:
                        // From 224 up, alpha >> 5 is already 7, which decodes as opaque, so the
                        // five-bit form loses no alpha and keeps finer colour. 223 gives 6, which
                        // decodes to 219.
                        if (p[3] >= 224)
                            put16(tile + n * 2,
                                  static_cast<U16>(0x8000 | ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3)));
                        else
                            put16(tile + n * 2, static_cast<U16>(((p[3] >> 5) << 12) | ((p[0] >> 4) << 8) |
                                                                 ((p[1] >> 4) << 4) | (p[2] >> 4)));
                        break;
                    case GX_TF_RGBA8:
                        // The same split into two halves as in gxDecodeTexture; unlike the
                        // intensity formats, all four channels survive unchanged.
                        tile[n * 2] = p[3];
                        tile[n * 2 + 1] = p[0];
                        tile[32 + n * 2] = p[1];
                        tile[32 + n * 2 + 1] = p[2];
                        break;
                    }
                }
            }
        }
    }
    return true;
}
