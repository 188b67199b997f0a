// A menu of 60 controls (bevelled and filled borders, nine-piece bitmap frames, justified text)
// with a tooltip and a cursor, rendered by the canvas at 640 x 480 through the GL emulation and
// the software graphics processor: milliseconds per frame, split into the time spent before the
// processor runs (control tree, 2-D layer, GL emulation) and the processor's own, beside the
// 16.7 ms of a 60 Hz frame (the split comes from frames recorded into a display list, which
// reach no processor, then replayed). And nanoseconds per pointer move routed through the canvas.
#include <benchmark/benchmark.h>

#include "console/console.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "gfx/gTexManagerGL.h"
#include "gui/guiCanvas.h"
#include "gui/guiClasses.h"
#include "gui/guiServices.h"
#include "platform/event.h"
#include "platform/frameAllocator.h"
#include "sdk/dvd/dvd.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <chrono>
#include <string>

void guiBenchStartSystems(void (*registerMoreClasses)());
void guiBenchFinish();
unsigned guiBenchBeginRecording();
void guiBenchEndRecording();
void guiBenchReplay(unsigned list);

namespace {

U32 gNow = 100000;

// A label: its text drawn with the profile's font and justification (bench only).
class LabelCtrl : public GuiControl {
public:
    std::string text = "Castle kingside";
    void onRender(Point2I offset, const RectI& updateRect) override {
        GuiControl::onRender(offset, updateRect);
        renderJustifiedText(offset, getExtent(), text.c_str());
    }
};

GBitmap* frameArt() {
    // Nine 6 x 6 pieces in three rows, magenta separators.
    GBitmap* b = new GBitmap(22, 22, false, GBitmap::RGBA);
    b->fullColour = true;
    for (S32 y = 0; y < 22; y++)
        for (S32 x = 0; x < 22; x++) {
            U8* p = b->getAddress(x, y);
            const bool sep = y % 7 == 0 || (x % 7 == 6) || x == 21;
            p[0] = sep ? 255 : U8(60 + x * 8), p[1] = sep ? 0 : U8(80 + y * 6), p[2] = sep ? 255 : 140, p[3] = 255;
        }
    return b;
}

GBitmap* cursorArt() {
    GBitmap* b = new GBitmap(12, 16, false, GBitmap::RGBA);
    b->fullColour = true;
    for (S32 y = 0; y < 16; y++)
        for (S32 x = 0; x < 12; x++) {
            U8* p = b->getAddress(x, y);
            p[0] = p[1] = p[2] = 255;
            p[3] = x <= y * 3 / 4 ? 255 : 0;
        }
    return b;
}

void startOnce() {
    static bool started = false;
    if (started)
        return;
    started = true;
    guiBenchStartSystems(nullptr);
    // Kept for the whole run, like the canvas's own textures.
    static TextureHandle frame(TextureManager::registerTexture("benchFrame", frameArt(), KeepBitmapTexture, false));
    static TextureHandle cursor(TextureManager::registerTexture("benchCursor", cursorArt(), PlainTexture, false));
    Con::evaluate(R"(
        $GUI::fontCacheDirectory = "fonts";
        new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14;
            fontColor = "255 255 255 255"; fillColor = "250 240 10 255"; borderColor = "10 250 250 255"; };
        new GuiControlProfile(Backdrop) { opaque = true; fillColor = "30 50 90 255"; };
        new GuiControlProfile(Bevel) { opaque = true; fillColor = "60 80 130 255"; border = 4;
            bevelColorHL = "200 210 255 255"; bevelColorLL = "10 10 30 255"; borderColor = "90 100 160 255";
            fontType = "DejaVu Sans"; fontSize = 14; fontColor = "255 255 255 255"; justify = center; };
        new GuiControlProfile(Filled) { border = 5; fillColor = "20 30 50 255"; borderColor = "220 220 220 255";
            fontType = "DejaVu Sans"; fontSize = 14; fontColor = "255 230 180 255"; };
        new GuiControlProfile(Framed) { border = -2; bitmap = "benchFrame"; };
        new GuiCursor(BenchCursor) { bitmapName = "benchCursor"; hotSpot = "0 0"; };
    )",
                  false, nullptr);
    GuiPlatform platform;
    platform.windowSize = [] { return Point2I(640, 480); };
    platform.hasResolutions = [] { return true; };
    platform.realMilliseconds = [] { return gNow; };
    platform.virtualMilliseconds = [] { return gNow; };
    Gui::setPlatform(platform);
}

