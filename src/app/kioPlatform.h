// The console port's platform services: the per-pass platform step, the window set-up, the loading
// heartbeat, alerts (which only reach the report channel) and the platform's script variables.
#pragma once

#include "platform/types.h"

namespace Platform {

// "$platform" = "kio".
void init();
void shutdown();
// Once per main-loop pass: the disc-problem screen, controller input, then power and reset.
void process();
// The display: the video manager with the graphics layer's device at 640 x 480 x 32.
void initWindow(S32 width, S32 height, const char* title);
void setWindowTitle(const char* title);
// The "pref::backgroundSleepTime" and "pref::timeManagerProcessInterval" variables.
void initConsole();

void AlertOK(const char* title, const char* message);
// Answers true, as if OK were chosen; nothing destructive is ever confirmed through it.
bool AlertOKCancel(const char* title, const char* message);
// Answers true; only assertions ask through it.
bool AlertRetry(const char* title, const char* message);

void setWindowLocked(bool locked);
void minimizeWindow();
void setWindowSize(U32 width, U32 height);
void enableKeyboardTranslation();
void disableKeyboardTranslation();

// The next value of the platform's own generator, in [0, 1).
F32 getRandom();
// No login is stored on this platform.
const char* getLoginPassword();
bool setLoginPassword(const char* password);
bool excludeOtherInstances(const char* name);

// The disc-problem screen of the system messages: the message for a drive state (null when the
// drive is fine) and how to show it. Until the system messages are there, drive problems are
// not waited out here (the disc stream waits for its own reads).
void setDiscScreen(const char* (*message)(S32 driveState), void (*show)(const char* text));

} // namespace Platform

// The loading heartbeat: called by the disc stream while it reads; while on, it asks for
// "updateLoadingBar();" once for every 500 ms of real time, which runs at the next script point
// (Con::runDeferredScript).
void HeartBeat();
void kioFlashInit();
