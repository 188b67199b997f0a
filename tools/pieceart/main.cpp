// brask-pieceart FONT.ttf OUTDIR: renders the sample disc's chess pieces and board squares as RGBA
// PNGs. A white piece is the font's hollow chess glyph with its inside filled light (the strokes stay
// dark); a black piece is the filled glyph in a dark colour, its cut-out details light, with a thin
// light rim around it. Everything is drawn four times larger and averaged
// down, so edges keep their antialiasing. See make-art.sh for the command that made the disc's art.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kScale = 4; // supersampling factor

struct Rgba {
    float r, g, b, a; // straight (not premultiplied) colour, 0..1
};

// One supersampled layer: premultiplied RGBA floats.
struct Canvas {
    int w, h;
    std::vector<float> px;
    Canvas(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0.f) {}
    // Paints colour c over the canvas at coverage cov (0..1), "over" composition.
    void paint(int x, int y, Rgba c, float cov) {
        if (x < 0 || y < 0 || x >= w || y >= h || cov <= 0.f)
            return;
        const float a = std::min(1.f, cov) * c.a;
        float* p = &px[(size_t(y) * w + x) * 4];
        p[0] = c.r * a + p[0] * (1 - a);
        p[1] = c.g * a + p[1] * (1 - a);
        p[2] = c.b * a + p[2] * (1 - a);
        p[3] = a + p[3] * (1 - a);
    }
};

bool writePng(const Canvas& c, const std::filesystem::path& path) {
    const int w = c.w / kScale, h = c.h / kScale;
    std::vector<unsigned char> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < kScale; ++sy)
                for (int sx = 0; sx < kScale; ++sx)
                    for (int k = 0; k < 4; ++k)
                        sum[k] += c.px[(size_t(y * kScale + sy) * c.w + x * kScale + sx) * 4 + k];
            const float n = float(kScale * kScale), a = sum[3] / n;
            unsigned char* o = &out[(size_t(y) * w + x) * 4];
            for (int k = 0; k < 3; ++k)
                o[k] = (unsigned char)std::lround(a > 0 ? std::clamp(sum[k] / sum[3], 0.f, 1.f) * 255 : 0);
            o[3] = (unsigned char)std::lround(std::clamp(a, 0.f, 1.f) * 255);
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = unsigned(w);
    image.height = unsigned(h);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, out.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

// A glyph's coverage bitmap and where its top-left corner lies relative to the pen origin.
struct Glyph {
    int left = 0, top = 0, w = 0, h = 0;
    std::vector<float> cov;
    float at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0.f : cov[size_t(y) * w + x]; }
};

bool renderGlyph(FT_Face face, unsigned code, Glyph& g) {
    if (!FT_Get_Char_Index(face, code) || FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING))
        return false;
    const FT_Bitmap& b = face->glyph->bitmap;
    g.left = face->glyph->bitmap_left;
    g.top = -face->glyph->bitmap_top;
    g.w = int(b.width);
    g.h = int(b.rows);
    g.cov.assign(size_t(g.w) * g.h, 0.f);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            g.cov[size_t(y) * g.w + x] = b.buffer[y * b.pitch + x] / 255.f;
    return true;
}

const char kKinds[6] = {'k', 'q', 'r', 'b', 'n', 'p'}; // glyph order from U+2654 (white) and U+265A (black)
const Rgba kLightBody{0.96f, 0.94f, 0.89f, 1}, kDarkBody{0.16f, 0.15f, 0.15f, 1};
const Rgba kDarkLine{0.08f, 0.08f, 0.08f, 1}, kLightLine{0.90f, 0.88f, 0.84f, 1};

