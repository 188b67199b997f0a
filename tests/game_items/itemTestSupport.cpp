/*
 * Supplies the colliders, console capture and connection pair that the item tests run on. SetUp
 * registers the classes, starts a new simulation and installs one recorder for the three service
 * interfaces, and TearDown undoes this after the simulation has shut down. Script output goes into
 * a single shared log, from which eval cuts the lines its own script added. For network tests,
 * makePair links two connections in memory, and each step sends the server's packet before the
 * client's.
 */
#include "itemTestSupport.h"

#include "../net_support/netTestStartUp.h"
#include "audio/audioDataBlock.h"
#include "collision/abstractPolyList.h"
#include "collision/boxConvex.h"
#include "console/console.h"
#include "game//decalData.h"
#include "game/fx/particleEngine.h"
#include "game/gameBase.h"
#include "game/items/fireballAtmosphere.h"
#include "game/items/item.h"
#include "game/mission/trigger.h"
#include "game/shapes/staticShape.h"
#include "net/netStringTable.h"
#include "platform/platformTime.h"
#include "scene/objectTypes.h"
#include "scene/sceneObject.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/tsShape.h"

IMPLEMENT_NET_CLASS_RECORD(Slab, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(BoxShape, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(ClientItem, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(ClientProjectile, 1, AbstractClassRep::NetTypeObject, 0);

namespace {

// The ray is tested against the object box, so start and end must be in the object's own space.
// info is written just on a hit, and the cast is needed because RayInfo holds a pointer to a
// non-const object.
bool rayBox(const SceneObject* obj, const Point3F& start, const Point3F& end, RayInfo* info) {
    F32 t;
    Point3F n;
    if (!obj->getObjBox().collideLine(start, end, &t, &n))
        return false;
    info->t = t;
    info->normal = n;
    info->object = const_cast<SceneObject*>(obj);
    return true;
}

void boxConvex(SceneObject* owner, Convex* ownerList, const Box3F& box, Convex* convex) {
    if (!box.isOverlapped(owner->getWorldBox()))
        return;
    CollisionWorkingList& wl = convex->getWorkingList();
    // The working list is a ring that ends when the walk returns to its head. If the owner already
    // has a convex in it, nothing is added, so repeated queries do not pile up duplicates.
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        if (itr->convex->getObject() == owner)
            return;
    BoxConvex* cp = new BoxConvex;
    // The convex is registered with the owner's list, through which Slab frees it on removal, and
    // is also linked into the caller's working list.
    ownerList->registerObject(cp);
    convex->addToWorkingList(cp);
    cp->init(owner);
    cp->center = owner->getObjBox().getCenter();
    // The size is half the extent. A slab from z = -1 to 0 gets centre -0.5 and size 0.5 along z.
    cp->size = (owner->getObjBox().max - owner->getObjBox().min) * 0.5f;
}

} // namespace

Slab::Slab() {
    convexList = new Convex;
}

bool Slab::onAdd() {
    if (!Parent::onAdd())
        return false;
    // The world box is worked out from the object box before the slab enters the scene, so the
    // object box must be set before registration.
    resetWorldBox();
    addToScene();
    return true;
}

void Slab::onRemove() {
    // The convexes in the list are freed before the list head itself, and the pointer is cleared
    // afterwards.
    convexList->nukeList();
    delete convexList;
    convexList = nullptr;
    removeFromScene();
    Parent::onRemove();
}

bool Slab::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    return rayBox(this, start, end, info);
}

bool Slab::buildPolyList(AbstractPolyList* list, const Box3F&, const SphereF&) {
    // The transform and scale are set before the box is added, because the list applies them to
    // the points it receives. The query box and sphere are ignored, so the whole box is added
    // whatever region was asked for.
    list->setTransform(&getTransform(), getScale());
    list->setObject(this);
    list->addBox(getObjBox());
    return true;
}

void Slab::buildConvex(const Box3F& box, Convex* convex) {
    convexList->collectGarbage();
    boxConvex(this, convexList, box, convex);
}

bool BoxShape::onAdd() {
    if (!Parent::onAdd())
        return false;
    addToScene();
    return true;
}

void BoxShape::onRemove() {
    removeFromScene();
    Parent::onRemove();
}

bool BoxShape::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    return rayBox(this, start, end, info);
}

bool BoxShape::buildPolyList(AbstractPolyList* list, const Box3F&, const SphereF&) {
    list->setTransform(&getTransform(), getScale());
    list->setObject(this);
    list->addBox(getObjBox());
    return true;
}

void BoxShape::buildConvex(const Box3F& box, Convex* convex) {
    // Works like Slab's version but uses the convex list inherited from ShapeBase, so there is no
    // list to create or free here.
    mConvexList->collectGarbage();
    boxConvex(this, mConvexList, box, convex);
}

namespace itemtest {

namespace {
std::vector<std::string> gLog;
// The level is dropped, so errors and plain echoes land in the same list in the order they were
// printed.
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

std::vector<std::string> eval(const std::string& script) {
    // The start is kept as an index because lines added by the script may reallocate the vector
    // and invalidate an iterator.
    const size_t first = gLog.size();
    Con::evaluate(script.c_str(), false, nullptr);
    return std::vector<std::string>(gLog.begin() + long(first), gLog.end());
}

std::string one(const std::string& expr) {
    const std::vector<std::string> lines = eval("echo(" + expr + ");");
    // The marker stands in for a missing line, so a failed evaluation gives a readable mismatch
    // and back() is not called on an empty vector.
    return lines.empty() ? std::string("<nothing>") : lines.back();
}

// Runs before every test, so the string table is created just when there is none, and the disc
// mount, resource manager and .dts loader are set up once per process.
void startUp() {
    netTestStartUp(
        [] {
            AbstractClassRep::registerSimClasses();
            AbstractClassRep::registerClassRep(&TestConnection::dynClassRep);
            audioRegisterDataBlocks();
            SceneObject::registerClass();
            GameBase::registerClasses();
            ShapeBase::registerClasses();
            StaticShape::registerClasses();
            Trigger::registerClasses();
            Item::registerClasses();
            DecalData::registerClass();
            Projectile::registerClasses();
            FireballAtmosphere::registerClasses();
            ParticleEngine::registerClasses();
            AbstractClassRep::registerClassRep(&Slab::dynClassRep);
            AbstractClassRep::registerClassRep(&BoxShape::dynClassRep);
            AbstractClassRep::registerClassRep(&ClientItem::dynClassRep);
            AbstractClassRep::registerClassRep(&ClientProjectile::dynClassRep);
        },
        capture);
    installSceneCollisionHooks();
    if (!gNetStringTable)
        NetStringTable::create();
    static bool mounted = false;
    if (!mounted) {
        mounted = true;
        ASSERT_TRUE(DVDHostMount(BRASK_TEST_DATA "/game"));
        ResManager::create();
        ResourceManager->registerExtension(".dts", constructTSShape);
    }
}

void Services::sampleEnvironment(ShapeBase* shape, Environment* env) {
    const Box3F& box = shape->getWorldBox();
    // A shape whose underside is at or above the water leaves env untouched. Otherwise coverage is
    // the submerged share of its height: a box from 0 to 2 with water at 0.5 gives 0.25. A flat
    // box has no height to divide by and counts as fully covered.
    if (box.min.z >= waterLevel)
        return;
    const F32 height = box.max.z - box.min.z;
    env->coverage = height > 0 ? std::min(1.0f, (waterLevel - box.min.z) / height) : 1.0f;
    env->liquidType = liquidType;
}

void ItemTest::SetUp() {
    startUp();
    Sim::init();
    // Cleared after start-up so that a test sees none of the lines printed while the classes were
    // registered.
    gLog.clear();
    ShapeBaseServices::set(&services);
    ShapeImageServices::set(&services);
    ProjectileServices::set(&services);
}

void ItemTest::TearDown() {
    // The simulation goes down first, so objects removed by it still find the recorder installed.
    // The warp limits are static and are put back in case a test changed them.
    Sim::shutdown();
    ShapeBaseServices::set(nullptr);
    ShapeImageServices::set(nullptr);
    ProjectileServices::set(nullptr);
    Item::smMinWarpTicks = 0.5f;
    Item::smMaxWarpTicks = 3;
}

Slab* ItemTest::addSlab(const Box3F& box, U32 type, bool ghost) {
    Slab* slab = new Slab;
    // Replaces the whole mask, so a slab has exactly the bits given. addBoxShape adds its bits to
    // those the shape already has.
    slab->setTypeMask(type);
    slab->setObjBox(box);
    if (ghost)
        slab->makeGhost();
    EXPECT_TRUE(slab->registerObject());
    Sim::getRootGroup()->addObject(slab);
    return slab;
}

BoxShape* ItemTest::addBoxShape(const Point3F& pos, U32 type, bool ghost) {
    BoxShape* shape = new BoxShape;
    shape->setTypeMask(shape->getTypeMask() | type);
    // The shared datablock is created by the first call in a test and reused by later ones.
    eval("if (!isObject(BoxBody)) datablock ShapeBaseData(BoxBody) { shapeFile = \"sbody.dts\"; };");
    shape->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("BoxBody")));
    if (ghost)
        shape->makeGhost();
    MatrixF mat(true);
    mat.setPosition(pos);
    shape->setTransform(mat);
    EXPECT_TRUE(shape->registerObject());
    Sim::getRootGroup()->addObject(shape);
    return shape;
}

void ItemTest::makePair() {
    server = new TestConnection;
    ASSERT_TRUE(server->registerObject());
    Sim::gClientGroup->addObject(server);
    // Ghosts travel one way, from server to client. Each end then gets the other as its remote
    // object, and the scope object decides what the server sends.
    server->setGhostFrom(true);
    server->startGhostingByHand();
    client = new TestConnection;
    ASSERT_TRUE(client->registerObject());
    Sim::getRootGroup()->addObject(client);
    client->setIsConnectionToServer();
    client->setGhostTo(true);
    server->setRemoteConnectionObject(client);
    client->setRemoteConnectionObject(server);
    scope = new ListScope;
    ASSERT_TRUE(scope->registerObject());
    Sim::getRootGroup()->addObject(scope);
    server->setScopeObject(scope);
}

void ItemTest::scopeIn(NetObject* object) {
    scope->objects.push_back(object);
}

void ItemTest::step(U32 ms) {
    Platform::advanceTime(ms);
    // Changes marked since the last step are collected before the packets are written, so they go
    // out in this step and not the next.
    NetObject::collapseDirtyList();
    server->checkPacketSend(true);
    client->checkPacketSend(true);
}

NetObject* ItemTest::ghostOf(NetObject* object) {
    // The index belongs to the server's connection and is resolved on the client's. A negative
    // index means that the object has no ghost.
    const S32 index = server->getGhostIndex(object);
    return index < 0 ? nullptr : client->resolveGhost(index);
}

} // namespace itemtest
