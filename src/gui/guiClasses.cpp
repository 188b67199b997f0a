#include "gui/guiClasses.h"

#include "gui/guiCanvas.h"
#include "gui/guiTSControl.h"
#include "gui/guiTextCtrl.h"
#include "gui/guiTextEditCtrl.h"
#include "gui/guiTextEditSliderCtrl.h"

namespace Gui {

void registerClasses() {
    registerGuiProfileType();
    AbstractClassRep::registerClassRep(&GuiControlProfile::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiCursor::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiControl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiCanvas::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTSCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTextCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTextEditCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTextEditSliderCtrl::dynClassRep);
}

} // namespace Gui
