// Display devices and the video manager. A display device (derived from DisplayDevice) offers
// display modes and presents frames; Video keeps the installed devices, activates one of them in a
// mode and forwards mode changes, buffer swaps, gamma and vertical-sync requests to it.
//
// The graphics layer provides the console's device: it hands Video a factory for it
// (setConsoleDeviceFactory) at its start-up, and Platform::initWindow installs what the factory
// makes under the name "ZuvED".
#pragma once

#include "core/tVector.h"
#include "platform/types.h"

struct Resolution {
    U32 w = 0;
    U32 h = 0;
    U32 bpp = 0;
    Resolution() = default;
    Resolution(U32 width, U32 height, U32 bitsPerPixel) : w(width), h(height), bpp(bitsPerPixel) {}
    bool operator==(const Resolution& o) const { return w == o.w && h == o.h && bpp == o.bpp; }
};

class DisplayDevice {
public:
    DisplayDevice() = default;
    virtual ~DisplayDevice() = default;
    DisplayDevice(const DisplayDevice&) = delete;
    DisplayDevice& operator=(const DisplayDevice&) = delete;

    virtual void initDevice() = 0;
    virtual bool activate(U32 width, U32 height, U32 bpp, bool fullScreen) = 0;
    virtual void shutdown() = 0;
    virtual bool setScreenMode(U32 width, U32 height, U32 bpp, bool fullScreen, bool forceIt, bool repaint) = 0;
    virtual bool setResolution(U32 width, U32 height, U32 bpp);
    virtual bool toggleFullScreen();
    virtual void swapBuffers() = 0;
    virtual const char* getDriverInfo() = 0;
    virtual bool getGammaCorrection(F32& gamma) = 0;
    virtual bool setGammaCorrection(F32 gamma) = 0;
    virtual bool setVerticalSync(bool on) = 0;

    const char* getDeviceName() const { return mDeviceName; }
    bool isFullScreenOnly() const { return mFullScreenOnly; }
    // The modes this device offers, as "w h bpp" separated by tabs in a script return buffer; null
    // when there are none. The preferences $pref::Video::clipHigh and $pref::Video::only16 remove
    // modes from the device's own list first, for good.
    const char* getResolutionList();
    const Vector<Resolution>& getResolutions() const { return mResolutionList; }
    bool prevRes();
    bool nextRes();

    // Clears the shared display state: 0 x 0 x 0, not full screen.
    static void init();

    static Resolution smCurrentRes;
    static bool smIsFullScreen;

protected:
    const char* mDeviceName = nullptr;
    Vector<Resolution> mResolutionList;
    bool mFullScreenOnly = false;
};

namespace Video {

// Both shut the active device down and delete every installed device.
void init();
void destroy();

bool installDevice(DisplayDevice* device);
bool setDevice(const char* name, U32 width, U32 height, U32 bpp, bool fullScreen);
bool setScreenMode(U32 width, U32 height, U32 bpp, bool fullScreen);
// A bpp of 0 keeps the current one.
bool setResolution(U32 width, U32 height, U32 bpp);
bool toggleFullScreen();
bool prevRes();
bool nextRes();

Resolution getResolution();
Resolution getDesktopResolution();
DisplayDevice* getDevice(const char* name);
DisplayDevice* getCurrentDevice();
// The installed devices' names separated by tabs; null when none is installed.
const char* getDeviceList();
const char* getResolutionList();
const char* getDriverInfo();
bool isFullScreen();
void swapBuffers();
bool getGammaCorrection(F32& gamma);
bool setGammaCorrection(F32 gamma);
bool setVerticalSync(bool on);
void deactivate();
void reactivate();
void setVideo(const char* a, const char* b, const char* c, const char* d, const char* e, const char* f);
// The gamma offset asked for by script (algorithm of videoSetGammaCorrection).
void setGammaOffset(F32 value);

// The console's display device, made by the graphics layer. Setting a factory gives back the one
// it replaces, so that whoever swaps it in can put the old one back.
using DisplayDeviceFactory = DisplayDevice* (*)();
DisplayDeviceFactory setConsoleDeviceFactory(DisplayDeviceFactory create);
DisplayDevice* createConsoleDevice();
// The console's video mode (width and height); 640 x 480 until the graphics layer says otherwise.
void setVideoModeQuery(void (*query)(U32& width, U32& height));
using VideoModeQuery = void (*)(U32& width, U32& height);
VideoModeQuery getVideoModeQuery();

extern Vector<DisplayDevice*> smDeviceList;
extern DisplayDevice* smCurrentDevice;
extern bool smCritical;
extern bool smNeedResurrect;

} // namespace Video

// The gamma state shared by the script functions and device switches.
extern F32 lkGammaCorrection;
extern F32 lkOriginalGamma;

namespace Platform {
// The current video mode's size.
struct WindowSize {
    S32 x = 0;
    S32 y = 0;
};
const WindowSize& getWindowSize();
} // namespace Platform
