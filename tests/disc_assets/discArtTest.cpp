// The sample disc's piece and board images read through the engine's own PNG reader: sizes, RGBA
// with alpha, pieces centred on a transparent square, white bodies light and black bodies dark.
#include "core/memStream.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "gfx/gTexManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<GBitmap> readArt(const std::string& relative) {
    std::ifstream in(std::string(DISC_DIR) + "/art/" + relative, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bitmap = std::make_unique<GBitmap>();
    MemStream stream(U32(bytes.size()), bytes.data(), true, false);
    if (bytes.empty() || !bitmap->readPNG(stream))
        return nullptr;
    return bitmap;
}

U8 alphaAt(const GBitmap& b, U32 x, U32 y) {
    return b.getAddress(S32(x), S32(y))[3];
}

// Mean brightness (0..255) of the pixels that are at least half opaque.
double bodyBrightness(const GBitmap& b, U32 count[1]) {
    double sum = 0;
    count[0] = 0;
    for (U32 y = 0; y < b.height; ++y)
        for (U32 x = 0; x < b.width; ++x) {
            const U8* p = b.getAddress(S32(x), S32(y));
            if (p[3] >= 128) {
                sum += (p[0] + p[1] + p[2]) / 3.0;
                ++count[0];
            }
        }
    return count[0] ? sum / count[0] : 0;
}

TEST(DiscArt, PiecesAreCentredRgbaGlyphsInTheSidesColours) {
    for (const char* dir : {"pieces/", "pieces/small/"}) {
        const U32 size = std::string(dir) == "pieces/" ? 48 : 24;
        std::map<char, double> brightness[2];
        for (char side : {'w', 'b'})
            for (char kind : {'k', 'q', 'r', 'b', 'n', 'p'}) {
                const std::string name = std::string(dir) + side + kind + ".png";
                SCOPED_TRACE(name);
                std::unique_ptr<GBitmap> b = readArt(name);
                ASSERT_TRUE(b);
                EXPECT_EQ(b->format, GBitmap::RGBA);
                ASSERT_EQ(b->width, size);
                ASSERT_EQ(b->height, size);
                // Transparent corners, ink in the middle.
                for (U32 x : {0u, size - 1})
                    for (U32 y : {0u, size - 1})
                        EXPECT_EQ(alphaAt(*b, x, y), 0);
                // The opaque part's bounds are centred to within a pixel and fill most of the square.
                U32 x0 = size, x1 = 0, y0 = size, y1 = 0;
                for (U32 y = 0; y < size; ++y)
                    for (U32 x = 0; x < size; ++x)
                        if (alphaAt(*b, x, y) >= 64)
                            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                ASSERT_LE(x0, x1);
                EXPECT_LE(std::abs(int(x0) - int(size - 1 - x1)), 1);
                EXPECT_LE(std::abs(int(y0) - int(size - 1 - y1)), 1);
                EXPECT_GE(y1 - y0 + 1, size * 6 / 10);
                U32 count[1];
                brightness[side == 'b'][kind] = bodyBrightness(*b, count);
                EXPECT_GE(count[0], size * size / 6);
            }
        // A white piece is clearly lighter than its black counterpart.
        for (char kind : {'k', 'q', 'r', 'b', 'n', 'p'})
            EXPECT_GT(brightness[0][kind], brightness[1][kind] + 15) << dir << kind;
    }
}

TEST(DiscArt, BoardImagesHaveTheirShapes) {
    struct Case {
        const char* name;
        int corner, centre; // expected alpha: 255 opaque, 0 clear, -1 translucent (between)
    };
    const Case cases[] = {
        {"board/light.png", 255, 255}, {"board/dark.png", 255, 255}, {"board/select.png", 255, 0},
        {"board/target.png", 0, -1},   {"board/capture.png", 0, 0},  {"board/lastmove.png", -1, -1},
        {"board/check.png", 0, -1},
    };
    auto matches = [](int expected, U8 alpha) { return expected < 0 ? alpha > 0 && alpha < 255 : alpha == expected; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<GBitmap> b = readArt(c.name);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->format, GBitmap::RGBA);
        ASSERT_EQ(b->width, 48u);
        ASSERT_EQ(b->height, 48u);
        EXPECT_TRUE(matches(c.corner, alphaAt(*b, 0, 0))) << int(alphaAt(*b, 0, 0));
        EXPECT_TRUE(matches(c.centre, alphaAt(*b, 24, 24))) << int(alphaAt(*b, 24, 24));
    }
    // The capture ring is drawn where the target dot is not, and the light square is lighter.
    std::unique_ptr<GBitmap> ring = readArt("board/capture.png"), light = readArt("board/light.png"),
                             dark = readArt("board/dark.png");
    ASSERT_TRUE(ring && light && dark);
    EXPECT_GT(alphaAt(*ring, 24, 1), 0);
    U32 n[1];
    EXPECT_GT(bodyBrightness(*light, n), bodyBrightness(*dark, n) + 40);
    // A check glow is red.
    std::unique_ptr<GBitmap> check = readArt("board/check.png");
    ASSERT_TRUE(check);
    const U8* centre = check->getAddress(24, 24);
    EXPECT_GT(centre[0], 2 * centre[1]);
}

} // namespace

// Every character a player's name may hold (Latin-1's printable ones and the euro sign) is drawn
// by each of the disc's fonts: the font caches of the controls and the bitmap font of the boxes.
// The euro sign was taken by the name field and drawn as a blank.
TEST(DiscArt, TheFontsDrawEveryCharacterANameMayHold) {
    if (!StringTable)
        _StringTable::create();
    TextureManager::create();
    std::vector<U16> name;
    for (U16 c = 0x21; c <= 0xFF; ++c)
        if (c < 0x7F || (c > 0xA0 && c != 0xAD))
            name.push_back(c);
    name.push_back(0x20AC);
    for (const char* size : {"14", "18", "24"}) {
        SCOPED_TRACE(size);
        std::ifstream in(std::string(DISC_DIR) + "/fonts/DejaVu Sans " + size + " (ansi).uft", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        GFont font;
        MemStream stream(U32(bytes.size()), bytes.data(), true, false);
        ASSERT_TRUE(!bytes.empty() && font.read(stream));
        for (U16 c : name) {
            ASSERT_TRUE(font.isValidChar(c)) << std::hex << c;
            const GFont::CharInfo& info = font.getCharInfo(c);
            EXPECT_TRUE(info.bitmapIndex >= 0 && info.width > 0 && info.height > 0) << std::hex << c;
        }
    }
    TextureManager::destroy();
    std::ifstream in(std::string(DISC_DIR) + "/fonts/menu.fnt");
    std::string descriptor((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (U16 c : name)
        EXPECT_NE(descriptor.find("\nchar id=" + std::to_string(c) + " "), std::string::npos) << std::hex << c;
}
