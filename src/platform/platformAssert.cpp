/*
 * Reports failed assertions and keeps the list of excluded directories. The assertion macros call
 * processAssert, which shortens the file name and hands over to the installed instance's process,
 * or only prints when there is none. process logs through the hooks; a warning then returns, while
 * a fatal type goes on to the message box and the shutdown. Hooks and alerts are stored as copies,
 * and their members may be null.
 */
#include "platform/platformAssert.h"
#include "platform/platformAssertHooks.h"

#include "platform/platformMemory.h"
#include "platform/platformString.h"

#include <atomic>
#include <cstring>
#include <mutex>

PlatformAssert* PlatformAssert::platformAssert = nullptr;

S32 lkBackgroundSleepTime = 3000;
S32 lkTimeManagerProcessInterval = 0;

S32 Platform::getBackgroundSleepTime() {
    return lkBackgroundSleepTime;
}

namespace {

PlatformAssert::Hooks gHooks;
PlatformAssert::Alerts gAlerts;

// Re-entry is per thread: an assertion raised while this thread reports another one stops at once.
thread_local bool tProcessing = false;

} // namespace

void PlatformAssert::setHooks(const Hooks& hooks) {
    gHooks = hooks;
}

const PlatformAssert::Hooks& platformAssertHooks() {
    return gHooks;
}

void PlatformAssert::setAlerts(const Alerts& alerts) {
    gAlerts = alerts;
}

const PlatformAssert::Alerts& platformAssertAlerts() {
    return gAlerts;
}

const char* PlatformAssert::typeName(S32 type) {
    static const char* const names[] = {"Unknown", "Fatal-ISV", "Fatal", "Warning"};
    return (type >= 0 && type <= 3) ? names[type] : names[0];
}

void PlatformAssert::create(PlatformAssert* instance) {
    // Only the first call installs an instance; a later one changes nothing while it exists.
    // destroy deletes the installed object, so a passed instance must come from new.
    if (!platformAssert)
        platformAssert = instance ? instance : new PlatformAssert;
}

void PlatformAssert::destroy() {
    delete platformAssert;
    platformAssert = nullptr;
}

bool PlatformAssert::processingAssert() {
    return platformAssert && tProcessing;
}

bool PlatformAssert::processAssert(Type type, const char* file, U32 line, const char* message) {
    // Sites pass __FILE__; reports name the source file only, not where it was built.
    if (file)
        if (const char* slash = std::strrchr(file, '/'))
            file = slash + 1;
    if (platformAssert)
        return platformAssert->process(type, file, line, message);
    // Without an instance the line is only printed. The true result makes AssertFatal and
    // AssertISV call debugBreak, while AssertWarn ignores it.
    dPrintf("\n%s: (%s @ %ld) %s\n", typeName(type), file, long(line), message);
    return true;
}

bool PlatformAssert::displayMessageBox(const char* title, const char* message, bool retry) {
    // The console's alert with a retry button answers true; the plain one returns false. Before
    // the application gives its alerts, the answers are the same without a report.
    if (retry)
        return gAlerts.retry ? gAlerts.retry(title, message) : true;
    if (gAlerts.ok)
        gAlerts.ok(title, message);
    return false;
}

bool PlatformAssert::process(Type type, const char* file, U32 line, const char* message) {
    if (tProcessing)
        Platform::debugBreak();
    tProcessing = true;
    if (gHooks.isConsoleActive && gHooks.isConsoleActive() && gHooks.log) {
        char text[4096];
        dSprintf(text, sizeof text, "%s: (%s @ %ld) %s", typeName(type), file, long(line), message);
        gHooks.log(type == Warning, text);
    }
    // A warning ends here, and the flag is cleared so that the thread's next assertion is not
    // taken for re-entry.
    if (type == Warning) {
        tProcessing = false;
        return true;
    }
    if (gHooks.disableAsserts && gHooks.disableAsserts()) {
        tProcessing = false;
        Platform::forceShutdown(1);
    }
    char title[2048];
    dSprintf(title, sizeof title, "%s: (%s @ %ld)", typeName(type), file, long(line));
    // Only Fatal offers a retry. Fatal_ISV gets the plain alert, whose answer is false in the
    // default box, so it skips debugBreak and goes straight to the shutdown.
    bool retry = displayMessageBox(title, message, type == Fatal);
    tProcessing = false;
    if (retry)
        Platform::debugBreak();
    Platform::forceShutdown(1);
}

// Two calls in one expression on the same thread return the same pointer, so both uses show the
// text formatted last.
const char* avar(const char* fmt, ...) {
    // One buffer per thread: worker threads format beside the main loop.
    thread_local char buffer[4096];
    va_list args;
    va_start(args, fmt);
    dVsprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// ---- excluded directories ----

namespace {

std::mutex gExcludeLock;
char** gExcluded = nullptr;
U32 gExcludedCount = 0;

} // namespace

namespace Platform {

void addExcludedDirectory(const char* name) {
    std::lock_guard lock(gExcludeLock);
    // The array grows by one pointer per call, from null on the first: with two entries stored, it
    // is resized for three. The name is duplicated, so the caller keeps its own string.
    gExcluded = static_cast<char**>(dRealloc_r(gExcluded, (gExcludedCount + 1) * sizeof(char*), "platformFileIO", 10));
    gExcluded[gExcludedCount++] = dStrdup_r(name, "platformFileIO", 14);
}

void clearExcludedDirectories() {
    std::lock_guard lock(gExcludeLock);
    while (gExcludedCount > 0)
        dFree(gExcluded[--gExcludedCount]);
    dFree(gExcluded);
    // With the count at zero and the pointer null, the next add starts a new array.
    gExcluded = nullptr;
}

bool isExcludedDirectory(const char* name) {
    std::lock_guard lock(gExcludeLock);
    // Whole names are compared, so an entry "a" does not exclude "a/b".
    for (U32 i = 0; i < gExcludedCount; ++i)
        if (dStrcmp(gExcluded[i], name) == 0)
            return true;
    return false;
}

} // namespace Platform
