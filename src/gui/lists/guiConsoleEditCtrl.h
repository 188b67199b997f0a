// GuiConsoleEditCtrl: the script console's input line. Tab completes script names (shift+tab in
// the other direction) and page up and down scroll the first scroll control found among the
// control's relatives.
#pragma once

#include "gui/guiTextEditCtrl.h"
#include "gui/guiScrollCtrl.h"
#include "sim/simObjectPtr.h"

class GuiConsoleEditCtrl : public GuiTextEditCtrl {
    typedef GuiTextEditCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiConsoleEditCtrl)
    static void initPersistFields();

    GuiConsoleEditCtrl();

    bool onKeyDown(const GuiEvent& event) override;

    bool usesSiblingScroller() const { return mUseSiblingScroller; }
    GuiScrollCtrl* siblingScroller() const { return mSiblingScroller; }

protected:
    bool mUseSiblingScroller = true;
    // Clears itself when the scroll control is deleted.
    SimObjectPtr<GuiScrollCtrl> mSiblingScroller;
};