// The backdrop, 6 panels and 9 controls in each: 61 controls under the canvas.
GuiCanvas* buildMenu() {
    Con::evaluate("createCanvas(\"bench\");", false, nullptr);
    GuiControl* content = new GuiControl;
    content->registerObject("Menu");
    Con::evaluate("Menu.Profile = Backdrop;", false, nullptr);
    for (S32 panel = 0; panel < 6; panel++) {
        GuiControl* box = new GuiControl;
        box->registerObject();
        content->addObject(box);
        Con::evaluatef("%d.Profile = Bevel;", box->getId());
        box->resize(Point2I(10 + (panel % 3) * 210, 20 + (panel / 3) * 230), Point2I(200, 220));
        for (S32 i = 0; i < 9; i++) {
            GuiControl* c = i % 3 == 2 ? static_cast<GuiControl*>(new GuiControl) : new LabelCtrl;
            c->registerObject();
            box->addObject(c);
            const char* profile = i % 3 == 0 ? "Bevel" : (i % 3 == 1 ? "Filled" : "Framed");
            Con::evaluatef("%d.Profile = %s; %d.tooltip = \"Move the knight\"; %d.hovertime = 0;", c->getId(), profile,
                           c->getId(), c->getId());
            c->resize(Point2I(10, 10 + i * 22), Point2I(180, 20));
        }
    }
    Canvas->setContentControl(content);
    Con::evaluate("Canvas.setCursor(BenchCursor);", false, nullptr);
    MouseMoveEvent move;
    move.x = 60;
    move.y = 40;
    Canvas->processMouseMoveEvent(&move);
    return Canvas;
}

void BM_RenderFrameMenu60(benchmark::State& state) {
    startOnce();
    {
        GuiCanvas* canvas = buildMenu();
        canvas->renderFrame(false, false); // the tooltip's hover starts
        gNow += 10;
        for (auto _ : state) {
            canvas->renderFrame(false, false);
            guiBenchFinish();
        }
        // The split: frames recorded into a display list (no processor), then replayed.
        double outside = 0.0, processor = 0.0;
        const int splitFrames = 20;
        for (int i = 0; i < splitFrames; i++) {
            const auto t0 = std::chrono::steady_clock::now();
            const unsigned list = guiBenchBeginRecording();
            canvas->renderFrame(false, false);
            guiBenchEndRecording();
            const auto t1 = std::chrono::steady_clock::now();
            guiBenchReplay(list);
            const auto t2 = std::chrono::steady_clock::now();
            outside += std::chrono::duration<double, std::milli>(t1 - t0).count();
            processor += std::chrono::duration<double, std::milli>(t2 - t1).count();
        }
        state.counters["ms_outside_gx"] = outside / splitFrames;
        state.counters["ms_in_gx"] = processor / splitFrames;
        state.counters["share_outside_gx_%"] = 100.0 * outside / (outside + processor);
        state.counters["budget_ms"] = 16.7;
        state.counters["tooltip_shown"] = canvas->isTooltipShown();
        Con::evaluate("Canvas.delete(); Menu.delete();", false, nullptr);
    }
}
BENCHMARK(BM_RenderFrameMenu60)->Unit(benchmark::kMillisecond);

// Pointer moves over the menu: each finds the control under the pointer (enter and leave as it
// crosses controls) and hands it the move.
void BM_RoutedPointerMove(benchmark::State& state) {
    startOnce();
    GuiCanvas* canvas = buildMenu();
    MouseMoveEvent move;
    S32 step = 0;
    for (auto _ : state) {
        move.x = (step * 7) % 640;
        move.y = (step * 13) % 480;
        canvas->processMouseMoveEvent(&move);
        step++;
    }
    Con::evaluate("Canvas.delete(); Menu.delete();", false, nullptr);
}
BENCHMARK(BM_RoutedPointerMove);

} // namespace

BENCHMARK_MAIN();
