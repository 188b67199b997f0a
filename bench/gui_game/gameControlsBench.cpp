// Frames of the game's own controls at 640 x 480 through the GL emulation and the software
// graphics processor, each beside its budget: a screen of extended bitmap text in the sample
// disc's menu font (layout and draw), a screen fader's frame, a movie's frame step (decode and
// draw, beside the 33 ms of a 30 fps frame), the same movie at the screen's 60 Hz (every other
// frame shows the last one again) and an object view showing a piece from the disc's shapes.
#include <benchmark/benchmark.h>

#include "console/console.h"
#include "core/memStream.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "gfx/gTexManagerGL.h"
#include "gui/game/CFontLoader.h"
#include "gui/game/guiGameClasses.h"
#include "gui/game/guiObjectView.h"
#include "gui/game/shapes/objectViewShapes.h"
#include "gui/guiCanvas.h"
#include "gui/guiClasses.h"
#include "platform/frameAllocator.h"
#include "sdk/dvd/dvd.h"
#include "sdk/thp/THPPlayer.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../gui/guiBenchSupport.h"
void VIWaitForRetrace();

namespace {

U32 gStepMs = 0, gRetraces = 0; // what one frame moves on, for the split

// A 640 x 480 movie of ten PNG frames, each a gradient of its own.
std::vector<U8> movie() {
    std::vector<std::vector<U8>> frames;
    for (U32 n = 0; n < 10; n++) {
        GBitmap bitmap(640, 480, false, GBitmap::RGBA);
        U8* p = bitmap.getWritableBits();
        for (U32 y = 0; y < 480; y++)
            for (U32 x = 0; x < 640; x++, p += 4)
                p[0] = U8(x + n * 20), p[1] = U8(y), p[2] = U8((x ^ y) + n), p[3] = 255;
        std::vector<U8> bytes(4u << 20);
        MemStream stream(U32(bytes.size()), bytes.data(), false, true);
        bitmap.writePNG(stream);
        bytes.resize(stream.getPosition());
        frames.push_back(std::move(bytes));
    }
    return thp::buildContainer(640, 480, 30000, frames);
}

// A scratch disc with the sample disc's fonts and shapes, and the movie.
std::string makeDisc() {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "brask-game-controls-bench";
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(fs::path(BRASK_BENCH_SOURCE) / "disc/fonts", root / "fonts", fs::copy_options::recursive);
    fs::copy(fs::path(BRASK_BENCH_SOURCE) / "disc/shapes", root / "shapes", fs::copy_options::recursive);
    const std::vector<U8> bytes = movie();
    FILE* f = std::fopen((root / "bench.thp").c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return root.string();
}

void startOnce() {
    static bool started = false;
    if (started)
        return;
    started = true;
    static const std::string disc = makeDisc();
    guiBenchStartSystems(disc.c_str(), GuiGame::registerClasses);
    registerShapeResources();
    TSShapeInstance::init();
    ObjectViewShapes::install();
    Con::evaluate(R"(
        new GuiControlProfile(GuiDefaultProfile) { modal = true; fontColor = "255 255 255 255"; };
        new GuiControlProfile(Backdrop) { opaque = true; fillColor = "30 50 90 255"; };
    )",
                  false, nullptr);
    guiBenchUsePlatform();
}

// A canvas showing the screen the script builds (named Screen), rendered once per iteration;
// report() notes what the screen showed before it goes.
void renderScreen(benchmark::State& state, const char* screen, U32 stepMs, U32 retraces,
                  void (*report)(benchmark::State&) = nullptr) {
    startOnce();
    Con::evaluate("createCanvas(\"bench\");", false, nullptr);
    Con::evaluate(screen, false, nullptr);
    Con::evaluate("Canvas.setContent(Screen);", false, nullptr);
    Canvas->renderFrame(false, false);
    guiBenchFinish();
    for (auto _ : state) {
        guiBenchNow() += stepMs;
        for (U32 i = 0; i < retraces; i++)
            VIWaitForRetrace();
        Canvas->renderFrame(false, false);
        guiBenchFinish();
    }
    if (report)
        report(state);
    gStepMs = stepMs;
    gRetraces = retraces;
    double outside = 0.0, processor = 0.0;
    guiBenchSplitFrames(10, [] {
        guiBenchNow() += gStepMs;
        for (U32 r = 0; r < gRetraces; r++)
            VIWaitForRetrace();
    }, &outside, &processor);
    state.counters["ms_outside_gx"] = outside;
    state.counters["ms_in_gx"] = processor;
    Con::evaluate("Screen.delete(); Canvas.delete();", false, nullptr);
}

// About 1,024 characters in 16 lines, wrapped to the screen's width.
std::string screenOfText() {
    std::string text;
    const char* words[] = {"The", "knight", "moves", "to", "f3,", "the", "bishop", "takes", "on", "e5", "and",
                           "White", "castles", "kingside;", "élan", "of", "the", "opening."};
    for (U32 i = 0; text.size() < 1024; i++)
        text += std::string(words[i % 18]) + " ";
    text.resize(1024);
    return text;
}

void BM_ExtendedTextScreen(benchmark::State& state) {
    const std::string script = "new GuiControl(Screen) { profile = Backdrop; extent = \"640 480\";"
                               "  new GuiBitmapTextExtCtrl(Text) { position = \"10 10\"; extent = \"620 460\";"
                               "    font = \"fonts/menu.fnt\"; text = \"" +
                               screenOfText() + "\"; }; };";
    renderScreen(state, script.c_str(), 16, 0);
    state.counters["characters"] = 1024;
    state.counters["font_glyphs"] = double(gFontLoaderManager.GetFontData("fonts/menu.fnt")->chars.size());
    state.counters["budget_ms"] = 16.7;
}
BENCHMARK(BM_ExtendedTextScreen)->Unit(benchmark::kMillisecond);

void BM_FaderFrame(benchmark::State& state) {
    renderScreen(state,
                 "new GuiControl(Screen) { profile = Backdrop; extent = \"640 480\";"
                 "  new GuiScreenFaderCtrl(Fader) { extent = \"640 480\"; fadeTime = 1000000; }; };"
                 "Fader.fadeOut();",
                 16, 0);
    state.counters["budget_ms"] = 16.7;
}
BENCHMARK(BM_FaderFrame)->Unit(benchmark::kMillisecond);

// A full-screen looping movie, the clocks moving on stepMs and the given retraces a frame.
void movieScreen(benchmark::State& state, U32 stepMs, U32 retraces, double budgetMs) {
    renderScreen(state,
                 "new GuiControl(Screen) { profile = Backdrop; extent = \"640 480\";"
                 "  new GuiTHPCtrl(Movie) { extent = \"640 480\"; loop = true; }; };"
                 "Movie.setFile(\"bench\");",
                 stepMs, retraces, [](benchmark::State& s) { s.counters["movie_playing"] = THPPlayerGetState() == 2; });
    state.counters["budget_ms"] = budgetMs;
}

void BM_MovieFrameStep640x480(benchmark::State& state) {
    // Two retraces a frame: every iteration decodes and draws the movie's next frame.
    movieScreen(state, 33, 2, 33.3);
}
BENCHMARK(BM_MovieFrameStep640x480)->Unit(benchmark::kMillisecond);

void BM_MovieAt60Hz640x480(benchmark::State& state) {
    // One retrace a frame, as the screen runs: a 30 fps movie shows each frame twice.
    movieScreen(state, 16, 1, 16.7);
}
BENCHMARK(BM_MovieAt60Hz640x480)->Unit(benchmark::kMillisecond);

void BM_ObjectViewPiece(benchmark::State& state) {
    renderScreen(state,
                 "new GuiControl(Screen) { profile = Backdrop; extent = \"640 480\";"
                 "  new GuiObjectView(View) { position = \"120 40\"; extent = \"400 400\"; }; };"
                 "View.setModel(\"shapes/knight.dts\", \"\");",
                 16, 0, [](benchmark::State& s) {
                     GuiObjectView* view = dynamic_cast<GuiObjectView*>(Sim::findObject("View"));
                     s.counters["model_shown"] = view && view->hasModel();
                 });
    state.counters["budget_ms"] = 16.7;
}
BENCHMARK(BM_ObjectViewPiece)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
