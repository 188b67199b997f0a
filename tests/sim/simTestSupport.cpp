/*
 * Gathers console output into one process-wide list and brings the object model up once, so that
 * tests can compare what was printed.
 */
#include "simTestSupport.h"

#include "sim/consoleObject.h"
#include "sim/mathTypes.h"
#include "sim/simObjectModel.h"

namespace simtest {

void registerTestClasses();

std::vector<Line>& lines() {
    static std::vector<Line> captured;
    return captured;
}

void clearLines() {
    lines().clear();
}

std::string transcript() {
    std::string out;
    for (const Line& line : lines())
        out += line.text + "\n";
    return out;
}

namespace {
void capture(ConsoleLogEntry::Level level, const char* text) {
    lines().push_back({level, text});
}
} // namespace

void startUp() {
    static bool started = false;
    if (started)
        return;
    started = true;
    MathTypes::registerTypes();
    Sim::installObjectModel();
    registerTestClasses();
    // Added before Con::init, so that lines printed while the script system starts can reach the
    // list too.
    Con::addConsumer(capture);
    Con::init();
    Sim::initializeClassRegistry();
}

} // namespace simtest
