// Text lists of 10, 1,000 and 100,000 rows: filling, sorting by a column, and a 640 x 480 frame
// of the list scrolled to its middle inside a scroll control (drawing touches only the visible
// rows, so the frame should not grow with the row count). An inspector tree over 5,000 objects
// (50 groups of 99 objects, all expanded): opening it, rebuilding its rows (what every 31st
// frame does) and a frame of it; the rebuild also over one flat group of 5,000 objects. Frames run through the GL emulation and the software graphics
// processor, beside the 16.7 ms of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include "console/console.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "gfx/gTexManagerGL.h"
#include "gui/guiCanvas.h"
#include "gui/guiClasses.h"
#include "gui/guiScrollCtrl.h"
#include "gui/lists/guiListBoxCtrl.h"
#include "gui/lists/guiListClasses.h"
#include "gui/lists/guiTextListCtrl.h"
#include "gui/lists/guiTreeViewCtrl.h"
#include "platform/frameAllocator.h"
#include "sdk/dvd/dvd.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "sim/simSet.h"

#include <cstdio>
#include <string>

#include "../gui/guiBenchSupport.h"

namespace {


// Thirteen 16 x 20 pieces from x = 0 under a separator row: the tree's connectors.
GBitmap* treeArt() {
    const S32 w = 13 * 17, h = 22;
    GBitmap* b = new GBitmap(U32(w), U32(h), false, GBitmap::RGBA);
    b->fullColour = true;
    for (S32 y = 0; y < h; y++)
        for (S32 x = 0; x < w; x++) {
            U8* p = b->getAddress(x, y);
            const bool sep = y == 0 || y == h - 1 || x % 17 == 16;
            const bool line = x % 17 == 7 || y == 11;
            p[0] = sep ? 255 : 90, p[1] = sep ? 0 : 90, p[2] = sep ? 255 : 90, p[3] = (sep || line) ? 255 : 0;
        }
    return b;
}

void startOnce() {
    static bool started = false;
    if (started)
        return;
    started = true;
    guiBenchStartSystems(BRASK_BENCH_DISC, GuiLists::registerClasses);
    static TextureHandle art(TextureManager::registerTexture("benchTreeArt", treeArt(), KeepBitmapTexture, false));
    Con::evaluate(R"(
        $GUI::fontCacheDirectory = "fonts";
        new GuiControlProfile(GuiDefaultProfile) { modal = true; opaque = true; fillColor = "230 230 220 255";
            fontType = "DejaVu Sans"; fontSize = 14; fontColor = "20 20 20 255"; fontColorHL = "255 255 255 255";
            fillColorHL = "40 80 200 255"; };
        new GuiControlProfile(BenchTreeProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14;
            bitmap = "benchTreeArt"; fontColor = "20 20 20 255"; fontColorSEL = "255 255 255 255";
            fillColorHL = "40 80 200 255"; };
        function BenchTree::onDefineIcons(%this) { return true; }
    )",
                  false, nullptr);
    guiBenchUsePlatform();
    Con::evaluate("createCanvas(\"bench\");", false, nullptr);
}

std::string rowText(S32 i) {
    char text[96];
    // Name, rating and a date: sorting by the middle column mixes the order.
    std::snprintf(text, sizeof(text), "Player %06d\t%d\t2026-%02d-%02d", (i * 7919) % 1000003, 1000 + (i * 37) % 1800,
                  1 + i % 12, 1 + i % 28);
    return text;
}

// Filled while asleep: the row width is measured only once the list has its font. The shown
// list fits the scroll control's width; one measuring its widest row would measure every row
// each time a row is added.
GuiTextListCtrl* freshList() {
    Con::evaluate("if (isObject(BenchList)) BenchList.delete();"
                  "new GuiTextListCtrl(BenchList) { columns = \"0 160 240\"; };",
                  false, nullptr);
    return dynamic_cast<GuiTextListCtrl*>(Sim::findObject("BenchList"));
}

void fill(GuiTextListCtrl* list, S32 rows) {
    for (S32 i = 0; i < rows; i++)
        list->addEntry(U32(i), rowText(i).c_str());
}

