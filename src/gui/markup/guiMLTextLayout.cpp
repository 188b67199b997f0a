/*
 * Turns marked-up text into positioned lines, atoms and images for a given width. reflow drops the
 * old result and runs layOut, which scans the text once: readTag applies tags, and runs of text
 * become pending atoms. processEmitAtoms places these into the gaps between images, splitting them
 * where needed, and emitNewLine closes each line, sets its height and moves the pen down. Results
 * live in mLayoutPool, so pointers to them end with the next pass; fonts and images stay cached in
 * mResourcePool until freeResources.
 */
#include "gui/markup/guiMLTextLayout.h"

#include "console/console.h"
#include "gfx/gFont.h"
#include "platform/loadScope.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace {

U16 lower(U16 c) {
    return (c >= 'A' && c <= 'Z') ? U16(c - 'A' + 'a') : c;
}

// Zero stands for the end of the text, so a scan for a tag's end cannot run past it.
bool isTagStop(U16 c) {
    return c == ':' || c == '>' || c == '\n' || c == 0;
}

// A record from a pool that aligns only to 4 bytes, placed at its own alignment.
template <class T, class Pool, class... Args> T* make(Pool& pool, Args&&... args) {
    // The extra bytes leave room to round the address up: with an alignment of 8, a block at
    // 0x1004 yields a record at 0x1008. The pool runs no destructors, so records that own
    // something need an explicit call, as in freeResources.
    void* raw = pool.alloc(S32(sizeof(T) + alignof(T) - 1));
    std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(raw) + alignof(T) - 1) & ~std::uintptr_t(alignof(T) - 1);
    return new (reinterpret_cast<void*>(at)) T{std::forward<Args>(args)...};
}

// This clears atom->next, so a caller that walks a list must read the next atom before appending
// the current one.
void append(GuiMLTextLayout::Atom*& head, GuiMLTextLayout::Atom*& tail, GuiMLTextLayout::Atom* atom) {
    atom->next = nullptr;
    if (tail)
        tail->next = atom;
    else
        head = atom;
    tail = atom;
}

// The values are unsigned, so a baseline below the font's height must give 0 instead of wrapping
// to a huge descent.
U32 fontDescent(GFont* font) {
    return font->getHeight() > font->getBaseline() ? font->getHeight() - font->getBaseline() : 0;
}

} // namespace

GuiMLTextLayout::GuiMLTextLayout() : mLayoutPool(__FILE__, __LINE__), mResourcePool(__FILE__, __LINE__) {}

GuiMLTextLayout::~GuiMLTextLayout() {
    freeResources();
}

// Each of these pointers leads into the pool, the pressed link included, and would dangle once its
// blocks are freed.
void GuiMLTextLayout::clearResults() {
    mLayoutPool.freeBlocks();
    mLineList = mLineTail = nullptr;
    mPlacedBitmaps = nullptr;
    mLineTags = nullptr;
    mPressedLink = nullptr;
    mPendingAtoms = mPendingTail = nullptr;
    mLineAtoms = mLineAtomsTail = nullptr;
    mTabStops = nullptr;
    mTabStopCount = 0;
    mCurTabStop = 0;
    mMaxY = 0;
}

void GuiMLTextLayout::freeLineBuffers() {
    clearResults();
    mDirty = true;
}

// The destructors must run while the records still exist, before the pool frees its blocks. The
// layout goes as well, because its styles point to cached fonts and its placed images to cached
// bitmaps.
void GuiMLTextLayout::freeResources() {
    for (Font* font = mFontCache; font; font = font->next)
        font->~Font();
    for (Bitmap* bitmap = mBitmapCache; bitmap; bitmap = bitmap->next)
        bitmap->~Bitmap();
    mFontCache = nullptr;
    mBitmapCache = nullptr;
    mResourcePool.freeBlocks();
    freeLineBuffers();
}

// ---- caches and records ----

void* GuiMLTextLayout::LayoutPool::alloc(S32 size) {
    const U64 bytes = U64(std::max(size, 0));
    // The budget is checked before the memory is taken, and the bytes are counted after alloc
    // succeeds. The exception ends the whole pass and is caught by tryLoad in reflow.
    if (mUsed + bytes > Budget)
        throw Memory::OutOfMemory(mUsed + bytes, "its layout");
    void* p = mPool.alloc(size);
    mUsed += bytes;
    return p;
}

