#include "gui/game/guiGameClasses.h"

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
    CVideoPlayerTHP::installFrameHooks();
}

} // namespace GuiGame
