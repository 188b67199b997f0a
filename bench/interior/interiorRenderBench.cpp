// Drawing the generated building (three rooms, light maps, a crate) from inside its first room at
// 640 x 480, to hold against the 16.7 ms frame: our share up to the command stream (commands
// written to memory and dropped), zones replayed from display lists as an instance does, and the
// whole frame through the software graphics processor.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "console/console.h"
#include "core/memStream.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/glState.h"
#include "gfx/zuvEd.h"
#include "interior/interior.h"
#include "interior/interiorRes.h"
#include "interior/interiorZones.h"
#include "sdk/gx/GXHost.h"

// The write-gather redirect of the graphics processor (its own header cannot meet the engine's).
void* GXRedirectWriteGatherPipe(void* ptr);
// Ends what the redirect began: each timed pass that redirects must restore before it finishes.
void GXRestoreWriteGatherPipe();

namespace {

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, not
// an error.
std::string fixtureBytes(const char* name) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/interior/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Holds all that one benchmark draws with. A null level means that loading or preparation failed,
// so callers test it before draw, which does not. The level is borrowed from building and is not
// deleted here.
struct Frame {
    std::unique_ptr<InteriorResource> building;
    std::vector<TextureHandle> textures;
    Interior* level = nullptr;
    Point3F eye{0.6f, 3.5f, 1.6f};
    Point3F target{24, 3.5f, 1.2f};

