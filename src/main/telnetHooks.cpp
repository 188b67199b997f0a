/*
 * Hooks the remote console and the script debugger into the application: both are created at
 * network start-up, processed in turn on each remote pass and destroyed at network shutdown.
 */
#include "main/telnetHooks.h"

#include "app/appHooks.h"
#include "console/telnetConsole.h"
#include "console/telnetDebugger.h"
#include "platform/profiler.h"

namespace {

void createTelnet() {
    TelnetConsole::create();
    TelnetDebugger::create();
}

// Undoes createTelnet in reverse order.
void destroyTelnet() {
    TelnetDebugger::destroy();
    TelnetConsole::destroy();
}

void processTelnet() {
    // Each pointer is tested by itself, so either one can be absent.
    if (TelConsole) {
        PROFILE_SCOPE(TelconsoleProcessMain);
        TelConsole->process();
    }
    if (TelDebugger) {
        PROFILE_SCOPE(TelDebuggerProcessMain);
        TelDebugger->process();
    }
}

} // namespace

void addTelnetHooks() {
    AppHooks::add(AppHooks::LibNetwork, "telnet", createTelnet);
    AppHooks::add(AppHooks::ShutLibNetwork, "telnet", destroyTelnet);
    AppHooks::add(AppHooks::PassRemote, "telnet", processTelnet);
}
