/*
 * Toggles a popup on mouse presses: one press builds a dialog that holds a frame that holds a
 * markup text, and the next press, or the removal of this control, tears it down. mInAction picks
 * between the two. The three parts are kept through object pointers, because they can vanish
 * before the teardown reaches them.
 */
#include "gui/markup/guiBubbleTextCtrl.h"

#include "gui/guiCanvas.h"

#include <cstring>

IMPLEMENT_CLASS_RECORD(GuiBubbleTextCtrl);

namespace {

void setField(SimObject* object, const char* name, const char* value) {
    object->setDataField(Con::intern(name), nullptr, value);
}

} // namespace

void GuiBubbleTextCtrl::registerClass() {
    AbstractClassRep::registerClassRep(&GuiBubbleTextCtrl::dynClassRep);
}

GuiBubbleTextCtrl::~GuiBubbleTextCtrl() = default;

void GuiBubbleTextCtrl::onRemove() {
    // A control deleted while its bubble shows takes the bubble with it.
    if (mInAction)
        hideBubble();
    Parent::onRemove();
}

void GuiBubbleTextCtrl::onMouseDown(const GuiEvent& event) {
    if (mInAction)
        hideBubble();
    else
        showBubble(event.mousePoint);
}

void GuiBubbleTextCtrl::showBubble(const Point2I& at) {
    GuiControl* dialog = new GuiControl;
    setField(dialog, "profile", "GuiModelessDialogProfile");
    setField(dialog, "horizSizing", "width");
    setField(dialog, "vertSizing", "height");
    setField(dialog, "extent", "640 480");
    GuiControl* frame = new GuiControl;
    setField(frame, "profile", "GuiBubblePopupProfile");
    GuiMLTextCtrl* text = new GuiMLTextCtrl;
    setField(text, "profile", "GuiBubbleTextProfile");
    setField(text, "position", "2 2");
    setField(text, "extent", "296 51");
    // The text goes in before registration, so GuiMLTextCtrl::onAdd finds a filled buffer and
    // leaves it alone.
    text->setText(mText, U32(std::strlen(mText)));
    text->registerObject();
    frame->registerObject();
    dialog->registerObject();
    frame->addObject(text);
    dialog->addObject(frame);
    // This leaves two pixels around the text: 2 + 296 + 2 is 300, and 2 + 51 + 2 is 55.
    frame->resize(at, Point2I(300, 55));
    mDlg = dialog;
    mPopup = frame;
    mMLText = text;
    if (GuiCanvas* root = getRoot())
        root->pushDialogControl(dialog, 0);
    // The lock brings the next press here even when the pointer is outside this control.
    mouseLock();
    mInAction = true;
}

void GuiBubbleTextCtrl::hideBubble() {
    mInAction = false;
    mouseUnlock();
    GuiControl* dialog = mDlg.get();
    GuiControl* frame = mPopup.get();
    GuiMLTextCtrl* text = mMLText.get();
    if (dialog && Canvas)
        Canvas->popDialogControl(dialog);
    // Parts are detached from their holders first, so the deletes below take them one at a time.
    if (dialog && frame)
        dialog->removeObject(frame);
    if (frame && text)
        frame->removeObject(text);
    // Scripts may have deleted any of them meanwhile.
    if (GuiMLTextCtrl* t = mMLText.get())
        t->deleteObject();
    if (GuiControl* f = mPopup.get())
        f->deleteObject();
    if (GuiControl* d = mDlg.get())
        d->deleteObject();
    mMLText = nullptr;
    mPopup = nullptr;
    mDlg = nullptr;
}
