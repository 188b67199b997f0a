// System settings of the console: the language comes from the host option --lang.
#pragma once

#include "platform/types.h"

enum : U8 {
    SC_LANG_ENGLISH = 1,
    SC_LANG_GERMAN = 2,
    SC_LANG_FRENCH = 3,
    SC_LANG_SPANISH = 4,
    SC_LANG_ITALIAN = 5,
    SC_LANG_DUTCH = 6
};

U8 SCGetLanguage();

// Progressive scan and the EuRGB60 mode: stand-in values, off unless a test sets them.
U8 SCGetProgressiveMode();
U8 SCGetEuRgb60Mode();
void SCHostSetVideoSettings(bool progressive, bool euRgb60);
