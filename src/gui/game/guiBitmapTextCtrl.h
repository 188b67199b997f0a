// GuiBitmapTextCtrl: text drawn byte by byte from a bitmap laid out as 16 x 16 glyph cells (byte
// c in column c mod 16, row c div 16), at one cell size, advanced by a fixed step or by
// per-character advances from an offsets file, wrapping at any character.
#pragma once

#include "gfx/gTexManager.h"
#include "gui/guiTextCtrl.h"

#include <vector>

class GuiBitmapTextCtrl : public GuiTextCtrl {
    typedef GuiTextCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiBitmapTextCtrl)
    static void initPersistFields();

    enum { MaxOffsetsLine = 31 };
    // Offsets files are a few hundred short lines.
    static constexpr U32 MaxOffsetsFile = 64 * 1024;

    ~GuiBitmapTextCtrl() override;
    bool onWake() override;
    void onSleep() override;
    void onRender(Point2I offset, const RectI& updateRect) override;

    void setBitmap(const char* name, bool resize = false);
    void setBitmap(const TextureHandle& handle, bool resize = false);
    // Reads the per-character advances; an empty path or a missing file leaves none.
    void setOffsets(const char* path);
    const std::vector<U8>& getOffsets() const { return mOffsets; }

    // The advances of an offsets file's text: one per entry line ("key=value", the value's low
    // 8 bits), in order; blank lines, "[section]" lines, lines of more than 31 characters, lines
    // that don't match and a last line without its end are skipped.
    static void parseOffsets(const char* text, size_t size, std::vector<U8>& out);

private:
    StringTableEntry mBitmapName = "";
    StringTableEntry mOffsetsName = "";
    TextureHandle mTexture;
    S32 mSize = 16;
    S32 mScale = 0;
    bool mWrapping = true;
    F32 mCharSpacing = 1.0f;
    F32 mCharAspect = 1.0f;
    std::vector<U8> mOffsets;
};
