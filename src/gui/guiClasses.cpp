/*
 * Hands the GUI's console type and the static class record of each listed control to the console's
 * class registry, in one explicit sequence. Doing this in a function rather than in static
 * constructors makes the order independent of how the linker arranges the source files.
 */
#include "gui/guiClasses.h"

#include "gui/guiBitmapCtrl.h"
#include "gui/guiBitmapButtonCtrl.h"
#include "gui/guiButtonBaseCtrl.h"
#include "gui/guiCheckBoxCtrl.h"
#include "gui/guiColorPickerCtrl.h"
#include "gui/guiEffectCanvas.h"
#include "gui/guiFrameCtrl.h"
#include "gui/guiInputCtrl.h"
#include "gui/guiPaneCtrl.h"
#include "gui/guiProgressCtrl.h"
#include "gui/guiScrollCtrl.h"
#include "gui/guiSliderCtrl.h"
#include "gui/guiTickCtrl.h"
#include "gui/guiStackCtrl.h"
#include "gui/guiTabBookCtrl.h"
#include "gui/guiWindowCtrl.h"
#include "gui/guiCanvas.h"
#include "gui/guiTSControl.h"
#include "gui/guiTextCtrl.h"
#include "gui/guiTextEditCtrl.h"
#include "gui/guiTextEditSliderCtrl.h"

namespace Gui {

// A class is named here by the address of its dynClassRep, so its header has to be included above.
// The registry is given pointers to static objects, which last for the whole run, so nothing is
// allocated or handed over for freeing.
void registerClasses() {
    // The profile type goes in ahead of the class records, so it is already known when the control
    // classes follow.
    registerGuiProfileType();
    AbstractClassRep::registerClassRep(&GuiControlProfile::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiCursor::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiControl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiCanvas::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTSCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTextCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTextEditCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTextEditSliderCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiFadeinBitmapCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapBorderCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiChunkedBitmapCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBackgroundCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiAviBitmapCtrl::dynClassRep);
    // The button classes are listed base first: GuiButtonBaseCtrl comes before GuiCheckBoxCtrl,
    // which comes before GuiRadioCtrl, and GuiButtonCtrl precedes the icon and toolbox buttons. A
    // new button fits this order when placed after its base.
    AbstractClassRep::registerClassRep(&GuiButtonBaseCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiButtonCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBorderButtonCtrl::dynClassRep);
    // This and the next three records all come from guiCheckBoxCtrl.h, so that one include serves
    // four lines.
    AbstractClassRep::registerClassRep(&GuiCheckBoxCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiRadioCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiIconButtonCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiToolboxButtonCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapButtonCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapButtonTextCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiStackControl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiScrollCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiFrameSetCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiPaneControl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiSliderCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiColorPickerCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTickCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiInputCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiMouseEventCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiNoMouseCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiEffectCanvas::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiVectorFieldCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiControlArrayControl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiProgressCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTabPageCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTabBookCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiWindowCtrl::dynClassRep);
}

} // namespace Gui
