/*
 * Runs the weather tests in a world where sound, wind, random numbers and time come from plain
 * globals that a test can set and read. SetUp() registers the classes, resets those globals and
 * installs hooks that read them at the moment of the call, so a change made in the middle of a
 * test counts from the next call on. Console output goes through capture() into one list, which
 * log(), logHas() and eval() share. Block and TargetPlayer enter the scene when registered and
 * answer rays with their object boxes through rayBox().
 */
#include "weatherTestSupport.h"

#include "../net_support/netTestStartUp.h"
#include "audio/audioDataBlock.h"
#include "collision/collision.h"
#include "console/console.h"
#include "game/connection/gameConnectionEvents.h"
#include "game/fx/keyAnimation.h"
#include "game/gameBase.h"
#include "game/mission/camera.h"
#include "game/shapes/shapeBase.h"
#include "math/mathUtils.h"
#include "sim/sim.h"
#include "sim/simSet.h"

IMPLEMENT_NET_CLASS_RECORD(Block, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(TargetPlayer, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(TestLightning, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(TestWeatherLightning, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(TestPrecipitation, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_CLASS_RECORD(GhostTable);

namespace {

// The ray is taken in the box's own space, as no transform is applied here. A miss leaves info
// untouched; a hit fills in t, the normal and the object, but not the other fields.
bool rayBox(SceneObject* obj, const Point3F& start, const Point3F& end, RayInfo* info) {
    F32 t;
    Point3F n;
    if (!obj->getObjBox().collideLine(start, end, &t, &n))
        return false;
    info->t = t;
    info->normal = n;
    info->object = obj;
    return true;
}

} // namespace

bool Block::onAdd() {
    if (!Parent::onAdd())
        return false;
    // The world box has to be current before the block enters the scene, which files objects by
    // their bounds.
    resetWorldBox();
    addToScene();
    return true;
}

void Block::onRemove() {
    removeFromScene();
    Parent::onRemove();
}

bool Block::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    return rayBox(this, start, end, info);
}

bool TargetPlayer::onAdd() {
    // Only the game object: no shape, no physics.
    if (!GameBase::onAdd())
        return false;
    resetWorldBox();
    addToScene();
    return true;
}

// Goes straight to GameBase, as onAdd() did, so Player's own removal does not run for parts that
// were never set up.
void TargetPlayer::onRemove() {
    removeFromScene();
    GameBase::onRemove();
}

bool TargetPlayer::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    return rayBox(this, start, end, info);
}

namespace weathertest {

std::vector<Played> played;
Point3F listener(0, 0, 0);
bool windOn = false;
Point3F wind(0, 0, 0);
TextureHandle submerge[2];
U32 virtualNow = 0;
MRandomLCG platformRandom(1);

namespace {
std::vector<std::string> gLog;
void capture(ConsoleLogEntry::Level, const char* text) {
    gLog.push_back(text);
}
} // namespace

std::vector<std::string>& log() {
    return gLog;
}

bool logHas(const std::string& needle) {
    for (const std::string& line : gLog)
        if (line.find(needle) != std::string::npos)
            return true;
    return false;
}

// Returns only the lines that this script logged, by remembering the length of the log beforehand.
// They are copies, so clearing the log later does not affect them.
std::vector<std::string> eval(const std::string& script) {
    const size_t first = gLog.size();
    Con::evaluate(script.c_str(), false, nullptr);
    return std::vector<std::string>(gLog.begin() + long(first), gLog.end());
}

void startUp() {
    netTestStartUp(
        [] {
            AbstractClassRep::registerSimClasses();
            audioRegisterDataBlocks();
            SceneObject::registerClass();
            GameBase::registerClasses();
            ShapeBase::registerClasses();
            Camera::registerClasses();
            registerGameConnectionClasses();
            Player::registerClasses();
            Lightning::registerClasses();
            WeatherLightning::registerClasses();
            Precipitation::registerClasses();
            AbstractClassRep::registerClassRep(&Block::dynClassRep);
            AbstractClassRep::registerClassRep(&TargetPlayer::dynClassRep);
            AbstractClassRep::registerClassRep(&TestLightning::dynClassRep);
            AbstractClassRep::registerClassRep(&TestWeatherLightning::dynClassRep);
            AbstractClassRep::registerClassRep(&TestPrecipitation::dynClassRep);
            AbstractClassRep::registerClassRep(&GhostTable::dynClassRep);
        },
        capture);
    installSceneCollisionHooks();
}

void WeatherTest::SetUp() {
    startUp();
    Sim::init();
    // Cleared after start-up and Sim::init(), so that their messages do not count as a test's own.
    gLog.clear();
    played.clear();
    listener.set(0, 0, 0);
    windOn = false;
    wind.set(0, 0, 0);
    virtualNow = 1000;
    // All generators are seeded again for each test, so its random choices do not depend on which
    // tests ran before.
    platformRandom.setSeed(1);
    gRandGen.setSeed(1);
    MathUtils::lkRandom.setSeed(S32(0xDEADBEEF));
    Lightning::lkLightningRand.setSeed(1);
    WeatherLightning::lkRandomGen.setSeed(1);
    FxClock::virtualMilliseconds = [] { return virtualNow; };
    WeatherHooks& hooks = weatherHooks();
    hooks.random = [] { return platformRandom.randF(); };
    // A sound without a transform is recorded as not positioned, at the origin. The handle
    // returned is the count after adding, so the first sound gets 1 and no sound gets 0.
    hooks.playSound = [](const AudioProfile* profile, const MatrixF* transform) {
        played.push_back({profile->getName() ? profile->getName() : "", transform != nullptr,
                          transform ? transform->getPosition() : Point3F(0, 0, 0)});
        return U32(played.size());
    };
    hooks.stopSound = [](U32) {};
    hooks.listenerPosition = [] { return listener; };
    hooks.skyWind = [](Point3F* velocity) {
        *velocity = wind;
        return windOn;
    };
    hooks.submergeTexture = [](U32 i) { return i < 2 ? submerge[i] : TextureHandle(); };
}

void WeatherTest::TearDown() {
    NetConnection::setConnectionToServer(nullptr);
    Sim::shutdown();
    resetWeatherHooks();
    // These handles are globals and would otherwise keep their textures beyond the test.
    submerge[0] = submerge[1] = TextureHandle();
}

Block* WeatherTest::addBlock(const Box3F& box, U32 type, bool ghost) {
    auto* block = new Block;
    // Type, box and ghost flag must be set before registerObject(), since onAdd() already works
    // out the world box and puts the block into the scene.
    block->setTypeMask(type);
    block->setObjBox(box);
    if (ghost)
        block->makeGhost();
    EXPECT_TRUE(block->registerObject());
    Sim::getRootGroup()->addObject(block);
    return block;
}

} // namespace weathertest
