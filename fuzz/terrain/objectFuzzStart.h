// One-time start-up the object update fuzz targets share: the string table, the math types, the
// object model and the net classes, then the target's own classes, a quiet console and the class
// registry.
#pragma once

#include "console/console.h"
#include "core/stringTable.h"
#include "net/netConnection.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

inline void quietFuzzConsole(ConsoleLogEntry::Level, const char*) {}

template <class RegisterClasses> void startObjectFuzz(RegisterClasses&& registerClasses) {
    static bool started = [&] {
        if (!StringTable)
            _StringTable::create();
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        registerClasses();
        Con::addConsumer(quietFuzzConsole);
        Con::init();
        Sim::initializeClassRegistry();
        return true;
    }();
    (void)started;
}