// The copy includes the source's next pointer, so it takes the same place on the style stack. It
// starts unused and may be changed until an atom refers to it.
GuiMLTextLayout::Style* GuiMLTextLayout::allocStyle(Style* source) {
    Style* style = make<Style>(mLayoutPool);
    if (source)
        *style = *source;
    style->used = false;
    return style;
}

GuiMLTextLayout::Font* GuiMLTextLayout::allocFont(const char* face, U32 faceLength, U32 size) {
    // Comparing the lengths first keeps a face from matching one that merely starts with the same
    // letters. The comparison is case-sensitive, so a different spelling makes a second entry.
    for (Font* font = mFontCache; font; font = font->next)
        if (font->faceNameLen == faceLength && font->size == size && !std::strncmp(font->faceName, face, faceLength))
            return font;
    Font* font = make<Font>(mResourcePool);
    font->faceName = static_cast<char*>(mResourcePool.alloc(S32(faceLength + 1)));
    std::memcpy(font->faceName, face, faceLength);
    font->faceName[faceLength] = 0;
    font->faceNameLen = faceLength;
    font->size = size;
    font->fontRes = GFont::create(font->faceName, size, mFontCacheDirectory, 0);
    if (!font->fontRes) {
        // Not cached, so the next pass asks again.
        font->~Font();
        return nullptr;
    }
    font->next = mFontCache;
    mFontCache = font;
    return font;
}

GuiMLTextLayout::Bitmap* GuiMLTextLayout::allocBitmap(const char* name, U32 nameLength) {
    // This bound also protects the buffer below, which holds MaxBitmapName bytes and a terminator.
    if (nameLength > MaxBitmapName)
        return nullptr;
    for (Bitmap* bitmap = mBitmapCache; bitmap; bitmap = bitmap->next)
        if (bitmap->nameLen == nameLength && !std::strncmp(bitmap->name, name, nameLength))
            return bitmap;
    char buffer[MaxBitmapName + 1];
    std::memcpy(buffer, name, nameLength);
    buffer[nameLength] = 0;
    // The texture is loaded before a record is made, so a missing image takes no pool memory. It
    // is not remembered either, and the next pass tries to load it again.
    TextureObject* texture = TextureManager::loadTexture(buffer, PlainTexture, false, false, 0);
    if (!texture)
        return nullptr;
    Bitmap* bitmap = make<Bitmap>(mResourcePool);
    bitmap->name = static_cast<char*>(mResourcePool.alloc(S32(nameLength + 1)));
    std::memcpy(bitmap->name, buffer, nameLength + 1);
    bitmap->nameLen = nameLength;
    bitmap->texture = TextureHandle(texture);
    bitmap->next = mBitmapCache;
    mBitmapCache = bitmap;
    return bitmap;
}

// The first tag with an id wins. It records mCurY, the top of the line being filled when the tag
// is read.
GuiMLTextLayout::LineTag* GuiMLTextLayout::allocLineTag(U32 id) {
    for (LineTag* tag = mLineTags; tag; tag = tag->next) {
        if (tag->id == id) {
            Con::warnf("GuiMLTextCtrl - can't add duplicate line tags!");
            return nullptr;
        }
    }
    LineTag* tag = make<LineTag>(mLayoutPool, id, mCurY, mLineTags);
    mLineTags = tag;
    return tag;
}

S32 GuiMLTextLayout::getHexVal(U16 c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    return -1;
}

// ---- the pass ----

bool GuiMLTextLayout::reflow(U32 width, const ProfileStyle& profile) {
    // The flag is cleared before the pass, so a layout that fails is not repeated until the text
    // is marked as changed again.
    mDirty = false;
    clearResults();
    bool laidOut = false;
    U64 bytes = 0;
    // The pass calls no script; its records are plain, so a refusal only has to drop them.
    if (Memory::tryLoad([&] { laidOut = layOut(width, profile); }, &bytes))
        return laidOut;
    // A pass that was cut short leaves half-linked lists; dropping them makes the text look empty
    // instead of partly laid out.
    clearResults();
    Con::errorf("GuiMLTextCtrl: not enough memory for its layout (%llu bytes, at most %u); the text is not shown",
                static_cast<unsigned long long>(bytes), U32(LayoutPool::Budget));
    return false;
}

