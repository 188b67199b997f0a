// The save store's start-up sequence, asked for by the scripts (KioFlashInit) and run on the next
// main-loop pass: the table of the ten profile files and the banner is checked (and created on a
// first run), then the profiles are loaded.
#pragma once

void kioFlashInit2();

#include "platform/flash/flashStream.h"

// The store's boxes as message boxes with the system's flash texts.
FlashStream::Answer kioFlashDialog(FlashStream::BoxKind kind, int message, const char* detail);
