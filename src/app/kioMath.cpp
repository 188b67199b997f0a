// Processor and math set-up of the library start-up, and the script function mathInit.
#include "app/kioMain.h"

#include "console/consoleConstructor.h"
#include "core/stringTable.h"
#include "math/mMathFn.h"
#include "platform/platformString.h"

namespace {

// Both Math::init and the script function mathInit end up here, so they print the same lines and
// install the same C library, whatever was asked for.
void runMathSetup() {
    Con::printf("Math Init:");
    Con::printf("   Installing Standard C extensions");
    mInstallLibrary_C();
    Con::printf(" ");
}

} // namespace

namespace Processor {
// Nothing is probed: the shared SystemInfo gets fixed values. The string table must exist before
// this runs.
void init() {
    Con::printf("Processor Init:");
    Platform::SystemInfo.processor.type = 20;
    Platform::SystemInfo.processor.name = StringTable->insert("Kio Power PC");
    Platform::SystemInfo.processor.mhz = 350;
    Platform::SystemInfo.processor.properties = 1;
}
} // namespace Processor

namespace Math {
void init(U32) {
    runMathSetup();
}
} // namespace Math

// The names are checked but choose nothing. DETECT ends the scan, so after it an unknown name is
// not reported; an unknown name before it prints an error and the set-up still runs.
ConsoleFunction(mathInit, void, 1, 10, "([DETECT|C|FPU|MMX|3DNOW|SSE]...)") {
    if (argc == 1) {
        runMathSetup();
        return;
    }
    for (S32 i = 1; i < argc; ++i) {
        const char* name = argv[i];
        if (!dStricmp(name, "DETECT")) {
            runMathSetup();
            return;
        }
        if (!dStricmp(name, "C") || !dStricmp(name, "FPU") || !dStricmp(name, "MMX") || !dStricmp(name, "3DNOW") ||
            !dStricmp(name, "SSE"))
            continue;
        Con::printf("Error: MathInit(): ignoring unknown math extension '%s'", name);
    }
    runMathSetup();
}
