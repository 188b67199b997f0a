#include "app/kioGuiProvider.h"

#include "gui/game/guiBitmapTextExtCtrl.h"
#include "gui/guiCanvas.h"
#include "gui/guiTextCtrl.h"
#include "sim/sim.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

// The boxes' texts come one byte a character; a text control without an encoding of its own
// reads UTF-8.
std::string singleBytesToUtf8(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x80) {
            out += char(*p);
        } else {
            out += char(0xC0 | *p >> 6);
            out += char(0x80 | (*p & 0x3F));
        }
    }
    return out;
}

// One script dialog and its text control. Both are held weakly: a script may delete either while
// a box shows, and the box then changes nothing.
class CanvasDialog : public KioGuiDialog {
public:
    SimObjectPtr<GuiControl> dialog;
    SimObjectPtr<GuiTextCtrl> text;
    // The encoding the bitmap text had before the box, put back when the box closes: the scripts'
    // own boxes give the same control UTF-8.
    EFontTextEncoding scriptEncoding = FontTextEncodingUTF8;
    bool encodingTaken = false;

    void setField(const char* name, const char* value) override {
        if (GuiControl* d = dialog.get())
            d->setDataField(Con::intern(name), nullptr, value ? value : "");
    }
    void setText(const char* value) override {
        GuiTextCtrl* t = text.get();
        if (!t)
            return;
        value = value ? value : "";
        if (auto* bitmapText = dynamic_cast<GuiBitmapTextExtCtrl*>(t)) {
            if (!encodingTaken) {
                scriptEncoding = bitmapText->getEncoding();
                encodingTaken = true;
            }
            bitmapText->setEncoding(FontTextEncodingSingleByte);
            bitmapText->setText(value);
        } else {
            t->setText(singleBytesToUtf8(value).c_str());
        }
    }
    void closed() override {
        if (!encodingTaken)
            return;
        encodingTaken = false;
        if (auto* bitmapText = dynamic_cast<GuiBitmapTextExtCtrl*>(text.get()))
            bitmapText->setEncoding(scriptEncoding);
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
    if (record->text.get() != text)
        record->closed(); // a control made anew under the name: the old one reads UTF-8 again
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
