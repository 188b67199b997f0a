/*
 * Shows a text with markup tags and lets the user select, copy and click links in it. Edits change
 * mTextBuffer and set mDirty; the layout is rebuilt later, by onPreRender or by the first hit
 * test, and yields the lines and atoms that drawing, hit testing and cursor placement walk. Those
 * refer to the text by unit offsets, so they fit only the text they were built from. A layout pass
 * can call the script's onResize, which may delete the control, so code that triggers one checks
 * isDeleted before it goes on. A separate stripper removes tags from plain strings.
 */
#include "gui/markup/guiMLTextCtrl.h"

#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "core/unicode.h"
#include "gfx/dgl.h"
#include "gfx/gFont.h"
#include "gui/guiCanvas.h"
#include "gui/guiServices.h"
#include "gui/lists/guiScrollReach.h"
#include "platform/loadScope.h"
#include "platform/platformInput.h"
#include "platform/platformString.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

IMPLEMENT_CLASS_RECORD(GuiMLTextCtrl);

namespace {

const U8 KeyC = 35;

ColorF toColorF(ColorI c) {
    return ColorF(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f);
}

// Alpha times the control's alpha, truncated and kept modulo 256.
ColorI faded(ColorI c, F32 alpha) {
    c.alpha = U8(S32(F32(c.alpha) * alpha) & 0xFF);
    return c;
}

} // namespace

// Runs a change that may allocate and turns a refused allocation into a logged error and false. It
// undoes nothing itself, so the change must be one that leaves the buffer intact when it fails.
// byteCount is used only for the message.
template <class F> bool GuiMLTextCtrl::changeText(U32 byteCount, F&& change) {
    U64 failed = 0;
    if (Memory::tryLoad(std::forward<F>(change), &failed))
        return true;
    Con::errorf("GuiMLTextCtrl %d: not enough memory for a text of %u bytes (a block of %llu bytes); the text stays "
                "as it was",
                S32(getId()), byteCount, static_cast<unsigned long long>(failed));
    return false;
}

GuiMLTextCtrl::GuiMLTextCtrl() {
    mActive = true;
    mDirty = true;
    mInitialText = StringTable->insert("");
    SimObject* sound = Sim::findObject("InputDeniedSound");
    if (sound && !std::strcmp(sound->getClassName(), "AudioProfile"))
        mDeniedSound = sound;
}

GuiMLTextCtrl::~GuiMLTextCtrl() {
    clearSelection();
    freeResources();
}

// The "text" field is bound to mInitialText, not to the live buffer. Writing it shows nothing
// until onAdd or inspectPostApply passes it to setText, and later edits of the buffer do not flow
// back into it.
void GuiMLTextCtrl::initPersistFields() {
    Parent::initPersistFields();
    typedef GuiMLTextCtrl C;
    addField("lineSpacing", TypeS32, FIELD_OFFSET(mLineSpacing, C));
    addField("allowColorChars", TypeBool, FIELD_OFFSET(mAllowColorChars, C));
    addField("maxChars", TypeS32, FIELD_OFFSET(mMaxChars, C));
    // A negative type number means the audio profile type is not available, and the field then
    // takes a plain object pointer.
    const S32 soundType = Gui::audioProfileFieldType() >= 0 ? Gui::audioProfileFieldType() : TypeSimObjectPtr;
    addField("deniedSound", soundType, FIELD_OFFSET(mDeniedSound, C));
    addField("text", TypeCaseString, FIELD_OFFSET(mInitialText, C));
}

// ---- text ----

void GuiMLTextCtrl::setText(const char* text, U32 byteCount) {
    if (!text)
        text = "", byteCount = 0;
    // The limit counts bytes here, as the byte count it cuts does; the cut keeps whole characters.
    byteCount = utf8CutLength(text, 0xFFFFFFFFu, std::min(byteCount, U32(mMaxChars)));
    // The new text goes in front of the old one, by one growth that a refusal leaves undone; the
    // old text is cut away after, which only shrinks the buffer.
    const U32 oldLength = mTextBuffer.length();
    if (!changeText(byteCount, [&] { mTextBuffer.insert(0, std::string(text, byteCount).c_str()); }))
        return;
    // With 5 old units and 3 new ones the buffer now holds 8; the cut starts at 8 - 5 = 3 and
    // removes 5, which leaves the new text.
    mTextBuffer.cut(mTextBuffer.length() - oldLength, oldLength);
    mCursorPos = 0;
    clearSelection();
    mDirty = true;
    scrollToTop();
}

