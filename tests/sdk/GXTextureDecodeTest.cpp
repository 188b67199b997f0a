// Texel decoding from hand-made tiles, independent of any encoder.
#include <gtest/gtest.h>

#include "sdk/gx/GXEnum.h"
#include "sdk/gx/GXTexture.h"

#include <array>
#include <vector>

namespace {

std::array<U8, 4> texel(U32 format, const std::vector<U8>& tile, U32 x, U32 y, U32 w = 8, U32 h = 8,
                        const std::vector<U8>& tlut = {}, U32 tlutFmt = 0) {
    std::vector<U8> out(w * h * 4);
    EXPECT_TRUE(gxDecodeTexture(format, tile.data(), w, h, tlut.empty() ? nullptr : tlut.data(), tlutFmt,
                                static_cast<U32>(tlut.size() / 2), out.data()));
    return {out[(y * w + x) * 4], out[(y * w + x) * 4 + 1], out[(y * w + x) * 4 + 2], out[(y * w + x) * 4 + 3]};
}

std::vector<U8> tileWith(U32 size, std::initializer_list<std::pair<U32, U8>> bytes) {
    std::vector<U8> t(size, 0);
    for (auto [at, v] : bytes)
        t[at] = v;
    return t;
}

using T = std::array<U8, 4>;

} // namespace

TEST(GXTextureDecode, HandMadeTexels) {
    // I4: the left texel is the high nibble.
    EXPECT_EQ(texel(GX_TF_I4, tileWith(32, {{0, 0x1F}}), 0, 0), (T{0x11, 0x11, 0x11, 0x11}));
    EXPECT_EQ(texel(GX_TF_I4, tileWith(32, {{0, 0x1F}}), 1, 0), (T{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(texel(GX_TF_I4, tileWith(32, {{4, 0xA0}}), 0, 1), (T{0xAA, 0xAA, 0xAA, 0xAA}));
    // I8: 8 x 4 tiles; texel (0, 4) starts the second tile row.
    EXPECT_EQ(texel(GX_TF_I8, tileWith(64, {{9, 77}}), 1, 1, 8, 8), (T{77, 77, 77, 77}));
    EXPECT_EQ(texel(GX_TF_I8, tileWith(64, {{32, 5}}), 0, 4, 8, 8), (T{5, 5, 5, 5}));
    // IA4: alpha high nibble, intensity low nibble; IA8: alpha byte then intensity.
    EXPECT_EQ(texel(GX_TF_IA4, tileWith(32, {{0, 0x3C}}), 0, 0, 8, 4), (T{0xCC, 0xCC, 0xCC, 0x33}));
    EXPECT_EQ(texel(GX_TF_IA8, tileWith(32, {{2, 0x40}, {3, 0x90}}), 1, 0, 4, 4), (T{0x90, 0x90, 0x90, 0x40}));
    // RGB565 big-endian; RGB5A3 in both forms.
    EXPECT_EQ(texel(GX_TF_RGB565, tileWith(32, {{0, 0xF8}, {1, 0x00}}), 0, 0, 4, 4), (T{255, 0, 0, 255}));
    EXPECT_EQ(texel(GX_TF_RGB565, tileWith(32, {{0, 0x07}, {1, 0xE0}}), 0, 0, 4, 4), (T{0, 255, 0, 255}));
    EXPECT_EQ(texel(GX_TF_RGB5A3, tileWith(32, {{0, 0x80}, {1, 0x1F}}), 0, 0, 4, 4), (T{0, 0, 255, 255}));
    EXPECT_EQ(texel(GX_TF_RGB5A3, tileWith(32, {{0, 0x3F}, {1, 0x08}}), 0, 0, 4, 4), (T{0xFF, 0x00, 0x88, 0x6D}));
    // RGBA8: (A, R) pairs then (G, B) pairs in one 64-byte tile.
    EXPECT_EQ(texel(GX_TF_RGBA8, tileWith(64, {{2, 9}, {3, 1}, {34, 2}, {35, 3}}), 1, 0, 4, 4), (T{1, 2, 3, 9}));
    // Palettes: RGB565, RGB5A3 and IA8 entries, an index past the palette is transparent black.
    const std::vector<U8> pal = {0xF8, 0x00, 0x00, 0x1F};
    EXPECT_EQ(texel(GX_TF_C4, tileWith(32, {{0, 0x01}}), 1, 0, 8, 8, pal, GX_TL_RGB565), (T{0, 0, 255, 255}));
    EXPECT_EQ(texel(GX_TF_C8, tileWith(32, {{0, 0x00}}), 0, 0, 8, 4, pal, GX_TL_IA8), (T{0, 0, 0, 0xF8}));
    EXPECT_EQ(texel(GX_TF_C8, tileWith(32, {{0, 0x05}}), 0, 0, 8, 4, pal, GX_TL_RGB565), (T{0, 0, 0, 0}));
    // Unknown formats decode nothing.
    std::vector<U8> out(64);
    EXPECT_FALSE(gxDecodeTexture(7, out.data(), 4, 4, nullptr, 0, 0, out.data()));
}

TEST(GXTextureDecode, CmprBlocks) {
    // Four colours when c0 > c1 (red over blue), three and transparent otherwise.
    const U8 four[8] = {0xF8, 0x00, 0x00, 0x1F, 0x1B, 0x00, 0x00, 0x00};
    U8 out[16][4];
    gxDecodeCmprBlock(four, out);
    EXPECT_EQ((T{out[0][0], out[0][1], out[0][2], out[0][3]}), (T{255, 0, 0, 255}));
    EXPECT_EQ((T{out[1][0], out[1][1], out[1][2], out[1][3]}), (T{0, 0, 255, 255}));
    EXPECT_EQ((T{out[2][0], out[2][1], out[2][2], out[2][3]}), (T{170, 0, 85, 255}));
    EXPECT_EQ((T{out[3][0], out[3][1], out[3][2], out[3][3]}), (T{85, 0, 170, 255}));
    const U8 three[8] = {0x00, 0x1F, 0xF8, 0x00, 0x1B, 0x00, 0x00, 0x00};
    gxDecodeCmprBlock(three, out);
    EXPECT_EQ((T{out[2][0], out[2][1], out[2][2], out[2][3]}), (T{127, 0, 127, 255}));
    EXPECT_EQ(out[3][3], 0);
    // Within an 8 x 8 tile the blocks run top-left, top-right, bottom-left, bottom-right.
    std::vector<U8> tile(32, 0);
    tile[24] = 0xFF, tile[25] = 0xFF; // bottom-right block: white
    EXPECT_EQ(texel(GX_TF_CMPR, tile, 5, 5), (T{255, 255, 255, 255}));
    EXPECT_EQ(texel(GX_TF_CMPR, tile, 3, 5), (T{0, 0, 0, 255})); // c0 = c1 = 0: index 0 is opaque black
}

TEST(GXTextureDecode, LevelSizes) {
    EXPECT_EQ(gxTexLevelSize(GX_TF_CMPR, 64, 64), 2048u);
    EXPECT_EQ(gxTexLevelSize(GX_TF_CMPR, 2, 2), 32u);
    EXPECT_EQ(gxTexLevelSize(GX_TF_RGBA8, 8, 8), 256u);
    EXPECT_EQ(gxTexLevelSize(GX_TF_I8, 9, 5), 4u * 32);
}
