/*
 * Runs modal boxes on a stack shared by all of them. kioGuiInit finds a dialog through the
 * provider, pushes it and freezes game time; kioGuiProcess then pumps platform, events and frames
 * until the stack is empty. The answer arrives from inside that pumping, when a button's script
 * calls kioGuiCallback, which stores g_result and removes the top box. The popup has no buttons
 * and runs its own loop, driven by its text function.
 */
#include "app/kioGui.h"

#include "app/appHooks.h"
#include "app/kioPlatform.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "platform/game/gameInterface.h"
#include "platform/platformShutdown.h"
#include "platform/platformString.h"
#include "platform/platformTime.h"
#include "sdk/os/os.h"
#include "sdk/wpad/wpad.h"
#include "sim/releasePoints.h"

#include <cstring>
#include <vector>

namespace {

struct TKioGuiControl {
    KioGuiDialog* dialog;
};

KioGuiProvider gProvider;
bool (*gSpendFrame)() = nullptr;
std::vector<TKioGuiControl> g_guiStack;
S32 g_result = KIO_GUI_OTHER;
void* g_savedCursor = nullptr;
// Kept apart from the pointer because the provider's setCursor may return null, so null alone
// can't tell whether a cursor was saved.
bool g_cursorSaved = false;

void restoreCursor() {
    if (g_cursorSaved && gProvider.restoreCursor)
        gProvider.restoreCursor(g_savedCursor);
    g_savedCursor = nullptr;
    g_cursorSaved = false;
}

// Takes the top box off the stack; the dialog is told when no other open box still shows it.
void popBox() {
    if (g_guiStack.empty())
        return;
    KioGuiDialog* dialog = g_guiStack.back().dialog;
    g_guiStack.pop_back();
    for (const TKioGuiControl& box : g_guiStack)
        if (box.dialog == dialog)
            return;
    dialog->closed();
}

// Draws a frame of the boxes; false when the host's frame limit is used up.
bool renderFrame() {
    const CanvasHooks& canvas = AppHooks::canvas();
    if (AppHooks::canvasExists() && canvas.renderFrame)
        canvas.renderFrame(false, true);
    return !gSpendFrame || gSpendFrame();
}

// The buttons' boxes: wait for the answer.
S32 buttonBox(const char* dialogName, const char* textName, const char* text,
              std::initializer_list<std::pair<const char*, const char*>> fields) {
    KioGuiDialog* dialog = kioGuiInit(dialogName, textName, nullptr, text);
    // A null dialog means kioGuiInit froze nothing, so this path must not unfreeze. Returning here
    // also keeps g_result, which may hold an earlier answer, from reaching the caller.
    if (!dialog)
        return KIO_GUI_NOT_SHOWN;
    for (auto [name, value] : fields)
        dialog->setField(name, value);
    kioGuiProcess();
    kioUnfreezeTime();
    return g_result;
}

} // namespace

void kioGuiSetProvider(const KioGuiProvider& provider) {
    gProvider = provider;
}

const KioGuiProvider& kioGuiProvider() {
    return gProvider;
}

void kioGuiSetFrameBudget(bool (*spend)()) {
    gSpendFrame = spend;
}

KioGuiFrameBudget kioGuiFrameBudget() {
    return gSpendFrame;
}

U32 kioGuiOpenCount() {
    return U32(g_guiStack.size());
}

KioGuiDialog* kioGuiInit(const char* dialogName, const char* textName, const char*, const char* text) {
    KioGuiDialog* dialog = gProvider.find ? gProvider.find(dialogName, textName) : nullptr;
    if (dialog && !dialog->push())
        dialog = nullptr;
    if (dialog) {
        // Only the first box changes the cursor; a box opened over another would otherwise save
        // the box cursor in place of the game's.
        if (g_guiStack.empty() && gProvider.setCursor) {
            g_savedCursor = gProvider.setCursor("DefaultCursor");
            g_cursorSaved = true;
        }
        g_guiStack.push_back({dialog});
        dialog->setText(text ? text : "");
        kioFreezeTime();
    }
    // Stops the rumble of the first remote whether or not the dialog was found; the game that
    // started it stands still during a wait and could not end it.
    WPADControlMotor(0, 0);
    return dialog;
}

