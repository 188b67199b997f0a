/*
 * Manages the display devices and the current video mode, and offers both to scripts. The script
 * functions convert their arguments and call the Video functions, which act on the one current
 * device. Video::setDevice picks that device: it shuts down the previous one, applies the API
 * preferences, activates the choice, then restores textures and gamma and resets the canvas. The
 * current resolution and full-screen flag are static and shared by all devices. A critical flag is
 * raised around mode changes so that deactivate and reactivate, if called meanwhile, do nothing.
 */
#include "app/video.h"

#include "app/demoGame.h"
#include "app/kioPlatform.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "platform/game/gameInterface.h"
#include "platform/platformString.h"
#include "sim/scriptNumber.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

Resolution DisplayDevice::smCurrentRes;
bool DisplayDevice::smIsFullScreen = false;

// The offset added to the device's own gamma, from -0.5 to 0.5 when set through setGammaOffset.
F32 lkGammaCorrection = 0.0f;
// The device's own gamma, kept so that offsets never add up on each other; -1 means it has not
// been read yet.
F32 lkOriginalGamma = -1.0f;

namespace Video {
// The list owns its devices: destroy and removeDevice delete them.
Vector<DisplayDevice*> smDeviceList;
DisplayDevice* smCurrentDevice = nullptr;
bool smCritical = false;
// Set when textures were dropped for a device switch, and cleared only after a later activation
// succeeds and they are restored.
bool smNeedResurrect = false;
} // namespace Video

namespace {

Video::DisplayDeviceFactory gConsoleDeviceFactory = nullptr;
void (*gVideoModeQuery)(U32&, U32&) = nullptr;

// Sets the critical flag around a call into the device that changes its mode or state.
struct CriticalSection {
    // The flag is a plain bool and not a count: the end of an inner section would clear it for the
    // outer one too, so sections must not be nested.
    CriticalSection() { Video::smCritical = true; }
    ~CriticalSection() { Video::smCritical = false; }
};

// Re-applies the script's gamma offset over the device's own gamma, reading that once.
void applyGamma(DisplayDevice* device) {
    if (!device)
        return;
    // Read before the first change, because afterwards the device would report the altered value.
    // If the device cannot tell its gamma, nothing is set and the next call tries again.
    if (lkOriginalGamma == -1.0f) {
        F32 gamma;
        if (!device->getGammaCorrection(gamma))
            return;
        lkOriginalGamma = gamma;
    }
    device->setGammaCorrection(lkOriginalGamma + lkGammaCorrection);
}

// Moves to a neighbouring mode of the same depth and a different height, which relies on the list
// running from small to large. With 640x480, 800x600 and 1024x768 at one depth and 800x600
// current, forward passes the first as too narrow and the second for its equal height, and ends on
// the third. Backward ends on the first in the same way.
bool stepRes(DisplayDevice* device, bool forward) {
    if (!device)
        return false;
    const Vector<Resolution>& list = device->getResolutions();
    S32 n = S32(list.size());
    if (n == 0)
        return false;
    const Resolution& c = DisplayDevice::smCurrentRes;
    S32 i;
    if (forward) {
        for (i = 0; i < n - 1; ++i)
            if (list[i].bpp == c.bpp && list[i].w >= c.w && list[i].h != c.h)
                break;
    } else {
        for (i = n - 1; i > 0; --i)
            if (list[i].bpp == c.bpp && list[i].w <= c.w && list[i].h != c.h)
                break;
    }
    // When nothing matches, the loop stops on the end entry without having tested it, so its depth
    // is checked here. At the end of the list this can set the current mode again.
    if (list[i].bpp != c.bpp)
        return false;
    CriticalSection critical;
    return device->setResolution(list[i].w, list[i].h, c.bpp);
}

// Gives the first device with exactly this name, case included, or -1. The name must not be null.
S32 findIndex(const char* name) {
    for (U32 i = 0; i < Video::smDeviceList.size(); ++i)
        if (Video::smDeviceList[i] && !std::strcmp(Video::smDeviceList[i]->getDeviceName(), name))
            return S32(i);
    return -1;
}

// The resolution and full-screen preferences, for a switch to the other API's device.
void readPreferredMode(U32& w, U32& h, U32& bpp, bool& fullScreen) {
    // Numbers missing from the preference stay 0.
    S32 pw = 0, ph = 0, pbpp = 0;
    std::sscanf(Con::getVariable("$pref::Video::resolution"), "%d %d %d", &pw, &ph, &pbpp);
    w = U32(pw);
    h = U32(ph);
    bpp = U32(pbpp);
    fullScreen = Con::getBoolVariable("$pref::Video::fullScreen", true);
}

// Later devices move down by one, so indexes taken before this call may no longer hold.
void removeDevice(S32 index) {
    delete Video::smDeviceList[index];
    Video::smDeviceList.erase(U32(index));
}

} // namespace

