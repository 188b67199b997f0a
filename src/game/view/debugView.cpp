/*
 * Keeps a fixed table of coloured text lines and a growing list of coloured 3-D segments, both of
 * which scripts can fill and empty. The script commands parse their string arguments and then go
 * through the same public methods that C++ callers use. Drawing walks the text table from the top
 * and stacks the lines by font height, while the segments are only stored and handed out through
 * the accessor. Text stays until it is overwritten or cleared.
 */
#include "game/view/debugView.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/unicode.h"
#include "gfx/dgl.h"
#include "gfx/gFont.h"
#include "gui/guiTypes.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

IMPLEMENT_CLASS_RECORD(DebugView);

namespace {

// Three numbers and nothing that stops the third from being read.
bool parseThree(const char* text, F32* a, F32* b, F32* c) {
    // Read into a local array first, so the caller's three values stay untouched when the text is
    // refused; "1 2" yields only two numbers and fails.
    F32 v[3];
    if (!text || std::sscanf(text, "%f %f %f", &v[0], &v[1], &v[2]) != 3 ||
        !ScriptNumber::accept(v, 3, "DebugView numbers", text))
        return false;
    *a = v[0];
    *b = v[1];
    *c = v[2];
    return true;
}

ColorF eightBits(const ColorF& colour) {
    return ColorF(ColorI(colour));
}

} // namespace

DebugView::DebugView() {
    for (int i = 0; i < NumTextLines; i++) {
        // An empty first character marks a line as unused; the rest of each buffer is left unset.
        mTextLines[i][0] = 0;
        mTextColours[i] = ColorF(0.0f, 0.0f, 0.0f, 1.0f);
    }
}

void DebugView::addLine(const Point3F& start, const Point3F& end, const ColorF& colour) {
    mLines.push_back({start, end, eightBits(colour)});
}

void DebugView::clearLines() {
    mLines.clear();
}

void DebugView::setTextLine(int line, const char* text, const ColorF* colour) {
    if (!text || line < 0 || line >= NumTextLines)
        return;
    utf8CopyCut(mTextLines[line], sizeof(mTextLines[line]), text);
    // With neither a colour nor a profile, the line keeps the colour it had.
    if (colour)
        mTextColours[line] = *colour;
    else if (mProfile)
        mTextColours[line] = ColorF(mProfile->mFontColor);
}

void DebugView::clearTextLine(int line) {
    if (line >= NumTextLines)
        return;
    if (line >= 0) {
        mTextLines[line][0] = 0;
        return;
    }
    for (auto& text : mTextLines)
        text[0] = 0;
}

void DebugView::onRender(Point2I offset, const RectI& updateRect) {
    GFont* font = mFont.getObject();
    Point2I at = offset;
    for (int i = 0; i < NumTextLines; i++) {
        dglSetBitmapModulation(mTextColours[i]);
        if (mTextLines[i][0] && font)
            dglDrawText(font, at, mTextLines[i]);
        at.y += font ? S32(font->getHeight()) : 0;
    }
    renderChildControls(offset, updateRect);
}

ConsoleMethod(DebugView, addLine, void, 5, 5, "(Point3F start, Point3F end, ColorF colour)") {
    Point3F start, end;
    F32 r, g, b;
    if (!parseThree(argv[2], &start.x, &start.y, &start.z)) {
        Con::printf("%s() - invalid start point.", argv[0]);
        return;
    }
    if (!parseThree(argv[3], &end.x, &end.y, &end.z)) {
        Con::printf("%s() - invalid end point.", argv[0]);
        return;
    }
    if (!parseThree(argv[4], &r, &g, &b)) {
        Con::printf("%s() - invalid color.", argv[0]);
        return;
    }
    object->addLine(start, end, ColorF(r, g, b, 1.0f));
}

ConsoleMethod(DebugView, clearLines, void, 2, 2, "()") {
    object->clearLines();
}

ConsoleMethod(DebugView, setText, void, 4, 5, "(int line, string text, ColorF colour)") {
    F32 r, g, b;
    ColorF colour;
    // A colour that does not parse counts as no colour: the text is still set.
    const bool coloured = argc > 4 && parseThree(argv[4], &r, &g, &b);
    if (coloured)
        colour = ColorF(r, g, b, 1.0f);
    object->setTextLine(std::atoi(argv[2]), argv[3], coloured ? &colour : nullptr);
}

ConsoleMethod(DebugView, clearText, void, 2, 3, "(int line)") {
    // Without an argument, -1 is passed, which empties the whole table.
    object->clearTextLine(argc > 2 ? std::atoi(argv[2]) : -1);
}

void registerDebugViewClass() {
    AbstractClassRep::registerClassRep(&DebugView::dynClassRep);
}
