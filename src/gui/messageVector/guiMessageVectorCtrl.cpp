#include "gui/messageVector/guiMessageVectorCtrl.h"

#include "console/consoleConstructor.h"
#include "core/unicode.h"
#include "gfx/dgl.h"
#include "gfx/gFont.h"
#include "gui/guiCanvas.h"
#include "gui/guiScrollCtrl.h"
#include "platform/loadTripwire.h"
#include "sim/sim.h"

#include <cstring>
#include <string>

IMPLEMENT_CLASS_RECORD(GuiMessageVectorCtrl);

namespace {

// Whether the child's bottom edge lies at or above the bottom of the scroll's content area.
bool scrolledToBottom(GuiScrollCtrl* scroll, GuiControl* child) {
    return child->getHeight() - scroll->getChildRelPos().y <= scroll->contentSize().y;
}

} // namespace

void GuiMessageVectorCtrl::registerClass() {
    AbstractClassRep::registerClassRep(&GuiMessageVectorCtrl::dynClassRep);
}

GuiMessageVectorCtrl::GuiMessageVectorCtrl() {
    for (StringTableEntry& match : mAllowedMatches)
        match = Con::emptyName();
}

GuiMessageVectorCtrl::~GuiMessageVectorCtrl() {
    // The views go first, so the deletions the vector reports while letting go find nothing.
    mViews.clear();
    if (MessageVector* vector = mMessageVector) {
        mMessageVector = nullptr;
        vector->unregisterSpectator(this);
    }
}

void GuiMessageVectorCtrl::initPersistFields() {
    Parent::initPersistFields();
    typedef GuiMessageVectorCtrl C;
    addField("lineSpacing", TypeS32, FIELD_OFFSET(mLineSpacing, C));
    addField("lineContinuedIndex", TypeS32, FIELD_OFFSET(mLineContinuationIndent, C));
    addField("allowedMatches", TypeString, FIELD_OFFSET(mAllowedMatches, C), MaxAllowedMatches, nullptr);
    addField("matchColor", TypeColorI, FIELD_OFFSET(mSpecialColor, C));
    addField("maxColorIndex", TypeS32, FIELD_OFFSET(mMaxColorIndex, C));
}

bool GuiMessageVectorCtrl::onAdd() {
    return Parent::onAdd();
}

void GuiMessageVectorCtrl::onRemove() {
    Parent::onRemove();
}

void GuiMessageVectorCtrl::inspectPostApply() {
    Parent::inspectPostApply();
}

// ---- attachment ----

void GuiMessageVectorCtrl::spectatorCallback(void* key, MessageVector::MessageCode code, U32 index) {
    GuiMessageVectorCtrl* self = static_cast<GuiMessageVectorCtrl*>(key);
    if (code == MessageVector::LineInserted)
        self->lineInserted(index);
    else if (code == MessageVector::LineDeleted)
        self->lineDeleted(index);
    else
        self->vectorDeleted();
}

bool GuiMessageVectorCtrl::attach(MessageVector* vector) {
    if (!vector || !mAwake)
        return false;
    if (mMessageVector) {
        Con::warnf("GuiMessageVectorCtrl::attach: overriding attachment");
        detach();
    }
    mMessageVector = vector;
    vector->registerSpectator(spectatorCallback, this);
    return true;
}

void GuiMessageVectorCtrl::detach() {
    if (!mMessageVector) {
        Con::warnf("GuiMessageVectorCtrl::detach: not attached!");
        return;
    }
    mMessageVector->unregisterSpectator(this);
    mMessageVector = nullptr;
}

S32 GuiMessageVectorCtrl::lineHeight() const {
    GuiControlProfile* profile = getControlProfile();
    GFont* font = profile ? profile->getFont() : nullptr;
    return (font ? S32(font->getHeight()) : 0) + mLineSpacing;
}

