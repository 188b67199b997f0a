// Items and projectiles per 2-ms tick, to hold against the tick: one moving item (falling and
// sliding on a floor, with its working list and sweeps), one resting item (one counter), and 100
// projectiles in flight (one ray each) over a floor and among boxes.
#include "../../fuzz/game_items/itemsFuzzStartUp.h"

#include "collision/abstractPolyList.h"
#include "collision/boxConvex.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A solid box in the world: rays, polygons and a box convex.
class BenchSlab : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(BenchSlab)
    BenchSlab() : convexList(new Convex) {}
    // The object box and type mask must be set before registerObject, because the world box is
    // derived here, and that has to happen before the slab joins the scene.
    bool onAdd() override {
        if (!Parent::onAdd())
            return false;
        resetWorldBox();
        addToScene();
        return true;
    }
    // The convex list is emptied before its head is deleted, and the base class runs last, the
    // reverse of onAdd.
    void onRemove() override {
        convexList->nukeList();
        delete convexList;
        removeFromScene();
        Parent::onRemove();
    }
    // Both ends are tested against the object box, so they are taken in object space. On a miss
    // info is left untouched; on a hit t is the value collideLine found for the line from start to
    // end.
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        F32 t;
        Point3F n;
        if (!getObjBox().collideLine(start, end, &t, &n))
            return false;
        info->t = t;
        info->normal = n;
        info->object = this;
        return true;
    }
    // The query box and sphere are ignored: the whole box goes in each time. The transform and
    // object are set first, so that they are in place when addBox adds a box given in object
    // space.
    bool buildPolyList(AbstractPolyList* list, const Box3F&, const SphereF&) override {
        list->setTransform(&getTransform(), getScale());
        list->setObject(this);
        list->addBox(getObjBox());
        return true;
    }
    // Adds at most one convex for this slab to the caller's working list, and none when the query
    // box misses the world box.
    void buildConvex(const Box3F& box, Convex* convex) override {
        convexList->collectGarbage();
        if (!box.isOverlapped(getWorldBox()))
            return;
        CollisionWorkingList& wl = convex->getWorkingList();
        // The list is circular with wl as its head, so coming back to wl ends the walk. Without
        // this check, repeated calls would pile up duplicates of the same slab.
        for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
            if (itr->convex->getObject() == this)
                return;
        BoxConvex* cp = new BoxConvex;
        convexList->registerObject(cp);
        convex->addToWorkingList(cp);
        cp->init(this);
        cp->center = getObjBox().getCenter();
        // BoxConvex takes a centre and half extents: the floor, from -1 to 0 in z, gets centre z
        // -0.5 and half height 0.5.
        cp->size = (getObjBox().max - getObjBox().min) * 0.5f;
    }
    Convex* convexList;
};

} // namespace

IMPLEMENT_NET_CLASS_RECORD(BenchSlab, 1, AbstractClassRep::NetTypeObject, 0);