// Draws the twelve pieces into DIR at SIZE pixels square.
bool drawPieces(FT_Face face, int size, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const int s = size * kScale, margin = std::max(1, size / 24) * kScale;
    // One pixel size for all pieces, so that they keep their relative sizes: the largest that fits.
    int best = 0;
    for (int px = s; px > 4 && !best; px -= 2) {
        if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(px)))
            return false;
        bool fits = true;
        for (unsigned code = 0x2654; code <= 0x265F && fits; ++code) {
            Glyph g;
            if (!renderGlyph(face, code, g))
                return false;
            fits = g.w <= s - 2 * margin && g.h <= s - 2 * margin;
        }
        if (fits)
            best = px;
    }
    if (!best)
        return false;
    for (int black = 0; black < 2; ++black)
        for (int kind = 0; kind < 6; ++kind) {
            Glyph hollow, solid;
            if (!renderGlyph(face, 0x2654 + unsigned(kind), hollow) ||
                !renderGlyph(face, 0x265A + unsigned(kind), solid))
                return false;
            // Union bounds of both glyphs (pen-origin space), centred in the square.
            const int x0 = std::min(hollow.left, solid.left), y0 = std::min(hollow.top, solid.top);
            const int x1 = std::max(hollow.left + hollow.w, solid.left + solid.w);
            const int y1 = std::max(hollow.top + hollow.h, solid.top + solid.h);
            const int ox = (s - (x1 - x0)) / 2 - x0, oy = (s - (y1 - y0)) / 2 - y0;
            auto ink = [&](const Glyph& g, int x, int y) { return g.at(x - ox - g.left, y - oy - g.top); };
            // The body: everything not reachable from the border without crossing ink.
            std::vector<char> outside(size_t(s) * s, 0);
            std::vector<int> todo;
            auto visit = [&](int x, int y) {
                if (x < 0 || y < 0 || x >= s || y >= s || outside[size_t(y) * s + x])
                    return;
                if (std::max(ink(hollow, x, y), ink(solid, x, y)) >= 0.5f)
                    return;
                outside[size_t(y) * s + x] = 1;
                todo.push_back(y * s + x);
            };
            for (int i = 0; i < s; ++i) {
                visit(i, 0), visit(i, s - 1), visit(0, i), visit(s - 1, i);
            }
            while (!todo.empty()) {
                const int p = todo.back();
                todo.pop_back();
                const int x = p % s, y = p / s;
                visit(x + 1, y), visit(x - 1, y), visit(x, y + 1), visit(x, y - 1);
            }
            // Black pieces get a light rim around the filled glyph, so they stand out on dark squares.
            const int rim = kScale * size / 40;
            std::vector<char> near(size_t(s) * s, 0);
            if (black)
                for (int y = 0; y < s; ++y)
                    for (int x = 0; x < s; ++x)
                        for (int dy = -rim; dy <= rim && !near[size_t(y) * s + x]; ++dy)
                            for (int dx = -rim; dx <= rim; ++dx)
                                if (dx * dx + dy * dy <= rim * rim && ink(solid, x + dx, y + dy) >= 0.5f) {
                                    near[size_t(y) * s + x] = 1;
                                    break;
                                }
            Canvas c(s, s);
            for (int y = 0; y < s; ++y)
                for (int x = 0; x < s; ++x) {
                    const bool inside = !outside[size_t(y) * s + x];
                    if (black) {
                        // The filled glyph in the dark colour; its cut-out details show light.
                        c.paint(x, y, kLightLine, near[size_t(y) * s + x] ? 1.f : 0.f);
                        c.paint(x, y, kDarkBody, inside ? 1.f : ink(solid, x, y));
                        if (inside)
                            c.paint(x, y, kLightLine, 1.f - ink(solid, x, y));
                    } else {
                        // The light body with the hollow glyph's strokes as its outline and details.
                        const float edge = std::max(ink(hollow, x, y), ink(solid, x, y));
                        c.paint(x, y, kLightBody, inside ? 1.f : edge);
                        c.paint(x, y, kDarkLine, ink(hollow, x, y));
                    }
                }
            const std::string name = std::string(1, black ? 'b' : 'w') + kKinds[kind] + ".png";
            if (!writePng(c, dir / name))
                return false;
        }
    return true;
}

