#include "app/kioGuiProvider.h"

#include "gui/guiCanvas.h"
#include "gui/guiTextCtrl.h"
#include "sim/sim.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

// One script dialog and its text control. Both are held weakly: a script may delete either while
// a box shows, and the box then changes nothing.
class CanvasDialog : public KioGuiDialog {
public:
    SimObjectPtr<GuiControl> dialog;
    SimObjectPtr<GuiTextCtrl> text;

    void setField(const char* name, const char* value) override {
        if (GuiControl* d = dialog.get())
            d->setDataField(Con::intern(name), nullptr, value ? value : "");
    }
    void setText(const char* value) override {
        if (GuiTextCtrl* t = text.get())
            t->setText(value ? value : "");
    }
    bool push() override {
        if (!canShow())
            return false;
        Canvas->pushDialogControl(dialog.get(), 0);
        return true;
    }
    bool canShow() const override { return Canvas && dialog.get(); }
    void pop() override {
        if (Canvas)
            Canvas->popDialogControl(S32(0));
    }
};

// One record per dialog name, kept for the program's life (the boxes hold on to them).
std::map<std::string, std::unique_ptr<CanvasDialog>>& dialogs() {
    static std::map<std::string, std::unique_ptr<CanvasDialog>> records;
    return records;
}

KioGuiDialog* findDialog(const char* dialogName, const char* textName) {
    GuiControl* dialog = nullptr;
    GuiTextCtrl* text = nullptr;
    if (!dialogName || !textName || !Sim::findObject(dialogName, dialog) || !Sim::findObject(textName, text))
        return nullptr;
    std::unique_ptr<CanvasDialog>& record = dialogs()[dialogName];
    if (!record)
        record = std::make_unique<CanvasDialog>();
    record->dialog = dialog;
    record->text = text;
    return record.get();
}

// Cursors travel as object ids, so that a cursor deleted meanwhile is not brought back. Null means
// nothing was changed (no canvas or no such cursor), so restoring it changes nothing either; a
// canvas that had no cursor gets none back.
void* const kNoCursor = reinterpret_cast<void*>(~uintptr_t(0));

void* setCursor(const char* name) {
    GuiCursor* cursor = nullptr;
    if (!Canvas || !name || !Sim::findObject(name, cursor))
        return nullptr;
    GuiCursor* previous = Canvas->getDefaultCursor();
    Canvas->setCursor(cursor);
    return previous ? reinterpret_cast<void*>(uintptr_t(previous->getId())) : kNoCursor;
}

void restoreCursor(void* saved) {
    if (!Canvas || !saved)
        return;
    GuiCursor* cursor = nullptr;
    if (saved != kNoCursor)
        Sim::findObject(U32(uintptr_t(saved)), cursor);
    Canvas->setCursor(cursor);
}

} // namespace

KioGuiProvider kioGuiCanvasProvider() {
    KioGuiProvider provider;
    provider.find = findDialog;
    provider.setCursor = setCursor;
    provider.restoreCursor = restoreCursor;
    return provider;
}
