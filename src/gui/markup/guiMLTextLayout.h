// The layout of markup text: tags in the text set fonts, colours, shadows, justification,
// margins, tab stops, clipping, links and named positions, and place bitmaps that the text flows
// around. reflow lays the whole text out at a width into lines of atoms (runs of characters in
// one style), placed bitmaps and line tags; the markup text controls draw, hit-test and edit
// what it produces, and size themselves to its height.
//
// Tags (heads compared without letter case; "flush" places the text read so far first):
//   <br>                      end the line                                     flush
//   <font:FACE:SIZE>          font, size 1 to 64
//   <tag:ID>                  a named position at the current line
//   <color:RRGGBB[AA]>        text colour; likewise shadowcolor, linkcolor, linkcolorhl
//   <shadow:X:Y>              shadow offset
//   <bitmap:NAME>, <bitmapk:NAME>  an image the text flows around (k: below all others)  flush
//   <spush>, <spop>           push and pop the style
//   <sbreak>                  continue below every placed image                 flush
//   <just:left|right|center>  justification                                    flush
//   <a:TARGET> ... </a>       a link
//   <lmargin[%]:N>, <rmargin[%]:N>  margins in pixels or percent of the width  flush
//   <clip:N> ... </clip>      cut the line N pixels on, with an ellipsis       flush
//   <div:N>                   highlight style of the lines ending under it
//   <tab:X[,X...]>            tab stops
// A tag that fails its checks is shown as text.
#pragma once

#include "core/color.h"
#include "core/dataChunker.h"
#include "core/res/resManager.h"
#include "core/stringBuffer.h"
#include "gfx/gTexManager.h"
#include "math/mRect.h"

class GFont;

class GuiMLTextLayout {
public:
    struct Font {
        char* faceName;
        U32 faceNameLen;
        U32 size;
        Resource<GFont> fontRes;
        Font* next;
    };
    struct Bitmap {
        char* name;
        U32 nameLen;
        TextureHandle texture;
        Bitmap* next;
    };
    struct Style {
        ColorI color;
        ColorI shadowColor;
        ColorI linkColor;
        ColorI linkColorHL;
        Point2I shadowOffset;
        Font* font;
        bool used;
        Style* next;
    };
    struct Link {
        bool mouseDown;
        U32 textStart;
        U32 len;
        bool noUnderline;
    };
    struct Atom {
        U32 textStart;
        U32 len;
        U32 xStart;
        U32 yStart;
        U32 width;
        U32 baseLine;
        U32 descent;
        Style* style;
        bool isClipped;
        Link* link;
        Atom* next;
    };
    struct Line {
        U32 y;
        U32 height;
        S32 divStyle;
        U32 textStart;
        U32 len;
        Atom* atomList;
        Line* next;
    };
    struct PlacedBitmap {
        RectI rect;
        PlacedBitmap* nextObstacle;
        Bitmap* bitmap;
        PlacedBitmap* next;
    };
    struct LineTag {
        U32 id;
        U32 y;
        LineTag* next;
    };

    // What the layout takes from the control's profile.
    struct ProfileStyle {
        const char* fontType = "";
        U32 fontSize = 0;
        ColorI fontColor;
        ColorI fontColorLink;
        ColorI fontColorLinkHL;
    };

    enum { MaxFontSize = 64, MaxBitmapName = 255 };
    static constexpr U32 RightEdgeHeight = 0x7FFFFF;

    GuiMLTextLayout();
    ~GuiMLTextLayout();
    GuiMLTextLayout(const GuiMLTextLayout&) = delete;
    GuiMLTextLayout& operator=(const GuiMLTextLayout&) = delete;

    // Lays the whole text out at `width`. False, with an empty result, when the profile's font
    // cannot be had or the layout would pass its budget or the heaps (said on the console); the
    // caller then keeps its size and makes no resize call.
    bool reflow(U32 width, const ProfileStyle& profile);
    // Releases the cached fonts and images and the layout.
    void freeResources();
    // Drops the layout, keeping the caches.
    void freeLineBuffers();

    // The text, in 16-bit characters; tags stay in it.
    StringBuffer mTextBuffer;
    // Where fonts are cached (the profile's font cache directory).
    const char* mFontCacheDirectory = nullptr;
    bool mDirty = true;

    // The result of the last pass.
    Line* mLineList = nullptr;
    PlacedBitmap* mPlacedBitmaps = nullptr;
    LineTag* mLineTags = nullptr;
    U32 mMaxY = 0;
    Link* mPressedLink = nullptr;

    // The caches, newest first.
    Font* mFontCache = nullptr;
    Bitmap* mBitmapCache = nullptr;

    // Building blocks of the pass, public for the controls and tests.
    Style* allocStyle(Style* source);
    Font* allocFont(const char* face, U32 faceLength, U32 size);
    Bitmap* allocBitmap(const char* name, U32 nameLength);
    LineTag* allocLineTag(U32 id);
    static S32 getHexVal(U16 c);

private:
    bool layOut(U32 width, const ProfileStyle& profile);
    bool scanforchar(U32& index, U16 c) const;
    bool headIs(U32 position, const char* head) const;
    S32 atoiAt(U32 position) const;
    std::string utf8(U32 start, U32 length) const;
    bool readTag();
    bool readColor(U32 start, ColorI& out, U32& tagEnd) const;
    Style* writableStyle();
    void leftMarginRule(S32 value);
    void rightMarginRule(S32 value);

    void emitTextToken(U32 textStart, U32 len);
    void emitBitmapToken(Bitmap* bitmap, U32 textPos, bool breakFirst);
    void processEmitAtoms();
    Atom* splitAtomListEmit(Atom* list, U32 width);
    void emitNewLine(U32 textStart);
    void clearResults();

    // The records of one pass, within a budget: a pass that needs more is refused whole. 4 MiB
    // lays out some 50,000 links or style changes; the heaps hold it beside a frame's needs.
    class LayoutPool {
    public:
        enum : U32 { Budget = 4u << 20 };
        LayoutPool(const char* file, U32 line) : mPool(file, line) {}
        void* alloc(S32 size);
        void freeBlocks() {
            mPool.freeBlocks();
            mUsed = 0;
        }

    private:
        DataChunker mPool;
        U64 mUsed = 0;
    };

    LayoutPool mLayoutPool;
    DataChunker mResourcePool;

    // Working state of a pass.
    U32 mWidth = 0;
    U32 mScanPos = 0;
    U32 mCurX = 0;
    U32 mCurY = 0;
    U32 mCurLMargin = 0;
    U32 mCurRMargin = 0;
    U32 mCurJustify = 0;
    S32 mCurDiv = 0;
    U32 mCurClipX = 0;
    Style* mCurStyle = nullptr;
    Link* mCurLink = nullptr;
    S32* mTabStops = nullptr;
    U32 mTabStopCount = 0;
    U32 mCurTabStop = 0;
    Atom* mPendingAtoms = nullptr;
    Atom* mPendingTail = nullptr;
    Atom* mLineAtoms = nullptr;
    Atom* mLineAtomsTail = nullptr;
    Line* mLineTail = nullptr;
    PlacedBitmap* mObstacles = nullptr;
    PlacedBitmap mRightEdge{};
    U32 mLastLineEnd = 0;
    U32 mPlacedInGap = 0;
};