bool GuiMLTextLayout::layOut(U32 width, const ProfileStyle& profile) {
    mWidth = width;
    mScanPos = 0;
    mCurX = 0;
    mCurY = 0;
    mCurLMargin = 0;
    mCurRMargin = width;
    mCurJustify = 0;
    mCurDiv = 0;
    mCurClipX = 0;
    mCurLink = nullptr;
    mLastLineEnd = 0;
    // The right edge is an obstacle of no width at the control's width. It is last in the list and
    // is not removed by emitNewLine, so the list is never empty and every search for a gap has an
    // end.
    mRightEdge = PlacedBitmap{};
    mRightEdge.rect = RectI(Point2I(S32(width), 0), Point2I(0, S32(RightEdgeHeight)));
    mObstacles = &mRightEdge;

    Style* style = allocStyle(nullptr);
    const char* face = profile.fontType ? profile.fontType : "";
    style->font = allocFont(face, U32(std::strlen(face)), profile.fontSize);
    // Without this font there is no layout at all, since even an empty line takes its height from
    // the current style's font.
    if (!style->font) {
        clearResults();
        return false;
    }
    style->color = profile.fontColor;
    style->shadowColor = profile.fontColor;
    style->linkColor = profile.fontColorLink;
    style->linkColorHL = profile.fontColorLinkHL;
    style->shadowOffset = Point2I(0, 0);
    style->next = nullptr;
    mCurStyle = style;

    for (U16 c = mTextBuffer.getChar(mScanPos); c; c = mTextBuffer.getChar(mScanPos)) {
        if (c == '\n') {
            // The line is given the position of the line break itself as its end. Pending atoms
            // must be placed first, or they would land on the next line.
            U32 breakPos = mScanPos++;
            processEmitAtoms();
            emitNewLine(breakPos);
            mCurDiv = 0;
            continue;
        }
        if (c == '\t') {
            mScanPos++;
            processEmitAtoms();
            // Each tab uses up one stop, even one the pen has already passed. With stops 50 and
            // 100 and the pen at 60, the first tab moves nothing and the second goes to 100.
            // Without stops a tab just ends the text run.
            if (mTabStopCount) {
                if (mCurTabStop < mTabStopCount && mCurX < U32(mTabStops[mCurTabStop]))
                    mCurX = U32(mTabStops[mCurTabStop]);
                mCurTabStop++;
            }
            continue;
        }
        if (c == '<' && readTag())
            continue;
        // A text run, which holds at least its first character (a '<' that opened no tag).
        U32 start = mScanPos++;
        for (U16 d = mTextBuffer.getChar(mScanPos); d && d != '\t' && d != '<' && d != '\n';
             d = mTextBuffer.getChar(mScanPos))
            mScanPos++;
        emitTextToken(start, mScanPos - start);
    }
    // The last line is emitted even when nothing is on it, so an empty text still has one line.
    processEmitAtoms();
    emitNewLine(mScanPos);
    return true;
}

// ---- tags ----

bool GuiMLTextLayout::scanforchar(U32& index, U16 c) const {
    U32 start = index;
    for (U16 d = mTextBuffer.getChar(index); d != c && !isTagStop(d); d = mTextBuffer.getChar(index))
        index++;
    return mTextBuffer.getChar(index) == c && index > start;
}

// Only the text is folded to lower case, so head must be given in lower case. The first mismatch
// ends the loop, and the zero at the end of the text is one.
bool GuiMLTextLayout::headIs(U32 position, const char* head) const {
    for (U32 i = 0; head[i]; i++)
        if (lower(mTextBuffer.getChar(position + i)) != U16(head[i]))
            return false;
    return true;
}

// Skips white space, takes one sign and stops at the first other character: " -12px" gives -12,
// and no digits give 0. The sum is unsigned, so a number that is too long wraps instead of causing
// undefined signed overflow.
S32 GuiMLTextLayout::atoiAt(U32 position) const {
    U32 i = position;
    while (mTextBuffer.getChar(i) == ' ' || (mTextBuffer.getChar(i) >= 9 && mTextBuffer.getChar(i) <= 13))
        i++;
    bool negative = false;
    if (mTextBuffer.getChar(i) == '-' || mTextBuffer.getChar(i) == '+')
        negative = mTextBuffer.getChar(i++) == '-';
    U32 value = 0;
    for (U16 d = mTextBuffer.getChar(i); d >= '0' && d <= '9'; d = mTextBuffer.getChar(++i))
        value = value * 10 + U32(d - '0');
    return S32(negative ? 0u - value : value);
}

