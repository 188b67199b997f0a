/*
 * Keeps the process-wide end state: the report run before a debug stop, the quit request with its
 * code, and the last web address. The two stopping functions go straight to OSPanic, while a quit
 * request only sets atomics that isQuitRequested and getQuitCode read back. The address is a
 * string and so has its own mutex.
 */
#include "platform/platformProcess.h"
#include "platform/platformProcessHooks.h"

#include "sdk/os/os.h"

#include <atomic>
#include <mutex>
#include <string>

namespace {

std::atomic<void (*)()> gDebugBreakReport{nullptr};
std::atomic<bool> gQuitRequested{false};
std::atomic<S32> gQuitCode{0};

std::mutex gWebAddressMutex;
std::string gLastWebAddress;

} // namespace

namespace Platform {

void setDebugBreakReport(void (*report)()) {
    gDebugBreakReport.store(report);
}

DebugBreakReport getDebugBreakReport() {
    return gDebugBreakReport.load();
}

void debugBreak() {
    // One load serves both the test and the call, so another thread clearing the report cannot
    // null it in between.
    if (auto report = gDebugBreakReport.load())
        report();
    OSPanic("platformProcess", __LINE__, "Platform::debugBreak");
}

void forceShutdown(S32) {
    OSPanic("platformProcess", __LINE__, "Platform::forceShutdown");
}

void postQuitMessage(S32 code) {
    // The code is stored before the flag, so a thread that sees the request also sees its code.
    gQuitCode.store(code);
    gQuitRequested.store(true);
}

bool isQuitRequested() {
    return gQuitRequested.load();
}

S32 getQuitCode() {
    return gQuitCode.load();
}

void clearQuitRequest() {
    gQuitRequested.store(false);
    gQuitCode.store(0);
}

const char* getExecutableName() {
    return "MalvexKio";
}

bool openWebBrowser(const char* address) {
    std::lock_guard<std::mutex> lock(gWebAddressMutex);
    gLastWebAddress = address ? address : "";
    return false;
}

const char* getLastWebBrowserAddress() {
    // The text stays valid until the next call of openWebBrowser.
    std::lock_guard<std::mutex> lock(gWebAddressMutex);
    return gLastWebAddress.c_str();
}

} // namespace Platform
