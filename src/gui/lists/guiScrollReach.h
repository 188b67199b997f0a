// What the list and markup controls ask of an enclosing scroll control: whether the parent is one, bringing a
// rectangle of the scrolled child into view, scrolling by pixels and the visible content width.
#pragma once

#include "math/mRect.h"

class GuiControl;

namespace GuiScrollReach {
// True when the control is a scroll control.
bool isScroll(GuiControl* control);
void rectVisible(GuiControl* scroll, const RectI& rect);
void delta(GuiControl* scroll, S32 dx, S32 dy);
S32 contentWidth(GuiControl* scroll);
// False for a control that is no scroll control.
bool scrolledToBottom(GuiControl* scroll);
} // namespace GuiScrollReach