// createSubstring8 hands over an array that the caller must delete.
std::string GuiMLTextLayout::utf8(U32 start, U32 length) const {
    char* text = mTextBuffer.createSubstring8(start, length);
    std::string out(text);
    delete[] text;
    return out;
}

// Takes RRGGBB, or RRGGBBAA with alpha; FF8000 gives 255, 128, 0 and the alpha 255. If the length
// is wrong, out and tagEnd stay untouched.
bool GuiMLTextLayout::readColor(U32 start, ColorI& out, U32& tagEnd) const {
    U32 index = start;
    if (!scanforchar(index, '>'))
        return false;
    U32 digits = index - start;
    if (digits != 6 && digits != 8)
        return false;
    U8 values[4] = {0, 0, 0, 255};
    for (U32 i = 0; i < digits / 2; i++)
        values[i] = U8((getHexVal(mTextBuffer.getChar(start + 2 * i)) * 16 +
                        getHexVal(mTextBuffer.getChar(start + 2 * i + 1))) &
                       0xFF);
    out = ColorI(values[0], values[1], values[2], values[3]);
    tagEnd = index + 1;
    return true;
}

// Atoms share their style by pointer, so changing a used style would alter text that was emitted
// earlier. Style tags therefore go through here and get a copy once an atom refers to the current
// one.
GuiMLTextLayout::Style* GuiMLTextLayout::writableStyle() {
    if (mCurStyle->used)
        mCurStyle = allocStyle(mCurStyle);
    return mCurStyle;
}

void GuiMLTextLayout::leftMarginRule(S32 value) {
    U32 old = mCurLMargin;
    // A negative value becomes huge as unsigned and is capped like one that is too large: at width
    // 200, both 250 and -5 give 199.
    mCurLMargin = U32(value) >= mWidth ? mWidth - 1 : U32(value);
    // A pen at the old margin is at the start of a line and follows the margin, even to the left.
    // Elsewhere it moves only if the new margin has passed it.
    if (mCurX == old)
        mCurX = mCurLMargin;
    if (mCurX < mCurLMargin)
        mCurX = mCurLMargin;
}

void GuiMLTextLayout::rightMarginRule(S32 value) {
    mCurRMargin = U32(value) >= mWidth ? mWidth : U32(value);
    if (mCurClipX > mCurRMargin)
        mCurClipX = mCurRMargin;
}

