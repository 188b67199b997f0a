/*
 * Runs scripts against a CBrask object named B and hands back what they print. A console consumer,
 * added once per process, appends lines with their level to a shared list; a script call clears
 * that list, evaluates, then joins what arrived, so its result covers that call alone. B is built
 * on top of the base fixture and removed before Sim shuts down.
 */
#include "ScriptFixture.h"

#include "console/console.h"
#include "platform/flash/flashStream.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "zarod/game/CBraskProfiles.h"

#include <vector>

namespace {

struct Line {
    ConsoleLogEntry::Level level;
    std::string text;
};

std::vector<Line>& lines() {
    static std::vector<Line> captured;
    return captured;
}

void capture(ConsoleLogEntry::Level level, const char* text) {
    lines().push_back({level, text});
}

void startConsole() {
    static bool started = false;
    if (started)
        return;
    started = true;
    MathTypes::registerTypes();
    Sim::installObjectModel();
    CBrask::registerClass();
    Con::addConsumer(capture);
    Con::init();
    Sim::initializeClassRegistry();
}

void dropB() {
    // Guarded because the first restart of a test finds no B to delete.
    Con::evaluate("if (isObject(B)) { B.Quit(); B.delete(); }");
}

} // namespace

void ScriptTest::SetUp() {
    ControllerTest::SetUp();
    startConsole();
    // Other tests install their own puzzle records; the scripts' are the profiles.
    CBrask::registerClass();
    FlashStream::reset();
    Sim::init();
    restart();
}

void ScriptTest::TearDown() {
    dropB();
    Sim::shutdown();
    CBraskProfiles::ResetAll();
    ControllerTest::TearDown();
}

void ScriptTest::restart(const std::string& setup) {
    dropB();
    CBrask::ResetDefaults();
    CBraskProfiles::ResetAll();
    // `setup` comes after the default time mode, so it can override it, and before Init, which
    // reads the settings.
    Con::evaluate(("new CBrask(B); B.SetTimeMode(2); " + setup + " B.Init();").c_str());
    clearLines();
}

std::string ScriptTest::echoes(const std::string& script) {
    clearLines();
    Con::evaluate(script.c_str());
    return transcript(true);
}

std::string ScriptTest::transcriptOf(const std::string& script) {
    clearLines();
    Con::evaluate(script.c_str());
    return transcript();
}

void ScriptTest::clearLines() {
    lines().clear();
}

std::string ScriptTest::transcript(bool normalOnly) const {
    std::string out;
    for (const Line& l : lines())
        if (!normalOnly || l.level == ConsoleLogEntry::Normal)
            out += l.text + "\n";
    return out;
}
