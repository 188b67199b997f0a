/*
 * Gives the AI tests their shared world: ground, a datablock, players and server time. Values come
 * back from script through global variables. Callbacks append to $calls, which calls() reads and
 * empties, while text() assigns an expression to a second variable and number() parses what text()
 * returns. SetUp has to register the classes before the base set-up starts the registry.
 */
#include "aiTestSupport.h"

#include "console/console.h"
#include "game/processList.h"
#include "game/shapes/staticShape.h"
#include "sim/sim.h"

#include <cstdio>
#include <cstdlib>

namespace aitest {

void AITest::SetUp() {
    // The AI classes join the registry before it starts.
    AIConnection::registerClasses();
    StaticShape::registerClasses();
    PlayerTest::SetUp();
    gServerProcessList.resetTime();
    Con::setVariable("$calls", "");
    // Script functions outlive a test: the connection callbacks start empty in each.
    Con::evaluate("function AIConnection::onConnect(%this) {} function AIClient::onAdd(%this) {}", false, nullptr);
}

void AITest::TearDown() {
    // A failure shows the console lines that led to it.
    if (HasFailure())
        for (const std::string& line : log())
            std::printf("console: %s\n", line.c_str());
    PlayerTest::TearDown();
}

void AITest::flatGround() {
    makeSlab(Point3F(-100, -100, -2), Point3F(100, 100, 0), 0, StaticShapeObjectType | InteriorObjectType);
}

PlayerData* AITest::hero() {
    // Creates the datablock on first use and finds it by name afterwards.
    if (auto* data = dynamic_cast<PlayerData*>(Sim::findObject("Hero")))
        return data;
    return makeData("Hero");
}

AIPlayer* AITest::makeAI(const Point3F& pos, const char* name) {
    auto* p = new AIPlayer;
    p->setDataBlock(hero());
    MatrixF mat(true);
    mat.setColumn(3, pos);
    p->setTransform(mat);
    if (!p->registerObject(name)) {
        // An object that failed to register is still owned here, so it is freed directly.
        delete p;
        return nullptr;
    }
    Sim::getRootGroup()->addObject(p);
    return p;
}

void AITest::serverTicks(U32 n) {
    // The process list takes milliseconds, so ticks are converted.
    gServerProcessList.advanceServerTime(n * ProcessList::TickMs);
}

std::string AITest::calls() {
    std::string out = Con::getVariable("$calls");
    Con::setVariable("$calls", "");
    return out;
}

F32 AITest::number(const std::string& expression) {
    return F32(std::atof(text(expression).c_str()));
}

std::string AITest::text(const std::string& expression) {
    Con::evaluate(("$aitest::out = " + expression + ";").c_str(), false, nullptr);
    return Con::getVariable("$aitest::out");
}

} // namespace aitest
