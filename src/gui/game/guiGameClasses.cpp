/*
 * Hands the class record of each game control to the engine's class registry, then installs the
 * video player's frame hooks. It is one flat list with no state of its own, and a new control
 * needs both its header and a line here.
 */
#include "gui/game/guiGameClasses.h"

#include "gui/game/guiBitmapFxCtrl.h"
#include "gui/game/guiBitmapTextCtrl.h"
#include "gui/game/guiBitmapTextCtrl2.h"
#include "gui/game/guiBitmapTextExtCtrl.h"
#include "gui/game/guiClockHud.h"
#include "gui/game/guiCrossHairHud.h"
#include "gui/game/guiDrawer2DCtrl.h"
#include "gui/game/guiHealthBarHud.h"
#include "gui/game/guiObjectView.h"
#include "gui/game/guiScreenFaderCtrl.h"
#include "gui/game/guiShapeNameHud.h"
#include "gui/game/guiSpeedometerHud.h"
#include "gui/game/guiTHPCtrl.h"

namespace GuiGame {

void registerClasses() {
    // Naming each record here also makes the linker keep the control's object file when the code
    // is built as a static library.
    AbstractClassRep::registerClassRep(&GuiScreenFaderCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiDrawer2DCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTHPCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiObjectView::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapTextCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapTextCtrl2::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapTextExtCtrl::dynClassRep);
    // GuiBitmapExCtrl has no include under its own name above; its declaration arrives through one
    // of the other headers.
    AbstractClassRep::registerClassRep(&GuiBitmapExCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapFxCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiClockHud::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiCrossHairHud::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiHealthBarHud::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiShapeNameHud::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiSpeedometerHud::dynClassRep);
    CVideoPlayerTHP::installFrameHooks();
}

} // namespace GuiGame
