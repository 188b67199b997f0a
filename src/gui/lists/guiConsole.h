// GuiConsole: the script console's in-memory log, one line per row, coloured by level. It grows
// as lines arrive, widening its cells to the widest new line, and inside a scroll control that is
// scrolled to the bottom it keeps the newest line in view.
#pragma once

#include "gui/lists/guiArrayCtrl.h"

class GuiConsole : public GuiArrayCtrl {
    typedef GuiArrayCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiConsole)

    GuiConsole();
    ~GuiConsole() override;

    bool onWake() override;
    void onPreRender() override;
    void onRenderCell(Point2I offset, Point2I cell, bool selected, bool mouseOver) override;

    GFont* consoleFont() const { return mConsoleFont.getObject(); }

protected:
    Resource<GFont> mConsoleFont;
};
