#include "gui/lists/guiListClasses.h"

#include "gui/lists/guiArrayCtrl.h"
#include "gui/lists/guiTextListCtrl.h"

namespace GuiLists {

void registerClasses() {
    AbstractClassRep::registerClassRep(&GuiArrayCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTextListCtrl::dynClassRep);
}

} // namespace GuiLists
