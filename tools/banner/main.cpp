// brask-banner: the save banner's art and its check.
//   brask-banner art DIR            writes kio.png (192 x 64) and v4kio1.png ... v4kio8.png (48 x 48)
//   brask-banner check BANNER DIR   decodes BANNER and compares its picture and icons with DIR's
//                                   images; exit status 0 when they are equal texel for texel
// The art uses only opaque colours that the banner's texel format holds exactly.
#include "bannerReader.h"

#include "sdk/vi/VIScreenshot.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A channel value that survives 5 bits.
U8 exact(U32 v) {
    const U8 five = U8((v > 255 ? 255 : v) >> 3);
    return U8(five << 3 | five >> 2);
}

void put(std::vector<U8>& img, U32 w, U32 x, U32 y, U32 r, U32 g, U32 b) {
    U8* p = &img[(size_t(y) * w + x) * 4];
    p[0] = exact(r), p[1] = exact(g), p[2] = exact(b), p[3] = 255;
}

// Light and dark squares of `cell` pixels; a round piece on square (px, py) when px >= 0.
std::vector<U8> board(U32 w, U32 h, U32 cell, int px, int py) {
    std::vector<U8> img(size_t(w) * h * 4);
    for (U32 y = 0; y < h; ++y)
        for (U32 x = 0; x < w; ++x) {
            const bool light = ((x / cell) + (y / cell)) % 2 == 0;
            U32 r = light ? 232 : 120, g = light ? 200 : 80, b = light ? 152 : 48;
            const int cx = px * int(cell) + int(cell) / 2, cy = py * int(cell) + int(cell) / 2;
            const int dx = int(x) - cx, dy = int(y) - cy, rad = int(cell) * 2 / 5;
            if (px >= 0 && dx * dx + dy * dy <= rad * rad)
                r = 24, g = 24, b = 40;
            put(img, w, x, y, r, g, b);
        }
    return img;
}

int art(const std::string& dir) {
    std::vector<U8> picture = board(192, 64, 16, -1, -1);
    // A dark band with a lighter edge across the middle, where the title would go.
    for (U32 y = 24; y < 40; ++y)
        for (U32 x = 0; x < 192; ++x)
            put(picture, 192, x, y, 40 + (y == 24 || y == 39 ? 160 : 0), 32 + x / 4, 56);
    if (!viWritePng(dir + "/kio.png", picture.data(), 192, 64))
        return 1;
    for (int i = 1; i <= 8; ++i) {
        const std::vector<U8> icon = board(48, 48, 8, (i - 1) % 6, (i - 1) / 2 % 6);
        if (!viWritePng(dir + "/v4kio" + std::to_string(i) + ".png", icon.data(), 48, 48))
            return 1;
    }
    return 0;
}

bool same(const std::string& path, const std::vector<U8>& decoded, U32 w, U32 h) {
    std::vector<U8> source;
    U32 sw = 0, sh = 0;
    if (!viReadPng(path, source, sw, sh)) {
        std::fprintf(stderr, "%s: cannot read\n", path.c_str());
        return false;
    }
    if (sw != w || sh != h || source != decoded) {
        std::fprintf(stderr, "%s: differs from the banner\n", path.c_str());
        return false;
    }
    return true;
}

int check(const std::string& bannerPath, const std::string& dir) {
    std::ifstream in(bannerPath, std::ios::binary);
    const std::vector<U8> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    BannerContents banner;
    std::string error;
    if (!readBanner(bytes.data(), bytes.size(), banner, error)) {
        std::fprintf(stderr, "%s: %s\n", bannerPath.c_str(), error.c_str());
        return 1;
    }
    std::string title(banner.title.begin(), banner.title.end());
    std::printf("flags %u speeds 0x%04X title \"%s\" comment \"%s\" icons %zu\n", banner.flags, banner.speeds,
                title.c_str(), std::string(banner.comment.begin(), banner.comment.end()).c_str(), banner.icons.size());
    bool ok = same(dir + "/kio.png", banner.picture, 192, 64);
    for (size_t i = 0; i < banner.icons.size(); ++i)
        ok = same(dir + "/v4kio" + std::to_string(i + 1) + ".png", banner.icons[i], 48, 48) && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "art" && argc == 3)
        return art(argv[2]);
    if (command == "check" && argc == 4)
        return check(argv[2], argv[3]);
    std::fprintf(stderr, "usage: brask-banner art DIR | brask-banner check BANNER DIR\n");
    return 2;
}