// Reads the tag at mScanPos; false when it is none (the '<' is then text).
bool GuiMLTextLayout::readTag() {
    const U32 p = mScanPos + 1;
    U32 end = 0; // position after the closing '>'
    U32 index = 0;
    // The product is formed in 64 bits and cut to 32 before the division: 25 percent of a width of
    // 640 is 16000 / 100 = 160.
    auto percent = [&](S32 n) { return S32(U32(S64(mWidth) * S64(n))) / 100; };

    if (headIs(p, "br>")) {
        end = p + 3;
        processEmitAtoms();
        emitNewLine(end);
        mCurDiv = 0;
    } else if (headIs(p, "font:")) {
        U32 faceStart = index = p + 5;
        if (!scanforchar(index, ':'))
            return false;
        U32 faceEnd = index++;
        U32 sizeStart = index;
        if (!scanforchar(index, '>'))
            return false;
        U32 size = U32(atoiAt(sizeStart));
        // In unsigned arithmetic 0 - 1 is the largest number, so one test refuses 0, negative
        // sizes and those above MaxFontSize.
        if (size - 1 >= MaxFontSize)
            return false;
        end = index + 1;
        std::string face = utf8(faceStart, faceEnd - faceStart);
        // If the font cannot be created, the tag is still consumed and the text goes on in the
        // current font.
        if (Font* font = allocFont(face.data(), U32(face.size()), size))
            writableStyle()->font = font;
    } else if (headIs(p, "tag:")) {
        index = p + 4;
        if (!scanforchar(index, '>'))
            return false;
        end = index + 1;
        allocLineTag(U32(atoiAt(p + 4)));
    } else if (headIs(p, "color:") || headIs(p, "shadowcolor:") || headIs(p, "linkcolor:") ||
               headIs(p, "linkcolorhl:")) {
        U32 head = headIs(p, "color:") ? 6 : headIs(p, "shadowcolor:") ? 12 : headIs(p, "linkcolor:") ? 10 : 12;
        ColorI color;
        if (!readColor(p + head, color, end))
            return false;
        Style* style = writableStyle();
        // The length 12 fits both "shadowcolor:" and "linkcolorhl:", so the text is looked at
        // again to tell them apart.
        if (head == 6)
            style->color = color;
        else if (headIs(p, "shadowcolor:"))
            style->shadowColor = color;
        else if (head == 10)
            style->linkColor = color;
        else
            style->linkColorHL = color;
    } else if (headIs(p, "shadow:")) {
        index = p + 7;
        if (!scanforchar(index, ':'))
            return false;
        U32 yStart = ++index;
        if (!scanforchar(index, '>'))
            return false;
        end = index + 1;
        writableStyle()->shadowOffset = Point2I(atoiAt(p + 7), atoiAt(yStart));
    } else if (headIs(p, "bitmap")) {
        U32 q = p + 6;
        bool breakFirst = false;
        if (mTextBuffer.getChar(q) == ':') {
            index = q + 1;
        } else if (mTextBuffer.getChar(q) == 'k' && mTextBuffer.getChar(q + 1) == ':') {
            index = q + 2;
            breakFirst = true;
        } else {
            return false;
        }
        U32 nameStart = index;
        if (!scanforchar(index, '>'))
            return false;
        std::string name = utf8(nameStart, index - nameStart);
        // A name longer than an image name can be stays text.
        if (name.size() > MaxBitmapName)
            return false;
        end = index + 1;
        processEmitAtoms();
        // The tag disappears from the text even when the image cannot be loaded.
        if (Bitmap* bitmap = allocBitmap(name.data(), U32(name.size())))
            emitBitmapToken(bitmap, nameStart, breakFirst);
    } else if (headIs(p, "spush>")) {
        end = p + 6;
        // The copy becomes the current style and the old one waits behind it, so later changes
        // affect just the copy and a pop brings the old style back unchanged.
        Style* pushed = allocStyle(mCurStyle);
        pushed->next = mCurStyle;
        mCurStyle = pushed;
    } else if (headIs(p, "spop>")) {
        end = p + 5;
        // The base style has no next, so surplus pops leave it in place.
        if (mCurStyle->next)
            mCurStyle = mCurStyle->next;
    } else if (headIs(p, "sbreak>")) {
        end = p + 7;
        processEmitAtoms();
        // Each line moves the pen down by at least one pixel, so the images beside it run out and
        // the loop ends below the lowest one.
        while (mObstacles != &mRightEdge)
            emitNewLine(end);
    } else if (headIs(p, "just:left>") || headIs(p, "just:right>") || headIs(p, "just:center>")) {
        processEmitAtoms();
        if (headIs(p, "just:left>")) {
            mCurJustify = 0;
            end = p + 10;
        } else if (headIs(p, "just:right>")) {
            mCurJustify = 1;
            end = p + 11;
        } else {
            mCurJustify = 2;
            end = p + 12;
        }
    } else if (headIs(p, "a:")) {
        index = p + 2;
        if (!scanforchar(index, '>'))
            return false;
        end = index + 1;
        // The link stores the position and length of its address in the text, not a copy, so it
        // fits only the text it was read from.
        Link* link = make<Link>(mLayoutPool, false, p + 2, index - (p + 2), headIs(p + 2, "gamelink"));
        mCurLink = link;
    } else if (headIs(p, "/a>")) {
        end = p + 3;
        mCurLink = nullptr;
    } else if (headIs(p, "lmargin%:") || headIs(p, "lmargin:") || headIs(p, "rmargin%:") || headIs(p, "rmargin:")) {
        bool isPercent = mTextBuffer.getChar(p + 7) == '%';
        bool left = lower(mTextBuffer.getChar(p)) == 'l';
        index = p + (isPercent ? 9 : 8);
        U32 numberStart = index;
        if (!scanforchar(index, '>'))
            return false;
        end = index + 1;
        processEmitAtoms();
        S32 n = atoiAt(numberStart);
        S32 value = isPercent ? percent(n) : n;
        if (left)
            leftMarginRule(value);
        else
            rightMarginRule(value);
    } else if (headIs(p, "clip:")) {
        index = p + 5;
        if (!scanforchar(index, '>'))
            return false;
        end = index + 1;
        processEmitAtoms();
        S32 n = atoiAt(p + 5);
        // The limit counts from the pen, after the pending text is placed: with the pen at 40, a
        // value of 100 clips at 140. It holds until the line ends, because emitNewLine resets it.
        mCurClipX = n ? mCurX + U32(n) : 0;
        if (mCurClipX > mCurRMargin)
            mCurClipX = mCurRMargin;
    } else if (headIs(p, "/clip>")) {
        end = p + 6;
        processEmitAtoms();
        mCurClipX = 0;
    } else if (headIs(p, "div:")) {
        index = p + 4;
        if (!scanforchar(index, '>'))
            return false;
        end = index + 1;
        mCurDiv = atoiAt(p + 4);
    } else if (headIs(p, "tab:")) {
        index = p + 4;
        U32 commas = 0;
        // starts holds where each number begins, one more than there are commas: "50,100" gives
        // two stops. An empty first field makes this no tag, while an empty field after a comma
        // ends the list and reads as 0.
        std::vector<U32> starts{p + 4};
        for (;;) {
            U32 fieldStart = index;
            while (mTextBuffer.getChar(index) != ',' && !isTagStop(mTextBuffer.getChar(index)))
                index++;
            if (index == fieldStart && commas == 0)
                return false;
            if (index > fieldStart && mTextBuffer.getChar(index) == ',') {
                commas++;
                index++;
                starts.push_back(index);
                continue;
            }
            break;
        }
        // Scanning goes on after the character that ended the last field, whichever it was: the
        // '>' of a whole list, or the line break or colon that cut it short. Only the end of the
        // text has nothing to step over.
        end = mTextBuffer.getChar(index) != 0 ? index + 1 : index;
        mTabStopCount = commas + 1;
        // The array comes from the layout pool, so a replaced list stays there unused until the
        // pass's results are dropped.
        mTabStops = static_cast<S32*>(mLayoutPool.alloc(S32(sizeof(S32) * mTabStopCount)));
        for (U32 i = 0; i < mTabStopCount; i++)
            mTabStops[i] = atoiAt(starts[i]);
    } else {
        return false;
    }
    mScanPos = end;
    return true;
}

