/*
 * Gives the debris tests flat ground to hit and a way to read back what the effects created. SetUp
 * registers the classes, lets the base fixture start, then installs the connection. Tests place
 * ground, which stays in gClientContainer from onAdd to onRemove and whose castRay turns a falling
 * ray into a hit with an upward normal. The counting helpers then walk the connection's objects
 * and filter them by dynamic_cast.
 */
#include "debrisTestSupport.h"

#include "collision/collision.h"
#include "core/res/resManager.h"
#include "game/fx/explosionObject.h"
#include "scene/container.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/tsShape.h"
#include <cstdio>

IMPLEMENT_CLASS_RECORD(DebrisGround);

bool DebrisGround::onAdd() {
    if (!Parent::onAdd())
        return false;
    // The mask is copied from type here, so type has to be set before registerObject; ground and
    // groundAt both keep that order.
    mTypeMask = type;
    resetWorldBox();
    gClientContainer.addObject(this);
    return true;
}

void DebrisGround::onRemove() {
    if (getContainer())
        getContainer()->removeObject(this);
    Parent::onRemove();
}

bool DebrisGround::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    // Object space: the plane is the top of the box.
    const F32 top = mObjBox.max.z;
    const F32 a = start.z - top, b = end.z - top;
    // Only a ray that starts on or above the plane and ends below it counts. This also keeps a - b
    // above zero for the division: with top 0, start.z 3 and end.z -1, a is 3, b is -1 and t is
    // 0.75.
    if (!(a >= 0.0f && b < 0.0f))
        return false;
    const F32 t = a / (a - b);
    const Point3F hit = start + (end - start) * t;
    if (hit.x < mObjBox.min.x || hit.x > mObjBox.max.x || hit.y < mObjBox.min.y || hit.y > mObjBox.max.y)
        return false;
    info->t = t;
    info->point = hit;
    info->normal.set(0, 0, 1);
    info->object = this;
    return true;
}

namespace debristest {

void DebrisFixture::SetUp() {
    // The debris classes join the registry before it starts.
    Debris::registerClasses();
    AbstractClassRep::registerClassRep(&DebrisGround::dynClassRep);
    FxTest::SetUp();
    // Lasts for the whole process, since the mount and the resource manager are made once and
    // serve later tests too.
    static bool mounted = false;
    if (!mounted) {
        mounted = true;
        ASSERT_TRUE(DVDHostMount(BRASK_TEST_DATA "/game"));
        ResManager::create();
        ResourceManager->registerExtension(".dts", constructTSShape);
    }
    mConnection = FxConnection::install();
}

void DebrisFixture::TearDown() {
    // A failure shows the console lines that led to it.
    if (HasFailure())
        for (const std::string& line : log())
            std::printf("console: %s\n", line.c_str());
    FxTest::TearDown();
}

DebrisGround* DebrisFixture::ground(F32 z, U32 type) {
    auto* g = new DebrisGround;
    g->type = type;
    g->setObjBox(Box3F(Point3F(-100, -100, z - 1), Point3F(100, 100, z)));
    g->setTransform(MatrixF(true));
    EXPECT_TRUE(g->registerObject());
    Sim::getRootGroup()->addObject(g);
    return g;
}

DebrisGround* DebrisFixture::groundAt(F32 x, F32 z, U32 type) {
    auto* g = new DebrisGround;
    g->type = type;
    g->setObjBox(Box3F(Point3F(x - 2, -2, z - 1), Point3F(x + 2, 2, z)));
    g->setTransform(MatrixF(true));
    EXPECT_TRUE(g->registerObject());
    Sim::getRootGroup()->addObject(g);
    return g;
}

U32 DebrisFixture::explosionCount() const {
    U32 n = 0;
    for (SimObject* obj : *mConnection)
        if (dynamic_cast<Explosion*>(obj))
            ++n;
    return n;
}

U32 DebrisFixture::debrisCount() const {
    return U32(debrisPieces().size());
}

std::vector<SimObjectPtr<Debris>> DebrisFixture::debrisPieces() const {
    std::vector<SimObjectPtr<Debris>> out;
    for (SimObject* obj : *mConnection)
        if (auto* d = dynamic_cast<Debris*>(obj))
            out.emplace_back(d);
    return out;
}

} // namespace debristest
