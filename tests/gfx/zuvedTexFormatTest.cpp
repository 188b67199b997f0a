// Texture formats, tiling and the CMPR encoder: sizes, partial tiles, lossless round trips through
// the processor's decoder, and the block encoder's endpoint, anchor and tie rules.
#include <gtest/gtest.h>

#include "GXTestScene.h"

#include "sdk/gx/GXTexture.h"

#include <array>
#include <cstdlib>

namespace {

TZuvedTexture textureOf(U32 format, U32 w, U32 h, S32 maxLevel = 0) {
    TZuvedTexture t;
    t.format = format;
    t.width = w;
    t.height = h;
    t.maxLevel = maxLevel;
    return t;
}

std::vector<U8> decode(U32 format, const std::vector<U8>& data, U32 w, U32 h, const U8* tlut = nullptr, U32 tlutFmt = 0,
                       U32 tlutCount = 0) {
    std::vector<U8> out(static_cast<size_t>(w) * h * 4);
    EXPECT_TRUE(gxDecodeTexture(format, data.data(), w, h, tlut, tlutFmt, tlutCount, out.data()));
    return out;
}

U8 expand5(U32 v) {
    return static_cast<U8>((v << 3) | (v >> 2));
}
U8 expand6(U32 v) {
    return static_cast<U8>((v << 2) | (v >> 4));
}
U8 expand3(U32 v) {
    return static_cast<U8>((v << 5) | (v << 2) | (v >> 1));
}

} // namespace

TEST(TexFormat, TileGeometryTable) {
    struct Row {
        U32 format, bits, tw, th, bytes;
    };
    const Row rows[] = {{0, 4, 8, 8, 32},  {1, 8, 8, 4, 32},  {2, 8, 8, 4, 32},  {3, 16, 4, 4, 32},
                        {4, 16, 4, 4, 32}, {5, 16, 4, 4, 32}, {6, 32, 4, 4, 64}, {8, 4, 8, 8, 32},
                        {9, 8, 8, 4, 32},  {14, 4, 8, 8, 32}, {7, 0, 8, 8, 32},  {99, 0, 8, 8, 32}};
    for (const Row& r : rows) {
        EXPECT_EQ(zuvedGetBitsPerTexel(r.format), r.bits) << r.format;
        EXPECT_EQ(zuvedGetTileWidth(r.format), r.tw) << r.format;
        EXPECT_EQ(zuvedGetTileHeight(r.format), r.th) << r.format;
        EXPECT_EQ(zuvedGetBytesPerTile(r.format), r.bytes) << r.format;
    }
}

TEST(TexFormat, MipSizesAndOffsets) {
    const TZuvedTexture cmpr = textureOf(14, 64, 64, 6);
    const U32 sizes[] = {2048, 512, 128, 32, 32, 32, 32};
    U32 offset = 0;
    for (U32 level = 0; level <= 6; ++level) {
        EXPECT_EQ(zuvedGetOffsetToMip(&cmpr, level, false), offset) << level;
        offset += sizes[level];
    }
    U32 main = 0, alt = 99;
    zuvedCalculateTextureSize(&cmpr, 6, &main, &alt);
    EXPECT_EQ(main, 2048u + 512 + 128 + 4 * 32);
    EXPECT_EQ(alt, 0u);
    // Past the 1 x 1 level nothing more is counted.
    zuvedCalculateTextureSize(&cmpr, 20, &main, &alt);
    EXPECT_EQ(main, 2048u + 512 + 128 + 4 * 32);

    TZuvedTexture withAlpha = textureOf(14, 16, 8);
    withAlpha.altFormat = 0;
    zuvedCalculateTextureSize(&withAlpha, 0, &main, &alt);
    EXPECT_EQ(main, 64u);
    EXPECT_EQ(alt, 64u);
    const TZuvedTexture rgba8 = textureOf(6, 8, 8);
    EXPECT_EQ(zuvedGetOffsetToMip(&rgba8, 1, false), 256u); // RGBA8 8 x 8: four 64-byte tiles
}

TEST(TexFormat, PartialTileWritesOnlyTexelsInside) {
    // A 4 x 4 I4 level fills the top-left quarter of one 8 x 8 tile; the rest keeps its bytes.
    TZuvedTexture t = textureOf(0, 4, 4);
    std::vector<U8> storage(32, 0xAB), rgba(4 * 4 * 4, 255);
    t.image = storage.data();
    swizzleTexture(&t, rgba.data(), 0);
    for (U32 row = 0; row < 8; ++row)
        for (U32 b = 0; b < 4; ++b)
            EXPECT_EQ(storage[row * 4 + b], (row < 4 && b < 2) ? 0xFF : 0xAB) << row << "," << b;
}

