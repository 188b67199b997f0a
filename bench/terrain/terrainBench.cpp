// Terrain costs against the frame (16.7 ms) and the physics tick (2 ms): loading a file with its
// grid map, ray casts per second beside a brute-force walk over every triangle under the ray, and
// height queries per second; a whole terrain frame at 640 x 480, split into our code and the
// software graphics processor, and the cost of one blend texture.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "core/memStream.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "platform/frameAllocator.h"
#include "sdk/gx/GXHost.h"
#include "terrain/blender.h"
#include "terrain/terrData.h"
#include "terrain/terrRender.h"

// The processor's command writer (its SDK header cannot meet the engine's in one file).
void* GXRedirectWriteGatherPipe(void* ptr);
void GXRestoreWriteGatherPipe();
void GXDrawDone();

namespace {

// The whole file is read into memory, so later loads measure parsing and not the disk. A file that
// cannot be opened gives an empty string.
std::string fixtureBytes() {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/terrain/rough-v3.ter", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Setup {
    // Member initialisers run before the constructor's body, so the bytes are there when the
    // stream is opened on them.
    std::string bytes = fixtureBytes();
    TerrainBlock block;
    std::vector<std::array<Point3F, 2>> rays;
    Setup() {
        if (!StringTable)
            _StringTable::create();
        ResManager::create();
        MemStream stream(U32(bytes.size()), bytes.data(), true, false);
        TerrainFile* file = readTerrainFile(stream);
        // The parsed terrain is entered under a made-up name and then loaded by that name, which
        // gives the block the resource handle it needs without a file on disk.
        ResourceManager->add("bench/rough.ter", file, true);
        block.setFile(Resource<TerrainFile>(ResourceManager->load("bench/rough.ter")));
        // Rays of 10 to 400 units in every direction from above the ground, as projectiles and
        // line-of-sight tests cast them.
        std::mt19937 rng(7);
        // The seed is fixed, so each run of a build casts the same rays and its figures can be
        // compared with the last.
        std::uniform_real_distribution<F32> xy(0, 2048), z(0, 600), len(10, 400), ang(0, 6.2831853f), down(-1, 0.2f);
        // The count is a power of two because the benchmarks wrap their index with & 4095: ray
        // 4096 is ray 0 again.
        for (int i = 0; i < 4096; i++) {
            const Point3F s(xy(rng), xy(rng), z(rng));
            const F32 a = ang(rng), l = len(rng), d = down(rng);
            // The length is measured on the ground and the slope scales it: l = 100 and d = -0.5
            // end 50 units lower. Most rays descend, since d runs from -1 to 0.2, and they may end
            // outside the 0 to 2048 range of the starts.
            rays.push_back({s, s + Point3F(std::cos(a) * l, std::sin(a) * l, d * l)});
        }
    }
};

Setup& setup() {
    // Built at the first call and then shared by all the benchmarks, so what one leaves on the
    // block, such as its light map, is there for the next.
    static Setup s;
    return s;
}

void BM_TerrainLoad(benchmark::State& state) {
    std::string bytes = setup().bytes;
    for (auto _ : state) {
        MemStream stream(U32(bytes.size()), bytes.data(), true, false);
        // The file is freed at the end of each pass, so the time covers its destruction as well as
        // the load.
        std::unique_ptr<TerrainFile> f(readTerrainFile(stream));
        benchmark::DoNotOptimize(f.get());
    }
}
BENCHMARK(BM_TerrainLoad)->Unit(benchmark::kMillisecond);

void BM_TerrainRay(benchmark::State& state) {
    Setup& s = setup();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        RayInfo info;
        const auto& r = s.rays[i++ & 4095];
        hits += s.block.castRay(r[0], r[1], &info);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hitRate"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_TerrainRay);

// Every triangle of every square the ray's shadow crosses, nearest hit kept.
bool bruteRay(TerrainBlock& b, const Point3F& s, const Point3F& e, F32& bestT) {
    const F32 sq = F32(b.squareSize);
    // The direction is not normalised, so a hit's parameter is a fraction of the ray: 0 at s and 1
    // at e.
    const Point3F d = e - s;
    bool hit = false;
    // The squares walked are the whole bounding box of the ray's shadow, a superset of those it
    // crosses. With squares of 8 units, x from 20 to 50 gives 2 to 6. Floor is needed for negative
    // coordinates: -3 belongs to square -1, where a plain cast would give 0.
    const S32 x0 = S32(std::floor(std::min(s.x, e.x) / sq)), x1 = S32(std::floor(std::max(s.x, e.x) / sq));
    const S32 y0 = S32(std::floor(std::min(s.y, e.y) / sq)), y1 = S32(std::floor(std::max(s.y, e.y) / sq));
    for (S32 y = y0; y <= y1; y++)
        for (S32 x = x0; x <= x1; x++) {
            // Stored heights are in steps of 1/32 unit, so 320 stands for 10 units.
            auto corner = [&](S32 cx, S32 cy) {
                return Point3F(cx * sq, cy * sq, b.heightMap[terrainIndex(U32(cx), U32(cy))] * 0.03125f);
            };
            // The corners go round the square, so 0 and 2 are opposite, as are 1 and 3; the
            // triangle table below relies on this order.
            const Point3F c[4] = {corner(x, y), corner(x, y + 1), corner(x + 1, y + 1), corner(x + 1, y)};
            const bool split = b.findSquare(0, x, y)->flags & GridSquare::SplitFlag;
            // The flag picks the diagonal. Split squares are cut from corner 0 to 2, into
            // triangles 0 1 2 and 0 2 3; the others from 1 to 3, into 0 1 3 and 1 2 3.
            const int tri[2][3] = {{0, split ? 1 : 1, split ? 2 : 3}, {split ? 0 : 1, 2, 3}};
            for (const auto& t : tri) {
                const Point3F e1 = c[t[1]] - c[t[0]], e2 = c[t[2]] - c[t[0]];
                const Point3F p = mCross(d, e2);
                const F32 det = mDot(e1, p);
                // A determinant near zero means that the ray runs parallel to the triangle, and
                // the divisions below would blow up.
                if (std::fabs(det) < 1e-12f)
                    continue;
                const Point3F q = s - c[t[0]];
                const F32 u = mDot(q, p) / det;
                const Point3F r = mCross(q, e1);
                const F32 v = mDot(d, r) / det, tt = mDot(e2, r) / det;
                // A hit needs u, v and their sum within the triangle and tt within the segment.
                // The sign of det is not tested, so both faces count. The first hit is taken
                // whatever bestT held, and without a hit bestT is left as it was.
                if (u >= 0 && v >= 0 && u + v <= 1 && tt >= 0 && tt <= 1 && (!hit || tt < bestT)) {
                    hit = true;
                    bestT = tt;
                }
            }
        }
    return hit;
}

void BM_TerrainRayBruteForce(benchmark::State& state) {
    Setup& s = setup();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        F32 t = 0;
        // The rays and their order are those of BM_TerrainRay, so over whole passes of 4,096 the
        // two hit rates can be held against each other.
        const auto& r = s.rays[i++ & 4095];
        hits += bruteRay(s.block, r[0], r[1], t);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hitRate"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_TerrainRayBruteForce);

void BM_TerrainHeight(benchmark::State& state) {
    Setup& s = setup();
    size_t i = 0;
    F32 sum = 0;
    for (auto _ : state) {
        const auto& r = s.rays[i++ & 4095];
        // The height is reset for each query and the result goes into the sum, which keeps the
        // compiler from dropping the work.
        F32 h = 0;
        s.block.getHeight(Point2F(r[0].x, r[0].y), &h);
        sum += h;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainHeight);

// Our share of a terrain frame at 640 x 480 (90-degree view, far distance 800, rough terrain): the
// level-of-detail walk, the texture cache and the tessellation of both passes, without the GL.
void BM_TerrainFrameCpu(benchmark::State& state) {
    Setup& s = setup();
    // The frame allocator is remade with 3 MiB only if its mark is below that.
    if (FrameAllocator::smHighWaterMark < (3u << 20)) {
        FrameAllocator::destroy();
        FrameAllocator::init(3 << 20);
    }
    TerrainRender::initTextureCache();
    F32 ground = 0;
    s.block.getHeight(Point2F(1024, 1024), &ground);
    TerrainView v;
    Point3F forward(0.96f, 0.0f, -0.28f);
    forward.normalize();
    Point3F up(0, 0, 1);
    // With forward (0.96, 0, -0.28), right comes out as (0, -1, 0) and the second cross product
    // tilts up to (0.28, 0, 0.96), so the three axes are perpendicular.
    Point3F right = mCross(forward, up);
    right.normalize();
    up = mCross(right, forward);
    v.cameraToObject.identity();
    // The camera looks along its own y axis: the columns are right, forward, up and position.
    v.cameraToObject.setColumn(0, right);
    v.cameraToObject.setColumn(1, forward);
    v.cameraToObject.setColumn(2, up);
    v.cameraToObject.setColumn(3, Point3F(1024, 1024, ground + 30));
    const F64 frustum[6] = {-1, 1, -0.75, 0.75, 1, 800};
    std::copy(frustum, frustum + 6, v.frustum);
    // Half the width of 640 pixels over the frustum's half width of 1 at distance 1: something 10
    // units wide at distance 100 covers 32 pixels.
    v.worldToScreen = 320;
    TerrainRender::mFarDistance = 800;
    U32 chunks = 0;
    for (auto _ : state) {
        TerrainRender::buildTextures(&s.block, nullptr, v, {});
        // Reset in each pass, so the counter holds the last frame's chunks and not a running
        // total. The counting itself is inside the measured time.
        chunks = 0;
        // Head and tail are markers, not textures. Each texture on the frame list may lead a chain
        // through nextLink, and each link has its own list of chunks.
        for (AllocatedTexture* t = TerrainRender::mTextureFrameListHead.next;
             t != &TerrainRender::mTextureFrameListTail; t = t->next)
            for (AllocatedTexture* l = t; l; l = l->nextLink)
                for (EmitChunk* c = l->list; c; c = c->next)
                    ++chunks;
        TerrainRender::renderBlock(&s.block, nullptr, v, {});
    }
    state.counters["chunks"] = chunks;
    TerrainRender::flushCache();
}
BENCHMARK(BM_TerrainFrameCpu)->Unit(benchmark::kMillisecond);

// The same frame through the GL emulation at 640 x 480, with two materials, the light map and
// textures already built: our share up to the command stream (commands written to memory and
// dropped), and the whole frame through the software graphics processor.
struct GLFrame {
    MatrixF view;
    TerrainView terrainView;
    std::unique_ptr<Blender> blender;
    GLFrame() {
        Setup& s = setup();
        if (FrameAllocator::smHighWaterMark < (3u << 20)) {
            FrameAllocator::destroy();
            FrameAllocator::init(3 << 20);
        }
        zuvedHostShutdown();
        zuvedInit();
        GL_Init();
        // The destructor leaves the texture manager running, so a later GLFrame must not create it
        // twice.
        if (!TextureManager::isActive())
            TextureManager::create();
        TextureManagerGL::install();
        if (!TerrainRender::mBlendBitmap)
            TerrainRender::mBlendBitmap = new GBitmap(128, 128, true, GBitmap::RGB5551);
        TerrainRender::initTextureCache();
        TerrainRender::mTextureFreeListPrimed = false;
        TerrainRender::mLastBlendedLighting = LightManager::lkAllowBlendedTerrainDynamicLighting();
        TerrainFile* f = s.block.file();
        U8* maps[2] = {f->getOrMakeAlphaMap(0), f->getOrMakeAlphaMap(1)};
        blender = std::make_unique<Blender>(2, 5, maps);
        const U8 colours[2][3] = {{120, 92, 60}, {70, 130, 50}};
        for (int i = 0; i < 2; ++i) {
            auto* bmp = new GBitmap(256, 256, false, GBitmap::RGB);
            for (U32 p = 0; p < 256 * 256; ++p)
                std::copy(colours[i], colours[i] + 3, bmp->getWritableBits() + 3 * p);
            // The smaller levels are derived from the full-size one, so it must be filled first.
            bmp->extrudeMipLevels();
            blender->addSourceTexture(i, bmp);
        }
        // The block gets a plain pointer while this struct keeps ownership, so the destructor must
        // clear it before the blender goes.
        s.block.blender = blender.get();
        // The block outlives the GLFrame, so only the first one pays for the lighting; later ones
        // reuse the bitmap.
        if (!s.block.lightMap) {
            s.block.lightMap = new GBitmap(512, 512, false, GBitmap::RGB5551);
            Point3F sun(0.6f, 0.3f, -0.5f);
            sun.normalize();
            s.block.relight(ColorF(0.95f, 0.9f, 0.75f), ColorF(0.3f, 0.32f, 0.4f), sun);
        }
        F32 ground = 0;
        s.block.getHeight(Point2F(1024, 1024), &ground);
        dglSetViewport(RectI(0, 0, 640, 480));
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        dglSetFrustum(-1, 1, -0.75, 0.75, 1, 800, false);
        // Back to the modelview stack, or the camera matrix loaded below would overwrite the
        // projection.
        zuvedMatrixMode(GL_MODELVIEW);
        Point3F forward(0.96f, 0.0f, -0.28f);
        forward.normalize();
        Point3F right = mCross(forward, Point3F(0, 0, 1));
        right.normalize();
        const Point3F up = mCross(right, forward);
        MatrixF cam(true);
        cam.setColumn(0, right);
        cam.setColumn(1, forward);
        cam.setColumn(2, up);
        cam.setPosition(Point3F(1024, 1024, ground + 30));
        view = cam;
        // GL wants world to camera, the inverse of the camera's placement.
        view.inverse();
        dglLoadMatrix(&view);
        zuvedEnable(GL_DEPTH_TEST);
        // The view is read back from GL, so the viewport, the projection and the modelview must
        // all be set by now.
        terrainView = TerrainView::fromGL();
        TerrainRender::mFarDistance = 800;
        // The first frame builds the textures; the frames measured find them cached.
        draw();
        zuvedSwapBuffers();
    }
    ~GLFrame() {
        Setup& s = setup();
        // Cached textures and the light map's handle are dropped while the graphics host still
        // runs, so none is carried into the next host. The light map's bitmap stays on the block.
        TerrainRender::flushCache();
        s.block.blender = nullptr;
        s.block.lightMapTexture = TextureHandle();
        blender.reset();
        zuvedHostShutdown();
    }
    void draw() {
        Setup& s = setup();
        // The textures must be built first, as renderBlock draws with them.
        TerrainRender::buildTextures(&s.block, nullptr, terrainView, {});
        TerrainRender::renderBlock(&s.block, nullptr, terrainView, {});
    }
};

void BM_TerrainFrameOurCode(benchmark::State& state) {
    GLFrame f;
    static std::vector<U8> sink(64u << 20);
    // Read after the constructor's own frame, so the counter shows only what the measured frames
    // built: zero if they found everything cached.
    const S32 built = TerrainRender::mDynamicTextureCount;
    for (auto _ : state) {
        // Each frame overwrites the last from the start of the sink, so one frame's commands must
        // fit in its 64 MiB.
        GXRedirectWriteGatherPipe(sink.data());
        f.draw();
        GXRestoreWriteGatherPipe();
    }
    state.counters["textures built"] = double(TerrainRender::mDynamicTextureCount - built);
}
BENCHMARK(BM_TerrainFrameOurCode)->Unit(benchmark::kMillisecond);

void BM_TerrainFrameWhole(benchmark::State& state) {
    GLFrame f;
    // The totals run on from the constructor's frame, so the difference is taken and divided by
    // the frames measured.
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
BENCHMARK(BM_TerrainFrameWhole)->Unit(benchmark::kMillisecond);

// One blend texture with its mips, processor included: a square of level 2 (16 quads a
// material) and of level 6 (4,096), the most a frame can ask for.
void BM_TerrainBlend(benchmark::State& state) {
    GLFrame f;
    // One target is made outside the loop and blended over in each pass, so its creation is not
    // timed.
    TextureHandle t = TerrainRender::newBlendTexture();
    // A level covers 2^level quads a side: 4 x 4 = 16 for level 2 and 64 x 64 = 4,096 for level 6.
    const int level = int(state.range(0));
    for (auto _ : state) {
        f.blender->blendGL(t, 64, 64, level, nullptr);
        // Waits until the processor has finished, so the drawing is counted in the pass that asked
        // for it.
        GXDrawDone();
    }
}
BENCHMARK(BM_TerrainBlend)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
