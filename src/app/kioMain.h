// The console entry: the bring-up of the console in its fixed order, then the application
// object's main with the one argument the console gives it.
#pragma once

#include "console/console.h"
#include "platform/types.h"

// The console's language code, read once at bring-up (1 English, 2 German, 3 French, 4 Spanish,
// 5 Italian, 6 Dutch).
extern U8 g_kioLanguage;

// The entry: disc, bring-up, then Game->main(1, {"MalvexEmu"}); its result. Without an
// application object the game's own is used. kDiscUnreadable when the disc cannot be mounted,
// kNoGame when the game's own object found no game on it to start.
constexpr int kDiscUnreadable = 2;
constexpr int kNoGame = 3;
int kioMain();
void _kioStartup();
// SIGUSR1 presses the reset button, SIGTERM the power button (a second SIGTERM: powerWatch.h).
void kioInstallSignalHandlers();

// The memory-protection error handler: the saved registers, the back chain from the saved stack
// pointer, the faulting access and its cause, the heap report, then the halt.
struct OSContext;
[[noreturn]] void osMemProtectionError(U16 error, OSContext* context, U32 dsisr, U32 dar);

// The platform's console consumer: silent as on the console; with --log every line to stderr.
void kioConsoleConsumer(ConsoleLogEntry::Level level, const char* text);

// How long the bring-up waits for the remote library before going on without it.
constexpr U32 kRemoteReadyTimeoutMs = 5000;

namespace Platform {
struct SystemInfo_struct {
    struct Processor {
        U32 type = 0;
        const char* name = nullptr;
        U32 mhz = 0;
        U32 properties = 0;
    } processor;
};
extern SystemInfo_struct SystemInfo;
} // namespace Platform

namespace Processor {
void init();
}

namespace Math {
// Prints the set-up lines and installs the math library; the properties are not used.
void init(U32 properties);
} // namespace Math
