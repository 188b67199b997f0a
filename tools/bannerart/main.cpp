// brask-bannerart SANS.ttf BOLD.ttf OUTDIR: draws the save banner's picture kio.png (192 x 64) and
// its eight animation icons v4kio1.png ... v4kio8.png (48 x 48): a board with a knight from the
// font's chess glyphs and the game's name. Every colour is opaque with channels that keep their
// value in 5 bits, so the banner's texels hold the images exactly. See make-banner.sh.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgb {
    float r, g, b;
};

struct Image {
    int w, h;
    std::vector<Rgb> px;
    Image(int width, int height) : w(width), h(height), px(size_t(width) * height, Rgb{0, 0, 0}) {}
    void blend(int x, int y, Rgb c, float a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0.f)
            return;
        a = std::min(a, 1.f);
        Rgb& p = px[size_t(y) * w + x];
        p = {p.r + (c.r - p.r) * a, p.g + (c.g - p.g) * a, p.b + (c.b - p.b) * a};
    }
};

// A channel rounded to the nearest value that 5 bits hold exactly.
unsigned char exact5(float v) {
    const int five = std::clamp(int(std::lround(std::clamp(v, 0.f, 255.f) * 31.f / 255.f)), 0, 31);
    return (unsigned char)(five << 3 | five >> 2);
}

bool writePng(const Image& img, const std::string& path) {
    std::vector<unsigned char> out(size_t(img.w) * img.h * 4);
    for (size_t i = 0; i < img.px.size(); ++i) {
        out[i * 4 + 0] = exact5(img.px[i].r);
        out[i * 4 + 1] = exact5(img.px[i].g);
        out[i * 4 + 2] = exact5(img.px[i].b);
        out[i * 4 + 3] = 255;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = unsigned(img.w);
    image.height = unsigned(img.h);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, out.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

// Draws one glyph with its pen origin at (x, baseline); returns the advance, or -1 on failure.
int drawGlyph(FT_Face face, unsigned code, Image& img, int x, int baseline, Rgb colour) {
    if (!FT_Get_Char_Index(face, code) || FT_Load_Char(face, code, FT_LOAD_RENDER))
        return -1;
    const FT_GlyphSlot g = face->glyph;
    for (unsigned row = 0; row < g->bitmap.rows; ++row)
        for (unsigned col = 0; col < g->bitmap.width; ++col)
            img.blend(x + g->bitmap_left + int(col), baseline - g->bitmap_top + int(row), colour,
                      g->bitmap.buffer[row * g->bitmap.pitch + col] / 255.f);
    return int(g->advance.x >> 6);
}

int textWidth(FT_Face face, const char* text) {
    int w = 0;
    for (const char* p = text; *p; ++p)
        if (!FT_Load_Char(face, (unsigned char)*p, FT_LOAD_DEFAULT))
            w += int(face->glyph->advance.x >> 6);
    return w;
}

// A piece: the filled glyph in the body colour under the hollow glyph's outline.
bool drawPiece(FT_Face face, Image& img, int x, int baseline, Rgb body, Rgb line) {
    const int filled = drawGlyph(face, 0x265E, img, x, baseline, body);
    return filled >= 0 && drawGlyph(face, 0x2658, img, x, baseline, line) >= 0;
}

void checkers(Image& img, int x0, int y0, int size, int cell) {
    const Rgb light{232, 204, 152}, dark{136, 88, 56};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            img.blend(x0 + x, y0 + y, ((x / cell + y / cell) & 1) ? dark : light, 1.f);
}

const Rgb kInk{24, 24, 40}, kIvory{248, 240, 216}, kGold{240, 200, 96};

bool picture(FT_Face sans, FT_Face bold, const std::string& dir) {
    Image img(192, 64);
    // A dark blue field getting lighter downwards, a board on the left with a knight on it.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 192; ++x)
            img.blend(x, y, Rgb{24.f + y / 3.f, 32.f + y / 2.f, 72.f + y}, 1.f);
    checkers(img, 4, 4, 56, 14);
    FT_Set_Pixel_Sizes(sans, 0, 48);
    if (!drawPiece(sans, img, 6, 52, kIvory, kInk))
        return false;
    // The name as large as fits beside the board.
    const char* name = "Brask Zarod";
    for (int size = 22; size > 8; --size) {
        FT_Set_Pixel_Sizes(bold, 0, FT_UInt(size));
        if (textWidth(bold, name) <= 120)
            break;
    }
    int x = 66 + (124 - textWidth(bold, name)) / 2;
    for (const char* p = name; *p; ++p)
        x += std::max(0, drawGlyph(bold, (unsigned char)*p, img, x, 30, kGold));
    FT_Set_Pixel_Sizes(sans, 0, 12);
    const char* line = "Chess";
    x = 66 + (124 - textWidth(sans, line)) / 2;
    for (const char* p = line; *p; ++p)
        x += std::max(0, drawGlyph(sans, (unsigned char)*p, img, x, 50, kIvory));
    return writePng(img, dir + "/kio.png");
}

// Eight frames of a knight hopping up and down on its square, played back and forth.
bool icons(FT_Face sans, const std::string& dir) {
    FT_Set_Pixel_Sizes(sans, 0, 34);
    for (int i = 0; i < 8; ++i) {
        Image img(48, 48);
        checkers(img, 0, 0, 48, 12);
        const int lift = int(std::lround(8.0 * std::sin(3.14159265358979 * i / 7.0)));
        if (!drawPiece(sans, img, 7, 40 - lift, kIvory, kInk))
            return false;
        if (!writePng(img, dir + "/v4kio" + std::to_string(i + 1) + ".png"))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: brask-bannerart SANS.ttf BOLD.ttf OUTDIR\n");
        return 2;
    }
    FT_Library lib;
    FT_Face sans, bold;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &sans) || FT_New_Face(lib, argv[2], 0, &bold)) {
        std::fprintf(stderr, "brask-bannerart: cannot load the fonts\n");
        return 1;
    }
    const bool ok = picture(sans, bold, argv[3]) && icons(sans, argv[3]);
    if (!ok)
        std::fprintf(stderr, "brask-bannerart: drawing failed (a glyph missing from the font?)\n");
    FT_Done_Face(sans);
    FT_Done_Face(bold);
    FT_Done_FreeType(lib);
    return ok ? 0 : 1;
}
