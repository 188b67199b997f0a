// The script system, the GUI classes, the resource manager over a disc, the GL emulation and the
// texture manager, started once for the GUI benchmarks.
#include "console/console.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "gfx/gTexManagerGL.h"
#include "gui/guiClasses.h"
#include "platform/frameAllocator.h"
#include "sdk/dvd/dvd.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

void guiBenchStartGL();

// registerMore adds classes beside the GUI's before the registry is built.
void guiBenchStartSystems(const char* discRoot, void (*registerMore)()) {
    _StringTable::create();
    MathTypes::registerTypes();
    Sim::installObjectModel();
    Gui::registerClasses();
    if (registerMore)
        registerMore();
    Con::init();
    Sim::initializeClassRegistry();
    Sim::init();
    DVDHostMount(discRoot);
    ResManager::create();
    GBitmap::registerResourceTypes();
    GFont::registerResourceTypes();
    if (!FrameAllocator::smBuffer)
        FrameAllocator::init(3u << 20);
    guiBenchStartGL();
    TextureManager::create();
    TextureManagerGL::install();
}