void GuiMessageVectorCtrl::updatePhysicalLines(size_t from) {
    S32 total = from ? mViews[from - 1].physicalLineStart + S32(mViews[from - 1].lineBreaks.size()) : 0;
    for (size_t i = from; i < mViews.size(); i++) {
        mViews[i].physicalLineStart = total;
        total += S32(mViews[i].lineBreaks.size());
    }
    mPhysicalLines = U32(total);
    resize(getPosition(), Point2I(getWidth(), lineHeight() * (total > 1 ? total : 1)));
}

void GuiMessageVectorCtrl::lineInserted(U32 index) {
    if (!mMessageVector || index > mViews.size() || index >= mMessageVector->getNumLines())
        return;
    // Under a scroll control, the newest line stays in view while the view is at the bottom.
    GuiScrollCtrl* scroll = dynamic_cast<GuiScrollCtrl*>(getParent());
    const bool follow = scroll && scrolledToBottom(scroll, this);
    const char* text = mMessageVector->getLine(index).message;
    if (!text)
        text = "";
    // Every message has a line; what the budget leaves beyond that is all it may wrap into.
    const U32 allowed = mPhysicalLines < MaxPhysicalLines ? MaxPhysicalLines - mPhysicalLines : 1;
    // What one message's view takes, each list grown by doubling: the lower-case copy its links are
    // found in, at most a link a byte, the lines the budget allows, their elements (a line's own
    // and two more for each link) and the list of views, one for each line of the vector.
    const U64 length = std::strlen(text);
    Memory::EngineOwned own("a message's view: its links, lines and elements, and the list of views",
                            (length + 1) + 2 * sizeof(Special) * (length + 1) +
                                2 * (sizeof(LineBreak) + sizeof(std::vector<TextElement>)) * (U64(allowed) + 1) +
                                2 * sizeof(TextElement) * (U64(allowed) + 2 * length + 2) +
                                2 * sizeof(MessageView) * (U64(mViews.capacity()) + 1));
    MessageView view;
    findSpecials(text, view.specials);
    if (!wrapLines(text, view.lineBreaks, allowed) && !mBudgetSaid) {
        Con::warnf("GuiMessageVectorCtrl %d: its messages wrap into more than %u lines; the rest of message %u and of "
                   "later messages is not wrapped",
                   S32(getId()), U32(MaxPhysicalLines), index);
        mBudgetSaid = true;
    }
    buildElements(view);
    mViews.insert(mViews.begin() + index, std::move(view));
    // Lines pushed at the back, as attaching reports them all, count on from the one before.
    updatePhysicalLines(index);
    if (follow)
        scroll->scrollTo(0, 0x7FFFFFFF);
}

void GuiMessageVectorCtrl::lineDeleted(U32 index) {
    if (index >= mViews.size())
        return;
    mViews.erase(mViews.begin() + index);
    updatePhysicalLines(index);
    if (mViews.empty())
        mBudgetSaid = false;
}

void GuiMessageVectorCtrl::vectorDeleted() {
    mMessageVector = nullptr;
    mViews.clear();
    mPhysicalLines = 0;
    mBudgetSaid = false;
    resize(getPosition(), Point2I(getWidth(), lineHeight()));
}

// ---- links, wrapping, elements ----

void GuiMessageVectorCtrl::findSpecials(const char* text, std::vector<Special>& out) const {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // Each word's next hit at or after the search position, found again only once passed: the
    // text is searched once for each word, however many links it holds.
    std::string patterns[MaxAllowedMatches];
    size_t next[MaxAllowedMatches];
    for (S32 i = 0; i < MaxAllowedMatches; i++) {
        const char* word = mAllowedMatches[i];
        next[i] = std::string::npos;
        if (!word || !*word)
            continue;
        patterns[i] = std::string(word, utf8CutLength(word, 499, 499)) + "://";
        next[i] = lower.find(patterns[i]);
    }
    size_t pos = 0;
    while (pos < lower.size()) {
        size_t best = std::string::npos;
        S32 bestType = -1;
        for (S32 i = 0; i < MaxAllowedMatches; i++) {
            if (next[i] == std::string::npos)
                continue;
            if (next[i] < pos)
                next[i] = lower.find(patterns[i], pos);
            if (next[i] != std::string::npos && next[i] < best) {
                best = next[i];
                bestType = i;
            }
        }
        if (best == std::string::npos)
            return;
        size_t end = lower.find_first_of("\n \t", best);
        if (end == std::string::npos)
            end = lower.size();
        out.push_back({bestType, S32(best), S32(end) - 1});
        pos = end;
    }
}

