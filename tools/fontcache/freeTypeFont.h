// A platform font over FreeType: glyphs rasterised from a TrueType file at a pixel size, so that
// font cache files can be made from free fonts.
#pragma once

#include "gfx/platformFont.h"

#include <string>

class FreeTypeFont : public PlatformFont {
public:
    // The TrueType file every font of this kind is rendered from.
    static void setFontFile(const std::string& path);
    static PlatformFont* make(const char* name, U32 size, U32 charset);

    ~FreeTypeFont() override;
    bool isValidChar(U16 c) const override;
    bool isValidChar(const char* text) const override;
    U32 getFontHeight() const override { return mHeight; }
    U32 getFontBaseLine() const override { return mBaseline; }
    CharInfo& getCharInfo(U16 c) const override;
    CharInfo& getCharInfo(const char* text) const override;
    bool create(const char* name, U32 size, U32 charset) override;

private:
    void* mLibrary = nullptr;
    void* mFace = nullptr;
    U32 mHeight = 0;
    U32 mBaseline = 0;
    mutable CharInfo mInfo;
};