// Coverage of a disc of radius r around (cx, cy) at the centre of supersample (x, y).
float discCov(int x, int y, float cx, float cy, float r) {
    const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
    return dx * dx + dy * dy <= r * r ? 1.f : 0.f;
}

bool drawBoard(int size, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const int s = size * kScale;
    const float mid = s / 2.f;
    auto fill = [&](const char* name, auto&& shade) {
        Canvas c(s, s);
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) {
                Rgba colour{0, 0, 0, 0};
                const float cov = shade(x, y, colour);
                c.paint(x, y, colour, cov);
            }
        return writePng(c, dir / name);
    };
    // Squares: a flat colour with a faint diagonal grain so large boards do not look printed.
    auto square = [&](Rgba base) {
        return [base, s](int x, int y, Rgba& colour) {
            const float grain = 0.010f * std::sin(float(x + 2 * y) * 6.2832f / float(s) * 3.f);
            colour = {base.r + grain, base.g + grain, base.b + grain, 1};
            return 1.f;
        };
    };
    const float frame = 3.f * kScale;
    return fill("light.png", square({0.93f, 0.86f, 0.73f, 1})) && fill("dark.png", square({0.67f, 0.49f, 0.35f, 1})) &&
           fill("select.png",
                [&](int x, int y, Rgba& colour) {
                    colour = {0.98f, 0.80f, 0.20f, 1};
                    return x < frame || y < frame || x >= s - frame || y >= s - frame ? 1.f : 0.f;
                }) &&
           fill("target.png",
                [&](int x, int y, Rgba& colour) {
                    colour = {0.10f, 0.10f, 0.10f, 0.45f};
                    return discCov(x, y, mid, mid, s * 0.16f);
                }) &&
           fill("capture.png",
                [&](int x, int y, Rgba& colour) {
                    colour = {0.10f, 0.10f, 0.10f, 0.45f};
                    return discCov(x, y, mid, mid, s * 0.5f) - discCov(x, y, mid, mid, s * 0.41f);
                }) &&
           fill("lastmove.png",
                [&](int, int, Rgba& colour) {
                    colour = {1.f, 0.90f, 0.30f, 0.38f};
                    return 1.f;
                }) &&
           // The pad's square cursor: four corner brackets, apart from the selection's frame.
           fill("cursor.png",
                [&](int x, int y, Rgba& colour) {
                    colour = {0.25f, 0.70f, 1.f, 1};
                    const float arm = s * 0.3f, width = 4.f * kScale;
                    const bool nearX = x < arm || x >= s - arm, nearY = y < arm || y >= s - arm;
                    const bool edgeX = x < width || x >= s - width, edgeY = y < width || y >= s - width;
                    return (edgeX && nearY) || (edgeY && nearX) ? 1.f : 0.f;
                }) &&
           fill("check.png", [&](int x, int y, Rgba& colour) {
               const float dx = x + 0.5f - mid, dy = y + 0.5f - mid;
               const float r = std::sqrt(dx * dx + dy * dy) / (s * 0.5f);
               colour = {0.92f, 0.10f, 0.08f, 1};
               return r >= 1.f ? 0.f : 0.85f * (1 - r * r);
           });
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: brask-pieceart FONT.ttf OUTDIR\n");
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) {
        std::fprintf(stderr, "%s: cannot load\n", argv[1]);
        return 1;
    }
    const std::filesystem::path out = argv[2];
    const bool ok = drawPieces(face, 48, out / "pieces") && drawPieces(face, 24, out / "pieces" / "small") &&
                    drawBoard(48, out / "board");
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok) {
        std::fprintf(stderr, "brask-pieceart: drawing failed (does the font have the chess glyphs?)\n");
        return 1;
    }
    return 0;
}
