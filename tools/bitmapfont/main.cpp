// brask-bitmapfont FONT.ttf PIXELS OUTDIR NAME: renders a TrueType font with FreeType into the
// game's bitmap-font files, white glyphs whose alpha is the coverage:
//   NAME.png, NAME.fnt   one page of packed glyphs and its text descriptor (info, common, page,
//                        char and kerning lines), for the extended bitmap text;
//   NAME.def             the same glyphs as character definitions (char lines only);
//   NAME-grid.png        a 16 x 16 grid of square cells, byte c in column c mod 16, row c div 16,
//   NAME-grid.txt        and its offsets file: one "c=advance" line per byte, under a [font] header.
// Characters are the printable ones of Latin-1 (32-126 and 160-255), whose codes are also their
// byte values in the grid, and the euro sign, which the players' names may hold: it has no byte,
// so it is in the page only, without kerning. See make-fonts.sh for the commands that made the
// committed fonts.
#include <ft2build.h>
#include FT_FREETYPE_H

#include "sdk/vi/VIScreenshot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kPageWidth = 256, kPad = 1, kMaxKerningPairs = 15;

struct Glyph {
    unsigned code = 0;
    int width = 0, height = 0, left = 0, top = 0, advance = 0;
    std::vector<unsigned char> coverage;
    int x = 0, y = 0; // place on the page
};

constexpr unsigned kEuro = 0x20AC;

bool printable(unsigned c) {
    return (c >= 32 && c <= 126) || (c >= 160 && c <= 255) || c == kEuro;
}

