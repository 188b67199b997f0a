#include "app/kioInput.h"

#include "app/kioGui.h"
#include "app/kioMessages.h"
#include "app/memoryReports.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "gui/guiCanvas.h"
#include "gui/guiTextEditCtrl.h"
#include "gui/markup/guiMLTextEditCtrl.h"
#include "platform/game/gameInterface.h"
#include "platform/platformString.h"
#include "sdk/ax/AX.h"
#include "sdk/os/os.h"
#include "sdk/wpad/wenc.h"
#include "sdk/wpad/wpad.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

ButtonMapEntry g_buttonMap[16];
U32 g_lastButton[4];
S32 g_lastAimX[4];
S32 g_lastAimY[4];
F32 g_lastStickX[4];
F32 g_lastStickY[4];
U8 g_remoteConnected[4];
U8 needNunchuck[4];
bool kioMoteHomeButtonEnable = true;
bool kioMoteErrorCheckEnabled = false;
S32 kioMoteCount = 1;
bool enableGui = false;
S32 g_kiomoteMotorDelay = 0;
std::atomic<S32> g_speakerControlCount{0};
SpeakerInfo info[4];

namespace {

KioInputCallback gKioCallback = nullptr;

// The remote error check of remote 0: a condition must last more than 30 checks before its text
// shows; a change from the nunchuk request to the lost connection starts over from -30.
struct RemoteStatus {
    S32 counter = 0;
    const std::string* shown = nullptr;
} kioremoteStatus;

const char* kioInputErrorMessageCallback() {
    static const std::string nunchukText = kioGetCONTMessage(0);
    static const std::string lostText = kioGetCONTMessage(9);
    U32 type = 0;
    const std::string* message = nullptr;
    if (WPADProbe(0, &type) != WPAD_ERR_NONE)
        message = &lostText;
    else if (type != WPAD_DEV_FREESTYLE)
        message = &nunchukText;
    if (!message) {
        kioremoteStatus.counter = 0;
        return nullptr;
    }
    if (kioremoteStatus.shown == &nunchukText && message == &lostText) {
        kioremoteStatus.shown = nullptr;
        kioremoteStatus.counter = -30;
        return nullptr;
    }
    if (++kioremoteStatus.counter > 30) {
        kioremoteStatus.shown = message;
        return message->c_str();
    }
    return nullptr;
}

bool homeMenuOpen() {
    return Input::smHomeMenuOpen && Input::smHomeMenuOpen();
}

void post(const void* record) {
    if (Input::smPost)
        Input::smPost(record);
    else if (Game)
        Game->postEvent(record);
}

void postInput(U16 deviceType, U16 objectType, U16 code, U8 action, F32 value) {
    InputEvent event;
    event.deviceInstance = 0;
    event.deviceType = deviceType;
    event.objectType = objectType;
    event.objectCode = code;
    event.action = action;
    event.value = value;
    post(&event);
}

void buttons(const KPADStatus& newest) {
    U32 held = newest.hold & 0xffff;
    U32 previous = g_lastButton[0];
    g_lastButton[0] = held;
    U32 changed = held ^ previous;
    U32 pressed = changed & held;
    U32 released = changed & previous;
    if (pressed & WPAD_BUTTON_MINUS)
        kioDumpHeap();
    for (U32 i = 0; i < 16; ++i) {
        const ButtonMapEntry& entry = g_buttonMap[i];
        if (entry.keyCode == 0)
            continue;
        U32 bit = 1u << i;
        U16 objectType = entry.deviceType == MouseDeviceType ? SI_BUTTON : SI_KEY;
        if (pressed & bit)
            postInput(U16(entry.deviceType), objectType, U16(entry.keyCode), SI_MAKE, 1.0f);
        else if (released & bit)
            postInput(U16(entry.deviceType), objectType, U16(entry.keyCode), SI_BREAK, 0.0f);
        else if (held & bit)
            postInput(U16(entry.deviceType), objectType, U16(entry.keyCode), SI_REPEAT, 1.0f);
    }
}

// Whether remote 0's pointer was on the screen at the last sample; it starts off without hiding
// anything, so the pad alone can still move a shown arrow.
bool gPointerOn = false;

void pointerOnScreen(bool on) {
    if (on == gPointerOn)
        return;
    gPointerOn = on;
    if (Input::smPointerOnScreen)
        Input::smPointerOnScreen(on);
}

bool aimOnScreen(const KPADStatus& sample) {
    return sample.dpdValid > 0 && std::isfinite(sample.pos.x) && std::isfinite(sample.pos.y);
}

// Posts a pointer move to the sample's aim when the aimed pixel changed (a remote's aim always
// jitters), or whenever `always`, so that the canvas's cursor stands there whatever else moved it.
void aim(const KPADStatus& sample, bool always) {
    if (!aimOnScreen(sample))
        return;
    S32 x = S32(sample.pos.x * 640.0f * 0.5f + 320.0f);
    S32 y = S32(sample.pos.y * 480.0f * 0.5f + 240.0f);
    if (!always && x == g_lastAimX[0] && y == g_lastAimY[0])
        return;
    MouseMoveEvent move;
    move.x = x;
    move.y = y;
    post(&move);
    if (x != g_lastAimX[0])
        postInput(MouseDeviceType, SI_XAXIS, 0, SI_MOVE, F32(x - g_lastAimX[0]));
    if (y != g_lastAimY[0])
        postInput(MouseDeviceType, SI_YAXIS, 0, SI_MOVE, F32(y - g_lastAimY[0]));
    g_lastAimX[0] = x;
    g_lastAimY[0] = y;
}

// Where the scripts last put the canvas's cursor for the keys (on the control they focus), until a
// click of the host's mouse puts the player's attention under the mouse.
struct KeysAim {
    bool set = false;
    S32 x = 0;
    S32 y = 0;
} gKeysAim;

// The buttons of the remote's word that play mouse buttons: their presses are clicks.
U32 clickButtons() {
    U32 bits = 0;
    for (U32 i = 0; i < 16; ++i)
        if (g_buttonMap[i].keyCode != 0 && g_buttonMap[i].deviceType == MouseDeviceType)
            bits |= 1u << i;
    return bits;
}

// A click made on the host lands where its source points, whatever the other source did to the
// canvas's cursor since: the mouse's under the mouse, the keys' where the scripts put the cursor
// for them. The remote's (no host source) lands where the cursor is, as its aim jitters.
void aimHostClick(const KPADStatus& newest) {
    const U32 clicks = (newest.hold ^ g_lastButton[0]) & clickButtons();
    if (clicks & newest.hostMouse) {
        gKeysAim.set = false;
        aim(newest, true);
    } else if ((clicks & newest.hostKeys) && gKeysAim.set) {
        MouseMoveEvent move;
        move.x = gKeysAim.x;
        move.y = gKeysAim.y;
        post(&move);
    }
}

void pointerAndStick(const KPADStatus& sample) {
    pointerOnScreen(aimOnScreen(sample));
    aim(sample, false);
    if (sample.devType == WPAD_DEV_FREESTYLE) {
        if (sample.stick.x != g_lastStickX[0])
            postInput(JoystickDeviceType, SI_XAXIS, 0, SI_MOVE, sample.stick.x);
        if (sample.stick.y != g_lastStickY[0])
            postInput(JoystickDeviceType, SI_YAXIS, 1, SI_MOVE, -sample.stick.y);
        g_lastStickX[0] = sample.stick.x;
        g_lastStickY[0] = sample.stick.y;
    }
}

// Keys typed on the host reach the text control that has the focus as key events: an edit key
// with its key code, a character with its character code and no key code, so that none of the
// keys the remote's buttons imitate (and the action maps bind) is ever heard from typing. With
// no text control in focus, or the HOME-button menu open, they are dropped.
void typedKeys() {
    KPADHostKey keys[64];
    S32 n;
    while ((n = KPADHostReadKeys(keys, 64)) > 0) {
        if (homeMenuOpen() || !KPADHostTextWanted())
            continue;
        for (S32 i = 0; i < n; ++i) {
            InputEvent event;
            event.deviceType = KeyboardDeviceType;
            event.objectType = SI_KEY;
            event.objectCode = keys[i].keyCode;
            event.ascii = keys[i].ascii;
            event.action = SI_MAKE;
            event.value = 1.0f;
            post(&event);
            event.action = SI_BREAK;
            event.value = 0.0f;
            post(&event);
        }
    }
}

} // namespace

