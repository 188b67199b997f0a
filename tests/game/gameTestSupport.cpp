/*
 * Gives the game tests a controlled world: a fresh simulation for each test, an object that
 * records what a process list does to it, and a connection double. SetUp starts the classes and
 * the simulation, empties the shared logs and installs the hooks. A list then reads moves and the
 * control object through those hooks and reports credits and applied moves back, while ticks end
 * up in Ticker::log. The log, the hooks and the clocks of the two global lists outlive a test, so
 * they are put back around each one.
 */
#include "gameTestSupport.h"

#include "console/console.h"
#include "game/decalData.h"
#include "sim/consoleObject.h"
#include "sim/mathTypes.h"
#include "sim/simObjectModel.h"

IMPLEMENT_CLASS_RECORD(TestGameConnection);
IMPLEMENT_NET_CLASS_RECORD(Ticker, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(TickerData, 1, AbstractClassRep::NetTypeDataBlock, 0);

std::vector<std::string> Ticker::log;

void Ticker::initPersistFields() {
    Parent::initPersistFields();
}

bool Ticker::onAdd() {
    if (!Parent::onAdd())
        return false;
    // A label set before registration is kept. Otherwise the object takes its name, or its id when
    // it has no name.
    if (label.empty())
        label = getName() ? getName() : getIdString();
    scriptOnAdd();
    return true;
}

void Ticker::onRemove() {
    // The script hears of the removal before the parent's own removal work, the reverse of the
    // order in onAdd.
    scriptOnRemove();
    Parent::onRemove();
}

bool Ticker::onNewDataBlock(GameBaseData* dptr) {
    if (!Parent::onNewDataBlock(dptr))
        return false;
    scriptOnNewDataBlock();
    return true;
}

void Ticker::processTick(const Move* move) {
    Parent::processTick(move);
    // An unregistered object, a ghost or an object without a datablock skips the script call but
    // still logs its tick.
    if (isProperlyAdded() && !isGhost() && getDataBlock()) {
        // The script may delete this object: nothing of it is touched after a deletion.
        SimObjectPtr<Ticker> self(this);
        Con::executef(getDataBlock(), 2, "onTick", getIdString());
        if (!self)
            return;
    }
    // With the label pawn, a move numbered 1 logs pawn:1 and a null move logs pawn. The entry is
    // written before afterTick runs, so a hook can count its own tick. The hook comes last because
    // it may delete this object.
    std::string entry = label;
    if (move)
        entry += ":" + std::to_string(reinterpret_cast<const TestMove*>(move)->number);
    log.push_back(entry);
    if (afterTick)
        afterTick(this);
}

void Ticker::interpolateTick(F32 delta) {
    Parent::interpolateTick(delta);
    interpolations.push_back(delta);
}

void Ticker::advanceTime(F32 dt) {
    advances.push_back(dt);
}

void TestGameConnection::installHooks() {
    GameConnectionHooks hooks;
    hooks.cast = [](SimObject* object) -> GameConnection* {
        TestGameConnection* con = dynamic_cast<TestGameConnection*>(object);
        return con ? con->asGame() : nullptr;
    };
    hooks.asNetConnection = [](GameConnection* con) -> NetConnection* { return of(con); };
    hooks.getControlObject = [](GameConnection* con) -> GameBase* { return of(con)->control; };
    hooks.getMoveList = [](GameConnection* con, Move** moves, U32* count) {
        // The list gets a pointer into the vector itself, so it holds only until moves is changed.
        TestGameConnection* c = of(con);
        *moves = c->moves.empty() ? nullptr : reinterpret_cast<Move*>(c->moves.data());
        *count = U32(c->moves.size());
    };
    hooks.moveAt = [](Move* moves, U32 index) {
        // Steps by the size of a TestMove. Indexing the Move pointer directly would step by the
        // size of a Move and miss the elements.
        return reinterpret_cast<Move*>(reinterpret_cast<TestMove*>(moves) + index);
    };
    hooks.clearMoves = [](GameConnection* con, U32 count) {
        TestGameConnection* c = of(con);
        // The count is recorded as given, even when it exceeds the pending moves; only the erase
        // is limited to what is there.
        c->clears.push_back(count);
        c->cleared += count;
        c->moves.erase(c->moves.begin(), c->moves.begin() + std::min<size_t>(count, c->moves.size()));
    };
    hooks.areMovesPending = [](GameConnection* con) { return !of(con)->moves.empty(); };
    hooks.isBacklogged = [](GameConnection* con) { return of(con)->backlogged; };
    hooks.collectMove = [](GameConnection* con, U32 time) { of(con)->collects.push_back(time); };
    hooks.incMoveCredit = [](GameConnection* con, U32 ticks) { of(con)->credits.push_back(ticks); };
    setGameConnectionHooks(hooks);
}

namespace gametest {

void startUp() {
    scenetest::startSceneLevel([] {
        GameBase::registerClasses();
        DecalData::registerClass();
        AbstractClassRep::registerClassRep(&TestGameConnection::dynClassRep);
        AbstractClassRep::registerClassRep(&TickerData::dynClassRep);
        AbstractClassRep::registerClassRep(&Ticker::dynClassRep);
    });
}

const char* eval(const char* script) { return Con::evaluate(script); }

bool hasLine(const std::string& text) {
    for (const std::string& l : lines())
        if (l == text)
            return true;
    return false;
}

void GameTest::SetUp() {
    startUp();
    Sim::init();
    // Cleared after the simulation has started, so lines printed while starting do not count as
    // the test's own.
    lines().clear();
    Ticker::log.clear();
    TestGameConnection::installHooks();
    gServerProcessList.resetTime();
    gClientProcessList.resetTime();
}

void GameTest::TearDown() {
    NetConnection::setConnectionToServer(nullptr);
    Sim::shutdown();
    // The hooks stay installed while the simulation shuts down and are replaced by empty ones only
    // afterwards.
    setGameConnectionHooks(GameConnectionHooks());
}

} // namespace gametest
