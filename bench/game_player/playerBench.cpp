// The player's tick (working set, move, contacts and the sweep) for 1, 8 and 32 players standing,
// running on flat ground, running up stairs and running into a wall, on a server without
// drawing. The figure to hold against: all players' ticks together stay far below the 2-ms tick
// (eight ticks run per 16.7-ms frame). The counter "us_per_player_tick" is the cost of one.
#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "collision/abstractPolyList.h"
#include "collision/boxConvex.h"
#include "game/player/player.h"
#include "scene/container.h"
#include "sim/simSet.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Ground made of boxes, as the player tests make it.
class BenchSlab : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(BenchSlab)
    BenchSlab() { mTypeMask = StaticObjectType | InteriorObjectType; }
    bool onAdd() override {
        if (!Parent::onAdd())
            return false;
        mConvexList.object = this;
        resetWorldBox();
        addToScene();
        return true;
    }
    void onRemove() override {
        mConvexList.nukeList();
        removeFromScene();
        Parent::onRemove();
    }
    void buildConvex(const Box3F& box, Convex* convex) override {
        mConvexList.collectGarbage();
        if (!box.isOverlapped(getWorldBox()))
            return;
        CollisionWorkingList& wl = convex->getWorkingList();
        for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
            if (itr->convex->getObject() == this)
                return;
        BoxConvex* cp = new BoxConvex;
        mConvexList.registerObject(cp);
        convex->addToWorkingList(cp);
        cp->init(this);
        cp->center = mObjBox.getCenter();
        cp->size = (mObjBox.max - mObjBox.min) * 0.5f;
    }
    bool buildPolyList(AbstractPolyList* list, const Box3F&, const SphereF&) override {
        list->setTransform(&getTransform(), getScale());
        list->setObject(this);
        list->addBox(mObjBox);
        return true;
    }

private:
    Convex mConvexList;
};

IMPLEMENT_CLASS_RECORD(BenchSlab);

PlayerData* gData = nullptr;
std::vector<BenchSlab*> gSlabs;

void slab(const Point3F& min, const Point3F& max) {
    BenchSlab* s = new BenchSlab;
    const Point3F c = (min + max) * 0.5f;
    s->setObjBox(Box3F(min - c, max - c));
    s->setTransform(MatrixF(Point3F(0, 0, 0), c));
    s->registerObject();
    gSlabs.push_back(s);
}

void startUp() {
    static bool started = [] {
        Player::registerClasses();
        startShapeLevelQuietly(&BenchSlab::dynClassRep);
        installSceneCollisionHooks();
        Sim::init();
        Con::evaluate("datablock PlayerData(Bench) { shapeFile = \"player/figure.dts\"; };", false, nullptr);
        gData = dynamic_cast<PlayerData*>(Sim::findObject("Bench"));
        return true;
    }();
    (void)started;
}

enum Scene { Standing, Running, Stairs, Wall };

struct Lane {
    Player* player;
    Point3F start;
};

// One lane per player, 10 units apart in x: flat ground, and for stairs and walls what stands
// ahead of the player in +y.
std::vector<Lane> build(Scene scene, int count) {
    std::vector<Lane> lanes;
    for (int i = 0; i < count; ++i) {
        const F32 x = 10.0f * F32(i);
        slab(Point3F(x - 5, -50, -2), Point3F(x + 5, 50, 0));
        if (scene == Stairs)
            for (int s = 0; s < 40; ++s)
                slab(Point3F(x - 5, 2.0f + 0.5f * F32(s), -1), Point3F(x + 5, 50, 0.25f * F32(s + 1)));
        if (scene == Wall)
            slab(Point3F(x - 5, 3, -1), Point3F(x + 5, 4, 5));
        Player* p = new Player;
        p->setDataBlock(gData);
        p->setTransform(MatrixF(Point3F(0, 0, 0), Point3F(x, 0, 0.01f)));
        p->registerObject();
        Sim::getRootGroup()->addObject(p);
        lanes.push_back({p, Point3F(x, 0, 0.01f)});
    }
    for (Lane& l : lanes)
        for (int t = 0; t < 100; ++t)
            l.player->processTick(nullptr);
    return lanes;
}

void BM_PlayerTick(benchmark::State& state) {
    startUp();
    const Scene scene = Scene(state.range(0));
    const int count = int(state.range(1));
    std::vector<Lane> lanes = build(scene, count);
    Move move = NullMove;
    if (scene != Standing)
        move.y = 1;
    U32 ticks = 0;
    for (auto _ : state) {
        for (Lane& l : lanes)
            l.player->processTick(&move);
        // Runners go back to the start before they leave their lane.
        if (++ticks % 400 == 0) {
            state.PauseTiming();
            for (Lane& l : lanes) {
                l.player->setTransform(MatrixF(Point3F(0, 0, 0), l.start));
                l.player->setVelocity(Point3F(0, 0, 0));
            }
            state.ResumeTiming();
        }
    }
    state.counters["us_per_player_tick"] =
        benchmark::Counter(F64(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (Lane& l : lanes)
        l.player->deleteObject();
    for (BenchSlab* s : gSlabs)
        s->deleteObject();
    gSlabs.clear();
}

} // namespace

BENCHMARK(BM_PlayerTick)
    ->ArgNames({"scene", "players"})
    ->ArgsProduct({{Standing, Running, Stairs, Wall}, {1, 8, 32}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
