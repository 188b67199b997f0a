// The object model's classes, registered in one fixed order so that the class list and the
// class ids never depend on the order in which static initialisers run.
#include "sim/actionMap.h"
#include "sim/array.h"
#include "sim/consoleTypes.h"
#include "sim/eventManager.h"
#include "sim/message.h"
#include "sim/scriptObject.h"
#include "sim/sim.h"
#include "sim/simDataBlock.h"
#include "sim/undo.h"

namespace Sim {
void linkConsoleMethods();
void linkDispatcher();
void linkUnitTesting();
} // namespace Sim

void AbstractClassRep::registerSimClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClassRep(&SimObject::dynClassRep);
    registerClassRep(&SimDataBlock::dynClassRep);
    registerClassRep(&SimSet::dynClassRep);
    registerClassRep(&SimGroup::dynClassRep);
    registerClassRep(&ScriptObject::dynClassRep);
    registerClassRep(&ScriptGroup::dynClassRep);
    registerClassRep(&ActionMap::dynClassRep);
    registerClassRep(&Message::dynClassRep);
    registerClassRep(&ScriptMsgListener::dynClassRep);
    registerClassRep(&MessageForwarder::dynClassRep);
    registerClassRep(&UndoAction::dynClassRep);
    registerClassRep(&UndoScriptAction::dynClassRep);
    registerClassRep(&UndoManager::dynClassRep);
    registerClassRep(&Array::dynClassRep);
    Sim::linkConsoleMethods();
    Sim::linkDispatcher();
    registerClassRep(&EventManager::dynClassRep);
    Sim::linkUnitTesting();
}

void Sim::initializeClassRegistry() {
    ConsoleBaseType::initialize();
    AbstractClassRep::initialize();
}
