// The remote controller as the engine's input: once per main-loop pass Input::process reads the
// remotes and posts key, mouse-button, pointer and stick events for remote 0. A table maps each
// bit of the remote's button word to the key or mouse button it imitates; HOME is never mapped
// and opens the HOME-button menu instead. Keys typed on the host (the window, the input script's
// text lines) reach a focused text control as key events of their own.
#pragma once

#include "platform/event.h"
#include "platform/platformInput.h"
#include "sdk/os/os.h"
#include "sdk/wpad/kpad.h"
#include "sdk/wpad/wenc.h"

#include <atomic>

struct ButtonMapEntry {
    U32 deviceType;
    U32 keyCode; // 0: unmapped
};

extern ButtonMapEntry g_buttonMap[16];
extern U32 g_lastButton[4];
extern S32 g_lastAimX[4];
extern S32 g_lastAimY[4];
extern F32 g_lastStickX[4];
extern F32 g_lastStickY[4];
extern U8 g_remoteConnected[4];
extern U8 needNunchuck[4];
extern bool kioMoteHomeButtonEnable;
extern bool kioMoteErrorCheckEnabled;
extern S32 kioMoteCount;
extern bool enableGui;
extern S32 g_kiomoteMotorDelay;
// Speaker requests answered (each callback counts one); the controller library's interrupt
// context writes it.
extern std::atomic<S32> g_speakerControlCount;

// The speaker of each remote: 40 samples of its mixer output make one 20-byte packet, sent every
// period of the speaker alarm (150 a second) while the speaker plays.
constexpr U32 kSpeakerPacketSamples = 40;
constexpr OSTime kSpeakerPeriod = OSNanosecondsToTicks(6666667);
struct SpeakerInfo {
    WENCInfo encoder;
    U32 active; // playing: packets are sent
    U32 first;  // the next packet starts the stream
    U32 last;   // the next packet ends it
};
extern SpeakerInfo info[4];

typedef void (*KioInputCallback)(KPADStatus* samples[4], S32 counts[4]);

// Reads up to 16 samples of each remote (newest first); true when any remote delivered one.
bool kioReadRemotes(KPADStatus (&samples)[4][KPAD_MAX_READ_BUFS], S32 (&counts)[4]);

namespace Input {
void init();
void process();
bool enable();
void disable();
void reactivate();
bool isEnabled();
void destroy();
void* getManager();
// The scripts put the canvas's cursor there for the keys: a click the host's keys make lands
// there, until the host's mouse clicks.
void setCursorPos(S32 x, S32 y);
KioInputCallback setKioInputCallback(KioInputCallback hook);
// Whether the canvas's keyboard focus is on a text edit control that takes input: then keys
// typed on the host are its (KPADHostTextFocus), else the window's keys play remote buttons.
bool textControlHasFocus();

// Where the events go: the application object when null (tests catch them here).
extern void (*smPost)(const void* record);
// The HOME-button menu: whether it is open, and how it starts. Until the menu exists it is
// never open and a HOME press with the menu enabled does nothing else.
extern bool (*smHomeMenuOpen)();
extern void (*smHomeMenuStart)();
// Remote 0's pointer went off the screen (false) or came back (true): the GUI hides its arrow
// meanwhile. A pointer that never came onto the screen hides nothing.
extern void (*smPointerOnScreen)(bool on);
} // namespace Input

void kioInitControllers();
// The speaker alarm's handler: takes a packet's worth of each remote's mixer output, sends it to
// a playing speaker, and moves the mixer's remote read position on.
void UpdateSpeaker(OSAlarm* alarm, OSContext* context);
// Answers of the speaker requests: switched on (then play is asked), playing, switched off.
void wpadSpeakerOnCallback(S32 chan, S32 result);
void wpadPlayCallback(S32 chan, S32 result);
void wpadSpeakerOffCallback(S32 chan, S32 result);
void wpadConnectCallback(S32 chan, S32 result);
// `button` is one bit of the button word; HOME and anything but a single bit are refused.
void setButtonMapping(U32 button, U32 deviceType, U32 keyCode);
void mapButtons();
