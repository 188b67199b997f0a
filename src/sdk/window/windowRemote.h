// Remote 0 as the window plays it. The mouse is the pointer, valid only over the picture; mouse
// buttons and keys are the remote's buttons:
//
//   left button, Enter  A        1  1        H  HOME
//   right button, Escape B       2  2        arrow keys  the + control pad
//   + (or =, keypad +)   Plus    -  Minus
//
// While a text control has the focus (KPADHostTextWanted), the keys that type characters, and
// Backspace, Enter and Escape, are strokes for it instead (KPADHostPushKey).
#pragma once

#include "sdk/window/windowPicture.h"
#include "sdk/wpad/kpad.h"

#include <SDL.h>

class WindowRemote {
public:
    // Takes one window event; `picture` is where the picture lies in window coordinates.
    void take(const SDL_Event& event, const WindowPicture& picture);
    // The sample of this pass. Each sample changes a button at most once, and every change waits
    // for a sample of its own: a tap shorter than a pass is held in one sample and let go in the
    // next, and taps quicker than the passes each reach a pass, one after the other. A pointer
    // that moved since the last sample reaches the game one sample before a button change.
    KPADStatus sample();
    // The window lost the keyboard: every button is let go (a key released elsewhere never
    // reaches us).
    void releaseAll();

private:
    void point(S32 x, S32 y, const WindowPicture& picture);
    void press(S32 source, bool down);
    // The remote's button word as the sources hold it now.
    U32 sourceButtons() const;
    // Queues the changes of the button word from `before` to now.
    void queueChanges(U32 before);

    // A button's changes alternate, so a count says them all; beyond the limit a new change
    // cancels the last one queued (the two would make a tap no pass may wait for).
    static constexpr U8 kMaxPendingChanges = 16;

    U32 mHeld = 0;  // one bit per source (row of the table in windowRemote.cpp)
    U32 mShown = 0; // the button word of the last sample
    U8 mPending[16] = {};
    KPADVec2 mPos;
    bool mPointerValid = false;
    KPADVec2 mShownPos; // the pointer of the last sample
    bool mShownValid = false;
    bool mDeferred = false; // the last sample held its changes back for the pointer
};
