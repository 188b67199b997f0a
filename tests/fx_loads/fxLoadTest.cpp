// Effects as loads: what a datablock or a ghost's fields size (precipitation drops, foliage
// billboards and the tree their radius and resolution give) is taken inside load scopes. Many
// objects together fill the heaps and the next is refused by name, never halting the game; each
// allocation of a small object's arrays failing in turn leaves the heaps as they were.
#include "../support/heapTestSupport.h"
#include "../support/loadSweep.h"
#include "fxTestSupport.h"

#include "console/console.h"
#include "game/fx/precipitation.h"
#include "game/gameBase.h"
#include "game/mission/camera.h"
#include "game/shapes/shapeBase.h"
#include "game/shapes/tsStatic.h"
#include "platform/platformMemory.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sdk/os/os.h"
#include "sim/sim.h"

#include <cstdio>
#include <memory>

// Precipitation as a client holds it.
class GhostRain : public Precipitation {
    typedef Precipitation Parent;

public:
    DECLARE_CLASS_RECORD(GhostRain)
    GhostRain() { mNetFlags |= IsGhost; }
};
IMPLEMENT_NET_CLASS_RECORD(GhostRain, 1, AbstractClassRep::NetTypeObject, 0);

namespace {

using heaptest::PanicThrows;

bool logHas(const std::string& text) {
    for (const std::string& l : fxtest::lines())
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

// The test's console capture keeps each line as a string in the heaps being measured: during a
// sweep the lines are looked through and dropped after each load, in room reserved before.
struct LogWatch {
    std::string text;
    bool seen = false;
    explicit LogWatch(std::string wanted) : text(std::move(wanted)) {
        fxtest::lines().clear();
        fxtest::lines().reserve(1024);
    }
    void look() {
        seen |= logHas(text);
        fxtest::lines().clear();
    }
};

void printSweep(const char* reader, const loadSweep::Result& r) {
    std::printf("load sweep: %s: %llu allocations, %llu refused, %llu survived\n", reader,
                (unsigned long long)r.allocations, (unsigned long long)r.refused, (unsigned long long)r.survived);
}

// An endless plane through origin, facing up, that foliage stands on.
class Ground : public SceneObject {
    typedef SceneObject Parent;

public:
    Ground() {
        mTypeMask |= TerrainObjectType;
        mObjBox = Box3F(-5e6f, -5e6f, -5000, 5e6f, 5e6f, 5000);
        resetWorldBox();
        gClientContainer.addObject(this);
    }
    ~Ground() override { gClientContainer.removeObject(this); }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        if ((start.z > 0) == (end.z > 0) || start.z == end.z)
            return false;
        info->t = start.z / (start.z - end.z);
        info->normal.set(0, 0, 1);
        info->object = this;
        return true;
    }
};

class FxLoads : public fxtest::FxTest {
protected:
    void SetUp() override {
        scenetest::startSceneLevel([] {
            fxtest::registerClasses();
            Precipitation::registerClasses();
            AbstractClassRep::registerClassRep(&GhostRain::dynClassRep);
        });
        FxTest::SetUp();
        Memory::failScopedAllocation(0);
        Con::setVariable("$pref::precipitationDensity", "");
        fxtest::eval("datablock PrecipitationData(Rain) { category = \"weather\"; };");
        rainData = dynamic_cast<PrecipitationData*>(Sim::findObject("Rain"));
        ASSERT_NE(rainData, nullptr);
    }
    void TearDown() override {
        foliage.clear();
        ground.reset();
        FxTest::TearDown();
    }
    // A client's precipitation object of `drops` drops, or null when it was refused.
    GhostRain* rain(S32 drops) {
        auto* p = new GhostRain;
        p->mNumDrops = drops;
        p->setDataBlock(rainData);
        if (!p->registerObject()) {
            delete p;
            return nullptr;
        }
        return p;
    }
    // A client foliage replicator at the origin with its fields set by `set`, not registered.
    template <class Set> TestFoliage* plant(Set&& set) {
        if (!ground)
            ground = std::make_unique<Ground>();
        auto f = std::make_unique<TestFoliage>();
        f->mFieldData.mFoliageFile = Con::intern("fx/grass");
        f->mFieldData.mSeed = 1234;
        set(f->mFieldData);
        f->mFadeInSlope = 1.0f / f->mFieldData.mFadeInRegion;
        f->mFadeOutSlope = 1.0f / f->mFieldData.mFadeOutRegion;
        f->setTransform(MatrixF(true));
        f->setRenderTransform(MatrixF(true));
        foliage.push_back(std::move(f));
        return foliage.back().get();
    }
    PrecipitationData* rainData = nullptr;
    std::unique_ptr<Ground> ground;
    std::vector<std::unique_ptr<TestFoliage>> foliage;
};

TEST_F(FxLoads, EveryAllocationOfAPrecipitationObjectsDropsFailingInTurnRefusesItAndGivesBackItsMemory) {
    GhostRain* made = nullptr;
    LogWatch refusal("not enough memory for 300 drops");
    const loadSweep::Result result = loadSweep::sweep(
        [&] {
            made = rain(300);
            refusal.look();
            return made != nullptr;
        },
        [&] {
            made->deleteObject();
            Sim::releaseDeferred();
            made = nullptr;
        },
        [&] {
            GhostRain* p = rain(300);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->getDrops().size(), 300u);
            p->deleteObject();
            Sim::releaseDeferred();
        });
    printSweep("precipitation object", result);
    RecordProperty("allocations", int(result.allocations));
    EXPECT_TRUE(refusal.seen);
}

