// Container queries beside a linear scan of the same objects (pointer picking must answer at
// once), and the CPU cost of building one frame's scene tree without drawing, against the
// 16.7 ms of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "scene/sceneRoot.h"
#include "scene/sceneState.h"

namespace {

// Times ray casts and box queries over random boxes, through a Container and by visiting each
// object, and then the building of a scene tree. World makes the boxes, rays and query boxes from
// a seed equal to the object count, so both methods get the same input. BenchBox stands in for a
// scene object, and slab() is its ray test. Objects are owned by World but also entered in
// containers and the graph, so those entries have to end before the objects die.
bool slab(const Box3F& box, const Point3F& s, const Point3F& e, F32& t) {
    F32 t0 = 0, t1 = 1;
    bool entered = false;
    for (U32 i = 0; i < 3; i++) {
        const F32 d = e[i] - s[i];
        // A segment parallel to this pair of faces either misses outright or is not limited by
        // them; skipping also avoids a division by zero.
        if (d == 0) {
            if (s[i] < box.min[i] || s[i] > box.max[i])
                return false;
            continue;
        }
        // Fractions of the segment at which it crosses the two faces. From -3 to 5 against a box
        // from -1 to 1, d is 8, a is 0.25 and b is 0.5.
        F32 a = (box.min[i] - s[i]) / d, b = (box.max[i] - s[i]) / d;
        if (a > b)
            std::swap(a, b);
        // Only a crossing after the start counts as entering, so a segment that starts inside the
        // box ends up as a miss.
        if (a > t0)
            t0 = a, entered = true;
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    t = t0;
    return entered;
}

class BenchBox : public SceneObject {
public:
    explicit BenchBox(const Box3F& box) {
        mObjBox = box;
        mTypeMask = 1;
    }
    // Both ends must be in object space, since the test is against mObjBox. info is filled only on
    // a hit, with t as the fraction from s to e.
    bool castRay(const Point3F& s, const Point3F& e, RayInfo* info) override {
        F32 t;
        if (!slab(mObjBox, s, e, t))
            return false;
        info->t = t;
        info->normal.set(0, 0, 1);
        info->object = this;
        return true;
    }
    bool prepRenderImage(SceneState* state, U32 key, U32, bool) override {
        setLastState(state, key);
        if (!state->isObjectRendered(this))
            return false;
        auto* image = new SceneRenderImage;
        image->object = this;
        // Ids divisible by 4 are translucent: 8 is, 9 is not.
        image->isTranslucent = (getId() & 3) == 0;
        image->sortType = image->isTranslucent ? SceneRenderImage::SortPoint : SceneRenderImage::SortNormal;
        state->setImageRefPoint(this, image);
        state->insertRenderImage(image);
        // The image has been handed to the state above; the return value is false whether or not
        // one was inserted.
        return false;
    }
};

struct World {
    // Declared before the objects, so it is destroyed after them. It stays empty when another
    // container is passed in.
    Container container;
    std::vector<std::unique_ptr<BenchBox>> objects;
    std::vector<std::pair<Point3F, Point3F>> rays;
    std::vector<Box3F> boxes;

    explicit World(U32 n, Container* into = nullptr) {
        Container& c = into ? *into : container;
        std::mt19937 rng(n);
        std::uniform_real_distribution<F32> u(0, 1);
        for (U32 i = 0; i < n; i++) {
            // Half sizes: boxes are 1 to 9 units wide and 1 to 5 high, centred on their position.
            const Point3F h(0.5f + 4 * u(rng), 0.5f + 4 * u(rng), 0.5f + 2 * u(rng));
            auto obj = std::make_unique<BenchBox>(Box3F(-h, h));
            MatrixF m(true);
            m.setPosition(Point3F(-500 + 1000 * u(rng), -500 + 1000 * u(rng), 0));
            obj->setTransform(m);
            c.addObject(obj.get());
            objects.push_back(std::move(obj));
        }
        for (U32 i = 0; i < 256; i++) {
            // Rays start at z = 10, above the highest box top of 2.5, and drop 40 units, so they
            // cross z = 0 at t = 0.25.
            const Point3F s(-500 + 1000 * u(rng), -500 + 1000 * u(rng), 10);
            rays.push_back({s, s + Point3F(u(rng) - 0.5f, u(rng) - 0.5f, -1) * 40});
            const Point3F c2(-500 + 1000 * u(rng), -500 + 1000 * u(rng), 0);
            boxes.push_back(Box3F(c2 - Point3F(10, 10, 10), c2 + Point3F(10, 10, 10)));
        }
    }
};

void collect(SceneObject*, void* key) { ++*static_cast<U32*>(key); }

void BM_ContainerCastRay(benchmark::State& state) {
    World w(U32(state.range(0)));
    U32 i = 0;
    for (auto _ : state) {
        RayInfo info;
        // The mask wraps the index over the 256 prepared rays and needs that count to stay a power
        // of two.
        const auto& r = w.rays[i++ & 255];
        benchmark::DoNotOptimize(w.container.castRay(r.first, r.second, 0xFFFFFFFF, &info));
    }
    w.objects.clear();
}

void BM_LinearScanCastRay(benchmark::State& state) {
    World w(U32(state.range(0)));
    U32 i = 0;
    for (auto _ : state) {
        const auto& r = w.rays[i++ & 255];
        // Hits have t of at most 1, so 2 stands for no hit yet.
        F32 best = 2;
        for (auto& o : w.objects) {
            Point3F s, e;
            // Brings the world-space ends into the object's space, which castRay expects.
            o->getWorldTransform().mulP(r.first, &s);
            o->getWorldTransform().mulP(r.second, &e);
            RayInfo info;
            if (o->castRay(s, e, &info) && info.t < best)
                best = info.t;
        }
        benchmark::DoNotOptimize(best);
    }
    for (auto& o : w.objects)
        w.container.removeObject(o.get());
}

void BM_ContainerFindObjects(benchmark::State& state) {
    World w(U32(state.range(0)));
    U32 i = 0;
    for (auto _ : state) {
        U32 found = 0;
        w.container.findObjects(w.boxes[i++ & 255], 0xFFFFFFFF, collect, &found);
        benchmark::DoNotOptimize(found);
    }
    for (auto& o : w.objects)
        w.container.removeObject(o.get());
}

void BM_LinearScanFindObjects(benchmark::State& state) {
    World w(U32(state.range(0)));
    U32 i = 0;
    for (auto _ : state) {
        const Box3F& b = w.boxes[i++ & 255];
        U32 found = 0;
        // Each overlap adds 1, giving the same kind of count that collect() keeps for the
        // container query.
        for (auto& o : w.objects)
            found += b.isOverlapped(o->getWorldBox());
        benchmark::DoNotOptimize(found);
    }
    for (auto& o : w.objects)
        w.container.removeObject(o.get());
}

// One frame's scene tree over the objects (every object asked, images sorted and the
// translucent tree built), without drawing: the CPU side of a frame.
void BM_SceneTreeFrame(benchmark::State& state) {
    SceneGraph graph(true);
    SceneRoot root;
    graph.addObjectToScene(&root);
    // These objects go into the global container, which outlives w, hence the explicit removal at
    // the end.
    World w(U32(state.range(0)), &gClientContainer);
    for (auto& o : w.objects)
        graph.addObjectToScene(o.get());
    MatrixF mv(true);
    mv.setPosition(Point3F(0, 500, -20)); // camera at (0, -500, 20) looking along +y
    graph.setVisibleDistance(1500);
    for (auto _ : state) {
        // A new state per frame, so no images carry over from the frame before.
        SceneState s(nullptr, graph.getZoneIdEnd(), -0.75, 0.75, -0.56, 0.56, 1, 1500, RectI(0, 0, 640, 480),
                     Point3F(0, -500, 20), mv, 1000, 1500, ColorF(), 0, nullptr, TextureHandle(), 1);
        SceneObject* owner;
        U32 zone;
        // Fills in the owner and zone at the camera, where buildSceneTree starts.
        graph.findZone(s.getCameraPosition(), owner, zone);
        graph.buildSceneTree(&s, owner, zone, 1, 0xFFFFFFFF);
        s.sortRenderImages();
        s.buildTranslucentBSP();
    }
    // Each object leaves both the graph and the global container before w frees it.
    for (auto& o : w.objects) {
        graph.removeObjectFromScene(o.get());
        gClientContainer.removeObject(o.get());
    }
    graph.removeObjectFromScene(&root);
}

} // namespace

// Two sizes, ten times apart, show how each method's cost grows with the number of objects.
BENCHMARK(BM_ContainerCastRay)->Arg(100)->Arg(1000);
BENCHMARK(BM_LinearScanCastRay)->Arg(100)->Arg(1000);
BENCHMARK(BM_ContainerFindObjects)->Arg(100)->Arg(1000);
BENCHMARK(BM_LinearScanFindObjects)->Arg(100)->Arg(1000);
BENCHMARK(BM_SceneTreeFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
