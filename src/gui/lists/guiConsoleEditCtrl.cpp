/*
 * Handles Tab and the page keys itself and passes the rest to the text edit base. The scroll
 * control found by the first page key is remembered for later ones.
 */
#include "gui/lists/guiConsoleEditCtrl.h"

#include "console/console.h"
#include "sim/consoleTypes.h"
#include "sim/simSet.h"

IMPLEMENT_CLASS_RECORD(GuiConsoleEditCtrl);

GuiConsoleEditCtrl::GuiConsoleEditCtrl() {
    mSinkAllKeyEvents = true;
}

void GuiConsoleEditCtrl::initPersistFields() {
    Parent::initPersistFields();
    typedef GuiConsoleEditCtrl C;
    addGroup("Misc");
    addField("useSiblingScroller", TypeBool, FIELD_OFFSET(mUseSiblingScroller, C));
    endGroup("Misc");
}

bool GuiConsoleEditCtrl::onKeyDown(const GuiEvent& event) {
    setUpdate();
    if (event.keyCode == KeyTab) {
        enum { Capacity = 1024 };
        char buffer[Capacity];
        getText(buffer, Capacity);
        const bool forward = (event.modifier & GuiInput::ModShift) != 0;
        const U32 cursor = Con::tabComplete(buffer, U32(mCursorPos), Capacity, forward);
        // Only the line being typed changes: the command, the history, the bound variable and
        // the text field keep what they hold.
        mTextBuffer.set(buffer);
        // No valid position equals -1, so the new cursor position always differs from the one it
        // replaces.
        mCursorPos = -1;
        reallySetCursorPos(S32(cursor));
        return true;
    }
    if ((event.keyCode == GuiInput::KeyPageDown || event.keyCode == GuiInput::KeyPageUp) && mUseSiblingScroller) {
        if (GuiScrollCtrl* scroller = mSiblingScroller)
            return scroller->onKeyDown(event);
        // Searches the control's own group in order and takes the first scroll control in it.
        if (SimGroup* group = getGroup()) {
            for (SimSetIterator it(group); *it; ++it) {
                if (auto* scroll = dynamic_cast<GuiScrollCtrl*>(*it)) {
                    mSiblingScroller = scroll;
                    return scroll->onKeyDown(event);
                }
            }
        }
        // With no group or no scroll control in it, the search is switched off and page keys go to
        // the base from now on.
        mUseSiblingScroller = false;
    }
    return Parent::onKeyDown(event);
}
