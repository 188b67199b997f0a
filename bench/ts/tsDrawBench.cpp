// Frame time of the chess set (board and 32 pieces, drawn instance by instance) at 640 x 480:
// the shape code's share up to the command stream (commands written to memory and dropped),
// and the whole frame through the software graphics processor.
#include "../../tests/ts/chessScene.h"

#include "core/memStream.h"
#include "core/stringTable.h"
#include "gfx/zuvEd.h"
#include "sdk/gx/GXHost.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

// The processor's command writer (its SDK header cannot meet the engine's in one file).
void* GXRedirectWriteGatherPipe(void* ptr);
void GXRestoreWriteGatherPipe();

namespace {

std::map<std::string, std::unique_ptr<TSShape>> gShapes;

TSShape* load(const char* file) {
    auto& slot = gShapes[file];
    if (!slot) {
        std::ifstream in(std::string(BRASK_DISC "/shapes/") + file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string bytes = ss.str();
        MemStream s(U32(bytes.size()), bytes.data(), true, false);
        s.setStatus(Stream::Ok);
        slot = std::make_unique<TSShape>();
        if (!slot->read(&s))
            slot.reset();
    }
    return slot.get();
}

struct Frame {
    chessScene::Set set;
    MatrixF view;
    Frame() {
        if (!StringTable)
            _StringTable::create();
        zuvedHostShutdown();
        zuvedInit();
        GL_Init();
        chessScene::install();
        set = chessScene::makeSet(load, chessScene::makeTexture("black", 0, false));
        view = chessScene::camera(Point3F(0, -10, 9), Point3F(0, -0.5f, 0), 640, 480);
    }
    ~Frame() {
        set = {};
        gShapes.clear();
        chessScene::remove();
        zuvedHostShutdown();
    }
    void draw() {
        chessScene::drawSet(set, view);
        TSShapeInstance::resetRenderState();
    }
};

void counters(benchmark::State& state) {
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ChessFrameShapeCode(benchmark::State& state) {
    Frame f;
    static std::vector<U8> sink(64u << 20);
    for (auto _ : state) {
        GXRedirectWriteGatherPipe(sink.data());
        f.draw();
        GXRestoreWriteGatherPipe();
    }
    counters(state);
}
BENCHMARK(BM_ChessFrameShapeCode)->Unit(benchmark::kMillisecond);

void BM_ChessFrameWhole(benchmark::State& state) {
    Frame f;
    const GXHostStats before = gxHostStats();
    for (auto _ : state) {
        f.draw();
        zuvedSwapBuffers();
    }
    counters(state);
    const GXHostStats after = gxHostStats();
    const double frames = double(state.iterations());
    state.counters["pixels/frame"] = double(after.pixels - before.pixels) / frames;
    state.counters["triangles/frame"] = double(after.triangles - before.triangles) / frames;
}
BENCHMARK(BM_ChessFrameWhole)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