TEST(TexFormat, LosslessFormatsRoundTripThroughTheDecoder) {
    // Odd sizes cut tiles at the right and bottom edges.
    const U32 w = 13, h = 9;
    struct Case {
        U32 format, flags;
        std::array<U8, 4> (*texel)(U32 x, U32 y);
    };
    const Case cases[] = {
        {0, ZUVED_TEX_COLOR,
         [](U32 x, U32 y) {
             const U8 v = static_cast<U8>(((x + y) & 15) * 17);
             return std::array<U8, 4>{v, v, v, v};
         }},
        {1, ZUVED_TEX_COLOR,
         [](U32 x, U32 y) {
             const U8 v = static_cast<U8>(x * 19 + y * 7);
             return std::array<U8, 4>{v, v, v, v};
         }},
        {2, 3,
         [](U32 x, U32 y) {
             const U8 v = static_cast<U8>((x & 15) * 17);
             return std::array<U8, 4>{v, v, v, static_cast<U8>((y & 15) * 17)};
         }},
        {3, 3,
         [](U32 x, U32 y) {
             const U8 v = static_cast<U8>(x * 20);
             return std::array<U8, 4>{v, v, v, static_cast<U8>(y * 28)};
         }},
        {4, ZUVED_TEX_COLOR,
         [](U32 x, U32 y) {
             return std::array<U8, 4>{expand5(x * 2), expand6(y * 7), expand5(31 - x), 255};
         }},
        {5, 3,
         [](U32 x, U32 y) {
             return std::array<U8, 4>{expand5(x), expand5(y * 3), expand5(31 - y), 255};
         }},
        {5, 3,
         [](U32 x, U32 y) {
             return std::array<U8, 4>{static_cast<U8>(x * 17), static_cast<U8>(y * 17), 34, expand3((x + y) % 7)};
         }},
        {6, 3,
         [](U32 x, U32 y) {
             return std::array<U8, 4>{static_cast<U8>(x * 19), static_cast<U8>(y * 23), static_cast<U8>(x ^ y),
                                      static_cast<U8>(x * y)};
         }},
    };
    for (const Case& c : cases) {
        std::vector<U8> src(w * h * 4);
        for (U32 y = 0; y < h; ++y)
            for (U32 x = 0; x < w; ++x) {
                const auto t = c.texel(x, y);
                std::copy(t.begin(), t.end(), &src[(y * w + x) * 4]);
            }
        scene::TexImage img;
        scene::makeTexture(img, c.format, w, h, src, c.flags);
        EXPECT_EQ(decode(c.format, img.main, w, h), src) << "format " << c.format;
    }
}

TEST(TexFormat, PaletteIndicesRoundTrip) {
    const U32 w = 10, h = 6;
    U8 tlut[256 * 2];
    for (U32 i = 0; i < 256; ++i) {
        tlut[i * 2] = static_cast<U8>(0x80 | (i >> 3)); // opaque RGB5A3
        tlut[i * 2 + 1] = static_cast<U8>(i * 37);
    }
    for (U32 format : {8u, 9u}) {
        std::vector<U8> src(w * h * 4, 0);
        for (U32 i = 0; i < w * h; ++i)
            src[i * 4] = static_cast<U8>(format == 8 ? (i * 7) % 16 : (i * 53) % 256);
        scene::TexImage img;
        scene::makeTexture(img, format, w, h, src, ZUVED_TEX_COLOR);
        const std::vector<U8> out = decode(format, img.main, w, h, tlut, 2, 256);
        for (U32 i = 0; i < w * h; ++i) {
            U8 expect[4];
            gxDecodeRGB5A3(static_cast<U16>((tlut[src[i * 4] * 2] << 8) | tlut[src[i * 4] * 2 + 1]), expect);
            EXPECT_EQ(0, std::memcmp(expect, &out[i * 4], 4)) << "format " << format << " texel " << i;
        }
    }
}

TEST(TexFormat, SeparateAlphaImage) {
    // RGBA as CMPR colour plus an I4 alpha image; both flag bits end set.
    const U32 w = 8, h = 8;
    std::vector<U8> src = scene::testPicture(w, h);
    scene::TexImage img;
    scene::makeTexture(img, 14, w, h, src, ZUVED_TEX_COLOR | ZUVED_TEX_ALPHA, 0);
    EXPECT_EQ(img.tex.flags & 3u, 3u);
    const std::vector<U8> alpha = decode(0, img.alt, w, h);
    for (U32 i = 0; i < w * h; ++i)
        EXPECT_EQ(alpha[i * 4 + 3], (src[i * 4 + 3] >> 4) * 17) << i;
    // The colour image was encoded without alpha: opaque four-colour blocks.
    for (U32 b = 0; b < 4; ++b) {
        const U16 c0 = static_cast<U16>((img.main[b * 8] << 8) | img.main[b * 8 + 1]);
        const U16 c1 = static_cast<U16>((img.main[b * 8 + 2] << 8) | img.main[b * 8 + 3]);
        EXPECT_GT(c0, c1) << b;
    }
}

