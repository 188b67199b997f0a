// Remote 0 as the window plays it. The mouse is the pointer, valid only over the picture; mouse
// buttons and keys are the remote's buttons:
//
//   left button, Enter  A        1  1        H  HOME
//   right button, Escape B       2  2        arrow keys  the + control pad
//   + (or =, keypad +)   Plus    -  Minus
#pragma once

#include "sdk/window/windowPicture.h"
#include "sdk/wpad/kpad.h"

#include <SDL.h>

class WindowRemote {
public:
    // Takes one window event; `picture` is where the picture lies in window coordinates.
    void take(const SDL_Event& event, const WindowPicture& picture);
    // The sample of this pass. A button pressed and let go within one pass is still held in it,
    // so a quick tap is never lost; it is let go in the next.
    KPADStatus sample();
    // The window lost the keyboard: every button is let go (a key released elsewhere never
    // reaches us).
    void releaseAll();

private:
    void point(S32 x, S32 y, const WindowPicture& picture);
    void press(S32 source, bool down);

    U32 mHeld = 0;     // one bit per source (row of the table in windowRemote.cpp)
    U32 mTapped = 0;   // buttons pressed since the last sample
    U32 mLastHold = 0; // the button word of the last sample
    KPADVec2 mPos;
    bool mPointerValid = false;
};
