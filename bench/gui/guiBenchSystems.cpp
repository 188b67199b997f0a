// What the GUI benchmarks start before their own controls: the string table, the object model
// and the script system with the GUI classes (and any the caller adds), the simulation, the
// tests' disc of fonts, resources, the frame allocator, the GL emulation and the texture manager.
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

void guiBenchStartSystems(void (*registerMoreClasses)()) {
    _StringTable::create();
    MathTypes::registerTypes();
    Sim::installObjectModel();
    Gui::registerClasses();
    if (registerMoreClasses)
        registerMoreClasses();
    Con::init();
    Sim::initializeClassRegistry();
    Sim::init();
    DVDHostMount(BRASK_BENCH_DISC);
    ResManager::create();
    GBitmap::registerResourceTypes();
    GFont::registerResourceTypes();
    if (!FrameAllocator::smBuffer)
        FrameAllocator::init(3u << 20);
    guiBenchStartGL();
    TextureManager::create();
    TextureManagerGL::install();
}
