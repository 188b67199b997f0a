// The list controls join the start-up as script classes.
#include "app/appHooks.h"
#include "app/appStartup.h"

#include "gui/lists/guiListClasses.h"

namespace AppStartup {

void registerGuiLists() {
    AppHooks::add(AppHooks::LibClasses, "list controls", GuiLists::registerClasses);
}

} // namespace AppStartup
