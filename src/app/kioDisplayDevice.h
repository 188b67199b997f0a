// The console's display device as the video manager sees it: the GL emulation's ZuvEDDevice behind
// the DisplayDevice slots. The graphics layer sits below the shell and cannot derive from the
// shell's DisplayDevice, so the shell wraps the one ZuvEDDevice and keeps the shared display state
// (the resolution list and DisplayDevice::smCurrentRes) equal to the device's own.
#pragma once

#include "app/video.h"

class ZuvEDDevice;

class KioDisplayDevice : public DisplayDevice {
public:
    // The device stays the GL emulation's (there is only ever one); the wrapper does not own it.
    explicit KioDisplayDevice(ZuvEDDevice* device);

    // The factory Platform::initWindow uses: wraps the GL emulation's one device, creating it (and
    // so starting the emulation) the first time; null when it cannot be made.
    static DisplayDevice* create();

    void initDevice() override;
    bool activate(U32 width, U32 height, U32 bpp, bool fullScreen) override;
    void shutdown() override;
    bool setScreenMode(U32 width, U32 height, U32 bpp, bool fullScreen, bool forceIt, bool repaint) override;
    void swapBuffers() override;
    const char* getDriverInfo() override;
    bool getGammaCorrection(F32& gamma) override;
    bool setGammaCorrection(F32 gamma) override;
    bool setVerticalSync(bool on) override;

private:
    void takeDeviceState();
    void takeCurrentRes();

    ZuvEDDevice* mDevice;
};
