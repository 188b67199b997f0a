// The save banner: the header through the flash layer, the picture and icon texels copied as the
// graphics layer holds them, the whole file written in one piece through the store.
#include "platform/flash/flashStream.h"

#include <cstring>
#include <vector>

namespace {

constexpr U32 kPictureOffset = 160;
constexpr U32 kIconOffset = 24736;
constexpr U32 kGXRGB5A3 = 5;

bool fits(const FlashStream::BannerImage& image, U32 width, U32 height) {
    return image.width == width && image.height == height && image.gxFormat == kGXRGB5A3 && image.texels;
}

// At most 31 characters and the terminating unit; bytes above 0x7f stand for themselves (Latin-1).
void widen(const char* text, U16 out[32]) {
    U32 n = 0;
    for (; text && n < 31 && text[n]; ++n)
        out[n] = U8(text[n]);
    out[n] = 0;
}

U16 speedBits(FlashStream::AnimationSpeed speed) {
    switch (speed) {
    case FlashStream::SpeedFast:
        return 3;
    case FlashStream::SpeedSlow:
        return 1;
    default:
        return 2;
    }
}

} // namespace

bool FlashStream::writeBanner(const char* title, const char* comment, const BannerImage* picture,
                              const BannerImage* const icons[8], const AnimationSpeed speeds[8], AnimationMode mode) {
    std::vector<U8> buffer(BannerSize);
    U16 title16[32], comment16[32];
    widen(title, title16);
    widen(comment, comment16);
    NANDInitBanner(buffer.data(), mode == AnimLoop ? 0x10 : 0, title16, comment16);

    if (!picture || !fits(*picture, 192, 64))
        return false;
    std::memcpy(buffer.data() + kPictureOffset, picture->texels, 192 * 64 * 2);
    U16 speedField = 0;
    for (U32 i = 0; i < 8; ++i) {
        const BannerImage* icon = icons ? icons[i] : nullptr;
        if (!icon)
            break;
        if (!fits(*icon, 48, 48))
            return false;
        std::memcpy(buffer.data() + kIconOffset + i * 48 * 48 * 2, icon->texels, 48 * 48 * 2);
        speedField |= U16(speedBits(speeds[i]) << (2 * i));
    }
    buffer[8] = U8(speedField >> 8);
    buffer[9] = U8(speedField);

    FlashStream stream;
    if (!stream.open("banner.bin", Write))
        return false;
    if (!stream.write(BannerSize, buffer.data())) {
        stream.discard();
        return false;
    }
    // The file reaches the store only when the stream closes: a failed close is a banner not
    // written, and the caller hears so rather than a success.
    return stream.close();
}
