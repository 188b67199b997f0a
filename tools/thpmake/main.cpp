// thpmake: builds a movie container from PNG or JPEG frames.
//   thpmake OUT.thp FPS FRAME...
// Every frame must have the first frame's size; the size is read from the PNG header or the
// JPEG start-of-frame marker.
#include "sdk/thp/THPPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool readFile(const char* path, std::vector<U8>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

U32 be16(const U8* p) {
    return U32(p[0]) << 8 | p[1];
}
// Each byte is widened to U32 before its shift, since a high byte moved up 24 places would not fit
// a signed int.
U32 be32(const U8* p) {
    return U32(p[0]) << 24 | U32(p[1]) << 16 | U32(p[2]) << 8 | p[3];
}

// The frame's width and height; false when it is neither a PNG nor a baseline/progressive JPEG.
bool frameSize(const std::vector<U8>& f, U32* w, U32* h) {
    static const U8 kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The 24 bytes cover the signature, the first chunk's length and type, and the width and
    // height that follow, so both reads below stay inside the file.
    if (f.size() >= 24 && std::equal(kPng, kPng + 8, f.begin())) {
        *w = be32(&f[16]);
        *h = be32(&f[20]);
        return true;
    }
    if (f.size() < 4 || f[0] != 0xFF || f[1] != 0xD8)
        return false;
    // Starts just past the two-byte start-of-image marker and hops from segment to segment until a
    // frame header turns up.
    size_t i = 2;
    // The furthest byte read in a pass is i + 8, so this bound covers the size fields as well as
    // the marker and length.
    while (i + 9 < f.size()) {
        if (f[i] != 0xFF)
            return false;
        const U8 marker = f[i + 1];
        const U32 length = be16(&f[i + 2]);
        // In a frame header one precision byte follows the length, then the height and only then
        // the width.
        if (marker >= 0xC0 && marker <= 0xC2) {
            *h = be16(&f[i + 5]);
            *w = be16(&f[i + 7]);
            return true;
        }
        // The stored length counts its own two bytes but not the marker's two: a first segment of
        // length 16 at offset 2 puts the next marker at 20.
        i += 2 + length;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: thpmake OUT.thp FPS FRAME...\n");
        return 2;
    }
    const double fps = std::atof(argv[2]);
    // Written as a negated range so that NaN is refused too. Text that is no number reads as 0 and
    // fails the same test.
    if (!(fps > 0.0 && fps <= 240.0)) {
        std::fprintf(stderr, "thpmake: bad frame rate %s\n", argv[2]);
        return 2;
    }
    std::vector<std::vector<U8>> frames;
    U32 width = 0, height = 0;
    for (int i = 3; i < argc; i++) {
        std::vector<U8> f;
        U32 w = 0, h = 0;
        if (!readFile(argv[i], f) || !frameSize(f, &w, &h)) {
            std::fprintf(stderr, "thpmake: %s is not a PNG or JPEG frame\n", argv[i]);
            return 1;
        }
        // The first frame fixes the movie's size; each later one is compared with it.
        if (frames.empty()) {
            width = w;
            height = h;
        } else if (w != width || h != height) {
            std::fprintf(stderr, "thpmake: %s is %ux%u, not %ux%u\n", argv[i], w, h, width, height);
            return 1;
        }
        frames.push_back(std::move(f));
    }
    // The rate is handed over in thousandths of a frame per second, rounded to nearest: 29.97
    // becomes 29970.
    const std::vector<U8> movie = thp::buildContainer(width, height, U32(fps * 1000.0 + 0.5), frames);
    std::string error;
    // The finished container is parsed back before the output is opened, so a rejected one leaves
    // an existing file at that path untouched.
    if (!thp::parseHeader(movie.data(), movie.size(), nullptr, &error)) {
        std::fprintf(stderr, "thpmake: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    if (!out) {
        std::fprintf(stderr, "thpmake: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu frames, %ux%u, %.3f fps\n", argv[1], frames.size(), width, height, fps);
    return 0;
}
