// CPU cost of one renderScene of the chess set (board and 32 pieces as scene objects, the camera
// of the whole-board golden, 640 x 480) beside the 16.7 ms of a 60 Hz frame. Nothing is
// rasterised: the graphics processor's command stream is written to memory and dropped, so the
// time is the scene graph's (fog texture, scene tree, sorting) plus the shape code's drawing up to
// the command stream. The ratio counter is the frame's share of 16.7 ms.
#include "../../tests/ts/chessSceneGraph.h"

#include "core/memStream.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"

#include <benchmark/benchmark.h>

#include <chrono>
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

void BM_ChessRenderSceneNoRaster(benchmark::State& state) {
    if (!StringTable)
        _StringTable::create();
    zuvedHostShutdown();
    zuvedInit();
    GL_Init();
    TextureManager::create();
    TextureManagerGL::install();
    chessScene::install();
    SceneState::smResetShapeRenderState = TSShapeInstance::resetRenderState;
    {
        chessScene::Set set = chessScene::makeSet(load, chessScene::makeTexture("black", 0, false));
        chessScene::World world(set, S32(state.range(0)));
        const MatrixF view = chessScene::camera(Point3F(0, -10, 9), Point3F(0, -0.5f, 0), 640, 480);
        static std::vector<U8> sink(64u << 20);
        double total = 0;
        chessScene::ShapeObject::rendered = 0;
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            GXRedirectWriteGatherPipe(sink.data());
            dglLoadMatrix(&view);
            world.graph.renderScene(0xFFFFFFFF);
            GXRestoreWriteGatherPipe();
            total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
        const double ms = total / double(state.iterations());
        state.counters["ms/frame"] = ms;
        state.counters["of16.7ms"] = ms / 16.7;
        state.counters["objects/frame"] = double(chessScene::ShapeObject::rendered) / double(state.iterations());
    }
    gShapes.clear();
    SceneState::smResetShapeRenderState = nullptr;
    chessScene::remove();
    TextureManager::destroy();
    TextureManager::setGLHooks({});
    zuvedHostShutdown();
}

} // namespace

// Argument: the detail level (0, the golden's) or -2 (chosen from the camera each frame).
BENCHMARK(BM_ChessRenderSceneNoRaster)->Arg(0)->Arg(-2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
