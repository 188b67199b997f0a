// The CMPR blocks that the encoder writes, decoded by an independent DXT1 decoder (libsquish) after
// undoing the console's byte order, must show what the processor's own decoder shows, and keep the
// source's transparent texels transparent.
#include <gtest/gtest.h>

#include "GXTestScene.h"

#include "sdk/gx/GXTexture.h"

#include <squish.h>

#include <cstdlib>
#include <random>

namespace {

// GX block: big-endian c0, c1; each row byte holds its first texel in the top bits.
// DXT1 block: little-endian c0, c1; each row byte holds its first texel in the low bits.
void toDxt1(const U8* gx, U8* dxt) {
    dxt[0] = gx[1], dxt[1] = gx[0], dxt[2] = gx[3], dxt[3] = gx[2];
    for (int r = 0; r < 4; ++r) {
        const U8 b = gx[4 + r];
        dxt[4 + r] = static_cast<U8>(((b >> 6) & 3) | (((b >> 4) & 3) << 2) | (((b >> 2) & 3) << 4) | ((b & 3) << 6));
    }
}

std::vector<U8> randomImage(U32 w, U32 h, U32 seed, bool alpha) {
    std::mt19937 rng(seed);
    std::vector<U8> p(w * h * 4);
    for (U32 i = 0; i < w * h; ++i) {
        // Smooth base with noise, so blocks have both spread and near-duplicates.
        const U32 x = i % w, y = i / w;
        p[i * 4] = static_cast<U8>(x * 255 / w + rng() % 24);
        p[i * 4 + 1] = static_cast<U8>(y * 255 / h);
        p[i * 4 + 2] = static_cast<U8>((rng() % 4 == 0) ? 255 : 60);
        p[i * 4 + 3] = alpha ? static_cast<U8>((x + y) % 5 == 0 ? rng() % 128 : 255) : 255;
    }
    return p;
}

} // namespace

TEST(CmprOracle, IndependentDecoderAgrees) {
    struct Case {
        const char* name;
        std::vector<U8> rgba;
        U32 flags;
    };
    const U32 w = 32, h = 32;
    const Case cases[] = {
        {"picture", scene::testPicture(w, h), ZUVED_TEX_COLOR},
        {"noise", randomImage(w, h, 7, false), ZUVED_TEX_COLOR},
        {"noise with alpha", randomImage(w, h, 11, true), ZUVED_TEX_COLOR | ZUVED_TEX_ALPHA},
    };
    for (const Case& c : cases) {
        scene::TexImage img;
        scene::makeTexture(img, GX_TF_CMPR, w, h, c.rgba, c.flags);
        const bool alphaMode = c.flags & ZUVED_TEX_ALPHA;
        for (U32 tile = 0; tile < (w / 8) * (h / 8); ++tile)
            for (U32 b = 0; b < 4; ++b) {
                const U8* gx = img.main.data() + tile * 32 + b * 8;
                U8 dxt[8];
                toDxt1(gx, dxt);
                U8 theirs[16 * 4];
                squish::Decompress(theirs, dxt, squish::kDxt1);
                U8 ours[16][4];
                gxDecodeCmprBlock(gx, ours);
                const U32 bx = (tile % (w / 8)) * 8 + (b % 2) * 4, by = (tile / (w / 8)) * 8 + (b / 2) * 4;
                for (U32 t = 0; t < 16; ++t) {
                    EXPECT_EQ(theirs[t * 4 + 3], ours[t][3])
                        << c.name << " block " << tile << "/" << b << " texel " << t;
                    if (ours[t][3] == 255) {
                        for (int k = 0; k < 3; ++k)
                            EXPECT_NEAR(theirs[t * 4 + k], ours[t][k], 1) << c.name << " texel " << t;
                    }
                    const U8* src = &c.rgba[((by + t / 4) * w + bx + t % 4) * 4];
                    if (alphaMode)
                        EXPECT_EQ(theirs[t * 4 + 3], src[3] < 128 ? 0 : 255) << c.name << " texel " << t;
                    else
                        EXPECT_EQ(theirs[t * 4 + 3], 255) << c.name << " texel " << t;
                }
            }
    }
}
