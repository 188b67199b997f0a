// GuiBubbleTextCtrl: static text that, when pressed, shows its text as markup in a small framed
// bubble at the pointer (a modeless full-screen dialog) and hides it on the next press. The bubble
// is built at the press from three profiles the scripts define, and is gone when hidden.
#pragma once

#include "gui/guiTextCtrl.h"
#include "gui/markup/guiMLTextCtrl.h"

class GuiBubbleTextCtrl : public GuiTextCtrl {
    typedef GuiTextCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiBubbleTextCtrl)
    static void registerClass();

    GuiBubbleTextCtrl() = default;
    ~GuiBubbleTextCtrl() override;

    void onRemove() override;
    void onMouseDown(const GuiEvent& event) override;

    bool isShowing() const { return mInAction; }
    GuiControl* getBubbleFrame() const { return mPopup.get(); }
    GuiMLTextCtrl* getBubbleText() const { return mMLText.get(); }

private:
    void showBubble(const Point2I& at);
    void hideBubble();

    bool mInAction = false;
    SimObjectPtr<GuiControl> mDlg;
    SimObjectPtr<GuiControl> mPopup;
    SimObjectPtr<GuiMLTextCtrl> mMLText;
};
