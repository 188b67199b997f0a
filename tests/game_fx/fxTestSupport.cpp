#include "fxTestSupport.h"

#include "../net_support/netTestStartUp.h"
#include "core/bitStream.h"
#include "game/gameBase.h"
#include "scene/sceneObject.h"
#include "sim/sim.h"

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
    EXPECT_TRUE(e->onNewDataBlock(data));
    EXPECT_TRUE(e->registerObject());
    return e;
}

} // namespace fxtest
