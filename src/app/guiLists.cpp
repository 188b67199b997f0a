// The list and markup text controls join the start-up as script classes.
#include "app/appHooks.h"
#include "app/appStartup.h"

#include "gui/lists/guiListClasses.h"
#include "gui/markup/guiMLTextCtrl.h"

namespace AppStartup {

void registerGuiLists() {
    AppHooks::add(AppHooks::LibClasses, "list controls", GuiLists::registerClasses);
    AppHooks::add(AppHooks::LibClasses, "markup text controls", GuiMLTextCtrl::registerClass);
}

} // namespace AppStartup
