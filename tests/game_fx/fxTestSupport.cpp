/*
 * Gives the effects tests a small working world and takes it apart again. SetUp registers the
 * classes, starts the object model, then the particle engine, and empties the log; TearDown drops
 * the server connection and its hooks, deletes the wire copies, then shuts both down. Console
 * output passes through one callback into a single vector, which eval slices and logHas searches.
 */
#include "fxTestSupport.h"

#include "../net_support/netTestStartUp.h"
#include "core/bitStream.h"
#include "game/gameBase.h"
#include "game/processList.h"
#include "scene/sceneObject.h"
#include "sim/sim.h"

IMPLEMENT_CLASS_RECORD(FxConnection);

FxConnection* FxConnection::install() {
    GameConnectionHooks hooks;
    // The dynamic_cast does the type check and gives null for other objects. The reinterpret_cast
    // only relabels the pointer, so the other hooks must cast it back to FxConnection before using
    // it.
    hooks.cast = [](SimObject* object) -> GameConnection* {
        return reinterpret_cast<GameConnection*>(dynamic_cast<FxConnection*>(object));
    };
    hooks.asNetConnection = [](GameConnection* con) -> NetConnection* {
        return static_cast<NetConnection*>(reinterpret_cast<FxConnection*>(con));
    };
    hooks.getControlObject = [](GameConnection* con) -> GameBase* {
        return reinterpret_cast<FxConnection*>(con)->control;
    };
    setGameConnectionHooks(hooks);
    auto* con = new FxConnection;
    con->registerObject();
    NetConnection::setConnectionToServer(con);
    return con;
}

namespace fxtest {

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

std::vector<std::string> eval(const std::string& script) {
    // Kept as an index, since lines logged by the script may make the vector reallocate and leave
    // an iterator dangling.
    const size_t first = gLog.size();
    Con::evaluate(script.c_str(), false, nullptr);
    return std::vector<std::string>(gLog.begin() + long(first), gLog.end());
}

void startUp() {
    netTestStartUp(
        [] {
            AbstractClassRep::registerSimClasses();
            SceneObject::registerClass();
            GameBase::registerClasses();
            ParticleEngine::registerClasses();
            AbstractClassRep::registerClassRep(&FxConnection::dynClassRep);
        },
        capture);
}

void FxTest::SetUp() {
    startUp();
    Sim::init();
    ParticleEngine::init();
    ParticleEngine::windVelocity.set(0, 0, 0);
    gLog.clear();
}

void FxTest::TearDown() {
    NetConnection::setConnectionToServer(nullptr);
    setGameConnectionHooks(GameConnectionHooks());
    // wireCopy makes these with plain new and does not register them, so they are deleted here by
    // hand.
    for (SimObject* copy : mCopies)
        delete copy;
    mCopies.clear();
    Sim::shutdown();
    ParticleEngine::destroy();
}

ParticleData* FxTest::particle(const char* name, const std::string& fields) {
    return make<ParticleData>("ParticleData", name, fields.empty() ? "lifetimeMS = 1000;" : fields);
}

ParticleEmitterData* FxTest::emitterData(const char* name, const std::string& fields) {
    return make<ParticleEmitterData>("ParticleEmitterData", name, fields);
}

ParticleEmitter* FxTest::emitter(ParticleEmitterData* data) {
    auto* e = new ParticleEmitter;
    // The datablock goes in first, because an emitter that has not accepted one fails to register.
    EXPECT_TRUE(e->onNewDataBlock(data));
    EXPECT_TRUE(e->registerObject());
    return e;
}

} // namespace fxtest
