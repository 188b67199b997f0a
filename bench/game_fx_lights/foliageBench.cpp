// Foliage drawing against the 16.7 ms frame: 10,000 billboards on flat ground, seen from inside
// the field, with culling through the quad tree and without it. Measured up to the command
// stream (commands written to memory and dropped); the time per iteration is the time per frame,
// beside the billboards each frame tests.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "collision/collision.h"
#include "console/stringTableEntry.h"
#include "core/stringTable.h"
#include "game/fx/fxFoliageReplicator.h"
#include "game/fx/keyAnimation.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneState.h"

// The processor's command writer (its SDK header cannot meet the engine's in one file).
void* GXRedirectWriteGatherPipe(void* ptr);
void GXRestoreWriteGatherPipe();

namespace {

// The time both FxClock functions return. Only frames() moves it, so animation advances by a fixed
// step however fast the machine is.
U32 gNow = 0;

class Floor : public SceneObject {
public:
    Floor() {
        // The terrain bit lets ray casts that look for terrain find this object. It enters the
        // client container directly, without registerObject, so the destructor has to take it out
        // again.
        mTypeMask |= TerrainObjectType;
        mObjBox = Box3F(-1000, -1000, -1000, 1000, 1000, 1000);
        resetWorldBox();
        gClientContainer.addObject(this);
    }
    ~Floor() override { gClientContainer.removeObject(this); }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        // A crossing in either direction hits. Ends on the same side are rejected, which also
        // rules out equal heights and so a zero divisor. From z = 4 to z = -12, t is 4 / 16 =
        // 0.25.
        if ((start.z > 0) == (end.z > 0))
            return false;
        info->t = start.z / (start.z - end.z);
        info->normal.set(0, 0, 1);
        info->object = this;
        return true;
    }
};

class ClientFoliage : public fxFoliageReplicator {
public:
    ClientFoliage() { mNetFlags |= IsGhost; }
};

// The floor is declared first, so it exists before the foliage is placed on it and is destroyed
// after the foliage.
struct Field {
    Floor floor;
    std::unique_ptr<ClientFoliage> foliage;
    std::unique_ptr<SceneState> state;
    TextureHandle grass;

    explicit Field(bool culling) {
        if (!StringTable)
            _StringTable::create();
        zuvedHostShutdown();
        zuvedInit();
        GL_Init();
        TextureManager::create();
        TextureManagerGL::install();
        FxClock::realMilliseconds = [] { return gNow; };
        FxClock::virtualMilliseconds = [] { return gNow; };
        auto* bitmap = new GBitmap(16, 16, false, GBitmap::RGBA);
        for (U32 i = 0; i < 16 * 16; ++i) {
            U8* p = bitmap->getWritableBits() + i * 4;
            // Alpha is opaque in columns 4 to 11 and zero elsewhere, so half of each billboard is
            // transparent.
            p[0] = 60, p[1] = 160, p[2] = 40, p[3] = (i % 16 > 3 && i % 16 < 12) ? 255 : 0;
        }
        grass = TextureHandle(TextureManager::registerTexture("bench/grass", bitmap, HeldTexture, false));
        foliage = std::make_unique<ClientFoliage>();
        fxFoliageReplicator::tagFieldData& f = foliage->mFieldData;
        // Must match the name the bitmap was registered under above.
        f.mFoliageFile = Con::intern("bench/grass");
        f.mSeed = 1;
        f.mFoliageCount = 10000;
        f.mOuterRadiusX = f.mOuterRadiusY = 256;
        f.mCullResolution = 16;
        f.mUseCulling = culling;
        f.mSwayOn = true;
        f.mViewDistance = 60;
        // The fade slopes are set by hand as reciprocals of the fade regions: a region of 20 units
        // would give 0.05 per unit.
        foliage->mFadeInSlope = 1.0f / f.mFadeInRegion;
        foliage->mFadeOutSlope = 1.0f / f.mFadeOutRegion;
        foliage->setTransform(MatrixF(true));
        foliage->setRenderTransform(MatrixF(true));
        foliage->CreateFoliage();
        // Stops the run unless every billboard was placed; otherwise the culled and unculled
        // figures could describe fields of different sizes.
        if (foliage->getItemCount() != 10000)
            std::abort();
        // The camera stands about 36 units from the centre of a field of radius 256, so with a
        // view distance of 60 much of the field is out of range.
        MatrixF camera(Point3F(-0.2f, 0, 0.7f), Point3F(20, -30, 2));
        MatrixF modelview = camera;
        modelview.inverse();
        state = std::make_unique<SceneState>(nullptr, 1, -0.1, 0.1, -0.075, 0.075, 0.1, 500, RectI(0, 0, 640, 480),
                                             camera.getPosition(), modelview, 400.0f, 500.0f, ColorF(0, 0, 0, 1), 0,
                                             nullptr, TextureHandle(), 1.0f);
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedLoadMatrixf(reinterpret_cast<const F32*>(&modelview));
    }
    ~Field() {
        // Members are destroyed only after this body, which would be too late for those holding
        // textures. They are released here by hand, before the texture manager goes.
        state.reset();
        foliage.reset();
        grass = TextureHandle();
        TextureManager::destroy();
        TextureManager::setGLHooks({});
        zuvedHostShutdown();
    }
};

// Both variants come through here with the same seed and camera, and differ only in mUseCulling.
void frames(benchmark::State& state, bool culling) {
    Field field(culling);
    static std::vector<U8> sink(64u << 20);
    U64 tested = 0;
    for (auto _ : state) {
        // Moves the clock on by one 16 ms frame, so that the sway changes between draws.
        gNow += 16;
        GXRedirectWriteGatherPipe(sink.data());
        field.foliage->renderObject(field.state.get(), nullptr);
        GXRestoreWriteGatherPipe();
        // Read after drawing, when the list belongs to the frame just rendered. The sum is divided
        // by the iterations to give an average per frame.
        tested += field.foliage->mRenderList.visibleItems.size();
    }
    state.counters["billboards tested/frame"] = double(tested) / double(state.iterations());
}

void BM_FoliageCulled(benchmark::State& state) {
    frames(state, true);
}
BENCHMARK(BM_FoliageCulled)->Unit(benchmark::kMillisecond);

void BM_FoliageUnculled(benchmark::State& state) {
    frames(state, false);
}
BENCHMARK(BM_FoliageUnculled)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
