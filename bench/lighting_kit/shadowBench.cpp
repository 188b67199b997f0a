// CPU cost of the dynamic shadows of the 32 chess pieces in one frame (640 x 480, the camera of
// the whole-board golden, a sun, the playing surface as the receiver), beside the 16.7 ms of a
// 60 Hz frame. Nothing is rasterised: the graphics processor's command stream is written to
// memory and dropped, so the time is the kit's (light setup, partition, mask, drawing commands).
// "still": the pieces stand, so partitions and masks are kept; "moving": every piece moves each
// frame, so each shadow is rebuilt (receiver query, depth-sort partition, mask, blur, upload).
#include "../../tests/lighting_kit/flatReceiver.h"
#include "../../tests/ts/chessSceneGraph.h"

#include "collision/abstractPolyList.h"
#include "core/memStream.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "lighting/objectShadows.h"
#include "lighting/shadow.h"
#include "scene/container.h"
#include "scene/objectTypes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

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

// The playing surface as one upward polygon.
class Table : public FlatReceiver {
public:
    Table() : FlatReceiver(4.4f) {}
};

U32 gNow = 1000;
U32 benchClock() {
    return gNow;
}

void BM_PieceShadowsNoRaster(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    if (!StringTable)
        _StringTable::create();
    zuvedHostShutdown();
    zuvedInit();
    GL_Init();
    TextureManager::create();
    TextureManagerGL::install();
    chessScene::install();
    SceneState::smResetShapeRenderState = TSShapeInstance::resetRenderState;
    installLightManagerFactory();
    lkObjectShadows::lkRealTime = benchClock;
    Shadow::smVirtualTime = benchClock;
    LightManager::lkUseDynamicShadows = true;
    LightManager::lkDynamicShadowQuality = 0;
    {
        chessScene::Set set = chessScene::makeSet(load, chessScene::makeTexture("black", 0, false));
        chessScene::World world(set, 0);
        Table table;
        gClientContainer.addObject(&table);
        LightInfo sun;
        sun.mType = LightInfo::Vector;
        sun.mDirection = Point3F(0.45f, 0.55f, -0.7f);
        sun.mDirection.normalize();
        sun.mColor = ColorF(0.85f, 0.85f, 0.8f, 1);
        auto* lm = static_cast<LightManager*>(world.graph.getLightManager());
        lm->lkRegisterGlobalLight(&sun);
        lm->lkSetSpecialLight(LightManager::slSunLightType, &sun);
        const Point3F eye(0, -10, 9);
        const MatrixF view = chessScene::camera(eye, Point3F(0, -0.5f, 0), 640, 480);
        std::vector<std::unique_ptr<lkObjectShadows>> sets;
        for (size_t i = 1; i < world.objects.size(); ++i)
            sets.push_back(std::make_unique<lkObjectShadows>());
        static std::vector<U8> sink(64u << 20);
        double total = 0;
        U32 drawn = 0, frames = 0;
        for (auto _ : state) {
            gNow += 16;
            const F32 step = (frames & 1) ? 0.01f : -0.01f;
            const auto t0 = std::chrono::steady_clock::now();
            GXRedirectWriteGatherPipe(sink.data());
            dglLoadMatrix(&view);
            for (size_t i = 1; i < world.objects.size(); ++i) {
                chessScene::ShapeObject* piece = world.objects[i].get();
                if (moving) {
                    MatrixF m = piece->getRenderTransform();
                    m.setPosition(m.getPosition() + Point3F(step, 0, 0));
                    piece->setTransform(m);
                    piece->setRenderTransform(m);
                }
                lm->lkSetupLights(piece);
                const F32 dist = (piece->getRenderTransform().getPosition() - eye).len();
                sets[i - 1]->lkRender(piece, piece->instance, dist, 0, 0.7f, 0.2f, U32(-1), false, false);
                drawn += sets[i - 1]->getDrawnCount();
                lm->lkResetLights();
            }
            GXRestoreWriteGatherPipe();
            total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            ++frames;
        }
        const double ms = total / double(state.iterations());
        state.counters["ms/frame"] = ms;
        state.counters["of16.7ms"] = ms / 16.7;
        state.counters["shadows/frame"] = double(drawn) / double(state.iterations());
        sets.clear();
        gClientContainer.removeObject(&table);
    }
    lkObjectShadowMonitor::lkAllObjectShadows.clear();
    gShapes.clear();
    SceneState::smResetShapeRenderState = nullptr;
    chessScene::remove();
    TextureManager::destroy();
    TextureManager::setGLHooks({});
    zuvedHostShutdown();
}

} // namespace

// Argument: 0 still pieces, 1 every piece moving each frame.
BENCHMARK(BM_PieceShadowsNoRaster)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