// With reformat false only the buffer grows: the cursor, selection and layout stay, and the added
// text is not laid out until something else sets mDirty or calls reflow. The existing atoms keep
// their meaning meanwhile, because an append moves no earlier offset.
void GuiMLTextCtrl::addText(const char* text, U32 byteCount, bool reformat) {
    if (!text || byteCount >= U32(mMaxChars))
        return;
    byteCount = utf8CutLength(text, 0xFFFFFFFFu, byteCount);
    if (!changeText(byteCount, [&] {
            const std::string piece(text, byteCount);
            mTextBuffer.append(piece.c_str());
        }))
        return;
    if (reformat) {
        mCursorPos = 0;
        clearSelection();
        mDirty = true;
        scrollToTop();
    }
}

U32 GuiMLTextCtrl::getText(char* buffer, U32 size) {
    mTextBuffer.get(buffer, size);
    return std::min(mTextBuffer.length(), size);
}

const char* GuiMLTextCtrl::getTextContent() {
    if (mTextBuffer.length() == 0)
        return "";
    // Room for the UTF-8 form: one byte for each unit below 0x80, two below 0x800, at most three
    // (a surrogate pair's four bytes in its two units' six), and the three bytes the conversion
    // keeps free past the last character it writes.
    U64 bytes = 3;
    const U16* units = mTextBuffer.getPtr();
    for (U32 i = 0, n = mTextBuffer.length(); i < n; ++i)
        bytes += units[i] < 0x80 ? 1 : units[i] < 0x800 ? 2 : 3;
    const U32 size = U32(std::min<U64>(bytes, mTextBuffer.getUTF8BufferSizeEstimate()));
    char* result = Con::tryGetReturnBuffer(size);
    if (!result) {
        Con::errorf("GuiMLTextCtrl %d: not enough memory to hand its text of %u characters to script", S32(getId()),
                    mTextBuffer.length());
        return "";
    }
    mTextBuffer.get(result, size);
    return result;
}

const char* GuiMLTextCtrl::getScriptValue() {
    return getTextContent();
}

void GuiMLTextCtrl::setScriptValue(const char* value) {
    setText(value, value ? U32(std::strlen(value)) : 0);
}

// Takes a signed value on purpose: an unsigned position that wrapped below zero arrives here as a
// negative number and becomes 0, while anything past the end becomes the length.
U32 GuiMLTextCtrl::clampPosition(S32 position) const {
    return U32(std::clamp<S32>(position, 0, S32(mTextBuffer.length())));
}

// Returns true when the cursor ends up at a limit because the request was negative or reached the
// end. For a text of 10 units, -1 and 10 both give true and 9 gives false.
bool GuiMLTextCtrl::setCursorPosition(S32 position) {
    if (position < 0) {
        mCursorPos = 0;
        return true;
    }
    if (U32(position) >= mTextBuffer.length()) {
        mCursorPos = mTextBuffer.length();
        return true;
    }
    mCursorPos = U32(position);
    return false;
}

// Both ends are inclusive: a selection of units 4 to 6 has start 4 and end 6. Code that needs an
// exclusive end, such as copyToClipboard, is given mSelectionEnd + 1.
void GuiMLTextCtrl::setSelection(U32 start, U32 end) {
    mSelectionActive = true;
    mSelectionStart = start;
    mSelectionEnd = end;
}

void GuiMLTextCtrl::clearSelection() {
    mSelectionActive = false;
    mSelectionStart = mSelectionEnd = 0;
}

// Inserts at a unit offset and cuts the piece to the room left under mMaxChars. byteCount counts
// UTF-8 bytes, while the limit, the position and the cursor count buffer units, so the piece is
// converted before anything is measured.
void GuiMLTextCtrl::insertChars(const char* text, U32 byteCount, U32 position) {
    if (!text)
        return;
    byteCount = utf8CutLength(text, 0xFFFFFFFFu, byteCount);
    StringBuffer piece;
    if (!changeText(byteCount, [&] { piece.set(std::string(text, byteCount).c_str()); }))
        return;
    U32 count = piece.length();
    const U32 length = mTextBuffer.length();
    // One unit of the limit is kept free. With mMaxChars 10, 7 units present and 5 to add, 7 + 5 +
    // 1 exceeds 10, so 10 - 7 - 1 = 2 are inserted. The denied sound plays only when no unit fits,
    // not when the piece is shortened. A limit of zero or less is not applied here.
    if (mMaxChars > 0 && length + count + 1 > U32(mMaxChars)) {
        const S32 allowed = mMaxChars - S32(length) - 1;
        if (allowed <= 0) {
            if (count > 0 && mDeniedSound)
                Gui::playSound(mDeniedSound);
            return;
        }
        count = U32(allowed);
        piece = piece.substring(0, count);
    }
    position = std::min(position, length);
    if (!changeText(byteCount, [&] { mTextBuffer.insert(position, piece); }))
        return;
    // A cursor at or behind the insertion point moves along, so it stays in front of the same
    // character.
    if (mCursorPos >= position)
        mCursorPos += count;
    mDirty = true;
}

