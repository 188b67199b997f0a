#include "playerTestSupport.h"
#include "playerPlacement.h"

#include "../net_support/netTestStartUp.h"
#include "audio/audioDataBlock.h"
#include "collision/abstractPolyList.h"
#include "collision/boxConvex.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "core/res/resManager.h"
#include "game/connection/gameConnectionEvents.h"
#include "game/fx/particleEngine.h"
#include "game/items/item.h"
#include "game/mission/missionArea.h"
#include "game/mission/trigger.h"
#include "game/processList.h"
#include "gfx/materialPropertyMap.h"
#include "net/netInterface.h"
#include "net/netStringTable.h"
#include "platform/platformTime.h"
#include "scene/container.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/tsShape.h"

#include <cmath>

// These lines define the class records; registerPlayerTestClasses hands them to the class system.
// The emitter gets a plain record, while the others get net records in the game group.
IMPLEMENT_NET_CLASS_RECORD(StepProbe, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(GhostPlayer, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(GhostSlab, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_CLASS_RECORD(RecordingEmitter);
IMPLEMENT_NET_CLASS_RECORD(RenderPlayer, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(Slab, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject, 0);

// ---- Slab ----

Slab::Slab() {
    mNetFlags |= Ghostable;
    mTypeMask = type;
}

bool Slab::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Taken again because makeSlab changes type after construction, when the constructor has
    // already copied the default into the mask.
    mTypeMask = type;
    mConvexList.object = this;
    resetWorldBox();
    addToScene();
    // A ghost slab fails this test, so ground made for the client alone is not put in scope for
    // connections.
    if (isServerObject())
        setScopeAlways();
    return true;
}

void Slab::onRemove() {
    mConvexList.nukeList();
    removeFromScene();
    Parent::onRemove();
}

// The mask is ignored and the full state is written on each call, so the returned 0 leaves no bits
// to send later. unpackUpdate must read the fields in exactly this order.
U32 Slab::packUpdate(NetConnection*, U32, BitStream* stream) {
    stream->writeAffineTransform(getTransform());
    for (F32 v : {mObjBox.min.x, mObjBox.min.y, mObjBox.min.z, mObjBox.max.x, mObjBox.max.y, mObjBox.max.z})
        stream->write(v);
    stream->write(type);
    stream->write(material);
    return 0;
}

void Slab::unpackUpdate(NetConnection*, BitStream* stream) {
    MatrixF mat;
    stream->readAffineTransform(&mat);
    for (F32* v : {&mObjBox.min.x, &mObjBox.min.y, &mObjBox.min.z, &mObjBox.max.x, &mObjBox.max.y, &mObjBox.max.z})
        stream->read(v);
    stream->read(&type);
    stream->read(&material);
    mTypeMask = type;
    // Set last, so that whatever setTransform works out from the object box uses the box just
    // read.
    setTransform(mat);
}

// Offers the slab to a mover's working list. The query box is compared with the world box, so it
// must be in world space.
void Slab::buildConvex(const Box3F& box, Convex* convex) {
    mConvexList.collectGarbage();
    if (!box.isOverlapped(getWorldBox()))
        return;
    CollisionWorkingList& wl = convex->getWorkingList();
    // The working list is circular and ends back at its head. Finding this slab already there
    // stops a second query from adding a duplicate convex.
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        if (itr->convex->getObject() == this)
            return;
    BoxConvex* cp = new BoxConvex;
    mConvexList.registerObject(cp);
    convex->addToWorkingList(cp);
    cp->init(this);
    cp->center = mObjBox.getCenter();
    // Half extents: a box from -5 to 5 on x gives a size of 5.
    cp->size = (mObjBox.max - mObjBox.min) * 0.5f;
}

// The query box and sphere are not used; the whole box goes in whatever was asked. The transform
// is set first because addBox is given object-space corners.
bool Slab::buildPolyList(AbstractPolyList* list, const Box3F&, const SphereF&) {
    list->setTransform(&getTransform(), getScale());
    list->setObject(this);
    list->addBox(mObjBox);
    return true;
}

// Clips the segment against the box's three pairs of planes, keeping the latest entry in st and
// the earliest exit in et. Start and end are compared with the object box, so they must be in
// object space.
bool Slab::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    F32 st = 0, et = 1;
    S32 face = -1;
    for (S32 i = 0; i < 3; i++) {
        const F32 s = (&start.x)[i], e = (&end.x)[i], lo = (&mObjBox.min.x)[i], hi = (&mObjBox.max.x)[i];
        const F32 d = e - s;
        // A segment parallel to this pair of planes cannot cross them, and dividing by d would
        // fail. It misses if it lies outside them; lying exactly on a plane counts as inside.
        if (d == 0) {
            if (s < lo || s > hi)
                return false;
            continue;
        }
        // Faces are numbered axis * 2 for the low side and one more for the high side. With z from
        // -1 to 1 and a ray from z 3 down to -1, t0 is 1 and t1 is 0.5; the swap makes face 5, the
        // top, the entry at 0.5.
        F32 t0 = (lo - s) / d, t1 = (hi - s) / d;
        S32 f0 = i * 2, f1 = i * 2 + 1;
        if (t0 > t1) {
            std::swap(t0, t1);
            std::swap(f0, f1);
        }
        if (t0 > st) {
            st = t0;
            face = f0;
        }
        et = std::min(et, t1);
        if (st > et)
            return false;
    }
    // No entry was found past t = 0, so a ray that starts inside the box or on its surface, or has
    // no length, reports no hit.
    if (face < 0)
        return false;
    // Face 5 gives axis 2 and an odd number, hence +z. The normal is then turned by the slab's
    // transform, while the point below stays in the space of start and end.
    Point3F n(0, 0, 0);
    (&n.x)[face / 2] = (face & 1) ? 1.0f : -1.0f;
    getTransform().mulV(n);
    info->t = st;
    info->normal = n;
    info->object = this;
    info->material = material;
    info->point = start + (end - start) * st;
    return true;
}

// ---- recording services ----

void RecordingEmitter::emitParticles(const Point3F&, bool useLastPosition, const Point3F&, const Point3F&, U32 ms) {
    // A call with no time span and no last position leaves no entry; a zero span that continues
    // from the last position does.
    if (useLastPosition || ms != 0)
        spans.push_back(ms);
}

ParticleEmitter* RecordingServices::createEmitter(ParticleEmitterData* data, const ColorF*) {
    RecordingEmitter* e = new RecordingEmitter;
    // An emitter registers only with its datablock.
    e->onNewDataBlock(data);
    // The list keeps bare pointers, and deleteWhenEmpty deletes the emitter, so a test must not
    // follow an entry after that.
    emitters.push_back(e);
    return e;
}

// Handles count up from 1, so 0 can stand for no sound. A null profile is neither logged nor given
// a handle.
U32 RecordingServices::playSound(const AudioProfile* profile, const MatrixF&) {
    if (!profile)
        return 0;
    sounds.emplace_back(profile->getName() ? profile->getName() : "?");
    return nextHandle++;
}

bool RecordingServices::createSplash(GameBaseData*, const MatrixF&, const Point3F& position) {
    char line[128];
    std::snprintf(line, sizeof(line), "splash at %.2f %.2f %.2f", position.x, position.y, position.z);
    events.emplace_back(line);
    return true;
}

// Anything that is not an item, null included, yields null.
SceneObject* RecordingServices::itemTimeoutObject(ShapeBase* shape) {
    auto* item = dynamic_cast<Item*>(shape);
    return item ? item->getCollisionObject() : nullptr;
}

// Only the duration and the x amplitude reach the log, for example "shake 0.50 amp 2.00".
void RecordingServices::addCameraShake(F32 duration, const Point3F&, const Point3F& amp, F32) {
    char line[128];
    std::snprintf(line, sizeof(line), "shake %.2f amp %.2f", duration, amp.x);
    events.emplace_back(line);
}

namespace playertest {

namespace {
std::vector<std::string> gLog;
void capture(ConsoleLogEntry::Level, const char* text) {
    gLog.emplace_back(text);
}

void registerPlayerTestClasses() {
    AbstractClassRep::registerSimClasses();
    audioRegisterDataBlocks();
    SceneObject::registerClass();
    GameBase::registerClasses();
    ShapeBase::registerClasses();
    Trigger::registerClasses();
    MissionArea::registerClasses();
    MaterialPropertyMap::registerClass();
    Player::registerClasses();
    Item::registerClasses();
    ParticleEngine::registerClasses();
    registerGameConnectionClasses();
    AbstractClassRep::registerClassRep(&Slab::dynClassRep);
    AbstractClassRep::registerClassRep(&StepProbe::dynClassRep);
    AbstractClassRep::registerClassRep(&GhostPlayer::dynClassRep);
    AbstractClassRep::registerClassRep(&GhostSlab::dynClassRep);
    AbstractClassRep::registerClassRep(&RecordingEmitter::dynClassRep);
    AbstractClassRep::registerClassRep(&RenderPlayer::dynClassRep);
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

// Returns just the lines this script added: with three lines logged before and five after, the
// last two come back. The log must not be cleared while the script runs.
std::vector<std::string> eval(const std::string& script) {
    const size_t first = gLog.size();
    Con::evaluate(script.c_str(), false, nullptr);
    return std::vector<std::string>(gLog.begin() + long(first), gLog.end());
}

void startUp() {
    netTestStartUp(registerPlayerTestClasses, capture);
    // The steps below run once per process, while netTestStartUp above is called for each test.
    static bool once = false;
    if (once)
        return;
    once = true;
    MoveManager::init();
    if (!gNetStringTable)
        NetStringTable::create();
    ASSERT_TRUE(DVDHostMount(BRASK_TEST_DATA "/game"));
    ResManager::create();
    // Needs the manager created just above, and must come before any shape is loaded, since it
    // ties the file extension to its reader.
    ResourceManager->registerExtension(".dts", constructTSShape);
    installSceneCollisionHooks();
}

void PlayerTest::SetUp() {
    startUp();
    Sim::init();
    // Cleared after Sim::init, so a test does not see lines logged by the set-up before it.
    gLog.clear();
    MoveManager::reset();
    PlayerServices::set(&services);
    // These are static and outlive a test, so values changed by an earlier one are put back here.
    Player::sMinWarpTicks = 0.5f;
    Player::sMaxWarpTicks = 3;
    Player::sMaxPredictionTicks = 30;
    Player::sRenderMyPlayer = true;
    Player::sRenderMyItems = true;
}

void PlayerTest::TearDown() {
    // Takes the head of the list afresh each time, which relies on deleteObject unlinking the
    // connection.
    while (NetConnection* connection = NetConnection::getConnectionList())
        connection->deleteObject();
    NetConnection::setConnectionToServer(nullptr);
    Sim::shutdown();
    // Withdrawn only after the shutdown, so objects removed during it can still reach the
    // recorder.
    PlayerServices::set(nullptr);
}

// The extra fields are pasted into the script as they are, so each needs its own semicolon. If the
// script fails to make the datablock, the result is null.
PlayerData* PlayerTest::makeData(const char* name, const std::string& fields, const char* shape) {
    const std::string script =
        std::string("datablock PlayerData(") + name + ") { shapeFile = \"" + shape + "\"; " + fields + "};";
    Con::evaluate(script.c_str(), false, nullptr);
    return dynamic_cast<PlayerData*>(Sim::findObject(name));
}

Player* PlayerTest::makePlayer(PlayerData* data, const Point3F& pos) {
    Player* player = addPlayer(data, pos);
    if (player)
        Sim::getRootGroup()->addObject(player);
    return player;
}

GhostPlayer* PlayerTest::makeGhost(PlayerData* data, const Point3F& pos) {
    GhostPlayer* player = new GhostPlayer;
    player->setDataBlock(data);
    player->setTransform(MatrixF(Point3F(0, 0, 0), pos));
    EXPECT_TRUE(player->registerObject());
    Sim::getRootGroup()->addObject(player);
    return player;
}

Slab* PlayerTest::makeSlab(const Point3F& min, const Point3F& max, F32 pitch, U32 type, bool clientOnly) {
    Slab* slab = clientOnly ? new GhostSlab : new Slab;
    // Must precede registerObject, because onAdd copies the type into the mask.
    slab->type = type;
    // The box is centred on its own origin so that pitch turns it in place. From (0,0,-1) to
    // (10,4,0) the centre is (5,2,-0.5) and the object box reaches 5, 2 and 0.5 each way.
    const Point3F centre = (min + max) * 0.5f;
    slab->setObjBox(Box3F(min - centre, max - centre));
    MatrixF mat(Point3F(pitch, 0, 0));
    mat.setColumn(3, centre);
    slab->setTransform(mat);
    EXPECT_TRUE(slab->registerObject());
    Sim::getRootGroup()->addObject(slab);
    return slab;
}

// Calls processTick directly, so neither process list nor the clock moves.
void PlayerTest::tick(Player* player, const Move* move, U32 n) {
    for (U32 i = 0; i < n; ++i)
        player->processTick(move);
}

// Makes both ends in this process and keeps a pointer to each. No control object is set here.
void PlayerTest::connect() {
    GameConnection* client = new GameConnection;
    ASSERT_TRUE(client->registerObject());
    const std::string reason = client->connectLocal();
    ASSERT_EQ(reason, "");
    mClient = client;
    mServer = static_cast<GameConnection*>(NetConnection::getLocalClientConnection());
}

// Each pass moves the clock and both sides by the same amount, the server first; ten default steps
// cover 320 ms.
void PlayerTest::exchange(int steps, U32 ms) {
    for (int i = 0; i < steps; i++) {
        Platform::advanceTime(ms);
        Sim::advanceTime(ms);
        gServerProcessList.advanceServerTime(ms);
        GNet->processServer();
        gClientProcessList.advanceClientTime(ms);
        GNet->processClient();
        // The end of a pass, as the main loop's.
        Sim::releaseDeferred();
    }
}

// The server end's ghost index for the player is looked up on the client end, so connect must have
// succeeded. A player not ghosted to that client gives a negative index and null.
Player* PlayerTest::ghostOf(Player* player) {
    const S32 index = mServer->getGhostIndex(player);
    return index < 0 ? nullptr : dynamic_cast<Player*>(mClient->resolveGhost(index));
}

} // namespace playertest