// ---- atoms and lines ----

void GuiMLTextLayout::emitTextToken(U32 textStart, U32 len) {
    // With no room between the margins the text is dropped.
    if (mCurRMargin <= mCurLMargin)
        return;
    GFont* font = mCurStyle->font->fontRes.getObject();
    Atom* atom = make<Atom>(mLayoutPool);
    atom->textStart = textStart;
    atom->len = len;
    atom->style = mCurStyle;
    // This freezes the style: the next style tag has to work on a copy. The atom's width and
    // position are still open and are set in splitAtomListEmit.
    mCurStyle->used = true;
    atom->link = mCurLink;
    atom->baseLine = font->getBaseline();
    atom->descent = fontDescent(font);
    atom->isClipped = false;
    append(mPendingAtoms, mPendingTail, atom);
}

// Fills each line gap by gap, from left to right, and starts a new line while atoms remain. With
// an image from 60 to 100 in a width of 200, the gaps are 0 to 60 and 100 to 200.
void GuiMLTextLayout::processEmitAtoms() {
    Atom* list = mPendingAtoms;
    mPendingAtoms = mPendingTail = nullptr;
    bool emptyLineOnce = false;
    while (list) {
        U32 placed = 0;
        for (PlacedBitmap* o = mObstacles; o && list; o = o->nextObstacle) {
            U32 left = U32(o->rect.point.x);
            U32 right = left + U32(o->rect.extent.x);
            if (right <= mCurX)
                continue;
            // The pen is inside an image, so it moves to the image's right side and the gap before
            // the next obstacle is tried.
            if (mCurX >= left) {
                mCurX = right;
                continue;
            }
            U32 gapEnd = std::min(left, mCurRMargin);
            if (mCurClipX)
                gapEnd = std::min(gapEnd, mCurClipX);
            // The right margin or the clip limit is reached, so obstacles further right cannot
            // offer room on this line.
            if (gapEnd <= mCurX)
                break;
            list = splitAtomListEmit(list, gapEnd - mCurX);
            placed += mPlacedInGap;
            if (list)
                mCurX = right;
        }
        // An atom whose first character is wider than an empty line cannot be laid out.
        if (mObstacles == &mRightEdge && !placed) {
            // The first failure may be due to earlier text on the same line, so one new line is
            // tried. A second failure means that even a fresh line is too narrow, and giving up
            // the remaining atoms keeps the loop from running forever.
            if (emptyLineOnce)
                return;
            emptyLineOnce = true;
        }
        if (list)
            emitNewLine(mScanPos);
    }
}

