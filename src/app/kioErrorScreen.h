// The plain text screen of the console's system conditions: white text in the console's built-in
// font, centred on black and presented at once. It works before the engine's GUI exists and while
// the game stands still (start-up, disc errors). The font is loaded once, at start-up, into a
// buffer kept for the run, so a screen drawn from within another never allocates.
#pragma once

#include "platform/types.h"

// Loads the built-in font once.
void kioErrorInit();
// Draws one full screen with `text` centred and presents it; " " gives a black screen. Without a
// font nothing is drawn and the screen keeps its picture.
void kioErrorMsg(const char* text);
// The text's size in pixels; both 0 without a font.
void kioErrorStringWidth(const char* text, S32* width, S32* height);
// Window pixels, y down, over the whole video mode: the projection of the system screens.
void kioScreenProjection();
// Draws one line of text in the built-in font with its top-left at (x, y), added onto the
// picture, in window pixels with y down; the caller presents. False without a font.
bool kioErrorDrawText(S32 x, S32 y, const char* text);
// Waits until the drive needs no message; a problem must persist for ten checks in a row before
// its text shows. Always true.
bool dvdVerifyStatus();
