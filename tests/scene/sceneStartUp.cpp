/*
 * Brings the script system up once per process and collects console text: the consumer added
 * during start-up appends each line it is given to one function-local vector, which tests read,
 * clear or join into a single string.
 */
#include "sceneStartUp.h"

#include "console/console.h"
#include "net/netConnection.h"
#include "scene/sceneObject.h"
#include "sim/consoleObject.h"
#include "sim/mathTypes.h"
#include "sim/simObjectModel.h"

namespace scenetest {

std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
}

std::string transcript() {
    std::string out;
    for (const std::string& l : lines())
        out += l + "\n";
    return out;
}

namespace {
void capture(ConsoleLogEntry::Level, const char* text) { lines().push_back(text); }
} // namespace

void startSceneLevel(void (*registerOwnClasses)()) {
    static bool started = false;
    if (started)
        return;
    // Set before the work starts, so a later call returns at once and ignores its callback, even a
    // different one.
    started = true;
    MathTypes::registerTypes();
    Sim::installObjectModel();
    registerNetClasses();
    SceneObject::registerClass();
    if (registerOwnClasses)
        registerOwnClasses();
    Con::addConsumer(capture);
    Con::init();
    Sim::initializeClassRegistry();
    installSceneCollisionHooks();
}

} // namespace scenetest