// Removes the units from start up to, but not including, end. After deleting 2 to 5, a cursor at 4
// drops to 2, one at 8 moves to 5, and one at 2 or before stays. An empty or reversed range does
// nothing and leaves the layout valid.
void GuiMLTextCtrl::deleteChars(U32 start, U32 end) {
    const U32 length = mTextBuffer.length();
    end = std::min(end, length);
    if (start >= end)
        return;
    mTextBuffer.cut(start, end - start);
    if (mCursorPos > start) {
        if (mCursorPos <= end)
            mCursorPos = start;
        else
            mCursorPos -= end - start;
    }
    mDirty = true;
}

void GuiMLTextCtrl::copyToClipboard(U32 start, U32 end) {
    end = std::min(end, mTextBuffer.length());
    if (start >= end)
        return;
    char* text = mTextBuffer.createSubstring8(start, end - start);
    Platform::setClipboard(text);
    // createSubstring8 hands over an array that the caller must free.
    delete[] text;
}

// ---- layout and scrolling ----

GuiControl* GuiMLTextCtrl::scrollParent() {
    GuiControl* parent = getParent();
    return GuiScrollReach::isScroll(parent) ? parent : nullptr;
}

// Lays the text out at the current width with the profile's font and colours, then takes the
// resulting height as the control's own. The width is an input and never changes here. Without a
// profile, or when the layout reports failure, the size stays and no callback runs.
void GuiMLTextCtrl::reflow() {
    GuiControlProfile* profile = mProfile;
    if (!profile)
        return;
    ProfileStyle style;
    style.fontType = profile->mFontType ? profile->mFontType : "";
    style.fontSize = U32(std::max(profile->mFontSize, 0));
    style.fontColor = profile->mFontColors[0];
    style.fontColorLink = profile->mFontColors[4];
    style.fontColorLinkHL = profile->mFontColors[5];
    mFontCacheDirectory = GuiControlProfile::sFontCacheDirectory;
    if (!GuiMLTextLayout::reflow(U32(std::max(getWidth(), 0)), style))
        return;
    resize(mBounds.point, Point2I(getWidth(), S32(mMaxY)));
    // Keeps the object readable while the script runs, so that isDeleted can still be asked
    // afterwards.
    Hold hold(this);
    if (isMethod("onResize")) {
        char width[16], height[16];
        std::snprintf(width, sizeof(width), "%d", getWidth());
        std::snprintf(height, sizeof(height), "%u", mMaxY);
        Con::executef(this, 3, "onResize", width, height);
    }
    if (isDeleted())
        return;
    // Has to come after the resize, since the scroll parent can reach only what lies within the
    // new height.
    ensureCursorOnScreen();
}

void GuiMLTextCtrl::ensureCursorOnScreen() {
    GuiControl* scroll = scrollParent();
    if (!scroll)
        return;
    Point2I top, bottom;
    ColorI colour;
    getCursorPositionAndColor(top, bottom, colour);
    GuiScrollReach::rectVisible(scroll, RectI(top.x, top.y, 1, bottom.y - top.y));
}

// The first tag in the list with this id wins. Tags exist only once a layout has been built, so
// this finds nothing for text that has not been laid out yet.
void GuiMLTextCtrl::scrollToTag(U32 id) {
    GuiControl* scroll = scrollParent();
    if (!scroll)
        return;
    for (LineTag* tag = mLineTags; tag; tag = tag->next)
        if (tag->id == id) {
            GuiScrollReach::rectVisible(scroll, RectI(0, S32(tag->y), 1, 1));
            return;
        }
    Con::warnf("GuiMLTextCtrl::scrollToTag - tag id %d not found!", S32(id));
}

void GuiMLTextCtrl::scrollToTop() {
    if (GuiControl* scroll = scrollParent())
        GuiScrollReach::rectVisible(scroll, RectI(0, 0, 0, 0));
}