void BM_TextListAddRows(benchmark::State& state) {
    startOnce();
    GuiTextListCtrl* list = freshList();
    for (auto _ : state) {
        list->clear();
        fill(list, S32(state.range(0)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TextListAddRows)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_TextListSortNumerical(benchmark::State& state) {
    startOnce();
    GuiTextListCtrl* list = freshList();
    fill(list, S32(state.range(0)));
    bool increasing = true;
    for (auto _ : state) {
        list->sortNumerical(1, increasing);
        increasing = !increasing;
    }
}
BENCHMARK(BM_TextListSortNumerical)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_TextListSortText(benchmark::State& state) {
    startOnce();
    GuiTextListCtrl* list = freshList();
    fill(list, S32(state.range(0)));
    bool increasing = true;
    for (auto _ : state) {
        list->sort(0, increasing);
        increasing = !increasing;
    }
}
BENCHMARK(BM_TextListSortText)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A 400 x 300 scroll control holding the list, on a 640 x 480 screen.
void BM_TextListFrameScrolled(benchmark::State& state) {
    startOnce();
    Con::evaluate("if (isObject(BenchScreen)) BenchScreen.delete();"
                  "new GuiControl(BenchScreen) { extent = \"640 480\"; new GuiScrollCtrl(BenchScroll) {"
                  "  position = \"40 40\"; extent = \"400 300\"; }; };"
                  "Canvas.setContent(BenchScreen);",
                  false, nullptr);
    GuiTextListCtrl* list = freshList();
    auto* scroll = dynamic_cast<GuiScrollCtrl*>(Sim::findObject("BenchScroll"));
    scroll->addObject(list);
    fill(list, S32(state.range(0)));
    list->setSelectedCell(Point2I(0, S32(state.range(0)) / 2));
    for (auto _ : state) {
        Canvas->renderFrame(false, false);
        guiBenchFinish();
    }
    state.counters["budget_ms"] = 16.7;
    state.counters["rows"] = double(list->getNumEntries());
    Con::evaluate("BenchScreen.delete(); BenchList.delete();", false, nullptr);
}
BENCHMARK(BM_TextListFrameScrolled)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A list box on the screen filled with 1,000 and 10,000 items: every insertion sizes the rows to
// the widest item.
void BM_ListBoxAddItems(benchmark::State& state) {
    startOnce();
    Con::evaluate("if (isObject(BenchScreen)) BenchScreen.delete();"
                  "new GuiControl(BenchScreen) { extent = \"640 480\"; new GuiListBoxCtrl(BenchBox); };"
                  "Canvas.setContent(BenchScreen);",
                  false, nullptr);
    auto* box = dynamic_cast<GuiListBoxCtrl*>(Sim::findObject("BenchBox"));
    for (auto _ : state) {
        box->clearItems();
        for (S32 i = 0; i < S32(state.range(0)); i++)
            box->addItem(rowText(i).c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    Con::evaluate("BenchScreen.delete();", false, nullptr);
}
BENCHMARK(BM_ListBoxAddItems)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// `groups` groups of `perGroup` objects under one group (all expanded); with no groups, `perGroup`
// objects straight under it. The default is 5,000 objects with the groups.
void buildWorld(S32 groups = 50, S32 perGroup = 99) {
    Con::evaluate("if (isObject(BenchWorld)) BenchWorld.delete(); new SimGroup(BenchWorld);", false, nullptr);
    auto* world = dynamic_cast<SimGroup*>(Sim::findObject("BenchWorld"));
    world->setExpanded(true);
    auto fill = [perGroup](SimGroup* group) {
        for (S32 i = 0; i < perGroup; i++) {
            auto* o = new SimObject;
            o->registerObject();
            group->addObject(o);
        }
    };
    if (groups == 0)
        fill(world);
    for (S32 g = 0; g < groups; g++) {
        auto* group = new SimGroup;
        group->registerObject();
        group->setExpanded(true);
        world->addObject(group);
        fill(group);
    }
}

GuiTreeViewCtrl* showTree() {
    Con::evaluate("if (isObject(BenchScreen)) BenchScreen.delete();"
                  "new GuiControl(BenchScreen) { extent = \"640 480\"; new GuiScrollCtrl(BenchScroll) {"
                  "  position = \"40 40\"; extent = \"400 400\";"
                  "  new GuiTreeViewCtrl(BenchTreeCtrl) { class = BenchTree; profile = BenchTreeProfile; }; }; };"
                  "Canvas.setContent(BenchScreen);",
                  false, nullptr);
    return dynamic_cast<GuiTreeViewCtrl*>(Sim::findObject("BenchTreeCtrl"));
}

void BM_InspectorTreeOpen(benchmark::State& state) {
    startOnce();
    buildWorld();
    GuiTreeViewCtrl* tree = showTree();
    for (auto _ : state)
        tree->open("BenchWorld", true);
    state.counters["items"] = tree->getItemCount();
    state.counters["rows"] = double(tree->visibleItems().size());
    state.counters["budget_ms"] = 16.7;
}
BENCHMARK(BM_InspectorTreeOpen)->Unit(benchmark::kMillisecond);

// Remembers every object below a set as selected; on an empty tree the ids wait for the rows.
void rememberAll(GuiTreeViewCtrl* tree, SimSet* set) {
    for (U32 i = 0; i < set->size(); i++) {
        SimObject* o = set->at(i);
        tree->addSelection(S32(o->getId()));
        if (auto* inner = dynamic_cast<SimSet*>(o))
            rememberAll(tree, inner);
    }
}

// Arguments: groups, objects per group, and whether every object is remembered as selected.
// Over one flat group every rebuild checks each member of the shown set against the items
// already shown; with a selection every rebuild shows each remembered row selected again.
void BM_InspectorTreeRebuild(benchmark::State& state) {
    startOnce();
    buildWorld(S32(state.range(0)), S32(state.range(1)));
    GuiTreeViewCtrl* tree = showTree();
    if (state.range(2))
        rememberAll(tree, dynamic_cast<SimSet*>(Sim::findObject("BenchWorld")));
    tree->open("BenchWorld", true);
    for (auto _ : state)
        tree->buildVisibleTree(false);
    state.counters["rows"] = double(tree->visibleItems().size());
    state.counters["selected"] = tree->getSelectedItemsCount();
    state.counters["budget_ms"] = 16.7;
}
BENCHMARK(BM_InspectorTreeRebuild)
    ->Args({50, 99, 0})
    ->Args({0, 5000, 0})
    ->Args({50, 99, 1})
    ->Unit(benchmark::kMillisecond);

// Frames of the tree: every 31st of them also rebuilds the rows, which the mean includes.
void BM_InspectorTreeFrame(benchmark::State& state) {
    startOnce();
    buildWorld();
    GuiTreeViewCtrl* tree = showTree();
    tree->open("BenchWorld", true);
    tree->setItemSelected(tree->getFirstRootItem(), true);
    for (auto _ : state) {
        Canvas->renderFrame(false, false);
        guiBenchFinish();
    }
    state.counters["budget_ms"] = 16.7;
}
BENCHMARK(BM_InspectorTreeFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
