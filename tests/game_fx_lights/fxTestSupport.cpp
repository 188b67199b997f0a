/*
 * Builds the world each effect test runs in and takes it down again. The game data and the
 * resource manager are set up once per process, while the simulation, the console lines, the
 * clocks and the light recorder are renewed for each test. SetUp goes through startUp, which hands
 * registerClasses to the shared scene start-up, and only then initialises the simulation. A test
 * moves time by assigning to the two shared clock variables.
 */
#include "fxTestSupport.h"

#include "console/console.h"
#include "core/res/resManager.h"
#include "game/gameBase.h"
#include "game/mission/camera.h"
#include "game/shapes/shapeBase.h"
#include "game/shapes/tsStatic.h"
#include "net/netConnection.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"
#include "ts/tsShape.h"

IMPLEMENT_NET_CLASS_RECORD(TestLight, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(GhostLight, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(TestSun, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(TestSquare, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(TestFoliage, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(TestShapeReplicator, 1, AbstractClassRep::NetTypeObject, 0);

namespace fxtest {

U32 realNow = 0;
U32 virtualNow = 0;

void startUp() {
    // The initialiser of a function static runs only on the first call, so later tests do not
    // mount the data again.
    static bool disc = [] {
        DVDHostMount(BRASK_TEST_DATA "/game");
        ResManager::create();
        ResourceManager->registerExtension(".dts", constructTSShape);
        return true;
    }();
    (void)disc;
    scenetest::startSceneLevel(registerClasses);
}

void registerClasses() {
    GameBase::registerClasses();
    ShapeBase::registerClasses();
    Camera::registerClasses();
    fxLight::registerClasses();
    AbstractClassRep::registerClassRep(&TestLight::dynClassRep);
    AbstractClassRep::registerClassRep(&GhostLight::dynClassRep);
    fxSunLight::registerClass();
    fxRenderObject::registerClass();
    fxFoliageReplicator::registerClass();
    TSStatic::registerClasses();
    fxShapeReplicator::registerClasses();
    AbstractClassRep::registerClassRep(&TestShapeReplicator::dynClassRep);
    AbstractClassRep::registerClassRep(&TestFoliage::dynClassRep);
    AbstractClassRep::registerClassRep(&TestSun::dynClassRep);
    AbstractClassRep::registerClassRep(&TestSquare::dynClassRep);
}

const char* eval(const char* script) {
    return Con::evaluate(script);
}

bool hasLine(const std::string& text) {
    for (const std::string& l : lines())
        if (l == text)
            return true;
    return false;
}

void FxTest::SetUp() {
    startUp();
    Sim::init();
    lines().clear();
    realNow = 1000;
    virtualNow = 1000;
    // These lambdas capture nothing and read the variables at each call, so a new value takes
    // effect at once.
    FxClock::realMilliseconds = [] { return realNow; };
    FxClock::virtualMilliseconds = [] { return virtualNow; };
    ShapeImageServices::set(&recorded);
}

void FxTest::TearDown() {
    // The recorder is a member of the fixture, so the services must let go of it before the
    // fixture is destroyed.
    ShapeImageServices::set(nullptr);
    NetConnection::setConnectionToServer(nullptr);
    Sim::shutdown();
}

} // namespace fxtest
