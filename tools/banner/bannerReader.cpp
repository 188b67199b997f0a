/*
 * Checks a banner's size and signature, then unpacks its big-endian header, two texts, picture and
 * icons into a BannerContents. The size test comes first, because every later read uses a fixed
 * offset into the data. Picture and icons share one tile decoder, which writes into buffers its
 * caller has already sized.
 */
#include "bannerReader.h"

namespace {

// 160 bytes of header and texts, 24576 of picture (192 x 64 x 2) and eight icon slots of 4608 (48
// x 48 x 2).
constexpr size_t kSize = 61600;

U16 be16(const U8* p) {
    return U16(p[0] << 8 | p[1]);
}

std::u16string text(const U8* p) {
    std::u16string s;
    for (int i = 0; i < 32 && be16(p + 2 * i); ++i)
        s.push_back(char16_t(be16(p + 2 * i)));
    return s;
}

} // namespace

void decodeRGB5A3(const U8* tiles, U32 width, U32 height, U8* rgba) {
    const U8* p = tiles;
    for (U32 ty = 0; ty < height; ty += 4)
        for (U32 tx = 0; tx < width; tx += 4)
            for (U32 y = ty; y < ty + 4; ++y)
                for (U32 x = tx; x < tx + 4; ++x, p += 2) {
                    const U16 v = be16(p);
                    U8* o = rgba + (size_t(y) * width + x) * 4;
                    // The top bit picks the layout: set means opaque with 5 bits a channel, clear
                    // means 3 bits of alpha and 4 a channel. Repeating the high bits below
                    // stretches to the full range: 31 becomes 248 | 7 = 255.
                    if (v & 0x8000) {
                        const U8 r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                        o[0] = U8(r << 3 | r >> 2);
                        o[1] = U8(g << 3 | g >> 2);
                        o[2] = U8(b << 3 | b >> 2);
                        o[3] = 255;
                    } else {
                        const U8 a = (v >> 12) & 7;
                        o[0] = U8(((v >> 8) & 15) * 17);
                        o[1] = U8(((v >> 4) & 15) * 17);
                        o[2] = U8((v & 15) * 17);
                        o[3] = U8(a << 5 | a << 2 | a >> 1);
                    }
                }
}

bool readBanner(const U8* data, size_t size, BannerContents& out, std::string& error) {
    if (size != kSize) {
        error = "a banner is 61600 bytes, this one " + std::to_string(size);
        return false;
    }
    if (be16(data) != 0x5749 || be16(data + 2) != 0x424E) {
        error = "no banner signature";
        return false;
    }
    out = BannerContents();
    out.flags = U32(be16(data + 4)) << 16 | be16(data + 6);
    out.speeds = be16(data + 8);
    out.title = text(data + 32);
    out.comment = text(data + 96);
    out.picture.resize(192 * 64 * 4);
    decodeRGB5A3(data + 160, 192, 64, out.picture.data());
    // Two speed bits per icon, lowest pair first; the first zero pair ends the list, so 0x000F
    // yields two icons.
    for (U32 i = 0; i < 8 && ((out.speeds >> (2 * i)) & 3); ++i) {
        out.icons.emplace_back(48 * 48 * 4);
        decodeRGB5A3(data + 24736 + i * 4608, 48, 48, out.icons.back().data());
    }
    return true;
}