// Places atoms from the front of the list into a gap of the given width, returns what is left and
// counts the placed ones in mPlacedInGap. Without a clip an atom that does not fit is split; with
// one it is shortened and its remainder is lost.
GuiMLTextLayout::Atom* GuiMLTextLayout::splitAtomListEmit(Atom* list, U32 width) {
    const U16* text = mTextBuffer.getPtr();
    Atom* placedHead = nullptr;
    Atom* placedTail = nullptr;
    Atom* lastWhole = nullptr;
    bool cutAway = false;
    U32 total = 0;
    mPlacedInGap = 0;
    while (list && total <= width) {
        Atom* atom = list;
        GFont* font = atom->style->font->fontRes.getObject();
        U32 room = width - total;
        U32 n = 0;
        if (mCurClipX) {
            n = font->getBreakPos(text + atom->textStart, atom->len, room, false);
            if (n == atom->len) {
                atom->width = font->getStrNWidthPrecise(text + atom->textStart, n);
                lastWhole = atom;
            } else {
                U32 ellipsis = font->getStrWidth("...");
                // A shortened atom keeps as much text as leaves room for the dots: with 80 pixels
                // left and dots of 12, the text gets 68.
                if (n)
                    n = room > ellipsis ? font->getBreakPos(text + atom->textStart, atom->len, room - ellipsis, false)
                                        : 0;
                if (n == 0) {
                    atom->len = 0;
                    atom->width = 0;
                    cutAway = true;
                } else {
                    atom->len = n;
                    atom->width = room;
                    atom->isClipped = true;
                    // This atom already carries the dots, so the step after the loop must not
                    // shorten an earlier one too.
                    lastWhole = nullptr;
                }
            }
        } else {
            n = font->getBreakPos(text + atom->textStart, atom->len, room, true);
            if (n == 0)
                break;
            // A break that does not follow a space would cut a word. It is accepted only for the
            // first atom in the gap; otherwise the whole atom waits for the next gap or line.
            if (n < atom->len && text[atom->textStart + n - 1] != ' ' && placedHead)
                break;
            atom->width = font->getStrNWidthPrecise(text + atom->textStart, n);
        }
        list = atom->next;
        append(placedHead, placedTail, atom);
        mPlacedInGap++;
        total += atom->width;
        if (!mCurClipX && n < atom->len) {
            // The remainder copies style, link and font metrics and goes to the front of the list.
            // An atom at 10 with length 20 and n = 12 leaves one at 22 with length 8; the old
            // length must be read before it is cut.
            Atom* rest = make<Atom>(mLayoutPool, *atom);
            rest->textStart = atom->textStart + n;
            rest->len = atom->len - n;
            rest->isClipped = false;
            rest->next = list;
            list = rest;
            atom->len = n;
            break;
        }
    }
    // Later atoms vanished entirely, so the last one that fitted whole gives up some text for the
    // dots. Its width stays as it was, which keeps the line's positions valid.
    if (cutAway && lastWhole) {
        GFont* font = lastWhole->style->font->fontRes.getObject();
        U32 ellipsis = font->getStrWidth("...");
        U32 n = lastWhole->width > ellipsis
                    ? font->getBreakPos(text + lastWhole->textStart, lastWhole->len, lastWhole->width - ellipsis, false)
                    : 0;
        if (n) {
            lastWhole->len = n;
            lastWhole->isClipped = true;
        }
    }
    // Alignment works within the gap, not the whole line: 60 pixels of text in a gap of 100 move
    // by 20 when centred and by 40 when right-aligned.
    if (width > total) {
        if (mCurJustify == 2)
            mCurX += (width - total) / 2;
        else if (mCurJustify == 1)
            mCurX += width - total;
    }
    for (Atom* atom = placedHead; atom;) {
        Atom* next = atom->next;
        atom->xStart = mCurX;
        mCurX += atom->width;
        append(mLineAtoms, mLineAtomsTail, atom);
        atom = next;
    }
    return list;
}