namespace {

// The characters of a run of a message, one at a time, with what the font's precise width counts
// for each: its advance (a tab three blanks') and, for the last one measured, what its glyph
// reaches beyond the advance. Widths add as the font adds them, in unsigned 32 bits.
class CharWalk {
public:
    CharWalk(GFont* font, const char* text) : mFont(font), mText(text) {}
    // Bytes of the character at a byte offset.
    U32 bytesAt(S32 at) const {
        U32 walked = 0;
        oneUTF8toUTF32(mText + at, &walked);
        return walked ? walked : 1;
    }
    U16 unitAt(S32 at) const { return U16(oneUTF8toUTF32(mText + at)); }
    U32 advance(S32 at) {
        const U16 c = unitAt(at);
        if (mFont->isValidChar(c))
            return U32(mFont->getCharInfo(c).xIncrement);
        if (c == '\t' && mFont->isValidChar(' '))
            return U32(mFont->getCharInfo(' ').xIncrement) * 3;
        return 0;
    }
    U32 overhang(S32 at) {
        const U16 c = unitAt(at);
        if (!mFont->isValidChar(c))
            return 0;
        const PlatformFont::CharInfo& info = mFont->getCharInfo(c);
        return S32(info.width) > info.xIncrement ? info.width - U32(info.xIncrement) : 0;
    }

private:
    GFont* mFont;
    const char* mText;
};

} // namespace

bool GuiMessageVectorCtrl::wrapLines(const char* text, std::vector<LineBreak>& out, U32 allowed) const {
    const S32 length = S32(std::strlen(text));
    if (length == 0) {
        out.push_back({0, -1});
        return true;
    }
    GuiControlProfile* profile = getControlProfile();
    GFont* font = profile ? profile->getFont() : nullptr;
    CharWalk walk(font, text);
    // The first physical line wraps at the control's width, every later one narrower.
    S32 wrapWidth = getWidth();
    const auto emit = [&](S32 start, S32 end) {
        out.push_back({start, end});
        wrapWidth = getWidth() - mLineContinuationIndent;
    };
    S32 runStart = 0;
    while (runStart < length) {
        const char* newline = static_cast<const char*>(std::memchr(text + runStart, '\n', size_t(length - runStart)));
        const S32 runEnd = newline ? S32(newline - text) - 1 : length - 1;
        // The run's whole advance and its last character's overhang, once: the width of what is
        // left of the run is then known as the run is taken line by line.
        U32 runAdvance = 0, lastOverhang = 0;
        S32 characters = 0;
        if (font) {
            S32 last = runStart;
            for (S32 at = runStart; at <= runEnd; at += S32(walk.bytesAt(at)), ++characters) {
                runAdvance += walk.advance(at);
                last = at;
            }
            if (runEnd >= runStart)
                lastOverhang = walk.overhang(last);
        }
        S32 start = runStart;
        U32 taken = 0;
        for (;;) {
            // A line of fewer than two characters, or one that fits, stays whole.
            const bool whole = !font || characters < 2 || S32(runAdvance - taken + lastOverhang) <= wrapWidth;
            if (out.size() + 1 >= allowed && !(whole && runEnd + 2 >= length)) {
                // The last line the budget allows takes the rest of the message as it is.
                out.push_back({start, length - 1});
                return false;
            }
            if (whole) {
                emit(start, runEnd);
                break;
            }
            // The last character whose prefix fits (the first when none does).
            S32 fitAt = start, at = start;
            U32 prefix = 0;
            while (at <= runEnd) {
                const U32 width = prefix + walk.advance(at) + walk.overhang(at);
                if (S32(width) > wrapWidth)
                    break;
                fitAt = at;
                prefix += walk.advance(at);
                at += S32(walk.bytesAt(at));
            }
            const S32 fitEnd = fitAt + S32(walk.bytesAt(fitAt)) - 1;
            S32 end = fitEnd;
            for (S32 j = fitAt; j >= start; j--)
                if (text[j] == ' ' || text[j] == '\t') {
                    end = j;
                    break;
                }
            emit(start, end);
            for (at = start; at <= end; at += S32(walk.bytesAt(at)), --characters)
                taken += walk.advance(at);
            start = end + 1;
        }
        runStart = runEnd + 2;
    }
    return true;
}