void GuiMLTextCtrl::scrollToBottom() {
    if (GuiControl* scroll = scrollParent())
        GuiScrollReach::rectVisible(scroll, RectI(0, mBounds.point.y + mBounds.extent.y, 1, 1));
}

// Gives the top and bottom points of the cursor in local coordinates, and the colour to draw it
// with. Without any line it falls back to the origin, the height of the profile's font and the
// profile's cursor colour.
void GuiMLTextCtrl::getCursorPositionAndColor(Point2I& top, Point2I& bottom, ColorI& colour) {
    S32 x = 0, y = 0;
    GuiControlProfile* profile = mProfile;
    GFont* profileFont = profile ? profile->getFont() : nullptr;
    S32 height = profileFont ? S32(profileFont->getHeight()) : 0;
    colour = profile ? profile->mCursorColor : ColorI(0, 0, 0, 255);
    Line* line = mLineList;
    if (line) {
        // Stops at the first line whose end reaches the cursor. If a line covers offsets 0 to 5, a
        // cursor at 5 stays at its right end instead of going to the next line; a cursor beyond
        // all lines ends on the last one.
        while (line->next && line->textStart + line->len < mCursorPos)
            line = line->next;
        y = S32(line->y);
        height = S32(line->height);
        for (Atom* atom = line->atomList; atom; atom = atom->next) {
            if (mCursorPos < atom->textStart) {
                x = S32(atom->xStart);
                break;
            }
            // The right edge of a passed atom is only provisional: a later atom overwrites it, and
            // it stands when the cursor is behind the last one.
            if (mCursorPos > atom->textStart + atom->len) {
                x = S32(atom->xStart + atom->width);
                continue;
            }
            GFont* font = atom->style->font ? atom->style->font->fontRes.getObject() : nullptr;
            x = S32(atom->xStart) +
                (font ? S32(font->getStrNWidth(mTextBuffer.getPtr() + atom->textStart, mCursorPos - atom->textStart))
                      : 0);
            colour = atom->style->color;
            break;
        }
    }
    top.set(x, y);
    bottom.set(x, y + height);
}

// ---- hit testing ----

bool GuiMLTextCtrl::layOutIfDirty() {
    if (!mDirty)
        return true;
    Hold hold(this);
    reflow();
    return bool(!isDeleted());
}

// Returns the atom under a local point. Null means either that nothing was hit or that the control
// was deleted, so callers must ask isDeleted to tell the two apart. The early returns rely on
// lines ordered from top to bottom and atoms from left to right.
GuiMLTextLayout::Atom* GuiMLTextCtrl::findHitAtom(Point2I p) {
    if (!layOutIfDirty())
        return nullptr;
    // A negative coordinate turns into a huge unsigned one, lies beyond every line or atom, and so
    // hits nothing.
    const U32 px = U32(p.x), py = U32(p.y);
    for (Line* line = mLineList; line; line = line->next) {
        if (line->y > py)
            return nullptr;
        if (line->y + line->height <= py)
            continue;
        for (Atom* atom = line->atomList; atom; atom = atom->next) {
            if (atom->xStart > px)
                return nullptr;
            if (px < atom->xStart + atom->width)
                return atom;
        }
    }
    return nullptr;
}

// Unlike findHitAtom this settles for a nearby position: above a line gives its start, left of an
// atom the atom's start, right of all atoms the line's end.
U32 GuiMLTextCtrl::getTextPosition(const Point2I& p) {
    if (!layOutIfDirty())
        return 0;
    for (Line* line = mLineList; line; line = line->next) {
        // The signed comparison comes first so that a negative y returns here and never reaches
        // the unsigned test below.
        if (p.y < S32(line->y))
            return line->textStart;
        if (line->y + line->height <= U32(p.y))
            continue;
        for (Atom* atom = line->atomList; atom; atom = atom->next) {
            if (p.x < S32(atom->xStart))
                return atom->textStart;
            if (U32(p.x) < atom->xStart + atom->width) {
                GFont* font = atom->style->font ? atom->style->font->fontRes.getObject() : nullptr;
                if (!font)
                    return atom->textStart;
                return atom->textStart + font->getBreakPos(mTextBuffer.getPtr() + atom->textStart, atom->len,
                                                           U32(p.x) - atom->xStart, false);
            }
        }
        return line->textStart + line->len;
    }
    // Below the last line the answer is the last unit. For an empty text this wraps to 0xFFFFFFFF,
    // which clampPosition sees as -1 and turns into 0; the mouse handlers therefore clamp before
    // they store it.
    return mTextBuffer.length() - 1;
}