// Closes the current line even if it is empty. textStart then tells where the line ends in the
// source; a line with atoms ends after its last atom instead, and the next line starts there. This
// also ends clipping and returns the pen to the left margin and the first tab stop.
void GuiMLTextLayout::emitNewLine(U32 textStart) {
    mCurClipX = 0;
    Line* line = make<Line>(mLayoutPool);
    GFont* font = mCurStyle->font->fontRes.getObject();
    line->y = mCurY;
    line->height = font->getHeight();
    line->divStyle = mCurDiv;
    line->textStart = mLastLineEnd;
    // A line never ends before the one above it.
    line->len = textStart > mLastLineEnd ? textStart - mLastLineEnd : 0;
    line->atomList = mLineAtoms;
    mLastLineEnd += line->len;
    if (mLineTail)
        mLineTail->next = line;
    else
        mLineList = line;
    mLineTail = line;
    mCurX = mCurLMargin;
    mCurTabStop = 0;
    if (mLineAtoms) {
        // Atoms of different fonts share one baseline. With baselines 12 and 20 and descents 4 and
        // 5, the line is 25 high and the smaller text starts 8 pixels lower.
        U32 baseLine = 0, descent = 0;
        Atom* last = nullptr;
        for (Atom* atom = mLineAtoms; atom; atom = atom->next) {
            baseLine = std::max(baseLine, atom->baseLine);
            descent = std::max(descent, atom->descent);
            last = atom;
        }
        line->height = baseLine + descent;
        for (Atom* atom = mLineAtoms; atom; atom = atom->next)
            atom->yStart = mCurY + baseLine - atom->baseLine;
        U32 lastEnd = last->textStart + last->len;
        line->len = lastEnd > line->textStart ? lastEnd - line->textStart : 0;
        mLastLineEnd = line->textStart + line->len;
    }
    // A line of no height would never move past an image beside it.
    mCurY += std::max<U32>(line->height, 1);
    mLineAtoms = mLineAtomsTail = nullptr;
    // Images that end at or above the new pen position no longer narrow the lines. One at y 0 with
    // height 30 still counts at 16 and is dropped at 32. Walking the links themselves lets the
    // first entry be removed like any other.
    PlacedBitmap** link = &mObstacles;
    while (*link) {
        PlacedBitmap* o = *link;
        if (o != &mRightEdge && U32(o->rect.point.y + o->rect.extent.y) <= mCurY)
            *link = o->nextObstacle;
        else
            link = &o->nextObstacle;
    }
    mMaxY = std::max(mMaxY, mCurY);
}

void GuiMLTextLayout::emitBitmapToken(Bitmap* bitmap, U32 textPos, bool breakFirst) {
    U32 width = bitmap->texture.getWidth();
    U32 height = bitmap->texture.getHeight();
    // An image wider than the space between the margins is left out; the search below would find
    // no gap for it on any line.
    if (mCurRMargin <= mCurLMargin || mCurRMargin - mCurLMargin < width)
        return;
    PlacedBitmap* placed = make<PlacedBitmap>(mLayoutPool);
    placed->rect.extent = Point2I(S32(width), S32(height));
    placed->bitmap = bitmap;
    // The image is listed before its position is known; the loop below returns only after setting
    // it.
    placed->next = mPlacedBitmaps;
    mPlacedBitmaps = placed;
    if (breakFirst)
        while (mObstacles != &mRightEdge)
            emitNewLine(textPos);
    // Looks for a gap on the current line and, if there is none, closes the line and tries one
    // lower down. This ends because images above drop out until the full width is free. The pen
    // itself stays, and following text flows around the image.
    for (;;) {
        U32 x = mCurX;
        for (PlacedBitmap** link = &mObstacles; *link; link = &(*link)->nextObstacle) {
            PlacedBitmap* o = *link;
            U32 left = U32(o->rect.point.x);
            if (left > x) {
                U32 gapEnd = std::min(left, mCurRMargin);
                if (gapEnd > x && gapEnd - x >= width) {
                    U32 spare = gapEnd - x - width;
                    if (mCurJustify == 2)
                        x += spare / 2;
                    else if (mCurJustify == 1)
                        x += spare;
                    placed->rect.point = Point2I(S32(x), S32(mCurY));
                    // Inserting before the obstacle that ends the gap keeps the list ordered from
                    // left to right, which processEmitAtoms relies on.
                    placed->nextObstacle = o;
                    *link = placed;
                    // An image can reach below the last line of text, so its bottom counts towards
                    // the height too.
                    mMaxY = std::max(mMaxY, mCurY + height);
                    return;
                }
            }
            x = std::max(x, left + U32(o->rect.extent.x));
        }
        emitNewLine(textPos);
    }
}
