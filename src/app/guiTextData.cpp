// The GUI's text data joins the start-up: the language tables and message vectors are script
// classes, and controls find their strings through the language tables.
#include "app/appHooks.h"
#include "app/appStartup.h"
#include "app/kioGuiProvider.h"

#include "gui/game/guiGameClasses.h"
#include "gui/game/langTable.h"
#include "gui/guiServices.h"
#include "gui/markup/guiBubbleTextCtrl.h"
#include "gui/messageVector/guiMessageVectorCtrl.h"
#include "gui/messageVector/messageVector.h"

namespace AppStartup {

void registerGuiTextData() {
    AppHooks::add(AppHooks::LibClasses, "language tables", LangTable::registerClass);
    AppHooks::add(AppHooks::LibClasses, "message vectors", MessageVector::registerClass);
    AppHooks::add(AppHooks::LibClasses, "game controls", GuiGame::registerClasses);
    AppHooks::add(AppHooks::LibClasses, "message vector display", GuiMessageVectorCtrl::registerClass);
    AppHooks::add(AppHooks::LibClasses, "bubble text", GuiBubbleTextCtrl::registerClass);
    GuiLanguage language;
    language.findTable = langModTable;
    language.getString = langTableString;
    Gui::setLanguage(language);
    // The message boxes find their script dialogs and text controls on the canvas.
    kioGuiSetProvider(kioGuiCanvasProvider());
}

} // namespace AppStartup
