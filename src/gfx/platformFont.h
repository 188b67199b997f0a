// The platform font: what the font system asks for when it must rasterise a glyph it does not
// have yet. The platform layer installs a factory; without one no font has a platform font.
#pragma once

#include "platform/types.h"

class PlatformFont {
public:
    // One glyph: its box in a sheet, its placement against the pen and the baseline, and (for
    // glyphs just rasterised) its alpha pixels, width x height, rows top to bottom.
    struct CharInfo {
        S16 bitmapIndex = -1; // sheet holding the glyph, -1 when it has no pixels
        U32 xOffset = 0;
        U32 yOffset = 0;
        U32 width = 0;
        U32 height = 0;
        S32 xOrigin = 0;    // pen to the box's left edge
        S32 yOrigin = 0;    // box top up to the baseline
        S32 xIncrement = 0; // pen advance
        U8* bitmapData = nullptr;
    };

    virtual ~PlatformFont() = default;
    virtual bool isValidChar(U16 c) const = 0;
    virtual bool isValidChar(const char* text) const = 0;
    virtual U32 getFontHeight() const = 0;
    virtual U32 getFontBaseLine() const = 0;
    // The record stays owned by the platform font; its pixels pass to the caller.
    virtual CharInfo& getCharInfo(U16 c) const = 0;
    virtual CharInfo& getCharInfo(const char* text) const = 0;
    virtual bool create(const char* name, U32 size, U32 charset = 0) = 0;

    typedef PlatformFont* (*Factory)(const char* name, U32 size, U32 charset);
    static void setFactory(Factory factory);
    // A new platform font from the installed factory, or null.
    static PlatformFont* createPlatformFont(const char* name, U32 size, U32 charset);
};