// ---- drawing ----

void GuiMLTextCtrl::drawAtomText(bool selected, U32 start, U32 end, Atom* atom, Line* line, Point2I offset) {
    GFont* font = atom->style->font ? atom->style->font->fontRes.getObject() : nullptr;
    if (!font || end <= start)
        return;
    GuiControlProfile* profile = mProfile;
    const U16* text = mTextBuffer.getPtr();
    const U32 count = end - start;
    const S32 left = offset.x + S32(atom->xStart) + S32(font->getStrNWidth(text + atom->textStart, start - atom->textStart));
    const S32 top = offset.y + S32(atom->yStart);
    const ColorI* table = mAllowColorChars ? profile->mFontColors : nullptr;
    ColorI colour = atom->link ? (atom->link->mouseDown ? atom->style->linkColorHL : atom->style->linkColor)
                               : atom->style->color;
    ColorI used;
    if (!selected) {
        if (atom->style->shadowOffset.x || atom->style->shadowOffset.y) {
            dglSetBitmapModulation(toColorF(faded(atom->style->shadowColor, mAlpha)));
            dglDrawTextN(font, Point2I(left, top) + atom->style->shadowOffset, text + start, count, table, 9);
        }
        colour = faded(colour, mAlpha);
        used = colour;
    } else {
        // The highlight spans the height of the line, not of the atom, so that selected atoms of
        // different sizes form one even bar. It must be drawn before the text or it would cover
        // it.
        const U32 width = font->getStrNWidth(text + start, count);
        dglDrawRectFill(RectI(left, offset.y + S32(line->y), S32(width) + 1, S32(line->height) + 1),
                        profile->mFillColorHL);
        used = profile->mFontColorHL;
    }
    dglSetBitmapModulation(toColorF(used));
    dglDrawTextN(font, Point2I(left, top), text + start, count, table, 9);
    const S32 precise = S32(font->getStrNWidthPrecise(text + start, count));
    if (atom->isClipped) {
        dglSetBitmapModulation(toColorF(used));
        dglDrawTextN(font, Point2I(left + precise, top), "...", 3, table, 9);
    }
    // The underline keeps the link's own colour even where a selection switches the text to the
    // highlight colour.
    if (atom->link && !atom->link->noUnderline) {
        const S32 y = top + S32(atom->baseLine) + 2;
        dglDrawLine(left, y, left + precise, y, selected ? colour : used);
    }
}

void GuiMLTextCtrl::onRender(Point2I offset, const RectI& updateRect) {
    Parent::onRender(offset, updateRect);
    // Bitmaps are drawn before the lines, so text that overlaps them stays on top. The modulation
    // is cleared for each, or a colour set earlier would tint it.
    for (PlacedBitmap* placed = mPlacedBitmaps; placed; placed = placed->next) {
        RectI rect = placed->rect;
        rect.point += offset;
        if (rect.overlaps(updateRect) && placed->bitmap && placed->bitmap->texture) {
            dglClearBitmapModulation();
            dglDrawBitmap(placed->bitmap->texture.getObject(), rect.point);
        }
    }
    for (Line* line = mLineList; line; line = line->next) {
        const RectI lineRect(offset.x, offset.y + S32(line->y), getWidth(), S32(line->height));
        if (!lineRect.overlaps(updateRect))
            continue;
        if (line->divStyle)
            dglDrawRectFill(lineRect, mProfile->mFillColorHL);
        for (Atom* atom = line->atomList; atom; atom = atom->next) {
            const U32 atomEnd = atom->textStart + atom->len;
            // Splits an atom around the selection, whose end is inclusive. An atom covering 10 up
            // to 20 with units 12 to 14 selected is drawn as 10 to 12 plain, 12 to 15 selected and
            // 15 to 20 plain. Parts that would be empty are skipped.
            if (mSelectionActive && mSelectionEnd >= atom->textStart && mSelectionStart < atomEnd) {
                if (mSelectionStart > atom->textStart)
                    drawAtomText(false, atom->textStart, mSelectionStart, atom, line, offset);
                const U32 selStart = std::max(mSelectionStart, atom->textStart);
                const U32 selEnd = std::min(atomEnd, mSelectionEnd + 1);
                drawAtomText(true, selStart, selEnd, atom, line, offset);
                if (mSelectionEnd + 1 < atomEnd)
                    drawAtomText(false, mSelectionEnd + 1, atomEnd, atom, line, offset);
            } else {
                drawAtomText(false, atom->textStart, atomEnd, atom, line, offset);
            }
        }
    }
    // Leaves no text colour behind for whatever is drawn next.
    dglClearBitmapModulation();
}

