// Modal message boxes: native code stops and asks the player (the flash store when save data is
// damaged or space is short, the controller layer for a remote error). A box is a dialog of the
// scripts' GUI, found by name, given its text and button callbacks and pushed on the canvas;
// the caller waits in a loop of platform steps, events and frames until a button's script
// callback (kioGuiCallback) gives the answer. Game time stands still while a box is up.
//
// A box whose dialog cannot be found or shown answers KIO_GUI_NOT_SHOWN at once, never an
// earlier box's answer: callers take the path that keeps the player's data. So does a box whose
// dialog or canvas goes while it waits: nothing could answer it any more.
#pragma once

#include "platform/types.h"

enum : S32 { KIO_GUI_NOT_SHOWN = -1, KIO_GUI_OTHER = 0, KIO_GUI_OK = 1, KIO_GUI_CANCEL = 2 };

// One dialog with its text control, as the GUI provides it.
class KioGuiDialog {
public:
    virtual ~KioGuiDialog() = default;
    // A dynamic field of the dialog (the button callbacks).
    virtual void setField(const char* name, const char* value) = 0;
    // The text control's text, in the console font's code page.
    virtual void setText(const char* text) = 0;
    // Onto the canvas at layer 0 (false when it cannot be shown: no canvas, or the dialog is
    // gone), and the canvas's top dialog of layer 0 off it.
    virtual bool push() = 0;
    virtual void pop() = 0;
    // Whether the box can still be answered: its dialog and the canvas are still there.
    virtual bool canShow() const = 0;
    // The last open box of this dialog is off the stack: the text control reads the scripts'
    // UTF-8 again.
    virtual void closed() {}
};

// What the GUI gives the boxes; until it is set no box can be shown.
struct KioGuiProvider {
    // The dialog `dialogName` with its text control `textName`; null when either is missing.
    KioGuiDialog* (*find)(const char* dialogName, const char* textName) = nullptr;
    // Makes the cursor `name` the canvas cursor and returns the previous one (null: none or no
    // such cursor); puts a cursor back.
    void* (*setCursor)(const char* name) = nullptr;
    void (*restoreCursor)(void* cursor) = nullptr;
};
void kioGuiSetProvider(const KioGuiProvider& provider);
const KioGuiProvider& kioGuiProvider();
// Each frame a box's wait draws is taken from the host's frame limit; `spend` says false once it
// is used up, and the open boxes then go unanswered as boxes that cannot be shown (a headless run
// with a frame limit always ends). Null: no limit.
void kioGuiSetFrameBudget(bool (*spend)());
using KioGuiFrameBudget = bool (*)();
KioGuiFrameBudget kioGuiFrameBudget();

S32 kioGuiMessageBoxOk(const char* title, const char* text);
// 1 for Yes, 2 for No.
S32 kioGuiMessageBoxYesNo(const char* title, const char* text);
S32 kioGuiMessageBoxOkCancel(const char* title, const char* text);
// A box without buttons that stays while `textFunction` returns text, showing its latest text;
// false when it could not be shown.
bool kioGuiMessageBoxPopup(const char* title, const char* (*textFunction)());

// The opening step of every box; the dialog, or null when it cannot be shown.
KioGuiDialog* kioGuiInit(const char* dialogName, const char* textName, const char* title, const char* text);
// The text of the topmost box.
void kioGuiSetText(const char* text);
// Waits until every open box is answered.
void kioGuiProcess();
// Boxes open now.
U32 kioGuiOpenCount();
