/*
 * Installs the object model and console once per process, then starts a new simulation on each
 * startScripts() call; TearDown() ends that simulation before the disc goes.
 */
#include "scriptDiscFixture.h"

#include "console/console.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

void ScriptDiscFixture::startScripts(void (*registerClasses)()) {
    static bool started = false;
    // Only the first call's registerClasses runs, because this flag outlives the test.
    if (!started) {
        started = true;
        Sim::installObjectModel();
        registerClasses();
        Con::init();
        Sim::initializeClassRegistry();
    }
    Sim::init();
}

void ScriptDiscFixture::TearDown() {
    Sim::shutdown();
    DiscFixture::TearDown();
}

std::string ScriptDiscFixture::run(const std::string& body, const char* fileName) {
    std::string script = "function scriptDiscCase() {" + body + "} return scriptDiscCase();";
    return Con::evaluate(script.c_str(), false, fileName);
}
