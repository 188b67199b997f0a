// Reads a save banner back (tests and tools only; the game never reads it): the header fields and
// the picture and icons decoded from their GX RGB5A3 tiles to RGBA.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

struct BannerContents {
    U32 flags = 0;
    U16 speeds = 0;
    std::u16string title, comment;      // up to the first zero unit
    std::vector<U8> picture;            // 192 x 64 RGBA
    std::vector<std::vector<U8>> icons; // 48 x 48 RGBA each, as many as have speed bits
};

// False, with the reason, unless `size` is the banner size and the signature is there.
bool readBanner(const U8* data, size_t size, BannerContents& out, std::string& error);

// GX RGB5A3 texels in 4 x 4 tiles (big-endian) to RGBA; width and height multiples of 4.
void decodeRGB5A3(const U8* tiles, U32 width, U32 height, U8* rgba);
