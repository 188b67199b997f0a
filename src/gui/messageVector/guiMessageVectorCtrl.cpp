#include "gui/messageVector/guiMessageVectorCtrl.h"

#include "console/consoleConstructor.h"
#include "core/unicode.h"
#include "gfx/dgl.h"
#include "gui/guiCanvas.h"
#include "gui/guiScrollCtrl.h"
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

void GuiMessageVectorCtrl::updatePhysicalLines() {
    S32 total = 0;
    for (MessageView& view : mViews) {
        view.physicalLineStart = total;
        total += S32(view.lineBreaks.size());
    }
    resize(getPosition(), Point2I(getWidth(), lineHeight() * (total > 1 ? total : 1)));
}

void GuiMessageVectorCtrl::lineInserted(U32 index) {
    if (!mMessageVector || index > mViews.size() || index >= mMessageVector->getNumLines())
        return;
    // Under a scroll control, the newest line stays in view while the view is at the bottom.
    GuiScrollCtrl* scroll = dynamic_cast<GuiScrollCtrl*>(getParent());
    const bool follow = scroll && scrolledToBottom(scroll, this);
    const char* text = mMessageVector->getLine(index).message;
    MessageView view;
    findSpecials(text ? text : "", view.specials);
    wrapLines(text ? text : "", view.lineBreaks);
    buildElements(view);
    mViews.insert(mViews.begin() + index, std::move(view));
    updatePhysicalLines();
    if (follow)
        scroll->scrollTo(0, 0x7FFFFFFF);
}

void GuiMessageVectorCtrl::lineDeleted(U32 index) {
    if (index >= mViews.size())
        return;
    mViews.erase(mViews.begin() + index);
    updatePhysicalLines();
}

void GuiMessageVectorCtrl::vectorDeleted() {
    mMessageVector = nullptr;
    mViews.clear();
    resize(getPosition(), Point2I(getWidth(), lineHeight()));
}

// ---- links, wrapping, elements ----

void GuiMessageVectorCtrl::findSpecials(const char* text, std::vector<Special>& out) const {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    size_t pos = 0;
    while (pos < lower.size()) {
        size_t best = std::string::npos;
        S32 bestType = -1;
        for (S32 i = 0; i < MaxAllowedMatches; i++) {
            const char* word = mAllowedMatches[i];
            if (!word || !*word)
                continue;
            const std::string pattern = std::string(word, utf8CutLength(word, 499, 499)) + "://";
            const size_t hit = lower.find(pattern, pos);
            if (hit != std::string::npos && hit < best) {
                best = hit;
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

void GuiMessageVectorCtrl::wrapLines(const char* text, std::vector<LineBreak>& out) const {
    const S32 length = S32(std::strlen(text));
    if (length == 0) {
        out.push_back({0, -1});
        return;
    }
    S32 start = 0;
    for (S32 i = 0; i < length; i++)
        if (text[i] == '\n') {
            out.push_back({start, i - 1});
            start = i + 1;
        }
    if (start < length)
        out.push_back({start, length - 1});

    GuiControlProfile* profile = getControlProfile();
    GFont* font = profile ? profile->getFont() : nullptr;
    if (!font)
        return;
    S32 wrapWidth = getWidth();
    for (size_t i = 0; i < out.size(); i++) {
        const LineBreak pair = out[i];
        if (pair.start < pair.end) {
            const S32 count = pair.end - pair.start + 1;
            if (S32(font->getStrNWidthPrecise(text + pair.start, U32(count))) > wrapWidth) {
                S32 fit = 0; // offset of the last character whose prefix still fits
                for (S32 k = 1; k <= count; k++) {
                    if (S32(font->getStrNWidthPrecise(text + pair.start, U32(k))) > wrapWidth)
                        break;
                    fit = k - 1;
                }
                S32 breakAt = -1;
                for (S32 j = pair.start + fit; j >= pair.start; j--)
                    if (text[j] == ' ' || text[j] == '\t') {
                        breakAt = j;
                        break;
                    }
                const S32 end = breakAt >= 0 ? breakAt : pair.start + fit;
                out[i].end = end;
                out.insert(out.begin() + S32(i) + 1, LineBreak{end + 1, pair.end});
            }
        }
        if (i == 0)
            wrapWidth = getWidth() - mLineContinuationIndent;
    }
}

void GuiMessageVectorCtrl::buildElements(MessageView& view) {
    view.physicalLines.clear();
    for (const LineBreak& line : view.lineBreaks) {
        std::vector<TextElement> elements;
        if (line.end < line.start || view.specials.empty()) {
            elements.push_back({-1, line.start, line.end});
            view.physicalLines.push_back(std::move(elements));
            continue;
        }
        S32 pos = line.start;
        while (pos <= line.end) {
            S32 ref = -1;
            for (size_t s = 0; s < view.specials.size(); s++)
                if (view.specials[s].end >= pos && view.specials[s].start <= line.end) {
                    ref = S32(s);
                    break;
                }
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