// Before, the eighteenth-odd object of 50,000 drops ended the game with "kioAlloc: alloc failed"
// (each object within its own cap, nothing adding them up).
TEST_F(FxLoads, PrecipitationObjectsFillTheHeapsAndTheNextIsRefusedByName) {
    SKIP_WITH_SYSTEM_MALLOC();
    PanicThrows halts;
    fxtest::lines().reserve(1024);
    // Objects of 50,000 drops until one is refused; then all deleted. The number made.
    const auto fill = [&]() -> size_t {
        std::vector<GhostRain*> made;
        made.reserve(60);
        GhostRain* p = nullptr;
        for (int i = 0; i < 60; ++i) {
            EXPECT_NO_THROW(p = rain(Precipitation::MaxDrops)) << "object " << i + 1 << " halted the game";
            if (!p)
                break;
            EXPECT_EQ(p->getDrops().size(), Precipitation::MaxDrops);
            made.push_back(p);
        }
        EXPECT_EQ(p, nullptr) << "60 objects of 50,000 drops fitted";
        for (GhostRain* r : made)
            r->deleteObject();
        Sim::releaseDeferred(); // deleted objects go at the end of a pass
        return made.size();
    };
    // The first round grows what the simulation keeps for its objects for good.
    const size_t first = fill();
    EXPECT_GE(first, 5u);
    EXPECT_TRUE(logHas(": not enough memory for 50000 drops"));
    fxtest::lines().clear();
    const Memory::HeapFigures base = Memory::heapFigures();
    EXPECT_EQ(fill(), first);
    EXPECT_TRUE(logHas(": not enough memory for 50000 drops"));
    fxtest::lines().clear();
    EXPECT_EQ(Memory::heapFigures(), base);
}