// ---- life cycle ----

bool GuiMLTextCtrl::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Text set before registration takes precedence over the "text" field.
    if (mTextBuffer.length() == 0 && mInitialText && *mInitialText)
        setText(mInitialText, U32(std::strlen(mInitialText)));
    return true;
}

// After an edit in the inspector the field replaces the live text, even text that scripts have set
// since. An empty field leaves the live text alone.
void GuiMLTextCtrl::inspectPostApply() {
    Parent::inspectPostApply();
    if (mInitialText && *mInitialText)
        setText(mInitialText, U32(std::strlen(mInitialText)));
}

void GuiMLTextCtrl::resize(const Point2I& newPosition, const Point2I& newExtent) {
    Parent::resize(newPosition, newExtent);
}

void GuiMLTextCtrl::parentResized(const Point2I& oldParentExtent, const Point2I& newParentExtent) {
    Parent::parentResized(oldParentExtent, newParentExtent);
    mDirty = true;
}

bool GuiMLTextCtrl::onWake() {
    if (!Parent::onWake())
        return false;
    // onSleep has called freeResources, so the layout must be built again before the control is
    // drawn.
    mDirty = true;
    return true;
}

void GuiMLTextCtrl::onSleep() {
    freeResources();
    Parent::onSleep();
}

// Runs the layout before drawing, because onRender only walks the lines it finds and never lays
// out itself.
void GuiMLTextCtrl::onPreRender() {
    if (mDirty)
        reflow();
}

// ---- input ----

void GuiMLTextCtrl::onMouseDown(const GuiEvent& event) {
    if (!mActive)
        return;
    // Hit tests lay a changed text out first, and the layout's onResize callback may delete
    // the control: every one is followed by a check.
    Hold hold(this);
    const Point2I p = globalToLocalCoord(event.mousePoint);
    Atom* atom = findHitAtom(p);
    if (isDeleted())
        return;
    if (atom && !mIsEditable) {
        mouseLock();
        // Links react only while the text is not editable. The pressed link is remembered so that
        // dragging and release can tell whether the pointer is still on it.
        mPressedLink = atom->link;
        if (mPressedLink)
            mPressedLink->mouseDown = true;
    }
    // Makes key presses come to this control, which Ctrl+C in onKeyDown depends on.
    setFirstResponder();
    mouseLock();
    mSelectionActive = false;
    const U32 anchor = getTextPosition(p);
    if (isDeleted())
        return;
    mSelectionAnchor = S32(clampPosition(S32(anchor)));
    // Kept in the event's own coordinates, not local ones, because onMouseUp measures the
    // pointer's travel against it.
    mSelectionAnchorDropped = event.mousePoint;
    mVertMoveAnchorValid = false;
    setUpdate();
}

// A drag that began on a link only toggles the link's pressed look; any other drag moves the
// selection.
void GuiMLTextCtrl::onMouseDragged(const GuiEvent& event) {
    if (!mActive)
        return;
    GuiCanvas* root = getRoot();
    if (!root || root->getMouseLockedControl() != this)
        return;
    Hold hold(this);
    const Point2I p = globalToLocalCoord(event.mousePoint);
    Atom* atom = findHitAtom(p);
    if (isDeleted())
        return;
    const bool over = atom && atom->link && atom->link == mPressedLink;
    if (mPressedLink) {
        mPressedLink->mouseDown = over;
    } else {
        const U32 position = getTextPosition(p);
        if (isDeleted())
            return;
        const S32 q = S32(clampPosition(S32(position)));
        // Offsets lie between characters while the selection names characters, hence the minus one
        // on the far end. From anchor 4, dragging to 7 selects 4 to 6, dragging back to 2 selects
        // 2 to 3, and returning to 4 selects nothing.
        if (q == mSelectionAnchor)
            mSelectionActive = false;
        else if (q > mSelectionAnchor)
            setSelection(U32(mSelectionAnchor), U32(q - 1));
        else
            setSelection(U32(q), U32(mSelectionAnchor - 1));
        mCursorPos = U32(q);
        // Makes the next onPreRender run reflow, whose last step scrolls the moved cursor into
        // view.
        mDirty = true;
    }
    setUpdate();
}

