// GuiBitmapTextCtrl2: text drawn with glyphs of one bitmap placed by a character-definitions
// file ("char" lines of the bitmap-font text layout). The text is read as UTF-8, wrapped at
// blanks to the control's width, aligned by the profile and shown from a chosen line onward.
#pragma once

#include "gfx/gTexManager.h"
#include "gui/game/glyphIndex.h"
#include "gui/guiTextCtrl.h"

#include <vector>

// Decodes one UTF-8 character: its code, with its length in bytes; -1 (length untouched) when
// the bytes are not a sequence (a lone continuation byte, 0xC0, 0xC1, 0xF8..0xFF, a cut one).
// Both bitmap-font text controls read their text with it. A zero byte is no continuation byte,
// so a cut sequence never reads past the text's end.
S32 DecodeUTF8(const char* p, unsigned int* length);

class GuiBitmapTextCtrl2 : public GuiTextCtrl {
    typedef GuiTextCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiBitmapTextCtrl2)
    static void initPersistFields();

    struct CharDef {
        S32 id = 0, x = 0, y = 0, width = 0, height = 0, xoffset = 0, yoffset = 0, xadvance = 0;
    };
    enum { MaxDefinitionsLine = 255 };
    static constexpr U32 MaxDefinitionsFile = 4 * 1024 * 1024;

    ~GuiBitmapTextCtrl2() override;
    bool onWake() override;
    void onSleep() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void setText(const char* text) override;

    void setBitmap(const char* name, bool resize = false);
    void setBitmap(const TextureHandle& handle, bool = false) { mTexture = handle; }
    void setDefinitions(const char* path);
    void drawFromBegin() { mDrawFromLine = 0; }
    void addDrawFromLine() {
        if (mDrawFromLine < mWrappedLines)
            mDrawFromLine++;
    }
    void delDrawFromLine() {
        if (mDrawFromLine > 0)
            mDrawFromLine--;
    }
    // The character at byte index, with the index of the next one; -1 for a byte that does not
    // decode (it counts as one byte). A wrap break reads as a carriage return.
    S32 GetTextChar(S32 index, S32* next) const;

    // The definitions of a file's text: one per "char " line ended by a line feed, in order.
    static void parseDefinitions(const char* text, size_t size, std::vector<CharDef>& out);

    const std::vector<CharDef>& getDefinitions() const { return mCharDefs; }
    S32 getLineHeight() const { return mLineHeight; }
    S32 getWrappedLines() const { return mWrappedLines; }
    S32 getDrawFromLine() const { return mDrawFromLine; }
    // The byte indices where wrapping breaks the lines.
    const std::vector<S32>& getBreaks() const { return mBreaks; }

private:
    const CharDef* findDef(S32 code) const;
    void addDefinition(const CharDef& def);
    void wrap();

    StringTableEntry mBitmapName = "";
    StringTableEntry mDefinitionsName = "";
    TextureHandle mTexture;
    std::vector<CharDef> mCharDefs;
    GlyphIndex mFirstDef;
    S32 mScale = 1;
    // Kept whole (not cut to 8 bits): a tall glyph must not shrink the line.
    S32 mLineHeight = 0;
    S32 mDrawFromLine = 0;
    S32 mWrappedLines = 0;
    bool mWrapping = true;
    bool mWrapped = false;
    S32 mSpaceWidth = 0;
    S32 mSpaceAdvance = 0;
    F32 mCharSpacing = 1.0f;
    // Wrapping breaks lines here instead of writing carriage returns into the text, so the text
    // reads back as it was set.
    std::vector<S32> mBreaks;
};