void GuiMessageVectorCtrl::buildElements(MessageView& view) {
    view.physicalLines.clear();
    // Links and lines both run in the text's order: the first link that can reach a line is
    // never behind the one that reached the line before.
    size_t first = 0;
    for (const LineBreak& line : view.lineBreaks) {
        std::vector<TextElement> elements;
        if (line.end < line.start || view.specials.empty()) {
            elements.push_back({-1, line.start, line.end});
            view.physicalLines.push_back(std::move(elements));
            continue;
        }
        S32 pos = line.start;
        while (pos <= line.end) {
            while (first < view.specials.size() && view.specials[first].end < pos)
                ++first;
            const S32 ref = first < view.specials.size() && view.specials[first].start <= line.end ? S32(first) : -1;
            if (ref < 0) {
                elements.push_back({-1, pos, line.end});
                break;
            }
            const Special& link = view.specials[size_t(ref)];
            if (link.start > pos) {
                elements.push_back({-1, pos, link.start - 1});
                pos = link.start;
            }
            const S32 end = link.end < line.end ? link.end : line.end;
            elements.push_back({ref, pos, end});
            pos = end + 1;
        }
        view.physicalLines.push_back(std::move(elements));
    }
}

// ---- life cycle ----

bool GuiMessageVectorCtrl::onWake() {
    Hold hold(this);
    if (!Parent::onWake() || isDeleted())
        return false;
    GuiControlProfile* profile = getControlProfile();
    return profile && profile->getFont();
}

void GuiMessageVectorCtrl::onSleep() {
    if (mMessageVector)
        detach();
    Parent::onSleep();
}

void GuiMessageVectorCtrl::parentResized(const Point2I& oldParentExtent, const Point2I& newParentExtent) {
    Parent::parentResized(oldParentExtent, newParentExtent);
    if (MessageVector* vector = mMessageVector) {
        detach();
        if (mAwake)
            attach(vector);
    }
}

// ---- drawing and pointer ----

void GuiMessageVectorCtrl::onRender(Point2I offset, const RectI& updateRect) {
    Parent::onRender(offset, updateRect);
    GuiControlProfile* profile = getControlProfile();
    GFont* font = profile ? profile->getFont() : nullptr;
    if (!mMessageVector || !font)
        return;
    const S32 h = lineHeight();
    const S32 fontHeight = S32(font->getHeight());
    S32 p = 0;
    for (size_t m = 0; m < mViews.size() && m < mMessageVector->getNumLines(); m++) {
        const MessageView& view = mViews[m];
        const char* text = mMessageVector->getLine(U32(m)).message;
        ColorF running = profile->mFontColor;
        for (size_t l = 0; l < view.physicalLines.size(); l++, p++) {
            Point2I pen(offset.x + (l == 0 ? 0 : mLineContinuationIndent), offset.y + p * h);
            if (pen.y > updateRect.point.y + updateRect.extent.y || pen.y + fontHeight < updateRect.point.y)
                continue;
            for (const TextElement& e : view.physicalLines[l]) {
                if (e.end < e.start)
                    break;
                const U32 n = U32(e.end - e.start + 1);
                if (e.specialReference < 0) {
                    dglSetBitmapModulation(running);
                    dglSetTextAnchorColor(profile->mFontColor);
                    pen.x += S32(dglDrawTextN(font, pen, text + e.start, n, profile->mFontColors, U32(mMaxColorIndex)));
                    dglGetBitmapModulation(&running);
                } else {
                    dglSetBitmapModulation(mSpecialColor);
                    dglSetTextAnchorColor(profile->mFontColor);
                    const S32 width = S32(dglDrawTextN(font, pen, text + e.start, n, profile->mFontColors, 9));
                    dglSetBitmapModulation(running);
                    const S32 underline = pen.y + S32(font->getBaseline()) + 1;
                    dglDrawLine(pen.x, underline, pen.x + width, underline, mSpecialColor);
                    pen.x += width;
                }
            }
        }
    }
    dglClearBitmapModulation();
}