bool kioReadRemotes(KPADStatus (&samples)[4][KPAD_MAX_READ_BUFS], S32 (&counts)[4]) {
    bool any = false;
    for (S32 chan = 0; chan < 4; ++chan) {
        counts[chan] = KPADRead(chan, samples[chan], KPAD_MAX_READ_BUFS);
        any = any || counts[chan] > 0;
    }
    return any;
}

namespace {

OSAlarm gSpeakerAlarm;
S16 gSpeakerSamples[4][kSpeakerPacketSamples];

} // namespace

void UpdateSpeaker(OSAlarm*, OSContext*) {
    bool any = false;
    for (S32 chan = 0; chan < 4; ++chan) {
        if (AXRmtGetSamples(U32(chan), gSpeakerSamples[chan], kSpeakerPacketSamples) != kSpeakerPacketSamples)
            continue;
        any = true;
        SpeakerInfo& speaker = info[chan];
        if (!speaker.active)
            continue;
        BOOL level = OSDisableInterrupts();
        if (WPADCanSendStreamData(chan)) {
            U32 flag = WENC_FLAG_CONT;
            if (speaker.first) {
                flag = WENC_FLAG_FIRST;
                speaker.first = 0;
            } else if (speaker.last) {
                flag = WENC_FLAG_LAST;
                speaker.last = 0;
                speaker.active = 0;
            }
            U8 data[kSpeakerPacketSamples / 2];
            WENCGetEncodeData(&speaker.encoder, flag, gSpeakerSamples[chan], kSpeakerPacketSamples, data);
            WPADSendStreamData(chan, data, sizeof data);
        }
        OSRestoreInterrupts(level);
    }
    if (any)
        AXRmtAdvancePtr(kSpeakerPacketSamples);
}

