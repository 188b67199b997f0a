/*
 * Answers the title's settings queries: the language from the host configuration at each call, the
 * video modes from two flags kept here.
 */
#include "sdk/sc/sc.h"

#include "sdk/os/hostConfig.h"

U8 SCGetLanguage() {
    return U8(hostConfig().language);
}

namespace {
bool gProgressive = false;
bool gEuRgb60 = false;
} // namespace

U8 SCGetProgressiveMode() {
    return gProgressive ? 1 : 0;
}

U8 SCGetEuRgb60Mode() {
    return gEuRgb60 ? 1 : 0;
}

void SCHostSetVideoSettings(bool progressive, bool euRgb60) {
    gProgressive = progressive;
    gEuRgb60 = euRgb60;
}
