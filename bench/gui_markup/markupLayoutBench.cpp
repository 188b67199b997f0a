// Markup reflow: a full layout of 2, 20 and 100 KB of tagged text at 400 pixels, beside a frame
// of 16.7 ms (the edit control lays its text out again after every key). The font is the tests'
// fixed-width box font, so glyph making costs nothing after the first pass.
#include "../../tests/gui_markup/monoFont.h"

#include "gfx/gBitmap.h"
#include "gui/markup/guiMLTextLayout.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void startUp() {
    static bool started = false;
    if (started)
        return;
    started = true;
    startMonoFontResources("brask-bench-ml-");
    TextureManager::registerTexture("img", new GBitmap(40, 30), PlainTexture, false);
}

std::string markup(size_t bytes) {
    const char* paragraph = "<font:Mono:12>Rules<font:Mono:10> of the <color:ff0000>game<color:000000>: "
                            "the <a:page2>knight</a> moves in an L, two squares one way and one the other."
                            "\t<spush><shadow:1:1>Shadowed<spop> words wrap at the edge of the page. "
                            "<bitmap:img>Text flows beside pictures.<br>";
    std::string text;
    while (text.size() < bytes)
        text += paragraph;
    text.resize(bytes);
    return text;
}

void BM_Reflow(benchmark::State& state) {
    startUp();
    GuiMLTextLayout layout;
    layout.mFontCacheDirectory = "fonts";
    layout.mTextBuffer.set(markup(size_t(state.range(0)) * 1024).c_str());
    GuiMLTextLayout::ProfileStyle profile;
    profile.fontType = "Mono";
    profile.fontSize = 10;
    for (auto _ : state) {
        layout.reflow(400, profile);
        benchmark::DoNotOptimize(layout.mMaxY);
    }
}
BENCHMARK(BM_Reflow)->Arg(2)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
