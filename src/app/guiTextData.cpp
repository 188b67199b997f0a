// The GUI's text data joins the start-up: the language tables and message vectors are script
// classes, and controls find their strings through the language tables.
#include "app/appHooks.h"
#include "app/appStartup.h"

#include "gui/game/langTable.h"
#include "gui/guiServices.h"
#include "gui/messageVector/messageVector.h"

namespace AppStartup {

void registerGuiTextData() {
    AppHooks::add(AppHooks::LibClasses, "language tables", LangTable::registerClass);
    AppHooks::add(AppHooks::LibClasses, "message vectors", MessageVector::registerClass);
    GuiLanguage language;
    language.findTable = langModTable;
    language.getString = langTableString;
    Gui::setLanguage(language);
}

} // namespace AppStartup