    // The library may call a benchmark function several times while it settles the iteration
    // count, so this set-up must bear repeating: the string table and texture manager are made
    // only when absent.
    Frame() {
        if (!StringTable)
            _StringTable::create();
        Con::init();
        zuvedHostShutdown();
        zuvedInit();
        GL_Init();
        if (!TextureManager::isActive())
            TextureManager::create();
        TextureManagerGL::install();
        std::string bytes = fixtureBytes("building.dif");
        MemStream stream(U32(bytes.size()), bytes.data(), true, false);
        building.reset(static_cast<InteriorResource*>(constructInteriorDIF(stream)));
        // The two materials, registered as preparation will look them up.
        for (const char* name : {"interiors/stone", "interiors/brick"}) {
            auto* bitmap = new GBitmap(128, 128, true, GBitmap::RGB);
            // Fills the largest level with a repeating pattern of values from 90 to 209: byte 1
            // gets 97 and byte 18 gets 96. This must come before extrudeMipLevels, which derives
            // the smaller levels from it.
            for (U32 i = 0; i < bitmap->getLevelBytes(0); ++i)
                bitmap->getWritableBits()[i] = U8(90 + (i * 7) % 120);
            bitmap->extrudeMipLevels();
            textures.emplace_back(TextureManager::registerTexture(name, bitmap, InteriorMipTexture, false));
        }
        level = building ? building->getDetailLevel(0) : nullptr;
        if (level && !level->prepForRendering("interiors"))
            level = nullptr;

        dglSetViewport(RectI(0, 0, 640, 480));
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        // Half-widths of 0.5 and 0.375 at a near distance of 0.5 give a view 90 degrees wide and
        // about 74 high, in the 4:3 shape of the viewport.
        dglSetFrustum(-0.5, 0.5, -0.375, 0.375, 0.5, 200, false);
        zuvedMatrixMode(GL_MODELVIEW);
        Point3F forward = target - eye;
        forward.normalize();
        Point3F right;
        mCross(forward, Point3F(0, 0, 1), &right);
        // The view is tilted slightly downwards, so the cross product with the vertical is shorter
        // than 1 and needs scaling. The next product needs none, as its two inputs are
        // perpendicular unit vectors. A view straight up or down would give a zero vector here.
        right.normalize();
        Point3F up;
        mCross(right, forward, &up);
        MatrixF camera(true);
        camera.setColumn(0, right);
        camera.setColumn(1, forward);
        camera.setColumn(2, up);
        camera.setPosition(eye);
        // The columns place the camera in the world; drawing needs the opposite, from world to
        // camera, hence the inverse.
        camera.inverse();
        dglLoadMatrix(&camera);
        zuvedEnable(GL_DEPTH_TEST);
        if (level) {
            ZoneVisDeterminer determiner;
            // Runs once per Frame and not in draw, so the timings leave out choosing the active
            // polygons.
            level->setupActivePolyList(determiner, nullptr, eye, forward, Point3F(0, 0, 1), 0, Point3F(1, 1, 1));
            level->setOSCamPosition(eye);
        }
    }
    // Members are destroyed only after this body, which would be after the graphics shutdown;
    // building and the texture handles are therefore released by hand first.
    ~Frame() {
        building.reset();
        textures.clear();
        zuvedHostShutdown();
    }
    // Submits every zone in turn, with no visibility test at this level, between the prep and post
    // lists.
    void draw() {
        level->renderPrepList();
        for (U32 zone = 0; zone < level->getNumZones(); ++zone)
            level->render(zone, false, level->getMaterialList(), 0, nullptr, nullptr);
        level->renderPostList();
    }
};

void BM_InteriorFrameOurCode(benchmark::State& state) {
    Frame f;
    if (!f.level) {
        state.SkipWithError("the building does not prepare");
        return;
    }
    // Static, so the 64 MiB are allocated and zeroed once, outside the timed loop. Each pass
    // writes from the start again. The redirect is given no size, so the commands of one frame
    // must fit.
    static std::vector<U8> sink(64u << 20);
    for (auto _ : state) {
        GXRedirectWriteGatherPipe(sink.data());
        f.draw();
        GXRestoreWriteGatherPipe();
    }
    state.counters["surfaces"] = double(f.level->getSurfaceCount());
}
BENCHMARK(BM_InteriorFrameOurCode)->Unit(benchmark::kMicrosecond);

// As an instance draws after the first frame: each zone's commands replayed from its list.
void BM_InteriorFrameDisplayLists(benchmark::State& state) {
    Frame f;
    if (!f.level) {
        state.SkipWithError("the building does not prepare");
        return;
    }
    std::vector<GLuint> lists(f.level->getNumZones());
    for (U32 zone = 0; zone < lists.size(); ++zone) {
        lists[zone] = zuvedGenLists(1);
        // GL_COMPILE records the commands without executing them. Recording happens before the
        // loop, so only the replay is timed.
        zuvedNewList(lists[zone], GL_COMPILE);
        f.level->render(zone, false, f.level->getMaterialList(), 0, nullptr, nullptr);
        zuvedEndList();
    }
    static std::vector<U8> sink(64u << 20);
    for (auto _ : state) {
        GXRedirectWriteGatherPipe(sink.data());
        // The prep and post lists are not part of the recorded zones, so they run afresh in each
        // pass.
        f.level->renderPrepList();
        for (GLuint list : lists)
            zuvedCallList(list);
        f.level->renderPostList();
        GXRestoreWriteGatherPipe();
    }
    // The lists were generated one at a time, so their names need not be consecutive and each is
    // deleted singly, before the Frame shuts the graphics down.
    for (GLuint list : lists)
        zuvedDeleteLists(list, 1);
}
BENCHMARK(BM_InteriorFrameDisplayLists)->Unit(benchmark::kMicrosecond);

void BM_InteriorFrameWhole(benchmark::State& state) {
    Frame f;
    if (!f.level) {
        state.SkipWithError("the building does not prepare");
        return;
    }
    // The processor's counts keep running, so the figures are differences divided by the passes:
    // from 1,000 to 5,000 triangles over 4 passes is 1,000 a frame.
    const GXHostStats before = gxHostStats();
    for (auto _ : state) {
        f.draw();
        zuvedSwapBuffers();
    }
    const GXHostStats after = gxHostStats();
    const double frames = double(state.iterations());
    state.counters["pixels/frame"] = double(after.pixels - before.pixels) / frames;
    state.counters["triangles/frame"] = double(after.triangles - before.triangles) / frames;
}
BENCHMARK(BM_InteriorFrameWhole)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