void GuiMLTextCtrl::onMouseUp(const GuiEvent& event) {
    if (!mActive)
        return;
    GuiCanvas* root = getRoot();
    if (!root || root->getMouseLockedControl() != this)
        return;
    mouseUnlock();
    Hold hold(this);
    const Point2I p = globalToLocalCoord(event.mousePoint);
    Atom* atom = findHitAtom(p);
    if (isDeleted())
        return;
    // A link fires only when the button is released over the same link it was pressed on.
    if (mPressedLink && atom && atom->link == mPressedLink && mPressedLink->mouseDown) {
        mPressedLink->mouseDown = false;
        char* target = mTextBuffer.createSubstring8(mPressedLink->textStart, mPressedLink->len);
        // The target is copied and the pressed link forgotten before the script runs, since onURL
        // may change the text or delete the control.
        const std::string url(target);
        delete[] target;
        mPressedLink = nullptr;
        if (isMethod("onURL"))
            Con::executef(this, 2, "onURL", url.c_str());
        if (!isDeleted())
            setUpdate();
        return;
    }
    if (mPressedLink) {
        mPressedLink->mouseDown = false;
        mPressedLink = nullptr;
    }
    const F32 dx = F32(event.mousePoint.x - mSelectionAnchorDropped.x);
    const F32 dy = F32(event.mousePoint.y - mSelectionAnchorDropped.y);
    // Travel under three pixels counts as a click and drops the selection: 2 across and 2 down is
    // about 2.8 and drops it, 3 straight across keeps it.
    if (std::sqrt(dx * dx + dy * dy) < 3.0f)
        mSelectionActive = false;
    const U32 position = getTextPosition(p);
    if (isDeleted())
        return;
    mCursorPos = clampPosition(S32(position));
    mVertMoveAnchorValid = false;
    setUpdate();
}

bool GuiMLTextCtrl::onKeyDown(const GuiEvent& event) {
    // The key is consumed even without a selection, so the parent never sees Ctrl+C.
    if ((event.modifier & GuiInput::ModCtrl) && event.keyCode == KeyC) {
        if (mSelectionActive) {
            copyToClipboard(mSelectionStart, mSelectionEnd + 1);
            setUpdate();
        }
        return true;
    }
    return Parent::onKeyDown(event);
}

// ---- tag stripper ----

namespace {

// Where a scan for c from text stops: at c, or at the first character that ends every tag
// argument in the layout (':', '>', a line break, the end). Null unless it stopped at c after at
// least one character.
bool endsTagArgument(char c) {
    return c == ':' || c == '>' || c == '\n' || c == 0;
}

// For '>' the argument "12>" succeeds, while ">" fails for being empty and "a:b>" fails because
// the ':' stops the scan first.
const char* scanTagArgument(const char* text, char c) {
    const char* p = text;
    while (*p != c && !endsTagArgument(*p))
        p++;
    return *p == c && p > text ? p : nullptr;
}

// The end of a tab-stop list as the layout reads it: comma-separated fields, the first one
// non-empty; after the '>' or ',' that ended the last field, or at the character that cut it short.
const char* scanTabStops(const char* text) {
    const char* p = text;
    for (bool first = true;; first = false) {
        const char* field = p;
        while (*p != ',' && !endsTagArgument(*p))
            p++;
        if (p == field && first)
            return nullptr;
        if (p > field && *p == ',') {
            p++;
            continue;
        }
        break;
    }
    return *p == '>' || *p == ',' ? p + 1 : p;
}

// The length of a well-formed tag starting at text (at "<"), or 0, read where the layout reads it.
U32 strippedTagLength(const char* text) {
    enum Kind { Bare, Argument, Font, Colour, TabStops };
    static const struct {
        const char* head;
        Kind kind;
    } tags[] = {
        {"font:", Font},       {"tag:", Argument},      {"color:", Colour},     {"bitmap:", Argument},
        {"spush>", Bare},      {"spop>", Bare},         {"sbreak>", Bare},      {"just:left>", Bare},
        {"just:right>", Bare}, {"just:center>", Bare},  {"a:", Argument},       {"/a>", Bare},
        {"lmargin%:", Argument}, {"lmargin:", Argument}, {"rmargin%:", Argument}, {"rmargin:", Argument},
        {"clip:", Argument},     {"/clip>", Bare},       {"div:", Argument},      {"tab:", TabStops},
    };
    const char* body = text + 1;
    for (const auto& tag : tags) {
        const U32 headLength = U32(std::strlen(tag.head));
        if (dStrnicmp(body, tag.head, headLength))
            continue;
        if (tag.kind == Bare)
            return 1 + headLength;
        const char* argument = body + headLength;
        if (tag.kind == TabStops) {
            const char* end = scanTabStops(argument);
            return end ? U32(end - text) : 0;
        }
        const char* close = nullptr;
        if (tag.kind == Font) {
            const char* colon = scanTagArgument(argument, ':');
            close = colon ? scanTagArgument(colon + 1, '>') : nullptr;
        } else {
            close = scanTagArgument(argument, '>');
        }
        if (!close)
            return 0;
        const U32 argumentLength = U32(close - argument);
        // A colour needs exactly six characters: "<color:ff0000>" is 14 long and removed, while
        // "<color:fff>" gives 0 and stays in the text.
        if (tag.kind == Colour && argumentLength != 6)
            return 0;
        return 1 + headLength + argumentLength + 1;
    }
    return 0;
}

} // namespace