void GuiMessageVectorCtrl::findSpecialFromCoord(const Point2I& point, S32* message, S32* special) {
    *message = -1;
    *special = -1;
    GuiControlProfile* profile = getControlProfile();
    GFont* font = profile ? profile->getFont() : nullptr;
    const S32 h = lineHeight();
    if (!font || !mMessageVector || mViews.empty() || h <= 0 || point.x < 0 || point.y < 0 || point.x >= getWidth() ||
        point.y >= getHeight())
        return;
    const S32 line = point.y / h;
    S32 m = -1;
    for (size_t i = 0; i < mViews.size(); i++)
        if (mViews[i].physicalLineStart <= line)
            m = S32(i);
    if (m < 0 || U32(m) >= mMessageVector->getNumLines())
        return;
    const MessageView& view = mViews[size_t(m)];
    const S32 physical = line - view.physicalLineStart;
    if (physical >= S32(view.physicalLines.size()))
        return;
    S32 x = physical == 0 ? 0 : mLineContinuationIndent;
    if (point.x < x)
        return;
    const char* text = mMessageVector->getLine(U32(m)).message;
    for (const TextElement& e : view.physicalLines[size_t(physical)]) {
        if (e.end < e.start)
            return;
        x += S32(font->getStrNWidth(text + e.start, U32(e.end - e.start + 1)));
        if (x > point.x) {
            *message = m;
            *special = e.specialReference;
            return;
        }
    }
}

void GuiMessageVectorCtrl::onMouseDown(const GuiEvent& event) {
    Parent::onMouseDown(event);
    Hold hold(this);
    mouseUnlock();
    if (isDeleted())
        return;
    mMouseDown = true;
    findSpecialFromCoord(globalToLocalCoord(event.mousePoint), &mMouseSpecialLine, &mMouseSpecialRef);
}

void GuiMessageVectorCtrl::onMouseUp(const GuiEvent& event) {
    Parent::onMouseUp(event);
    Hold hold(this);
    mouseUnlock();
    if (isDeleted())
        return;
    if (!mMouseDown)
        return;
    S32 message = -1, special = -1;
    findSpecialFromCoord(globalToLocalCoord(event.mousePoint), &message, &special);
    const bool sameLink = special >= 0 && message == mMouseSpecialLine && special == mMouseSpecialRef;
    mMouseDown = false;
    mMouseSpecialLine = mMouseSpecialRef = -1;
    if (!sameLink)
        return;
    const Special& link = mViews[size_t(message)].specials[size_t(special)];
    const char* text = mMessageVector->getLine(U32(message)).message;
    const std::string url(text + link.start, size_t(link.end - link.start + 1));
    Con::executef(this, 2, "urlClickCallback", url.c_str());
}

// ---- script methods ----

ConsoleMethod(GuiMessageVectorCtrl, attach, bool, 3, 3, "(MessageVector vector)") {
    MessageVector* vector = nullptr;
    if (!Sim::findObject(argv[2], vector)) {
        Con::errorf("Could not find MessageVector: %s", argv[2]);
        return false;
    }
    return object->attach(vector);
}

ConsoleMethod(GuiMessageVectorCtrl, detach, void, 2, 2, "()") {
    if (!object->isAttached()) {
        Con::warnf("GuiMessageVectorCtrl: double detach");
        return;
    }
    object->detach();
}
