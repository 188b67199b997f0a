/*
 * Keeps one move record per connection and lets scripts edit it by field name, free look flag or
 * trigger index. The setters change a copy and store the whole record back, and getMoveList then
 * hands it out by pointer. Since clearMoves leaves it alone, a value stays in force until it is
 * overwritten. aiConnect makes such a connection from script, puts it in the client group and runs
 * its onConnect.
 */
#include "game/ai/aiConnection.h"
#include "game/ai/aiClient.h"
#include "game/ai/aiPlayer.h"
#include "game/ai/aiWheeledVehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "platform/platformString.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "sim/simSet.h"

IMPLEMENT_CLASS_RECORD(AIConnection);

void AIConnection::registerClasses() {
    static bool done = false;
    if (done)
        return;
    // Set before the registrations below, so a repeated or nested call returns at once and no
    // class is registered twice.
    done = true;
    WheeledVehicle::registerClasses();
    AbstractClassRep::registerClassRep(&AIConnection::dynClassRep);
    AbstractClassRep::registerClassRep(&AIClient::dynClassRep);
    AbstractClassRep::registerClassRep(&AIPlayer::dynClassRep);
    AbstractClassRep::registerClassRep(&AIWheeledVehicle::dynClassRep);
}

AIConnection::AIConnection() {
    mMove = NullMove;
    mAIControlled = true;
}

// The pointer leads into this object, not to a copy, so it is good only while the connection
// lives.
void AIConnection::getMoveList(Move** moves, U32* count) {
    *moves = &mMove;
    *count = 1;
}

void AIConnection::clearMoves(U32) {
    // The same move serves every tick until a script changes it.
}

namespace {

// Angles beyond half a turn are cut off, not wrapped: 4 becomes pi. Negative ones then move up by
// a full turn, so -0.5 is stored as about 5.78, and that is what getMoveField returns.
F32 clampAngle(F32 value) {
    constexpr F32 Pi = F32(M_PI);
    F32 a = std::clamp(value, -Pi, Pi);
    if (a < 0.0f)
        a += 2.0f * Pi;
    return a;
}

} // namespace

bool AIConnection::setMoveField(const char* name, F32 value) {
    // A value of no number changes nothing rather than steering by NaN.
    if (std::isnan(value))
        return false;
    // Work on a copy, so an unknown name leaves the stored move untouched. Names match without
    // regard to case.
    Move move = mMove;
    if (!dStricmp(name, "x"))
        move.x = std::clamp(value, -1.0f, 1.0f);
    else if (!dStricmp(name, "y"))
        move.y = std::clamp(value, -1.0f, 1.0f);
    else if (!dStricmp(name, "z"))
        move.z = std::clamp(value, -1.0f, 1.0f);
    else if (!dStricmp(name, "yaw"))
        move.yaw = clampAngle(value);
    else if (!dStricmp(name, "pitch"))
        move.pitch = clampAngle(value);
    else if (!dStricmp(name, "roll"))
        move.roll = clampAngle(value);
    else
        return false;
    mMove = move;
    return true;
}

F32 AIConnection::getMoveField(const char* name) const {
    if (!dStricmp(name, "x"))
        return mMove.x;
    if (!dStricmp(name, "y"))
        return mMove.y;
    if (!dStricmp(name, "z"))
        return mMove.z;
    if (!dStricmp(name, "yaw"))
        return mMove.yaw;
    if (!dStricmp(name, "pitch"))
        return mMove.pitch;
    if (!dStricmp(name, "roll"))
        return mMove.roll;
    // An unknown name gives the same 0 as a field that is zero.
    return 0.0f;
}

// ---- script ----

ConsoleFunction(aiConnect, S32, 2, 20, "(...) Makes an AI connection and calls its onConnect with the arguments.") {
    auto* con = new AIConnection;
    if (!con->registerObject()) {
        delete con;
        return 0;
    }
    // The id is read before the callback runs, because onConnect may delete the connection.
    const S32 id = S32(con->getId());
    if (Sim::gClientGroup)
        Sim::gClientGroup->addObject(con);
    // The arguments move up one place to make room for the empty slot 1. With argc 3 the call
    // passes 4 entries: onConnect, the slot, argv[1] and argv[2]. The limit of 20 arguments fills
    // the 21 entries exactly.
    const char* args[21];
    args[0] = "onConnect";
    args[1] = "";
    for (S32 i = 1; i < argc; ++i)
        args[i + 1] = argv[i];
    Con::execute(con, argc + 1, args);
    return id;
}

ConsoleMethod(AIConnection, setMove, void, 4, 4, "(field, value)") {
    F32 value;
    if (ScriptNumber::toFloat(argv[3], "AIConnection::setMove value", &value))
        object->setMoveField(argv[2], value);
}

ConsoleMethod(AIConnection, getMove, F32, 3, 3, "(field)") {
    return object->getMoveField(argv[2]);
}

ConsoleMethod(AIConnection, setFreeLook, void, 3, 3, "(bool)") {
    Move move = object->getMove();
    move.freeLook = dAtob(argv[2]);
    object->setMove(&move);
}

ConsoleMethod(AIConnection, getFreeLook, bool, 2, 2, "()") {
    return object->getMove().freeLook;
}

ConsoleMethod(AIConnection, setTrigger, void, 4, 4, "(index, bool)") {
    const S32 index = std::atoi(argv[2]);
    if (index < 0 || index >= S32(Move::MaxTriggerKeys))
        return;
    // getMove returns a const reference, so the change goes through a copy. A trigger set here
    // stays down on later ticks until a script releases it.
    Move move = object->getMove();
    move.trigger[index] = dAtob(argv[3]);
    object->setMove(&move);
}

ConsoleMethod(AIConnection, getTrigger, bool, 4, 4, "(index, unused)") {
    const S32 index = std::atoi(argv[2]);
    if (index < 0 || index >= S32(Move::MaxTriggerKeys))
        return false;
    return object->getMove().trigger[index];
}

ConsoleMethod(AIConnection, getAddress, const char*, 2, 2, "()") {
    return "ai:local";
}