// Drops well-formed tags and the bytes 1 to 31, line breaks and tabs included. A '<' that starts
// no such tag is copied like any other character. The result lives in the console's return buffer,
// so the caller must not free it.
const char* GuiMLTextCtrl::stripControlChars(const char* text) {
    if (!text)
        return nullptr;
    // The whole stripped text is returned; it is never longer than the input.
    char* result = Con::getReturnBuffer(U32(std::strlen(text)) + 1);
    char* out = result;
    for (const char* p = text; *p;) {
        // Unsigned, so that the bytes of multi-byte UTF-8 characters count as 128 or more and not
        // as negative values.
        const U8 c = U8(*p);
        if (c >= 1 && c <= 31) {
            p++;
            continue;
        }
        if (c == '<') {
            if (const U32 length = strippedTagLength(p)) {
                p += length;
                continue;
            }
        }
        *out++ = *p++;
    }
    *out = 0;
    return result;
}

// ---- script interface ----

void GuiMLTextCtrl::registerClass() {
    AbstractClassRep::registerClassRep(&GuiMLTextCtrl::dynClassRep);
}

// In console methods argv[0] is the method name and argv[1] the object, so script arguments start
// at argv[2] and the counts include those two.
ConsoleMethod(GuiMLTextCtrl, setText, void, 3, 3, "(string text)") {
    object->setText(argv[2], U32(std::strlen(argv[2])));
}

ConsoleMethod(GuiMLTextCtrl, getText, const char*, 2, 2, "()") {
    return object->getTextContent();
}

ConsoleMethod(GuiMLTextCtrl, addText, void, 4, 4, "(string text, bool reformat)") {
    object->addText(argv[2], U32(std::strlen(argv[2])), dAtob(argv[3]));
}

ConsoleMethod(GuiMLTextCtrl, setCursorPosition, bool, 3, 3, "(int position)") {
    return object->setCursorPosition(dAtoi(argv[2]));
}

ConsoleMethod(GuiMLTextCtrl, scrollToTag, void, 3, 3, "(int id)") {
    object->scrollToTag(U32(dAtoi(argv[2])));
}

ConsoleMethod(GuiMLTextCtrl, scrollToTop, void, 2, 2, "()") {
    object->scrollToTop();
}

ConsoleMethod(GuiMLTextCtrl, scrollToBottom, void, 2, 2, "()") {
    object->scrollToBottom();
}

// Lays out at once, whether or not mDirty is set, so it also picks up text added with reformat
// false. It can run the script's onResize before it returns.
ConsoleMethod(GuiMLTextCtrl, forceReflow, void, 2, 2, "()") {
    if (!object->isAwake()) {
        Con::errorf("GuiMLTextCtrl::forceReflow can only be called on visible controls.");
        return;
    }
    object->reflow();
}

// An argument that is not accepted as a number leaves the alpha unchanged.
ConsoleMethod(GuiMLTextCtrl, setAlpha, void, 3, 3, "(float alpha)") {
    F32 alpha;
    if (ScriptNumber::toFloat(argv[2], "GuiMLTextCtrl::setAlpha alpha", &alpha))
        object->setAlpha(alpha);
}

// A plain function has no object slot, so its first argument is argv[1].
ConsoleFunction(StripMLControlChars, const char*, 2, 2, "(string text)") {
    return GuiMLTextCtrl::stripControlChars(argv[1]);
}