// A count that grows later (a storm, an update) and is refused keeps the drops there were, says
// so once, and is not tried again each tick until the count asked for is smaller.
TEST_F(FxLoads, ARefusedGrowthKeepsTheDropsAndIsNotTriedAgainEachTick) {
    GhostRain* p = rain(1000);
    ASSERT_NE(p, nullptr);
    p->mPercentage = 0.5f;
    EXPECT_TRUE(p->fillDropList());
    ASSERT_EQ(p->getDrops().size(), 500u);
    fxtest::lines().clear();
    p->mPercentage = 1.0f;
    Memory::failScopedAllocation(1);
    EXPECT_FALSE(p->fillDropList());
    EXPECT_EQ(p->getDrops().size(), 500u);
    Memory::failScopedAllocation(0);
    EXPECT_FALSE(p->fillDropList());
    EXPECT_EQ(Memory::scopedAllocations(), 0u) << "the refused count was tried again";
    size_t said = 0;
    for (const std::string& l : fxtest::lines())
        said += l.find("not enough memory for 1000 drops") != std::string::npos;
    EXPECT_EQ(said, 1u);
    p->mPercentage = 0.8f;
    EXPECT_TRUE(p->fillDropList());
    EXPECT_EQ(p->getDrops().size(), 800u);
    p->deleteObject();
}

TEST_F(FxLoads, EveryAllocationOfAFoliageReplicatorFailingInTurnRefusesItsFoliageAndGivesBackItsMemory) {
    TestFoliage* f = plant([](fxFoliageReplicator::tagFieldData& d) {
        d.mFoliageCount = 24;
        d.mOuterRadiusX = d.mOuterRadiusY = 64;
        d.mCullResolution = 8;
    });
    U32 nodes = 0;
    LogWatch refusal("not enough memory for its");
    const loadSweep::Result result = loadSweep::sweep(
        [&] {
            f->CreateFoliage();
            refusal.look();
            return f->getItemCount() > 0;
        },
        [&] { f->DestroyFoliage(); },
        [&] {
            f->CreateFoliage();
            ASSERT_EQ(f->getItemCount(), 24u);
            if (!nodes)
                nodes = f->getNodeCount();
            EXPECT_EQ(f->getNodeCount(), nodes);
            f->DestroyFoliage();
            refusal.look();
        });
    printSweep("foliage replicator", result);
    RecordProperty("allocations", int(result.allocations));
    EXPECT_TRUE(refusal.seen);
}

// Before, radius 1,000,000 with resolution 8 (a tree 18 levels deep) ended the game in the tree's
// node allocation; the potential node count wrapped in 32 bits too.
TEST_F(FxLoads, AFoliageTreeTheHeapsCannotHoldIsRefusedByName) {
    SKIP_WITH_SYSTEM_MALLOC();
    PanicThrows halts;
    TestFoliage* f = plant([](fxFoliageReplicator::tagFieldData& d) {
        d.mFoliageCount = S32(fxFoliageReplicator::MaxFoliageCount);
        d.mOuterRadiusX = d.mOuterRadiusY = 1000000;
        d.mCullResolution = 8;
    });
    // A scene that holds memory: 16 MiB left, enough for the billboards, not for their tree.
    std::vector<void*> scene;
    for (;;) {
        const Memory::HeapFigures h = Memory::heapFigures();
        if (h.mem1Free + h.mem2Free <= (U64(16) << 20))
            break;
        void* block = dTryMalloc(1u << 20);
        if (!block)
            break;
        scene.push_back(block);
    }
    fxtest::lines().reserve(1024);
    const Memory::HeapFigures base = Memory::heapFigures();
    ASSERT_NO_THROW(f->CreateFoliage()) << "the foliage tree halted the game";
    EXPECT_EQ(f->mTreeDepth, 18u);
    EXPECT_EQ(f->getItemCount(), 0u);
    EXPECT_EQ(f->getNodeCount(), 0u);
    // 1 + 4 + ... + 4^18 nodes, counted whole (the 32-bit statistic would say 1431655765).
    EXPECT_TRUE(logHas("not enough memory for its tree (" + std::to_string(fxFoliageReplicator::MaxFoliageCount) +
                       " billboards, a tree of depth 18 with up to 91625968981 nodes"));
    fxtest::lines().clear();
    EXPECT_EQ(Memory::heapFigures(), base);
    for (void* block : scene)
        dFree(block);
}

} // namespace
