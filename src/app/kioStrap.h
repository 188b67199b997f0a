// The wrist-strap reminder: a full-screen picture in the console's language, shown once when the
// scripts ask for it (showStrapReminder). It fades in over half a second, stays until a button
// other than HOME is newly pressed (not in its first second, at most twenty seconds), fades out
// and leaves a black screen. The picture is a 24-bit BMP on the disc; a short or damaged file
// gives the reminder as a line of text on the system screen instead.
#pragma once

#include "platform/types.h"

#include <vector>

struct StrapPicture {
    U32 width = 0, height = 0;
    std::vector<U8> rgb; // rows bottom-up, as the file holds them
};
// Reads an uncompressed 24-bit BMP as its header describes it; false when the data is short or
// the header is not one, with what is wrong in `why` (the end of a sentence about the file).
bool decodeStrapBMP(const U8* data, U32 size, StrapPicture& out, const char** why = nullptr);

// The whole sequence, once per run.
void showStrapReminder();
// The timing alone, drawing through `show` (opacity 0 to 1, one presented frame a call).
void strapSequence(void (*show)(F32 alpha));
// True when a remote newly pressed a button other than HOME; HOME on an earlier remote wins.
bool checkButtonsForStrap();
// The disc path of the picture for the console's language (English for codes outside 1 to 6).
const char* strapPicturePath();
// Start-up: the reminder has not been shown in this run (tests call it to show it again).
void kioStrapInit();
