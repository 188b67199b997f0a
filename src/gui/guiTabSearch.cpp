/*
 * Lets a container's children search their own subtrees in order until one yields a control, then
 * falls back to the container's first or last tabable control.
 */
#include "gui/guiTabSearch.h"

#include "gui/guiControl.h"

GuiControl* findTabableInside(GuiControl* container, GuiControl* current, bool firstCall, bool next) {
    // The searches below pass false, so only the outermost call resets the remembered responder.
    if (firstCall) {
        if (next)
            GuiControl::smCurResponder = nullptr;
        else
            GuiControl::smPrevResponder = nullptr;
    }
    if (!container->ControlIsChild(current))
        return nullptr;
    GuiControl* found = nullptr;
    for (U32 i = 0; i < container->size() && !found; i++)
        if (GuiControl* c = dynamic_cast<GuiControl*>(container->at(i)))
            found = next ? c->findNextTabable(current, false) : c->findPrevTabable(current, false);
    if (!found)
        found = next ? container->findFirstTabable() : container->findLastTabable(true);
    return found;
}
