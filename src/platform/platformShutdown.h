// Power and reset requests and the routines that leave the program.
//
// The console's power and reset callbacks only record a request; the main thread carries it out
// at the next place that checks (the main loop's platform step, the disc and dialog waits), unless
// the flash store is saving. Every way out runs the same preparation first: rumble stops, the
// graphics worker is cancelled, audio stops and the screen turns black.
#pragma once

#include "platform/types.h"

#include <atomic>
#include <cstddef>

enum KioShutdownRequest : S32 { ShutdownNone = 0, ShutdownPowerOff = 1, ShutdownRestart = 2 };

extern std::atomic<S32> g_shutdownState;
// Owned by the flash save store: while a save runs, requests wait.
extern std::atomic<bool> g_savingFlash;
// Owned by the flash save store: set by the scripts, served by the platform step.
extern std::atomic<bool> g_needFlashInit;

// Power callback: a power-off request, which replaces a pending restart.
void _powerButton();
// Reset callback: a restart request, only when nothing is pending.
void _resetButton();

// Carries out a pending request (never returns then); does nothing while the flash store saves.
void checkShutdownState();

[[noreturn]] void kioShutdown();
[[noreturn]] void kioRestart(U32 code);
[[noreturn]] void kioReturnToMenu();
[[noreturn]] void kioReturnToDataManager();

namespace KioShutdown {
// Work of later subsystems in the shutdown preparation, in its order: cancelling the graphics
// worker, stopping the audio, then finishing files the host is writing (a recorded journal).
// Each list runs in the order of registration.
enum Step { CancelGraphicsWorker, StopAudio, CloseFiles, StepCount };
void addStep(Step step, void (*fn)());
void removeStep(Step step, void (*fn)());
// How many functions the step has.
size_t stepCount(Step step);
// The preparation shared by every way out.
void prepare();
} // namespace KioShutdown
