// Leaving the program the ways the console leaves a title: power off, restart, back to the system
// menu or to the data manager. On the host each ends the process with an exit code of its own,
// after a line on stderr, or throws while the test hook is on.
#include "sdk/os/os.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<bool> gExitThrows{false};
std::atomic<OSErrorHandler> gErrorHandlers[OS_ERROR_MAX];

[[noreturn]] void leave(OSHostExit code, const char* what) {
    if (gExitThrows.load())
        throw OSHostExitError(code);
    std::fflush(stdout);
    std::fprintf(stderr, "brask: %s\n", what);
    std::fflush(stderr);
    std::_Exit(int(code));
}

} // namespace

void OSHostSetExitThrows(bool on) {
    gExitThrows.store(on);
}

void OSShutdownSystem() {
    leave(OSHostExit::PowerOff, "power off");
}

void OSRestart(U32) {
    leave(OSHostExit::Restart, "restart");
}

void OSReturnToMenu() {
    leave(OSHostExit::ReturnToMenu, "return to the system menu");
}

void OSReturnToDataManager() {
    leave(OSHostExit::ReturnToDataManager, "return to the data manager");
}

OSErrorHandler OSSetErrorHandler(U16 error, OSErrorHandler handler) {
    if (error >= OS_ERROR_MAX)
        return nullptr;
    return gErrorHandlers[error].exchange(handler);
}

OSErrorHandler OSHostGetErrorHandler(U16 error) {
    return error < OS_ERROR_MAX ? gErrorHandlers[error].load() : nullptr;
}
