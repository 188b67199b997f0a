#include "gui/lists/guiListClasses.h"

#include "gui/lists/guiArrayCtrl.h"
#include "gui/lists/guiListBoxCtrl.h"
#include "gui/lists/guiPopUpCtrl.h"
#include "gui/lists/guiPopUpMenuCtrlEx.h"
#include "gui/lists/guiTextListCtrl.h"

namespace GuiLists {

void registerClasses() {
    AbstractClassRep::registerClassRep(&GuiArrayCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTextListCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiListBoxCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiPopUpTextListCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiPopUpBackgroundCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiPopUpMenuCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiPopUpMenuCtrlEx::dynClassRep);
}

} // namespace GuiLists
