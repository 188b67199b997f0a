#include "gui/game/guiGameClasses.h"

#include "gui/game/guiDrawer2DCtrl.h"
#include "gui/game/guiScreenFaderCtrl.h"

namespace GuiGame {

void registerClasses() {
    AbstractClassRep::registerClassRep(&GuiScreenFaderCtrl::dynClassRep);
    AbstractClassRep::registerClassRep(&GuiDrawer2DCtrl::dynClassRep);
}

} // namespace GuiGame