namespace {

struct CmprCase {
    const char* name;
    std::array<std::array<U8, 4>, 16> texels; // row by row
    U32 flags;
    std::array<U8, 8> expect;
};

constexpr std::array<U8, 4> M{255, 0, 255, 255}, W{255, 255, 255, 255}, K{0, 0, 0, 255}, R{255, 0, 0, 255},
    B{0, 0, 255, 255}, G30{30, 30, 30, 255}, WT{255, 255, 255, 127}, WH{255, 255, 255, 128}, KT{0, 0, 0, 0};

} // namespace

TEST(TexFormat, CmprBlockRules) {
    const CmprCase cases[] = {
        // All magenta: no texel counts, both endpoints magenta, the low one's blue lowered by one.
        {"magenta", {M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M}, 3, {0xF8, 0x1F, 0xF8, 0x1E, 0, 0, 0, 0}},
        // Without the texture's alpha bit a transparent texel is still encoded in opaque mode.
        {"opaque without alpha bit",
         {KT, KT, KT, KT, KT, KT, KT, KT, W, W, W, W, W, W, W, W},
         ZUVED_TEX_COLOR,
         {0xFF, 0xFF, 0x00, 0x00, 0x55, 0x55, 0x00, 0x00}},
        // Alpha mode: c0 low, c1 high; alpha 127 is transparent (3), alpha 128 takes a colour.
        {"alpha 127 and 128",
         {WT, WT, WT, WT, WH, WH, WH, WH, K, K, K, K, K, K, K, K},
         3,
         {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x55, 0x00, 0x00}},
        // A texel within 128 of the anchor repeats the previous index (3) though entry 2 is also
        // within 128; the next texel moves the anchor and takes entry 2.
        {"anchor",
         {std::array<U8, 4>{10, 10, 10, 255}, std::array<U8, 4>{14, 14, 14, 255}, std::array<U8, 4>{17, 17, 17, 255}, K,
          G30, G30, G30, G30, G30, G30, G30, G30, G30, G30, G30, G30},
         ZUVED_TEX_COLOR,
         {0x18, 0xE3, 0x00, 0x00, 0xF9, 0x00, 0x00, 0x00}},
        // Equal brightness: the later texel (blue) is both darkest and brightest; red then matches no
        // entry within 128 and every entry equally, so the tie goes to 3.
        {"ties", {R, R, R, R, R, R, R, R, B, B, B, B, B, B, B, B}, 3, {0x00, 0x1F, 0x00, 0x1E, 0xFF, 0xFF, 0x00, 0x00}},
    };
    for (const CmprCase& c : cases) {
        std::vector<U8> rgba;
        for (const auto& t : c.texels)
            rgba.insert(rgba.end(), t.begin(), t.end());
        TZuvedTexture tex = textureOf(14, 4, 4);
        tex.flags = c.flags;
        U8 block[8];
        swizzleSubTileCMPR(&tex, block, rgba.data(), 0, 0, 4, 4);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(block[i], c.expect[i]) << c.name << " byte " << i;
    }
}

TEST(TexFormat, CmprTwoByTwoLevel) {
    // One tile: the top-left block holds the four texels in the upper bits of the two upper index
    // bytes; the other blocks hold no texel.
    const std::vector<U8> rgba = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255};
    TZuvedTexture tex = textureOf(14, 2, 2);
    U8 tile[32];
    swizzleTileCMPR(&tex, tile, rgba.data(), 0, 0, 2, 2);
    const U8 first[8] = {0xFF, 0xFF, 0x00, 0x00, 0x10, 0x40, 0x00, 0x00};
    const U8 empty[8] = {0xF8, 0x1F, 0xF8, 0x1E, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(tile, first, 8));
    for (int b = 1; b < 4; ++b)
        EXPECT_EQ(0, std::memcmp(tile + b * 8, empty, 8)) << b;
}

TEST(TexFormat, CmprStaysCloseToTheSource) {
    // Smooth colour gradients: every channel within the block quantisation error.
    const U32 w = 32, h = 32;
    std::vector<U8> src(w * h * 4);
    for (U32 y = 0; y < h; ++y)
        for (U32 x = 0; x < w; ++x) {
            U8* p = &src[(y * w + x) * 4];
            p[0] = static_cast<U8>(x * 8), p[1] = static_cast<U8>(y * 8), p[2] = static_cast<U8>(128 + x * 2),
            p[3] = 255;
        }
    scene::TexImage img;
    scene::makeTexture(img, 14, w, h, src, ZUVED_TEX_COLOR);
    const std::vector<U8> out = decode(14, img.main, w, h);
    int worst = 0;
    for (size_t i = 0; i < src.size(); ++i)
        worst = std::max(worst, std::abs(src[i] - out[i]));
    EXPECT_LE(worst, 16);
}
