// Text through the 2-D drawing layer and the software processor: a screen of 2,000 glyphs (25 lines
// of 80 characters) from the font fixture, drawn and waited for; glyphs/s and the time per screen.
#include <benchmark/benchmark.h>

#include "core/memStream.h"
#include "gfx/dgl.h"
#include "gfx/gFont.h"
#include "gfx/gTexManagerGL.h"
#include "platform/frameAllocator.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Times a screen of text drawn through the texture manager and the GL emulation. The benchmark
// starts GL, then the texture manager, and loads the font, all untimed; each iteration then draws
// one line of text 25 times and waits for the processor.
void dglBenchStartGL();
void dglBenchFinish();

namespace {

std::unique_ptr<GFont> loadFont() {
    std::ifstream in(BRASK_BENCH_FONT_DIR "/DejaVu Sans 14 (ansi).uft", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<U8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return nullptr;
    MemStream stream(U32(bytes.size()), bytes.data(), true, false);
    auto font = std::make_unique<GFont>();
    if (!font->read(stream))
        return nullptr;
    return font;
}

void BM_DglTextScreen(benchmark::State& state) {
    dglBenchStartGL();
    // The benchmark library may call this function several times, but the allocator is set up only
    // once.
    if (!FrameAllocator::smBuffer)
        FrameAllocator::init(3u << 20);
    TextureManager::create();
    TextureManagerGL::install();
    {
        // Held in an inner scope so that the font is gone before the texture manager is destroyed.
        std::unique_ptr<GFont> font = loadFont();
        if (!font) {
            state.SkipWithError("font fixture missing");
            TextureManager::destroy();
            return;
        }
        dglSetClipRect(RectI(0, 0, 640, 480));
        std::string line;
        // 7 and 90 share no factor, so the 80 characters all differ, within '!' to 'z'.
        for (int i = 0; i < 80; i++)
            line += char('!' + (i * 7) % 90);
        const int lines = 25;
        for (auto _ : state) {
            for (int l = 0; l < lines; l++)
                dglDrawText(font.get(), Point2I(0, l * 18), line.c_str());
            dglBenchFinish();
        }
        state.counters["glyphs/s"] =
            benchmark::Counter(double(lines) * 80 * state.iterations(), benchmark::Counter::kIsRate);
    }
    TextureManager::destroy();
    TextureManager::setGLHooks({});
}
BENCHMARK(BM_DglTextScreen)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
