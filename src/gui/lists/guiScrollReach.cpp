#include "gui/lists/guiScrollReach.h"

#include "gui/guiControl.h"

// No scroll control class exists yet: no parent is one, so nothing scrolls.
namespace GuiScrollReach {

bool isScroll(GuiControl*) {
    return false;
}

void rectVisible(GuiControl*, const RectI&) {}

void delta(GuiControl*, S32, S32) {}

S32 contentWidth(GuiControl* scroll) {
    return scroll ? scroll->getWidth() : 0;
}

} // namespace GuiScrollReach