void kioGuiSetText(const char* text) {
    if (!g_guiStack.empty())
        g_guiStack.back().dialog->setText(text ? text : "");
}

void kioGuiProcess() {
    const Sim::NestedLoop loop;
    while (!g_guiStack.empty()) {
        // Checked on every pass because scripts run during the wait and may delete the dialog.
        // Only this box is dropped; the loop then goes on with the one below.
        if (!g_guiStack.back().dialog->canShow()) {
            g_result = KIO_GUI_NOT_SHOWN;
            popBox();
            continue;
        }
        Platform::process();
        // The platform step ends any freeze; game time stays frozen while a box is up.
        kioFreezeTime();
        if (Game)
            Game->processEvents();
        if (!renderFrame()) {
            // Nobody is left to answer: every open box goes off the canvas unanswered.
            while (!g_guiStack.empty()) {
                // The dialog leaves the canvas before its stack entry goes, from the top box down,
                // because pop() takes off whichever dialog is topmost.
                g_guiStack.back().dialog->pop();
                popBox();
            }
            g_result = KIO_GUI_NOT_SHOWN;
        }
        // Nothing of the pass runs any more: what its scripts made and deleted goes.
        loop.endOfPass();
    }
    restoreCursor();
}

S32 kioGuiMessageBoxOk(const char*, const char* text) {
    return buttonBox("MessageBoxOKDlg", "MessageBoxOKDlg_Text", text, {{"callback", "kioGuiCallback(OK);"}});
}

S32 kioGuiMessageBoxYesNo(const char*, const char* text) {
    return buttonBox("MessageBoxYesNoDlg", "MessageBoxYesNoDlg_Text", text,
                     {{"yesCallback", "kioGuiCallback(OK);"}, {"noCallback", "kioGuiCallback(CANCEL);"}});
}

S32 kioGuiMessageBoxOkCancel(const char*, const char* text) {
    return buttonBox("MessageBoxOKCancelDlg", "MessageBoxOKCancelDlg_Text", text,
                     {{"callback", "kioGuiCallback(OK);"}, {"cancelCallback", "kioGuiCallback(CANCEL);"}});
}

bool kioGuiMessageBoxPopup(const char* title, const char* (*textFunction)()) {
    const char* text = textFunction ? textFunction() : nullptr;
    if (!text)
        return false;
    KioGuiDialog* dialog = kioGuiInit("MessagePopupDlg", "MessagePopupDlg_Text", title, text);
    if (!dialog)
        return false;
    // A copy with its terminator ("abc" takes 4 bytes). Comparing against a copy also notices a
    // text function that rewrites one buffer in place, where comparing pointers would not.
    std::vector<char> last(text, text + std::strlen(text) + 1);
    const Sim::NestedLoop loop;
    while (text) {
        if (Game)
            Game->processEvents();
        // Running out of frames ends the popup but still returns true: it was shown.
        if (!renderFrame())
            break;
        checkShutdownState();
        text = textFunction();
        if (text && std::strcmp(text, last.data()) != 0) {
            last.assign(text, text + std::strlen(text) + 1);
            kioGuiSetText(text);
        }
        loop.endOfPass();
        // One millisecond of timer ticks times ten: about 10 ms between passes.
        OSSleepTicks(OSTime(OS_TIMER_CLOCK / 1000) * 10);
    }
    dialog->pop();
    popBox();
    if (g_guiStack.empty())
        restoreCursor();
    kioUnfreezeTime();
    return true;
}

ConsoleFunction(kioGuiCallback, void, 2, 2, "(answer)") {
    // An answer other than these two gives 0, which is KIO_GUI_OTHER. The result is stored before
    // the box is removed, since an empty stack ends the wait in kioGuiProcess and buttonBox then
    // returns g_result.
    g_result = dStricmp(argv[1], "OK") == 0 ? KIO_GUI_OK : dStricmp(argv[1], "CANCEL") == 0 ? KIO_GUI_CANCEL : 0;
    popBox();
}
