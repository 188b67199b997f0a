#include "gui/guiClasses.h"

#include "gui/guiCanvas.h"
#include "gui/guiTSControl.h"

namespace Gui {

void registerClasses() {
    registerGuiProfileType();
    AbstractClassRep::registerClassRep(&GuiControlProfile::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiCursor::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiControl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiCanvas::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTSCtrl::dynClassRep);
}

} // namespace Gui
