/*
 * Brings up the console and the script classes once per process and gives each test its own
 * simulation. SetUp runs startUp, starts Sim and then empties the captured lines, so start-up
 * output is dropped before the test body runs; TearDown shuts Sim down. Console text reaches
 * lines() through the capture consumer.
 */
#include "toolsTestSupport.h"

#include "console/console.h"
#include "core/stringTable.h"
#include "game/tools/banList.h"
#include "game/tools/showTSShape.h"
#include "net/netConnection.h"
#include "scene/sceneObject.h"
#include "sim/consoleObject.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

namespace toolstest {

std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
}

namespace {
void capture(ConsoleLogEntry::Level, const char* text) {
    lines().push_back(text);
}
} // namespace

void startUp() {
    static bool started = false;
    if (started)
        return;
    started = true;
    if (!StringTable)
        _StringTable::create();
    MathTypes::registerTypes();
    Sim::installObjectModel();
    registerNetClasses();
    SceneObject::registerClass();
    BanList::registerClass();
    ShowTSShape::registerClass();
    // Added before Con::init, so text logged from there on is captured.
    Con::addConsumer(capture);
    Con::init();
    Sim::initializeClassRegistry();
    ShowInit();
}

std::string eval(const std::string& script) {
    return Con::evaluate(script.c_str(), false, nullptr);
}

void ToolsTest::SetUp() {
    startUp();
    Sim::init();
    lines().clear();
}

void ToolsTest::TearDown() {
    Sim::shutdown();
}

} // namespace toolstest
