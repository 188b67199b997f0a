#include "gui/lists/guiListClasses.h"

#include "gui/lists/guiArrayCtrl.h"
#include "gui/lists/guiConsole.h"
#include "gui/lists/guiConsoleEditCtrl.h"
#include "gui/lists/guiConsoleTextCtrl.h"
#include "gui/lists/guiListBoxCtrl.h"
#include "gui/lists/guiPopUpCtrl.h"
#include "gui/lists/guiPopUpMenuCtrlEx.h"
#include "gui/lists/guiTextListCtrl.h"
#include "gui/lists/guiTreeViewCtrl.h"

namespace GuiLists {

void registerClasses() {
    AbstractClassRep::registerClassRep(&GuiArrayCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTextListCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiListBoxCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiPopUpTextListCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiPopUpBackgroundCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiPopUpMenuCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiPopUpMenuCtrlEx::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTreeViewCtrl::dynClassRep);
    GuiTreeViewCtrl::linkScriptMethods();
    AbstractClassRep::registerClassRep(&GuiConsole::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiConsoleEditCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiConsoleTextCtrl::dynClassRep);
}

} // namespace GuiLists