void wpadSpeakerOnCallback(S32 chan, S32 result) {
    ++g_speakerControlCount;
    if (result == WPAD_ERR_NONE && chan >= 0 && chan < 4)
        WPADControlSpeaker(chan, WPAD_SPEAKER_PLAY, wpadPlayCallback);
}

void wpadPlayCallback(S32 chan, S32 result) {
    ++g_speakerControlCount;
    if (result != WPAD_ERR_NONE || chan < 0 || chan >= 4)
        return;
    // The alarm reads the marks under the interrupt lock.
    BOOL level = OSDisableInterrupts();
    SpeakerInfo& speaker = info[chan];
    std::memset(&speaker.encoder, 0, sizeof speaker.encoder);
    speaker.first = 1;
    speaker.last = 0;
    speaker.active = 1;
    OSRestoreInterrupts(level);
}

void wpadSpeakerOffCallback(S32 chan, S32) {
    ++g_speakerControlCount;
    if (chan < 0 || chan >= 4)
        return;
    BOOL level = OSDisableInterrupts();
    info[chan].active = 0;
    info[chan].first = 0;
    info[chan].last = 0;
    OSRestoreInterrupts(level);
}

namespace Input {

void (*smPost)(const void* record) = nullptr;
bool (*smHomeMenuOpen)() = nullptr;
void (*smHomeMenuStart)() = nullptr;
void (*smPointerOnScreen)(bool on) = nullptr;

void init() {
    Con::printf("Input Init:");
    OSCreateAlarm(&gSpeakerAlarm);
    OSSetPeriodicAlarm(&gSpeakerAlarm, OSGetTime(), kSpeakerPeriod, UpdateSpeaker);
    mapButtons();
    gPointerOn = false;
    gKeysAim = KeysAim();
    for (S32 chan = 0; chan < 4; ++chan) {
        g_lastAimX[chan] = g_lastAimY[chan] = 0;
        g_lastStickX[chan] = g_lastStickY[chan] = 0.0f;
        g_lastButton[chan] = 0;
        KPADSetBtnRepeat(chan, 0.0f, 0.01f);
        KPADSetAccParam(chan, 0.35f, 1.0f);
        KPADSetPosParam(chan, 0.02f, 1.0f);
    }
    smActive = false;
}

void process() {
    if (!homeMenuOpen()) {
        for (S32 chan = 1; chan < 4; ++chan) {
            if (g_remoteConnected[chan]) {
                g_remoteConnected[chan] = 0;
                WPADDisconnect(chan);
            }
        }
    }

    if (kioMoteErrorCheckEnabled)
        kioGuiMessageBoxPopup("Kio Remote Error", kioInputErrorMessageCallback);

    typedKeys();

    static KPADStatus samples[4][KPAD_MAX_READ_BUFS];
    S32 counts[4];
    if (!kioReadRemotes(samples, counts))
        return;

    if (counts[0] > 0 && (samples[0][0].trig & WPAD_BUTTON_HOME)) {
        if (kioMoteHomeButtonEnable) {
            if (smHomeMenuStart)
                smHomeMenuStart();
        } else {
            Con::executef(1, "onShowHomeButtonIcon");
        }
    }
    if (gKioCallback) {
        KPADStatus* arrays[4] = {samples[0], samples[1], samples[2], samples[3]};
        gKioCallback(arrays, counts);
    }
    if (counts[0] <= 0)
        return;
    aimHostClick(samples[0][0]);
    buttons(samples[0][0]);
    for (S32 i = counts[0] - 1; i >= 0; --i)
        pointerAndStick(samples[0][i]);
}

bool enable() {
    if (smActive)
        return false;
    KPADReset();
    smActive = true;
    return true;
}

// One flag stands behind every switch of the input layer.
void disable() {
    deactivate();
}

void reactivate() {
    activate();
}

bool isEnabled() {
    return isActive();
}

void destroy() {
    deactivate();
}

void* getManager() {
    return nullptr;
}

void setCursorPos(S32 x, S32 y) {
    gKeysAim = {true, x, y};
}

bool textControlHasFocus() {
    GuiControl* responder = Canvas ? Canvas->getFirstResponder() : nullptr;
    return responder && responder->isAwake() && responder->isActive() &&
           (dynamic_cast<GuiTextEditCtrl*>(responder) || dynamic_cast<GuiMLTextEditCtrl*>(responder));
}

KioInputCallback setKioInputCallback(KioInputCallback hook) {
    KioInputCallback previous = gKioCallback;
    gKioCallback = hook;
    return previous;
}

} // namespace Input

