// Start-up shared by the network fuzz targets: the class registry with the network classes, the
// console (silent), the network string table and a connection class that translates strings.
#pragma once

#include "console/console.h"
#include "core/stringTable.h"
#include "net/netConnection.h"
#include "net/netStringTable.h"
#include "net/remoteCommand.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

class FuzzConnection : public NetConnection {
    typedef NetConnection Parent;

public:
    DECLARE_CLASS_RECORD(FuzzConnection)
    bool canRemoteCreate() override { return true; }
};
IMPLEMENT_CLASS_RECORD(FuzzConnection);

inline void netFuzzStartUp() {
    static bool started = false;
    if (started)
        return;
    started = true;
    if (!StringTable)
        _StringTable::create();
    MathTypes::registerTypes();
    Sim::installObjectModel();
    registerNetClasses();
    AbstractClassRep::registerClassRep(&FuzzConnection::dynClassRep);
    Con::init();
    netInit();
    NetStringTable::create();
    Sim::initializeClassRegistry();
    Sim::init();
    // Remote commands reach script functions: give them one that exists.
    Con::evaluate("function serverCmdFuzz(%c, %a, %b) { return %a @ %b; }");
    Con::evaluate("function clientCmdFuzz(%a, %b) { return %a @ %b; }");
}
