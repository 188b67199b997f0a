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
    // The sample of this pass. The game hears a sample's button changes where the pointer of the
    // sample before stood, then moves the pointer, so the window's events reach it one state at a
    // time, in the order they came: a sample either moves the pointer (to the last place it went
    // before the next button change) or changes buttons where the pointer is. A sample changes a
    // button at most once; what one sample cannot carry waits for the next ones. So every press
    // and release lands where the pointer was when it happened, a tap shorter than a pass is held
    // in one sample and let go in the next, and taps quicker than the passes each reach a pass.
    // A change says whether the mouse or a key made it (KPADStatus::hostMouse, hostKeys): a click
    // is meant where the player sees the mouse, Enter on what the keys focused.
    KPADStatus sample();
    // The window lost the keyboard: every button is let go (a key released elsewhere never
    // reaches us).
    void releaseAll();

private:
    // A pointer move or a change of one button of the remote's word, waiting for its sample.
    struct Pending {
        bool change;
        U8 bit;       // change: the button's bit number
        U8 from;      // change: FromMouse, FromKey, or FromNone (let go with the keyboard lost)
        bool valid;   // move: over the picture
        KPADVec2 pos; // move: where, when valid
    };

    void point(S32 x, S32 y, const WindowPicture& picture);
    // Queues a move of the pointer to the given state, unless it stands there already.
    void queueMove(bool valid, const KPADVec2& pos);
    void press(S32 source, bool down);
    // The remote's button word as the sources hold it now.
    U32 sourceButtons() const;
    enum From : U8 { FromNone, FromMouse, FromKey };
    // Queues the changes of the button word from `before` to now, made by `from`.
    void queueChanges(U32 before, From from);
    Pending& at(U32 i) { return mQueue[(mHead + i) % kCapacity]; }
    void pushBack(const Pending& p);
    void popFront();
    // Takes the entry at i out of the queue; a move left next to another is dropped for it.
    void removeAt(U32 i);

    // A button's changes alternate, so its count says them all; beyond the limit a new change
    // cancels the last one of that button still queued (the two would make a tap no pass may
    // wait for). Moves never stand side by side, so the queue holds at most one more move than
    // changes.
    static constexpr U8 kMaxPendingChanges = 16;
    static constexpr U32 kCapacity = 2 * 16 * kMaxPendingChanges + 1;

    U32 mHeld = 0;  // one bit per source (row of the table in windowRemote.cpp)
    U32 mShown = 0; // the button word of the last sample
    U8 mPending[16] = {};
    Pending mQueue[kCapacity] = {};
    U32 mHead = 0;
    U32 mCount = 0;
    KPADVec2 mPos; // the pointer after every queued move: where the events last put it
    bool mPointerValid = false;
    KPADVec2 mShownPos; // the pointer of the last sample
    bool mShownValid = false;
};
