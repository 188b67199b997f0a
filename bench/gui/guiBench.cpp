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
#include "platform/event.h"
#include "platform/frameAllocator.h"
#include "sdk/dvd/dvd.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <string>

#include "guiBenchSupport.h"

namespace {

// A label: its text drawn with the profile's font and justification (bench only).
class LabelCtrl : public GuiControl {
public:
    std::string text = "Castle kingside";
    void onRender(Point2I offset, const RectI& updateRect) override {
        GuiControl::onRender(offset, updateRect);
        renderJustifiedText(offset, getExtent(), text.c_str());
    }
};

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
    guiBenchStart();
    {
        GuiCanvas* canvas = buildMenu();
        canvas->renderFrame(false, false); // the tooltip's hover starts
        guiBenchNow() += 10;
        for (auto _ : state) {
            canvas->renderFrame(false, false);
            guiBenchFinish();
        }
        // The split: frames recorded into a display list (no processor), then replayed.
        double outside = 0.0, processor = 0.0;
        guiBenchSplitFrames(20, nullptr, &outside, &processor);
        state.counters["ms_outside_gx"] = outside;
        state.counters["ms_in_gx"] = processor;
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
    guiBenchStart();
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
