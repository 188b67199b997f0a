// The AI move step of 32 AI players walking on flat ground toward destinations, each aiming at
// another player so that its line-of-sight ray is cast, against the 2 ms tick; and the debris
// frame step of 1,000 pieces flying, spinning and bouncing on the ground, against the 16.7 ms of
// a 60 Hz frame. The counters give each figure as a share of its budget.
#include <benchmark/benchmark.h>

#include "collision/collision.h"
#include "console/console.h"
#include "core/res/resManager.h"
#include "game/ai/aiConnection.h"
#include "game/ai/aiPlayer.h"
#include "game/connection/gameConnection.h"
#include "game/items/debris.h"
#include "game/player/player.h"
#include "math/mRandom.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "sdk/dvd/dvd.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "sim/simSet.h"
#include "ts/tsShape.h"

#include <vector>

namespace {

// Flat ground whose top is z = 0, for the server (players) or the client (debris).
class BenchGround : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(BenchGround)
    explicit BenchGround(bool client = false) {
        // Set in the constructor because onAdd, which runs during registerObject, asks
        // isClientObject() to choose the container.
        if (client)
            mNetFlags |= IsGhost;
        mTypeMask = StaticObjectType | InteriorObjectType;
        mObjBox = Box3F(Point3F(-500, -500, -10), Point3F(500, 500, 0));
    }
    bool onAdd() override {
        if (!Parent::onAdd())
            return false;
        // The world box is brought up to date from mObjBox before the container receives the
        // object.
        resetWorldBox();
        (isClientObject() ? gClientContainer : gServerContainer).addObject(this);
        return true;
    }
    void onRemove() override {
        // Leaves the container before the base class tears the object down, the reverse of the
        // order in onAdd.
        if (getContainer())
            getContainer()->removeObject(this);
        Parent::onRemove();
    }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        const F32 a = start.z, b = end.z;
        // Only a ray that starts on or above the plane and ends below it hits. That also keeps a -
        // b above zero, so the division is defined. From z = 3 to z = -1, t is 3 / 4 = 0.75; a
        // start at exactly z = 0 gives t = 0. The x and y bounds of the box are not tested here.
        if (!(a >= 0.0f && b < 0.0f))
            return false;
        info->t = a / (a - b);
        info->normal.set(0, 0, 1);
        info->object = this;
        return true;
    }
};
IMPLEMENT_CLASS_RECORD(BenchGround);

// Both benchmarks call this, and the flag makes the later calls return at once. Order matters:
// classes are registered before the console and simulation start, and the datablock scripts come
// last because they name registered classes and a .dts shape, which needs the mounted game
// directory and the extension's loader.
void startUp() {
    static bool started = false;
    if (started)
        return;
    started = true;
    MathTypes::registerTypes();
    Sim::installObjectModel();
    registerNetClasses();
    AbstractClassRep::registerSimClasses();
    SceneObject::registerClass();
    GameBase::registerClasses();
    ShapeBase::registerClasses();
    Player::registerClasses();
    Debris::registerClasses();
    AIConnection::registerClasses();
    AbstractClassRep::registerClassRep(&GameConnection::dynClassRep);
    AbstractClassRep::registerClassRep(&BenchGround::dynClassRep);
    Con::init();
    Sim::initializeClassRegistry();
    Sim::init();
    installSceneCollisionHooks();
    DVDHostMount(BRASK_TEST_DATA "/game");
    ResManager::create();
    ResourceManager->registerExtension(".dts", constructTSShape);
    Con::evaluate("datablock PlayerData(Hero) { shapeFile = \"player/figure.dts\"; };", false, nullptr);
    // BM_DebrisFrameStep1000 steps the same raw pointers for its whole run, so it depends on the
    // pieces staying alive; the lifetime and bounce limit here are therefore set high.
    Con::evaluate("datablock DebrisData(Bit) { lifetime = 1000; numBounces = 100000; elasticity = 0.6;"
                  "minSpinSpeed = 30; maxSpinSpeed = 200; };",
                  false, nullptr);
}

void BM_AIPlayerMoveStep32(benchmark::State& state) {
    startUp();
    auto* ground = new BenchGround;
    ground->registerObject();
    auto* data = dynamic_cast<PlayerData*>(Sim::findObject("Hero"));
    std::vector<AIPlayer*> players;
    for (int i = 0; i < 32; ++i) {
        auto* p = new AIPlayer;
        p->setDataBlock(data);
        MatrixF at(true);
        // Rows of eight, 4 units apart, just above the ground: player 13 stands at x = 20, y = 4.
        at.setPosition(Point3F(F32(i % 8) * 4, F32(i / 8) * 4, 0.01f));
        p->setTransform(at);
        p->registerObject();
        players.push_back(p);
    }
    // A second loop, because each player aims at the next one and all must exist first. The modulo
    // closes the ring: player 31 aims at player 0.
    for (int i = 0; i < 32; ++i) {
        players[i]->setAimObject(players[(i + 1) % 32]);
        players[i]->setMoveDestination(Point3F(200, F32(i) * 3, 0), false);
    }
    Move move;
    for (auto _ : state) {
        for (AIPlayer* p : players) {
            // Moved a little each step, so that no player is found stuck.
            MatrixF at = p->getTransform();
            at.setPosition(at.getPosition() + Point3F(0.001f, 0, 0));
            p->setTransform(at);
            p->getAIMove(&move);
            benchmark::DoNotOptimize(move);
        }
    }
    // Seconds per step over the tick's 0.002 s.
    state.counters["share of the 2 ms tick"] =
        benchmark::Counter(0.002, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    for (AIPlayer* p : players)
        p->deleteObject();
    ground->deleteObject();
}
BENCHMARK(BM_AIPlayerMoveStep32)->Unit(benchmark::kMicrosecond);

void BM_DebrisFrameStep1000(benchmark::State& state) {
    startUp();
    auto* con = new GameConnection;
    con->registerObject();
    NetConnection::setConnectionToServer(con);
    // True makes this the client's ground, which goes into gClientContainer.
    auto* ground = new BenchGround(true);
    ground->registerObject();
    auto* data = dynamic_cast<DebrisData*>(Sim::findObject("Bit"));
    // The fixed seed repeats the same starting positions and velocities from run to run, so
    // timings can be compared.
    gRandGen.setSeed(1);
    std::vector<Debris*> pieces;
    for (int i = 0; i < 1000; ++i) {
        const Point3F at(mRandF(-50, 50), mRandF(-50, 50), mRandF(1, 20));
        const Point3F v(mRandF(-5, 5), mRandF(-5, 5), mRandF(-2, 10));
        // A launch may return null. Such pieces are left out, and the "pieces" counter reports how
        // many the figure really covers.
        if (Debris* d = Debris::launch(data, nullptr, at, v))
            pieces.push_back(d);
    }
    for (auto _ : state)
        for (Debris* d : pieces)
            d->advanceTime(1.0f / 60.0f);
    state.counters["pieces"] = double(pieces.size());
    // The rate is 0.0167 * iterations / seconds, and inverting it leaves the time per iteration
    // divided by 0.0167. A step of 4.175 ms therefore shows as 0.25, a quarter of the frame.
    state.counters["share of the 16.7 ms frame"] =
        benchmark::Counter(0.0167, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    con->deleteObject();
    // Clears the global pointer so that it does not outlive the connection deleted above.
    NetConnection::setConnectionToServer(nullptr);
    ground->deleteObject();
}
BENCHMARK(BM_DebrisFrameStep1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
