// The remote library's processed samples, the connection callbacks and the remote controls. On
// the host the samples come from a queue per remote, filled by tests or by the input script
// (--input FILE); the controls (pointer, speaker, disconnect) are recorded.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

constexpr S32 KPAD_MAX_READ_BUFS = 16;
enum : U32 { WPAD_DEV_CORE = 0, WPAD_DEV_FREESTYLE = 1, WPAD_DEV_NOT_FOUND = 253 };
enum : S32 { WPAD_ERR_NONE = 0, WPAD_ERR_NO_CONTROLLER = -1 };
enum : U32 {
    WPAD_BUTTON_LEFT = 0x0001,
    WPAD_BUTTON_RIGHT = 0x0002,
    WPAD_BUTTON_DOWN = 0x0004,
    WPAD_BUTTON_UP = 0x0008,
    WPAD_BUTTON_PLUS = 0x0010,
    WPAD_BUTTON_2 = 0x0100,
    WPAD_BUTTON_1 = 0x0200,
    WPAD_BUTTON_B = 0x0400,
    WPAD_BUTTON_A = 0x0800,
    WPAD_BUTTON_MINUS = 0x1000,
    WPAD_BUTTON_HOME = 0x8000,
};

struct KPADVec2 {
    F32 x = 0.0f;
    F32 y = 0.0f;
};

struct KPADStatus {
    U32 hold = 0;    // buttons held
    U32 trig = 0;    // buttons newly pressed in this sample
    U32 release = 0; // buttons released in this sample
    KPADVec2 pos;    // pointer, -1 to 1 on both axes
    S8 dpdValid = 0; // positive when the pointer sees the sensor bar
    U8 devType = WPAD_DEV_CORE;
    KPADVec2 stick; // nunchuk stick, -1 to 1 (up is positive)
    // Host only: the buttons whose change in this sample the host's mouse made, and those its
    // keys made. The mouse's land where it points; the keys' where the game put its own cursor
    // for them (the control the keys focus), wherever the mouse went since.
    U32 hostMouse = 0;
    U32 hostKeys = 0;
};

typedef void (*WPADConnectCallback)(S32 chan, S32 result);
typedef void (*WPADCallback)(S32 chan, S32 result);

// Copies up to `length` queued samples of `chan` into `samples`, newest first, and empties the
// queue; returns how many.
S32 KPADRead(S32 chan, KPADStatus* samples, U32 length);
void KPADReset();
void KPADSetConnectCallback(S32 chan, WPADConnectCallback callback);
// The connection callback of `chan` (null for none or a bad channel).
WPADConnectCallback KPADHostConnectCallback(S32 chan);
void KPADSetBtnRepeat(S32 chan, F32 delay, F32 pulse);
void KPADSetAccParam(S32 chan, F32 playRadius, F32 sensitivity);
void KPADSetPosParam(S32 chan, F32 playRadius, F32 sensitivity);
void KPADEnableDPD(S32 chan);
void KPADDisableDPD(S32 chan);
void WPADControlDpd(S32 chan, U32 command, WPADCallback callback);
enum : U32 { WPAD_SPEAKER_OFF = 0, WPAD_SPEAKER_ON = 1, WPAD_SPEAKER_PLAY = 4 };
// The host's remote answers at once: the callback hears WPAD_ERR_NONE from a connected remote,
// WPAD_ERR_NO_CONTROLLER otherwise.
void WPADControlSpeaker(S32 chan, U32 command, WPADCallback callback);
// True while the remote is connected.
bool WPADCanSendStreamData(S32 chan);
// Sends encoded speaker data; WPAD_ERR_NO_CONTROLLER when the remote is not connected.
S32 WPADSendStreamData(S32 chan, const void* data, U32 length);
void WPADDisconnect(S32 chan);
// WPAD_ERR_NONE with the extension type in `type` when connected, else WPAD_ERR_NO_CONTROLLER.
S32 WPADProbe(S32 chan, U32* type);

// Host side.
// Queues a sample (oldest first); beyond 16 the oldest queued samples are dropped.
void KPADHostPush(S32 chan, const KPADStatus& sample);
// The last speaker command given to a remote (WPAD_SPEAKER_OFF when none was).
U32 KPADHostSpeakerCommand(S32 chan);
// The speaker data sent to a remote, in the order sent: the packets' count and the newest bytes
// (at most 16 KiB are kept).
U32 KPADHostStreamPackets(S32 chan);
std::vector<U8> KPADHostStreamBytes(S32 chan);
// Connects (result 0) or disconnects (-1) a remote and tells its connection callback.
void KPADHostConnect(S32 chan, bool connected);
bool KPADHostConnected(S32 chan);
U32 KPADHostExtension(S32 chan);
void KPADHostSetExtension(S32 chan, U32 type);
bool KPADHostDpdEnabled(S32 chan);
U32 KPADHostDisconnectCount(S32 chan);
// Remote 0 connected, nothing queued, no callbacks, no script.
void KPADHostResetAll();

// Keys typed on the host. The console has no keyboard; the window's keys and the input script's
// text lines are strokes meant for the GUI's text edit control that has the focus. Whether one
// has it is the application's to say (KPADHostTextFocus, null: none has); while none has, the
// window's keys play remote buttons instead and strokes already queued are dropped.
struct KPADHostKey {
    U16 keyCode; // the input layer's key code for edit keys, 0 for a typed character
    U16 ascii;   // the character, 0 for an edit key
};
enum : U16 { KPAD_KEY_BACKSPACE = 1, KPAD_KEY_RETURN = 3, KPAD_KEY_ESCAPE = 9 };
extern bool (*KPADHostTextFocus)();
bool KPADHostTextWanted();
// Queues a stroke; beyond 256 queued strokes a new one is dropped.
void KPADHostPushKey(const KPADHostKey& key);
// Copies up to `length` queued strokes, oldest first, and takes them from the queue.
S32 KPADHostReadKeys(KPADHostKey* keys, U32 length);

// The input script: frame-stamped lines that set remote 0's state from that frame on
// (grammar in hostUsage). Returns false with a reason on the first bad line.
// The character at p in UTF-8, p moved past it; KPAD_HOST_BROKEN_UTF8 for a byte that starts no
// character, a sequence cut short, an overlong form, a surrogate or a value past U+10FFFF.
constexpr U32 KPAD_HOST_BROKEN_UTF8 = ~U32(0);
U32 KPADHostNextUtf8(const unsigned char*& p);

bool KPADHostLoadScript(const std::string& text, std::string& error);
// The most an input file may hold: a line is some tens of bytes, so this is tens of thousands of
// frames of presses; its lines cost a few times their text.
constexpr U32 KPAD_HOST_MAX_SCRIPT_BYTES = 1u << 20;
// Reads and loads an input file, refusing one past KPAD_HOST_MAX_SCRIPT_BYTES. The caller is the
// file's door: it reads it inside a load scope, where the heaps count what the text and its lines
// take, and the read is told to the engine as outside bytes.
bool KPADHostLoadScriptFile(const std::string& path, std::string& error);
bool KPADHostHasScript();
// Queues remote 0's sample of the next frame (frames count from 0).
void KPADHostScriptStep();