int nextPowerOfTwo(int v) {
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// White texels with the coverage as alpha.
void blit(std::vector<unsigned char>& rgba, int pageWidth, int pageHeight, const Glyph& g, int atX, int atY) {
    for (int row = 0; row < g.height; ++row)
        for (int col = 0; col < g.width; ++col) {
            const int x = atX + col, y = atY + row;
            if (x < 0 || y < 0 || x >= pageWidth || y >= pageHeight)
                continue;
            unsigned char* p = &rgba[(size_t(y) * size_t(pageWidth) + size_t(x)) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = std::max(p[3], g.coverage[size_t(row) * size_t(g.width) + size_t(col)]);
        }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: brask-bitmapfont FONT.ttf PIXELS OUTDIR NAME\n");
        return 2;
    }
    const int pixels = std::atoi(argv[2]);
    const std::string dir = argv[3], name = argv[4];
    if (pixels < 4 || pixels > 128) {
        std::fprintf(stderr, "PIXELS must be 4 to 128\n");
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face) ||
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels))) {
        std::fprintf(stderr, "%s: cannot load\n", argv[1]);
        return 1;
    }
    const int ascent = int((face->size->metrics.ascender + 63) >> 6);
    const int descent = int((-face->size->metrics.descender + 63) >> 6);
    const int lineHeight = ascent + descent;

    std::vector<Glyph> glyphs;
    for (unsigned c = 0; c <= kEuro; c = c == 255 ? kEuro : c + 1) {
        if (!printable(c) || !FT_Get_Char_Index(face, c) ||
            FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
            continue;
        const FT_GlyphSlot s = face->glyph;
        Glyph g;
        g.code = c;
        g.width = int(s->bitmap.width);
        g.height = int(s->bitmap.rows);
        g.left = s->bitmap_left;
        g.top = s->bitmap_top;
        g.advance = int((s->advance.x + 32) >> 6);
        g.coverage.resize(size_t(g.width) * size_t(g.height));
        for (int row = 0; row < g.height; ++row)
            for (int col = 0; col < g.width; ++col)
                g.coverage[size_t(row) * size_t(g.width) + size_t(col)] = s->bitmap.buffer[row * s->bitmap.pitch + col];
        glyphs.push_back(std::move(g));
    }

    // The page: rows of glyphs left to right, a pixel apart, the height a power of two.
    int x = kPad, y = kPad, rowHeight = 0;
    for (Glyph& g : glyphs) {
        if (x + g.width + kPad > kPageWidth) {
            x = kPad;
            y += rowHeight + kPad;
            rowHeight = 0;
        }
        g.x = x;
        g.y = y;
        x += g.width + kPad;
        rowHeight = std::max(rowHeight, g.height);
    }
    const int pageHeight = nextPowerOfTwo(y + rowHeight + kPad);
    std::vector<unsigned char> page(size_t(kPageWidth) * size_t(pageHeight) * 4, 0);
    for (const Glyph& g : glyphs)
        blit(page, kPageWidth, pageHeight, g, g.x, g.y);
    const std::string pageName = name + ".png";
    if (!viWritePng(dir + "/" + pageName, page.data(), kPageWidth, U32(pageHeight))) {
        std::fprintf(stderr, "%s: cannot write\n", (dir + "/" + pageName).c_str());
        return 1;
    }

    // Char lines, shared by the descriptor and the definitions file.
    std::string chars;
    for (const Glyph& g : glyphs) {
        char line[160];
        std::snprintf(line, sizeof(line),
                      "char id=%u x=%d y=%d width=%d height=%d xoffset=%d yoffset=%d xadvance=%d page=0 chnl=0\n",
                      g.code, g.x, g.y, g.width, g.height, g.left, ascent - g.top, g.advance);
        chars += line;
    }
    // Kerning pairs: the strongest few for each first character, as many as a glyph record holds.
    std::string kernings;
    int kerningCount = 0;
    if (FT_HAS_KERNING(face))
        for (const Glyph& a : glyphs) {
            std::vector<std::pair<int, unsigned>> pairs;
            for (const Glyph& b : glyphs) {
                if (a.code > 255 || b.code > 255)
                    continue;
                FT_Vector k;
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, a.code), FT_Get_Char_Index(face, b.code),
                                   FT_KERNING_DEFAULT, &k) == 0) {
                    const int amount = int((k.x + (k.x < 0 ? -32 : 32)) / 64);
                    if (amount != 0)
                        pairs.emplace_back(amount, b.code);
                }
            }
            std::stable_sort(pairs.begin(), pairs.end(),
                             [](const auto& l, const auto& r) { return std::abs(l.first) > std::abs(r.first); });
            pairs.resize(std::min(pairs.size(), size_t(kMaxKerningPairs)));
            for (const auto& [amount, second] : pairs) {
                char line[96];
                std::snprintf(line, sizeof(line), "kerning first=%u second=%u amount=%d\n", a.code, second, amount);
                kernings += line;
                kerningCount++;
            }
        }

    const std::string face0 = face->family_name ? face->family_name : "font";
    const std::string style = face->style_name ? face->style_name : "";
    FILE* fnt = std::fopen((dir + "/" + name + ".fnt").c_str(), "w");
    FILE* def = std::fopen((dir + "/" + name + ".def").c_str(), "w");
    if (!fnt || !def) {
        std::fprintf(stderr, "%s: cannot write\n", dir.c_str());
        return 1;
    }
    std::fprintf(fnt,
                 "info face=\"%s\" size=%d bold=%d italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
                 "padding=0,0,0,0 spacing=%d,%d outline=0\n",
                 face0.c_str(), pixels, style.find("Bold") != std::string::npos ? 1 : 0, kPad, kPad);
    std::fprintf(fnt, "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1 packed=0\n", lineHeight, ascent,
                 kPageWidth, pageHeight);
    std::fprintf(fnt, "page id=0 file=\"%s\"\n", pageName.c_str());
    std::fprintf(fnt, "chars count=%zu\n%s", glyphs.size(), chars.c_str());
    std::fprintf(fnt, "kernings count=%d\n%s", kerningCount, kernings.c_str());
    std::fprintf(def, "chars count=%zu\n%s", glyphs.size(), chars.c_str());
    std::fclose(fnt);
    std::fclose(def);

    // The grid: square cells a power of two big, each glyph at its left bearing on one baseline.
    const int cell = nextPowerOfTwo(lineHeight);
    const int gridSize = cell * 16, baseline = (cell - lineHeight) / 2 + ascent;
    std::vector<unsigned char> grid(size_t(gridSize) * size_t(gridSize) * 4, 0);
    std::vector<int> advances(256, 0);
    for (const Glyph& g : glyphs) {
        if (g.code > 255)
            continue;
        const int cx = int(g.code % 16) * cell, cy = int(g.code / 16) * cell;
        Glyph clipped = g;
        // Only the cell's own pixels: a glyph wider than its cell is cut at the cell's edge.
        clipped.width = std::min(g.width, cell - std::max(g.left, 0));
        if (clipped.width < g.width) {
            clipped.coverage.clear();
            for (int row = 0; row < g.height; ++row)
                for (int col = 0; col < clipped.width; ++col)
                    clipped.coverage.push_back(g.coverage[size_t(row) * size_t(g.width) + size_t(col)]);
        }
        blit(grid, gridSize, gridSize, clipped, cx + std::max(g.left, 0), cy + baseline - g.top);
        advances[g.code] = std::min(g.advance, 255);
    }
    if (!viWritePng(dir + "/" + name + "-grid.png", grid.data(), U32(gridSize), U32(gridSize))) {
        std::fprintf(stderr, "%s: cannot write\n", (dir + "/" + name + "-grid.png").c_str());
        return 1;
    }
    FILE* offsets = std::fopen((dir + "/" + name + "-grid.txt").c_str(), "w");
    if (!offsets)
        return 1;
    std::fprintf(offsets, "[font]\n");
    for (int c = 0; c < 256; ++c)
        std::fprintf(offsets, "%d=%d\n", c, advances[size_t(c)]);
    std::fclose(offsets);

    std::printf("%s: %zu glyphs from %s %s at %d pixels, page %dx%d, grid cells %d, %d kerning pairs\n", name.c_str(),
                glyphs.size(), face0.c_str(), style.c_str(), pixels, kPageWidth, pageHeight, cell, kerningCount);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
