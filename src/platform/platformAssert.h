// Assertions: warnings are logged and return; fatal checks stop the program. The script console
// plugs in its log and its DisableAsserts variable through AssertHooks when it starts.
#pragma once

#include "platform/types.h"

class PlatformAssert {
public:
    enum Type { Fatal_ISV = 1, Fatal = 2, Warning = 3 };

    // What the layers above provide; every hook may be null.
    struct Hooks {
        bool (*isConsoleActive)() = nullptr;
        // Logs one assertion line with the log type AssertReport.
        void (*log)(bool warning, const char* text) = nullptr;
        // The script variable $FP::DisableAsserts.
        bool (*disableAsserts)() = nullptr;
    };
    static void setHooks(const Hooks& hooks);

    // The console's alert boxes, which the application provides: the default message box shows
    // a fatal assertion through them.
    struct Alerts {
        void (*ok)(const char* title, const char* message) = nullptr;
        bool (*retry)(const char* title, const char* message) = nullptr;
    };
    static void setAlerts(const Alerts& alerts);

    static void create(PlatformAssert* instance = nullptr);
    static void destroy();
    static bool processingAssert();
    // False only when a fatal assertion may go on (never with the default instance).
    static bool processAssert(Type type, const char* file, U32 line, const char* message);
    static const char* typeName(S32 type);

    PlatformAssert() = default;
    virtual ~PlatformAssert() = default;

    static PlatformAssert* platformAssert;

protected:
    virtual bool displayMessageBox(const char* title, const char* message, bool retry);
    virtual bool process(Type type, const char* file, U32 line, const char* message);

    bool processing = false;
};

// Formats into a buffer of 4096 bytes per thread and returns it; the next call overwrites it.
const char* avar(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Platform settings the script console binds as "pref::backgroundSleepTime" (3000) and
// "pref::timeManagerProcessInterval" (0) when it starts.
extern S32 lkBackgroundSleepTime;
extern S32 lkTimeManagerProcessInterval;

namespace Platform {
S32 getBackgroundSleepTime();

void addExcludedDirectory(const char* name);
void clearExcludedDirectories();
bool isExcludedDirectory(const char* name);
} // namespace Platform

#define AssertWarn(x, y)                                                                                               \
    do {                                                                                                               \
        if (!(x))                                                                                                      \
            PlatformAssert::processAssert(PlatformAssert::Warning, __FILE__, __LINE__, y);                             \
    } while (0)

#define AssertFatal(x, y)                                                                                              \
    do {                                                                                                               \
        if (!(x) && PlatformAssert::processAssert(PlatformAssert::Fatal, __FILE__, __LINE__, y))                       \
            Platform::debugBreak();                                                                                    \
    } while (0)

#define AssertISV(x, y)                                                                                                \
    do {                                                                                                               \
        if (!(x) && PlatformAssert::processAssert(PlatformAssert::Fatal_ISV, __FILE__, __LINE__, y))                   \
            Platform::debugBreak();                                                                                    \
    } while (0)

#include "platform/platformProcess.h"
