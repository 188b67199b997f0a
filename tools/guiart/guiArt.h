// The GUI's art drawn from code: bitmap arrays (sub-images on separator lines, rows read top to
// bottom and left to right, each row starting at the left edge) and single state images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace guiart {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// The separator colour of every array: pixel (0, 0) of the sheet.
inline constexpr Rgba kSeparator{255, 0, 255, 255};

struct Image {
    int w = 0, h = 0;
    std::vector<Rgba> px;
    std::string meaning;

    Image() = default;
    Image(int width, int height, Rgba fill = {}) : w(width), h(height), px(std::size_t(width * height), fill) {}
    Rgba& at(int x, int y) { return px[std::size_t(y * w + x)]; }
    const Rgba& at(int x, int y) const { return px[std::size_t(y * w + x)]; }
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// An array laid out: the sheet and, in cutting order, where each sub-image lies.
struct Sheet {
    std::string file;
    Image image;
    std::vector<Rect> rects;
    std::vector<std::string> meanings;
};

// Lays rows of sub-images out on a separator background: a separator line above every row and
// one column between neighbours. Pixels of the separator colour inside a sub-image are nudged
// off it so the cut sees every sub-image whole.
Sheet layOut(const std::string& file, const std::vector<std::vector<Image>>& rows);

// Every array and single image the GUI's sample profiles use.
std::vector<Sheet> drawArrays();
std::vector<std::pair<std::string, Image>> drawImages();

} // namespace guiart
