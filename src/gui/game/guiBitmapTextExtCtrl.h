// GuiBitmapTextExtCtrl: a text control drawn with a bitmap font read from a font descriptor. It
// word-wraps its text into the box (its MinExtent is the inner margin), aligns each line left,
// centred, right, justified or centred in both directions, applies scale, kerning, character and
// line spacing and a modulation colour, reads the text as UTF-8 or one byte per character, and
// shows a window of lines that scripts scroll line by line; two optional arrow controls show
// whether scrolling up or down is possible.
#pragma once

#include "gfx/gTexManager.h"
#include "gui/guiTextCtrl.h"
#include "sim/simObjectPtr.h"

#include <vector>

struct SCharDescr;
struct TFontData;

enum EFontTextEncoding {
    FontTextEncodingSingleByte = 0,
    FontTextEncodingUTF8 = 1,
    FontTextEncodingUTF16 = 2, // reserved; read as single bytes
};

class GuiBitmapTextExtCtrl : public GuiTextCtrl {
    typedef GuiTextCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiBitmapTextExtCtrl)
    static void initPersistFields();

    enum Align { AlignLeft = 0, AlignCenter = 1, AlignRight = 2, AlignJustify = 3, AlignMiddle = 4 };

    struct sWriteLine {
        F32 x = 0.0f;
        const char* text = nullptr;
        S32 count = 0;
        F32 spacing = 0.0f;
    };

    ~GuiBitmapTextExtCtrl() override;
    bool onWake() override;
    void onSleep() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void setText(const char* text) override;
    void setTextID(S32 id) override;
    void setTextID(const char* varName) override;

    void addDrawFromLine();
    void delDrawFromLine();
    void drawFromBegin();
    bool canDelLine() const { return mFirstLine != 0; }
    bool canAddLine() const { return mScrolling && mFirstLine != mMaxFirstLine; }
    // The arrows are watched: a deleted arrow control reads as none.
    void setUpArrow(GuiControl* arrow) { mUpArrow = arrow; }
    void setDownArrow(GuiControl* arrow) { mDownArrow = arrow; }
    GuiControl* getUpArrow() const { return mUpArrow; }
    GuiControl* getDownArrow() const { return mDownArrow; }

    void setEncoding(EFontTextEncoding encoding) { mEncoding = encoding; }
    EFontTextEncoding getEncoding() const { return mEncoding; }

    void WriteBox(F32 x, F32 y, F32 width, F32 height, const char* text, S32 count, U32 align);
    void InternalWrite(F32 x, F32 y, const char* text, S32 count, F32 spacing);
    F32 GetTextWidth(const char* text, S32 count);
    const SCharDescr* GetChar(S32 id) const;
    F32 AdjustForKerningPairs(S32 first, S32 second) const;
    F32 GetHeight() const;
    void SetHeight(F32 h);
    F32 GetTopOffset() const;
    F32 GetBottomOffset() const;
    S32 GetTextLength(const char* text) const;
    S32 GetTextChar(const char* text, S32 pos, S32* next) const;
    S32 FindTextChar(const char* text, S32 start, S32 end, S32 ch) const;
    // One UTF-8 character: its value, with its length in bytes (when length is not null); -1 for
    // an invalid sequence (length untouched).
    static S32 Decode_UTF8(const char* bytes, U32* length);

    TFontData* getFontData() const { return mFontData; }
    bool hasTexture() const { return bool(mTexture); }
    S32 getFirstLine() const { return mFirstLine; }
    S32 getMaxFirstLine() const { return mMaxFirstLine; }
    bool isScrolling() const { return mScrolling; }
    F32 getScale() const { return mScale; }

private:
    // The glyph drawn and measured for a character: its own record or the default glyph.
    const SCharDescr& glyphOf(S32 id) const;

    StringTableEntry mFontName = "";
    TFontData* mFontData = nullptr;
    SimObjectPtr<GuiControl> mUpArrow;
    SimObjectPtr<GuiControl> mDownArrow;
    F32 mScale = 1.0f;
    ColorF mColor = ColorF(1.0f, 1.0f, 1.0f, 1.0f);
    S32 mAlign = AlignLeft;
    U8 mFirstLine = 0;
    U8 mMaxFirstLine = 0;
    bool mScrolling = false;
    F32 mCharSpacing = 1.0f;
    F32 mLineSpacing = 1.0f;
    EFontTextEncoding mEncoding = FontTextEncodingUTF8;
    TextureHandle mTexture;
    // The lines WriteBox laid out last.
    std::vector<sWriteLine> mLines;
};
