// Ways the program stops or hands over to something outside it.
//
// debugBreak and forceShutdown end the process through OSPanic (which tests can make throw). A
// quit request does not: on this host it is recorded with its exit code, and the host entry ends
// the program in its normal order once the running scripts return.
#pragma once

#include "platform/types.h"

namespace Platform {
// Stops on a trap after a failed fatal assertion, after the short heap report.
[[noreturn]] void debugBreak();
// The short heap report that debugBreak prints (set by the application's start-up).
void setDebugBreakReport(void (*report)());
// Halts the console.
[[noreturn]] void forceShutdown(S32 code);

// Asks the program to end with the given exit code; callable from any thread. A later request
// replaces the code of an earlier one.
void postQuitMessage(S32 code);
bool isQuitRequested();
S32 getQuitCode();
// Forgets a quit request (a new run in the same process, as in tests).
void clearQuitRequest();

// The program's name as the platform reports it: "MalvexKio".
const char* getExecutableName();

// Nothing is launched on this platform: the answer is always false. The last address asked for
// is kept so that its callers can be checked.
bool openWebBrowser(const char* address);
// The address of the last openWebBrowser call, "" before the first.
const char* getLastWebBrowserAddress();
} // namespace Platform
