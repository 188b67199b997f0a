// The script system, the GUI classes, the resource manager over a disc, the GL emulation and the
// texture manager, started once for the GUI benchmarks.
#include "guiBenchSupport.h"

#include "console/console.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "gfx/gTexManagerGL.h"
#include "gui/guiCanvas.h"
#include "gui/guiClasses.h"
#include "gui/guiServices.h"
#include "platform/frameAllocator.h"
#include "sdk/dvd/dvd.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <chrono>


U32& guiBenchNow() {
    static U32 now = 100000;
    return now;
}

// A 640 x 480 screen whose clocks both read guiBenchNow.
void guiBenchUsePlatform() {
    GuiPlatform platform;
    platform.windowSize = [] { return Point2I(640, 480); };
    platform.hasResolutions = [] { return true; };
    platform.realMilliseconds = [] { return guiBenchNow(); };
    platform.virtualMilliseconds = [] { return guiBenchNow(); };
    Gui::setPlatform(platform);
}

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

// The split of a canvas frame: frames recorded into a display list (no processor), then
// replayed. beforeFrame (may be null) moves the clocks on before each.
void guiBenchSplitFrames(int frames, void (*beforeFrame)(), double* outsideMs, double* processorMs) {
    double outside = 0.0, processor = 0.0;
    for (int i = 0; i < frames; i++) {
        if (beforeFrame)
            beforeFrame();
        const auto t0 = std::chrono::steady_clock::now();
        const unsigned list = guiBenchBeginRecording();
        Canvas->renderFrame(false, false);
        guiBenchEndRecording();
        const auto t1 = std::chrono::steady_clock::now();
        guiBenchReplay(list);
        const auto t2 = std::chrono::steady_clock::now();
        outside += std::chrono::duration<double, std::milli>(t1 - t0).count();
        processor += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    *outsideMs = outside / frames;
    *processorMs = processor / frames;
}
