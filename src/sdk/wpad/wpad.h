// The remote-controller library's set-up state and motors. On the host the library is ready at
// once; motor requests are recorded so that callers can be checked.
#pragma once

#include "platform/types.h"

constexpr S32 WPAD_MAX_CONTROLLERS = 4;
enum : S32 { WPAD_STATE_DISABLED = 0, WPAD_STATE_SETUP = 3 };

typedef void* (*WPADAlloc)(U32 size);
typedef U8 (*WPADFree)(void* block);

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free);
S32 WPADGetStatus();
void WPADControlMotor(S32 chan, U32 command);
void KPADInit();

// Host side.
bool WPADHostMotorOn(S32 chan);
bool WPADHostHasAllocator();
// Holds the library before its set-up state (tests of the start-up wait); false releases it.
void WPADHostSetNeverReady(bool never);
void WPADHostReset();
