/*
 * Shows the shared console log as a one-column grid, one row per entry. Before each draw the
 * control compares the rows its height holds with the log's count, measures the added entries,
 * resizes itself and may scroll. Drawing then looks each row up in the log again, so no text is
 * kept here.
 */
#include "gui/lists/guiConsole.h"

#include "console/console.h"
#include "gfx/dgl.h"
#include "gui/lists/guiScrollReach.h"

IMPLEMENT_CLASS_RECORD(GuiConsole);

GuiConsole::GuiConsole() {
    mBounds.extent.set(1, 1);
    mCellSize.set(1, 1);
    mSize.set(1, 0);
}

GuiConsole::~GuiConsole() {
    mConsoleFont.unlock();
}

bool GuiConsole::onWake() {
    if (!Parent::onWake())
        return false;
    mConsoleFont.unlock();
    if (GuiControlProfile* profile = getControlProfile())
        mConsoleFont = profile->mFont;
    return true;
}

void GuiConsole::onPreRender() {
    // The control's own height records how many entries are already laid out: 140 pixels at 14 per
    // row means 10.
    const S32 shown = mCellSize.y > 0 ? getHeight() / mCellSize.y : 0;
    ConsoleLogEntry* entries = nullptr;
    U32 count = 0;
    Con::getLockLog(entries, count);
    if (S32(count) == shown) {
        Con::unlockLog();
        return;
    }
    GuiControl* scroll = scrollParent();
    // Read before resize, because the taller control would no longer count as scrolled to the
    // bottom.
    const bool atBottom = scroll && GuiScrollReach::scrolledToBottom(scroll);

    S32 width = 0;
    GFont* font = consoleFont();
    // Only entries from the old count onward are measured; a log that has shrunk measures none and
    // keeps the cell size.
    if (font && shown >= 0 && shown <= S32(count) - 1) {
        for (U32 i = U32(shown); i < count; i++) {
            const S32 w = S32(font->getStrWidth(entries[i].mText));
            if (w > width)
                width = w;
        }
        width += 6;
    }
    Con::unlockLog();

    // A nonzero width proves that font was set, so it is not tested again.
    if (width > mCellSize.x) {
        mCellSize.x = width;
        mCellSize.y = S32(font->getHeight());
    }
    mSize.set(1, S32(count));
    resize(getPosition(), Point2I(mCellSize.x, mCellSize.y * S32(count)));
    if (atBottom)
        scrollCellVisible(Point2I(0, S32(count) - 1));
}

void GuiConsole::onRenderCell(Point2I offset, Point2I cell, bool, bool) {
    ConsoleLogEntry* entries = nullptr;
    U32 count = 0;
    Con::getLockLog(entries, count);
    GuiControlProfile* profile = getControlProfile();
    GFont* font = consoleFont();
    if (profile && font && cell.y >= 0 && U32(cell.y) < count) {
        const ConsoleLogEntry& entry = entries[cell.y];
        switch (entry.mMessageLevel) {
        case ConsoleLogEntry::Normal:
            dglSetBitmapModulation(profile->mFontColor);
            break;
        case ConsoleLogEntry::Warning:
            dglSetBitmapModulation(profile->mFontColorHL);
            break;
        case ConsoleLogEntry::Error:
            dglSetBitmapModulation(profile->mFontColorNA);
            break;
        default:
            break;
        }
        dglDrawText(font, Point2I(offset.x + 3, offset.y), entry.mText, profile->mFontColors, 9);
    }
    // The lock is held until the text is drawn, since entry points into the log.
    Con::unlockLog();
}