// ---- DisplayDevice ----

bool DisplayDevice::setResolution(U32 width, U32 height, U32 bpp) {
    return setScreenMode(width, height, bpp, smIsFullScreen, false, true);
}

bool DisplayDevice::toggleFullScreen() {
    return setScreenMode(smCurrentRes.w, smCurrentRes.h, smCurrentRes.bpp, !smIsFullScreen, false, true);
}

void DisplayDevice::init() {
    smCurrentRes = Resolution(0, 0, 0);
    smIsFullScreen = false;
}

const char* DisplayDevice::getResolutionList() {
    // The preferences cut the device's own list, for good: stepping through the modes skips
    // what was cut, and turning a preference off brings nothing back.
    const bool clipHigh = Con::getBoolVariable("$pref::Video::clipHigh", false);
    const bool only16 = Con::getBoolVariable("$pref::Video::only16", false);
    // Runs from the end so that an erase moves only entries already checked. A mode goes when
    // either side is over the limit: 1152x864 stays, while 1280x720 is cut for its width.
    for (S32 i = S32(mResolutionList.size()) - 1; i >= 0; --i) {
        const Resolution& r = mResolutionList[U32(i)];
        if ((clipHigh && (r.w > 1152 || r.h > 864)) || (only16 && r.bpp == 32))
            mResolutionList.erase(U32(i));
    }
    std::string text;
    for (const Resolution& r : mResolutionList) {
        // Three numbers of up to ten digits, two spaces, the tab and the terminator take at most
        // 34 bytes.
        char entry[48];
        std::snprintf(entry, sizeof entry, "%u %u %u\t", r.w, r.h, r.bpp);
        text += entry;
    }
    if (text.empty())
        return nullptr;
    // Drops the tab after the last entry, leaving tabs only between modes.
    text.pop_back();
    char* buffer = Con::getReturnBuffer(U32(text.size() + 1));
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

bool DisplayDevice::prevRes() {
    return stepRes(this, false);
}

bool DisplayDevice::nextRes() {
    return stepRes(this, true);
}

// ---- Video ----

namespace Video {

// Starting up means emptying: any device left from before is shut down and deleted.
void init() {
    destroy();
}

// The current device is shut down while it still exists, then the pointer is cleared before the
// list that owns it is deleted.
void destroy() {
    if (smCurrentDevice) {
        CriticalSection critical;
        smCurrentDevice->shutdown();
    }
    smCurrentDevice = nullptr;
    for (DisplayDevice* device : smDeviceList)
        delete device;
    smDeviceList.clear();
}

bool installDevice(DisplayDevice* device) {
    if (!device)
        return false;
    smDeviceList.push_back(device);
    return true;
}

// Makes the named device current and activates it in the given mode. The preferences may send the
// request to the other API's device instead, through a recursive call that takes its mode from the
// preferences and not from the arguments. False means that no such device was found or that
// activation failed.
bool setDevice(const char* name, U32 width, U32 height, U32 bpp, bool fullScreen) {
    S32 wanted = -1, openGL = -1, d3d = -1;
    for (U32 i = 0; i < smDeviceList.size(); ++i) {
        const char* deviceName = smDeviceList[i] ? smDeviceList[i]->getDeviceName() : "";
        if (!std::strcmp(deviceName, name))
            wanted = S32(i);
        if (!std::strcmp(deviceName, "OpenGL"))
            openGL = S32(i);
        if (!std::strcmp(deviceName, "D3D"))
            d3d = S32(i);
    }
    if (wanted < 0) {
        Con::warnf("\"%s\" display device not found!", name);
        return false;
    }
    if (!smDeviceList[wanted])
        return false;
    if (smCurrentDevice && smCurrentDevice != smDeviceList[wanted]) {
        Con::printf("Deactivating the previous display device...");
        // Textures are released while the old device still works. They come back only once a
        // device has been activated, which may be in a later call if this one fails.
        if (Game)
            Game->textureKill();
        smNeedResurrect = true;
        smCurrentDevice->shutdown();
        smCurrentDevice = nullptr;
    }
    // Handles an API that the preferences forbid. If it is the one asked for, the request goes to
    // the other API and the true return tells the caller that result is final. Otherwise its
    // device is deleted from the list and the switch carries on.
    auto avoid = [&](S32 index, const char* avoidName, const char* otherName, bool& result) {
        if (!std::strcmp(name, avoidName)) {
            U32 w, h, b;
            bool fs;
            readPreferredMode(w, h, b, fs);
            result = setDevice(otherName, w, h, b, fs);
            return true;
        }
        removeDevice(index);
        return false;
    };
    bool result = false;
    if (openGL >= 0 && !Con::getBoolVariable("$pref::Video::allowOpenGL")) {
        if (avoid(openGL, "OpenGL", "D3D", result))
            return result;
    } else if (d3d >= 0 && !Con::getBoolVariable("$pref::Video::allowD3D")) {
        if (avoid(d3d, "D3D", "OpenGL", result))
            return result;
    } else if (d3d >= 0 && !std::strcmp(name, "OpenGL") && !Con::getBoolVariable("$pref::Video::preferOpenGL") &&
               !Con::getBoolVariable("$pref::Video::appliedPref")) {
        // Noted before the redirect, so that a later request for OpenGL is not sent to D3D again
        // by this branch.
        Con::setBoolVariable("$pref::Video::appliedPref", true);
        U32 w, h, b;
        bool fs;
        readPreferredMode(w, h, b, fs);
        return setDevice("D3D", w, h, b, fs);
    } else {
        Con::setBoolVariable("$pref::Video::appliedPref", true);
    }
    Con::printf("Activating the %s display device...", name);
    // Looked up again because a removal may have shifted the list: with OpenGL at 0 and D3D at 1,
    // removing OpenGL leaves D3D at 0.
    S32 index = findIndex(name);
    if (index < 0)
        return false;
    smCurrentDevice = smDeviceList[index];
    bool ok;
    {
        // The section covers the activation alone; the flag is down again before textures, gamma
        // and the script call.
        CriticalSection critical;
        ok = smCurrentDevice->activate(width, height, bpp, fullScreen);
    }
    if (ok) {
        // Textures need a working device, so this follows a successful activation. On failure the
        // flag stays set for the next attempt.
        if (smNeedResurrect) {
            if (Game)
                Game->textureResurrect();
            smNeedResurrect = false;
        }
        applyGamma(smCurrentDevice);
        Con::evaluate("resetCanvas();");
    }
    return ok;
}

bool setScreenMode(U32 width, U32 height, U32 bpp, bool fullScreen) {
    if (!smCurrentDevice)
        return false;
    CriticalSection critical;
    return smCurrentDevice->setScreenMode(width, height, bpp, fullScreen, false, true);
}

bool setResolution(U32 width, U32 height, U32 bpp) {
    if (!smCurrentDevice)
        return false;
    // A depth of 0 keeps the current one.
    if (bpp == 0)
        bpp = DisplayDevice::smCurrentRes.bpp;
    CriticalSection critical;
    return smCurrentDevice->setResolution(width, height, bpp);
}

bool toggleFullScreen() {
    if (!smCurrentDevice)
        return false;
    CriticalSection critical;
    return smCurrentDevice->toggleFullScreen();
}

bool prevRes() {
    return stepRes(smCurrentDevice, false);
}

bool nextRes() {
    return stepRes(smCurrentDevice, true);
}

Resolution getResolution() {
    return DisplayDevice::smCurrentRes;
}

Resolution getDesktopResolution() {
    // These values stand when no query is set. The query receives them by reference and may
    // overwrite them; the depth is 32 in either case.
    U32 w = 640, h = 480;
    if (gVideoModeQuery)
        gVideoModeQuery(w, h);
    return Resolution(w, h, 32);
}

DisplayDevice* getDevice(const char* name) {
    S32 index = name ? findIndex(name) : -1;
    return index < 0 ? nullptr : smDeviceList[index];
}

DisplayDevice* getCurrentDevice() {
    return smCurrentDevice;
}

const char* getDeviceList() {
    std::string text;
    for (DisplayDevice* device : smDeviceList) {
        if (!text.empty())
            text += '\t';
        text += device->getDeviceName();
    }
    // Null means that no device is installed; the script function turns it into an empty text.
    if (smDeviceList.size() == 0)
        return nullptr;
    char* buffer = Con::getReturnBuffer(U32(text.size() + 1));
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

const char* getResolutionList() {
    return smCurrentDevice ? smCurrentDevice->getResolutionList() : nullptr;
}

const char* getDriverInfo() {
    return smCurrentDevice ? smCurrentDevice->getDriverInfo() : nullptr;
}

bool isFullScreen() {
    return DisplayDevice::smIsFullScreen;
}

void swapBuffers() {
    if (smCurrentDevice)
        smCurrentDevice->swapBuffers();
}

bool getGammaCorrection(F32& gamma) {
    return smCurrentDevice && smCurrentDevice->getGammaCorrection(gamma);
}

bool setGammaCorrection(F32 gamma) {
    return smCurrentDevice && smCurrentDevice->setGammaCorrection(gamma);
}

bool setVerticalSync(bool on) {
    return smCurrentDevice && smCurrentDevice->setVerticalSync(on);
}

void deactivate() {
    // A mode change may itself cause the window to lose or gain focus; acting on that would shut
    // the device down in the middle of its own change.
    if (smCritical)
        return;
    GameDeactivate(DisplayDevice::smIsFullScreen);
    // A windowed device keeps running, and only the game is told. In full screen the textures go
    // before the device does, and the current pointer stays set so that reactivate knows what to
    // bring back.
    if (smCurrentDevice && DisplayDevice::smIsFullScreen) {
        CriticalSection critical;
        if (Game)
            Game->textureKill();
        smCurrentDevice->shutdown();
        Platform::minimizeWindow();
    }
}

void reactivate() {
    if (smCritical)
        return;
    // Undoes deactivate in the opposite order: the device first, in the mode still held in the
    // shared state, then the textures that need it, then the gamma, and the game is told last.
    if (smCurrentDevice && DisplayDevice::smIsFullScreen) {
        CriticalSection critical;
        const Resolution& r = DisplayDevice::smCurrentRes;
        smCurrentDevice->activate(r.w, r.h, r.bpp, DisplayDevice::smIsFullScreen);
        if (Game)
            Game->textureResurrect();
        // Only a gamma that has been read can be restored; without it the device keeps the one it
        // has.
        if (lkOriginalGamma != -1.0f)
            smCurrentDevice->setGammaCorrection(lkOriginalGamma + lkGammaCorrection);
    }
    GameReactivate();
}

void setVideo(const char* a, const char* b, const char* c, const char* d, const char* e, const char* f) {
    auto text = [](const char* s) { return s ? s : "unknown"; };
    // The count of 7 is the script function's name and its six arguments; a null argument is
    // passed as a word, not as a null pointer.
    Con::executef(7, "setVideo", text(a), text(b), text(c), text(d), text(e), text(f));
}

void setGammaOffset(F32 value) {
    if (value < 0.0f)
        value = 0.0f;
    if (value > 1.0f)
        value = 1.0f;
    F32 offset = 0.5f - value;
    // An unchanged offset needs no call to the device.
    if (offset == lkGammaCorrection)
        return;
    if (smCurrentDevice) {
        bool known = lkOriginalGamma != -1.0f;
        if (!known) {
            F32 gamma;
            if (smCurrentDevice->getGammaCorrection(gamma)) {
                lkOriginalGamma = gamma;
                known = true;
            }
        }
        if (known)
            smCurrentDevice->setGammaCorrection(lkOriginalGamma + offset);
    }
    // Stored even without a device or a known gamma, so that the next successful setDevice can
    // apply it.
    lkGammaCorrection = offset;
}

DisplayDeviceFactory setConsoleDeviceFactory(DisplayDeviceFactory create) {
    // Returns the previous factory, so that a caller can put it back.
    return std::exchange(gConsoleDeviceFactory, create);
}

DisplayDevice* createConsoleDevice() {
    return gConsoleDeviceFactory ? gConsoleDeviceFactory() : nullptr;
}

void setVideoModeQuery(void (*query)(U32&, U32&)) {
    gVideoModeQuery = query;
}

VideoModeQuery getVideoModeQuery() {
    return gVideoModeQuery;
}

} // namespace Video

namespace Platform {
const WindowSize& getWindowSize() {
    // One object serves all calls: the reference stays valid, but its contents are refreshed by
    // the next call.
    static WindowSize size;
    Resolution mode = Video::getDesktopResolution();
    size.x = S32(mode.w);
    size.y = S32(mode.h);
    return size;
}
} // namespace Platform

// ---- script functions ----

namespace {
DisplayDevice* deviceOrWarn(const char* name) {
    DisplayDevice* device = Video::getDevice(name);
    if (!device)
        Con::warnf("\"%s\" display device not found!", name);
    return device;
}
} // namespace

ConsoleFunction(setDisplayDevice, bool, 2, 6, "(name, [width], [height], [bpp], [fullScreen])") {
    // Arguments left out are taken from the current mode, so a name alone switches the device and
    // keeps size, depth and full-screen state.
    const Resolution& c = DisplayDevice::smCurrentRes;
    U32 w = argc > 2 ? U32(dAtoi(argv[2])) : c.w;
    U32 h = argc > 3 ? U32(dAtoi(argv[3])) : c.h;
    U32 bpp = argc > 4 ? U32(dAtoi(argv[4])) : c.bpp;
    bool fs = argc > 5 ? dAtob(argv[5]) : DisplayDevice::smIsFullScreen;
    return Video::setDevice(argv[1], w, h, bpp, fs);
}

ConsoleFunction(setScreenMode, bool, 5, 5, "(width, height, bpp, fullScreen)") {
    return Video::setScreenMode(U32(dAtoi(argv[1])), U32(dAtoi(argv[2])), U32(dAtoi(argv[3])), dAtob(argv[4]));
}

ConsoleFunction(toggleFullScreen, bool, 1, 1, "()") {
    return Video::toggleFullScreen();
}

ConsoleFunction(isFullScreen, bool, 1, 1, "()") {
    return Video::isFullScreen();
}

ConsoleFunction(switchBitDepth, bool, 1, 1, "()") {
    if (!DisplayDevice::smIsFullScreen) {
        Con::warnf("Can only switch bit depth in full-screen mode!");
        return false;
    }
    const Resolution& c = DisplayDevice::smCurrentRes;
    // A depth of 16 becomes 32, and any other becomes 16.
    return Video::setResolution(c.w, c.h, c.bpp == 16 ? 32 : 16);
}

ConsoleFunction(prevResolution, bool, 1, 1, "()") {
    return Video::prevRes();
}

ConsoleFunction(nextResolution, bool, 1, 1, "()") {
    return Video::nextRes();
}

ConsoleFunction(getRes, const char*, 1, 1, "()") {
    const Resolution& c = DisplayDevice::smCurrentRes;
    return Con::formatReturnBuffer(48, "%u %u %u", c.w, c.h, c.bpp);
}

ConsoleFunction(setRes, bool, 3, 4, "(width, height, [bpp])") {
    U32 bpp = argc > 3 ? U32(dAtoi(argv[3])) : 0;
    // Only 16 and 32 are accepted: a depth of 24, like one left out, becomes the current depth.
    if (bpp != 16 && bpp != 32)
        bpp = DisplayDevice::smCurrentRes.bpp;
    return Video::setResolution(U32(dAtoi(argv[1])), U32(dAtoi(argv[2])), bpp);
}

ConsoleFunction(getDesktopResolution, const char*, 1, 1, "()") {
    Resolution r = Video::getDesktopResolution();
    return Con::formatReturnBuffer(48, "%u %u %u", r.w, r.h, r.bpp);
}

ConsoleFunction(getDisplayDeviceList, const char*, 1, 1, "()") {
    const char* list = Video::getDeviceList();
    return list ? list : "";
}

ConsoleFunction(getResolutionList, const char*, 2, 2, "(deviceName)") {
    DisplayDevice* device = deviceOrWarn(argv[1]);
    // An unknown device and an empty list both give an empty text, but only the unknown device is
    // warned about.
    const char* list = device ? device->getResolutionList() : nullptr;
    return list ? list : "";
}

ConsoleFunction(getVideoDriverInfo, const char*, 1, 1, "()") {
    const char* info = Video::getDriverInfo();
    return info ? info : "";
}

ConsoleFunction(isDeviceFullScreenOnly, bool, 2, 2, "(deviceName)") {
    DisplayDevice* device = deviceOrWarn(argv[1]);
    return device && device->isFullScreenOnly();
}

ConsoleFunction(videoSetGammaCorrection, void, 2, 2, "(gamma)") {
    F32 gamma;
    // When the argument is refused, the gamma stays as it was.
    if (ScriptNumber::toFloatIn(argv[1], "videoSetGammaCorrection gamma", 0, 1, &gamma))
        Video::setGammaOffset(gamma);
}

ConsoleFunction(setVerticalSync, bool, 2, 2, "(enable)") {
    return Video::setVerticalSync(dAtob(argv[1]));
}

ConsoleFunction(minimizeWindow, void, 1, 1, "()") {
    Platform::minimizeWindow();
}