namespace {

void startUp() {
    // The static initialiser runs the set-up once per process, however often the benchmarks call
    // it. Gem and Bolt must exist before makeItem and fireHundred look them up by name.
    static bool started = [] {
        startItemsQuietly(&BenchSlab::dynClassRep);
        installSceneCollisionHooks();
        Sim::init();
        Con::evaluate("datablock ItemData(Gem) { shapeFile = \"sbody.dts\"; drag = 0; friction = 0.1;"
                      " elasticity = 0.5; };"
                      "datablock ProjectileData(Bolt) { lifetime = 8000; armingDelay = 8000; };",
                      false, nullptr);
        BenchSlab* floor = new BenchSlab;
        floor->setTypeMask(StaticObjectType | StaticShapeObjectType);
        floor->setObjBox(Box3F(Point3F(-1000, -1000, -1), Point3F(1000, 1000, 0)));
        floor->registerObject();
        // Ten columns by five rows of 2-unit cubes, 20 apart: i = 23 spans x 60 to 62 and y 40 to
        // 42.
        for (S32 i = 0; i < 50; ++i) {
            BenchSlab* box = new BenchSlab;
            box->setTypeMask(StaticObjectType | StaticShapeObjectType);
            box->setObjBox(Box3F(Point3F(F32(i % 10) * 20, F32(i / 10) * 20, 0),
                                 Point3F(F32(i % 10) * 20 + 2, F32(i / 10) * 20 + 2, 2)));
            box->registerObject();
        }
        return true;
    }();
    (void)started;
}

Item* makeItem(const Point3F& pos) {
    Item* item = new Item;
    item->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Gem")));
    item->registerObject();
    MatrixF mat(true);
    mat.setPosition(pos);
    item->setTransform(mat);
    return item;
}

void BM_MovingItemTick(benchmark::State& state) {
    startUp();
    Item* item = makeItem(Point3F(-500, -500, 3));
    U32 ticks = 0, moving = 0;
    for (auto _ : state) {
        // Sampled before the tick; moving_share is the part of the ticks that began with the item
        // not at rest.
        moving += item->isResting() ? 0 : 1;
        // Keep it moving: a fresh throw every 500 ticks (1 s), sliding and bouncing in between.
        if (ticks++ % 500 == 0) {
            // The count is tested before it is incremented, so the first pass throws too. The
            // throw is part of the timed work.
            MatrixF mat(true);
            mat.setPosition(Point3F(-500, -500, 3));
            item->setTransform(mat);
            item->setVelocity(Point3F(8, 3, 4));
        }
        Sim::advanceTime(2);
        item->processTick(nullptr);
    }
    state.counters["moving_share"] = ticks ? F64(moving) / ticks : 0;
    state.counters["tick_budget_us"] = 2000;
    item->deleteObject();
}
BENCHMARK(BM_MovingItemTick)->Unit(benchmark::kMicrosecond);

void BM_RestingItemTick(benchmark::State& state) {
    startUp();
    Item* item = makeItem(Point3F(-600, -600, 0.5f));
    // Settles outside the timing, for 200 ticks at most. The loop may end without rest, which is
    // why the "resting" counter reports the state after the run.
    for (int i = 0; i < 200 && !item->isResting(); ++i)
        item->processTick(nullptr);
    for (auto _ : state) {
        Sim::advanceTime(2);
        item->processTick(nullptr);
    }
    state.counters["resting"] = item->isResting() ? 1 : 0;
    state.counters["tick_budget_us"] = 2000;
    item->deleteObject();
}
BENCHMARK(BM_RestingItemTick)->Unit(benchmark::kMicrosecond);

std::vector<Projectile*> fireHundred() {
    std::vector<Projectile*> shots;
    for (S32 i = 0; i < 100; ++i) {
        Projectile* p = new Projectile;
        p->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Bolt")));
        char pos[64], vel[64];
        // Shots start 5 units short of a box column, at y and z level with the box centres. Shot 0
        // starts at (-5, 1, 1) and faces the box at x = 0. From i = 50 on, y is 101 or more,
        // beyond the last box row, so those shots cross open floor.
        snprintf(pos, sizeof(pos), "%d %d 1", (i % 10) * 20 - 5, (i / 10) * 20 + 1);
        snprintf(vel, sizeof(vel), "%d 0 0", 50 + i);
        // Position and velocity go in as text fields before registerObject, so they are already
        // set when the projectile is added.
        p->setDataField(StringTable->insert("initialPosition"), nullptr, pos);
        p->setDataField(StringTable->insert("initialVelocity"), nullptr, vel);
        p->registerObject();
        shots.push_back(p);
    }
    return shots;
}

void BM_HundredProjectilesTick(benchmark::State& state) {
    startUp();
    std::vector<Projectile*> shots = fireHundred();
    U32 ticks = 0;
    for (auto _ : state) {
        // Fired again before their lifetime (4000 ticks) runs out.
        if (++ticks % 3000 == 0) {
            // Deleting and firing again stay out of the timing. The first batch gets 2999 ticks
            // and later ones 3000, all below the 4000 of their lifetime.
            state.PauseTiming();
            for (Projectile* p : shots)
                p->deleteObject();
            shots = fireHundred();
            state.ResumeTiming();
        }
        Sim::advanceTime(2);
        for (Projectile* p : shots)
            p->processTick(nullptr);
    }
    state.counters["tick_budget_us"] = 2000;
    for (Projectile* p : shots)
        p->deleteObject();
}
BENCHMARK(BM_HundredProjectilesTick)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
