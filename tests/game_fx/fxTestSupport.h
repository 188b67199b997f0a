// Shared set-up of the effects tests: the object model with the game and effect classes, the
// console with a captured log, the particle pool, and helpers that make datablocks from script
// and copy them across the wire as a client would receive them.
#pragma once

#include "core/bitStream.h"
#include "game/fx/particleEmitter.h"
#include "game/fx/particleEngine.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gameBase.h"
#include "net/netConnection.h"

// A connection to the server as effects ask for one: a game connection with a control object.
class FxConnection : public NetConnection {
    typedef NetConnection Parent;

public:
    DECLARE_CLASS_RECORD(FxConnection)
    GameBase* control = nullptr;
    // Registers one and makes it the connection to the server (with the hooks that make it a game
    // connection).
    static FxConnection* install();
};

namespace fxtest {

void startUp();
std::vector<std::string>& log();
bool logHas(const std::string& needle);
// Runs script text; the log lines it printed.
std::vector<std::string> eval(const std::string& script);

class FxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A datablock declared from script: `datablock Class(name) { fields };`. Null when refused.
    template <class T> T* make(const char* cls, const char* name, const std::string& fields) {
        eval(std::string("datablock ") + cls + "(" + name + ") { " + fields + " };");
        return dynamic_cast<T*>(Sim::findObject(name));
    }
    // A client copy of a datablock: packed, unpacked into a fresh object of the class.
    template <class T> T* wireCopy(T* server) {
        U8 buffer[4096] = {};
        BitStream out(buffer, sizeof(buffer));
        server->packData(&out);
        BitStream in(buffer, out.getPosition());
        T* copy = new T;
        copy->unpackData(&in);
        mCopies.push_back(copy);
        return copy;
    }
    ParticleData* particle(const char* name, const std::string& fields = "");
    ParticleEmitterData* emitterData(const char* name, const std::string& fields);
    // An emitter registered on that datablock.
    ParticleEmitter* emitter(ParticleEmitterData* data);

    std::vector<SimObject*> mCopies;
};

} // namespace fxtest
