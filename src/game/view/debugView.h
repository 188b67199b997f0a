// DebugView: a text control for development that shows up to 64 coloured lines set by scripts,
// and keeps a list of coloured 3-D segments for whoever wants to draw them.
#pragma once

#include "core/color.h"
#include "gui/guiTextCtrl.h"
#include "math/mPoint.h"

#include <vector>

class DebugView : public GuiTextCtrl {
    typedef GuiTextCtrl Parent;

public:
    DECLARE_CLASS_RECORD(DebugView)

    enum { NumTextLines = 64, MaxLineLength = 255 };

    struct DebugLine {
        Point3F start;
        Point3F end;
        ColorF colour;
    };

    DebugView();

    void onRender(Point2I offset, const RectI& updateRect) override;

    // The colour is kept at 8 bits per channel.
    void addLine(const Point3F& start, const Point3F& end, const ColorF& colour);
    void clearLines();
    const std::vector<DebugLine>& getLines() const { return mLines; }

    // Line 0 to 63 (others ignored); a null colour takes the profile's font colour, a null text
    // is ignored. At most 255 characters are kept.
    void setTextLine(int line, const char* text, const ColorF* colour);
    // Line 0 to 63 empties that line; a negative one empties all; larger ones are ignored.
    void clearTextLine(int line);
    const char* getTextLine(int line) const { return mTextLines[line]; }
    const ColorF& getTextColour(int line) const { return mTextColours[line]; }

private:
    char mTextLines[NumTextLines][MaxLineLength + 1];
    ColorF mTextColours[NumTextLines];
    std::vector<DebugLine> mLines;
};

void registerDebugViewClass();