void wpadConnectCallback(S32 chan, S32 result) {
    if (chan < 0 || chan > 3)
        return;
    if (result == WPAD_ERR_NONE) {
        OSReport("ConnectCallback(%d) : connect\n", chan);
        g_remoteConnected[chan] = 1;
        if (chan == 0) {
            g_PadConnected = true;
            WPADControlDpd(0, 0, nullptr);
            WPADControlSpeaker(0, 0, nullptr);
            WPADControlMotor(0, 0);
            if (!homeMenuOpen())
                KPADDisableDPD(0);
        } else if (!homeMenuOpen()) {
            g_remoteConnected[chan] = 0;
            WPADDisconnect(chan);
        }
    } else if (result == WPAD_ERR_NO_CONTROLLER) {
        OSReport("ConnectCallback(%d) : disconnect\n", chan);
        g_remoteConnected[chan] = 0;
        if (chan == 0)
            g_PadConnected = false;
    }
}

void kioInitControllers() {
    for (S32 chan = 0; chan < 4; ++chan) {
        needNunchuck[chan] = 0;
        KPADSetConnectCallback(chan, wpadConnectCallback);
    }
}

void setButtonMapping(U32 button, U32 deviceType, U32 keyCode) {
    if (button == WPAD_BUTTON_HOME || button == 0 || button > 0xffff || !std::has_single_bit(button))
        return;
    ButtonMapEntry& entry = g_buttonMap[std::countr_zero(button)];
    entry.deviceType = deviceType;
    entry.keyCode = keyCode;
}

void mapButtons() {
    for (auto& entry : g_buttonMap)
        entry = {0, 0};
    struct Default {
        U32 bit, device, code;
    };
    static const Default defaults[] = {
        {0x0001, KeyboardDeviceType, 44}, {0x0002, KeyboardDeviceType, 50}, {0x0004, KeyboardDeviceType, 36},
        {0x0008, KeyboardDeviceType, 53}, {0x0010, KeyboardDeviceType, 81}, {0x0100, KeyboardDeviceType, 25},
        {0x0200, KeyboardDeviceType, 24}, {0x0400, KeyboardDeviceType, 34}, {0x0800, MouseDeviceType, 256},
        {0x1000, KeyboardDeviceType, 83}, {0x2000, KeyboardDeviceType, 58}, {0x4000, KeyboardDeviceType, 35},
    };
    for (const Default& d : defaults)
        g_buttonMap[std::countr_zero(d.bit)] = {d.device, d.code};
}

ConsoleFunction(kioMoteStartRumble, void, 1, 1, "()") {
    if (g_kiomoteMotorDelay == 0)
        WPADControlMotor(0, 1);
}

ConsoleFunction(kioMoteStopRumble, void, 1, 1, "()") {
    if (g_kiomoteMotorDelay == 0)
        WPADControlMotor(0, 0);
}

ConsoleFunction(isJoystickDetected, bool, 1, 1, "()") {
    return false;
}

ConsoleFunction(getJoystickAxes, const char*, 2, 2, "(instance)") {
    return "";
}

ConsoleFunction(KioMoteGuiEnable, void, 1, 1, "()") {
    enableGui = true;
}

ConsoleFunction(KioMoteHomeButtonEnable, void, 2, 2, "(enable)") {
    kioMoteHomeButtonEnable = dAtob(argv[1]);
}

ConsoleFunction(setKioMoteCount, void, 2, 2, "(count)") {
    S32 count = dAtoi(argv[1]);
    kioMoteCount = (count < 0 || count > 4) ? 4 : count;
}

ConsoleFunction(setKioMoteErrorCheck, void, 2, 2, "(enable)") {
    kioMoteErrorCheckEnabled = dAtob(argv[1]);
}

// A remote outside 0 to 3 is ignored.
ConsoleFunction(setKioMoteNeedNunchuk, void, 3, 3, "(remote, need)") {
    S32 chan = dAtoi(argv[1]);
    if (chan >= 0 && chan < 4)
        needNunchuck[chan] = dAtob(argv[2]) ? 1 : 0;
}
