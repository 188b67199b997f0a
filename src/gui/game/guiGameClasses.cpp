#include "gui/game/guiGameClasses.h"

#include "gui/game/guiBitmapFxCtrl.h"
#include "gui/game/guiBitmapTextCtrl.h"
#include "gui/game/guiBitmapTextCtrl2.h"
#include "gui/game/guiBitmapTextExtCtrl.h"
#include "gui/game/guiDrawer2DCtrl.h"
#include "gui/game/guiObjectView.h"
#include "gui/game/guiScreenFaderCtrl.h"
#include "gui/game/guiTHPCtrl.h"

namespace GuiGame {

void registerClasses() {
    AbstractClassRep::registerClassRep(&GuiScreenFaderCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiDrawer2DCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiTHPCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiObjectView::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapTextCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapTextCtrl2::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapTextExtCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapExCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiBitmapFxCtrl::dynClassRep);
    CVideoPlayerTHP::installFrameHooks();
}

} // namespace GuiGame
