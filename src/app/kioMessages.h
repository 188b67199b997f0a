// The texts the console's system conditions require (disc drive, save memory, remote), in the six
// languages of this release, chosen by the console's language code: 2 German, 3 French,
// 4 Spanish, 5 Italian, 6 Dutch, every other code English. The texts come in the console font's
// code page (Windows-1252). Each function owns a 1024-byte buffer: a result stays valid until the
// next call of the same function.
#pragma once

#include "platform/types.h"

// The message for a drive status, or null when the drive needs none.
const char* kioGetDvdMessage(S32 status);
// Save-memory messages 0 to 13; 1 and 7 are patterns whose "%d" the caller fills in.
const char* kioGetNANDMessage(S32 code);
// Remote messages 0 to 10.
const char* kioGetCONTMessage(S32 code);
