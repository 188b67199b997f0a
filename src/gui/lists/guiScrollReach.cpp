/*
 * Each helper tries a dynamic_cast to the scroll control, so a null or different control makes the
 * scrolling calls do nothing and both yes-or-no queries answer false.
 */
#include "gui/lists/guiScrollReach.h"

#include "gui/guiScrollCtrl.h"

namespace GuiScrollReach {

bool isScroll(GuiControl* control) {
    return dynamic_cast<GuiScrollCtrl*>(control) != nullptr;
}

void rectVisible(GuiControl* scroll, const RectI& rect) {
    if (auto* s = dynamic_cast<GuiScrollCtrl*>(scroll))
        s->scrollRectVisible(rect);
}

void delta(GuiControl* scroll, S32 dx, S32 dy) {
    if (auto* s = dynamic_cast<GuiScrollCtrl*>(scroll))
        s->scrollDelta(dx, dy);
}

S32 contentWidth(GuiControl* scroll) {
    if (auto* s = dynamic_cast<GuiScrollCtrl*>(scroll))
        return s->contentSize().x;
    // Without a scroll control the control's own full width stands in, and null gives 0.
    return scroll ? scroll->getWidth() : 0;
}

bool scrolledToBottom(GuiControl* scroll) {
    auto* s = dynamic_cast<GuiScrollCtrl*>(scroll);
    return s && s->isScrolledToBottom();
}

} // namespace GuiScrollReach
