// The console's display device, the platform font that yields only empty glyphs (every font the
// game uses comes pre-rendered from font cache files), and the hook the window set-up calls.
#pragma once

#include "gfx/platformFont.h"
#include "platform/types.h"

#include <vector>

struct ZuvEDResolution {
    U32 w, h, bpp;
};

// The engine's video device on the console. Its operations follow the display device's slots:
// initDevice, activate, shutdown, setScreenMode, swapBuffers, getDriverInfo, getGammaCorrection,
// setGammaCorrection, setVerticalSync.
class ZuvEDDevice {
public:
    ZuvEDDevice();
    ~ZuvEDDevice();
    ZuvEDDevice(const ZuvEDDevice&) = delete;
    ZuvEDDevice& operator=(const ZuvEDDevice&) = delete;

    static ZuvEDDevice* create();

    void initDevice();
    bool activate(U32 width, U32 height, U32 bpp, bool fullScreen);
    void shutdown();
    bool setScreenMode(U32 width, U32 height, U32 bpp, bool fullScreen, bool forceIt, bool repaint);
    void swapBuffers();
    const char* getDriverInfo();
    bool getGammaCorrection(F32& g);
    bool setGammaCorrection(F32 g);
    bool setVerticalSync(bool on);

    const char* mDeviceName = nullptr;
    std::vector<ZuvEDResolution> mResolutionList;
    bool mFullScreenOnly = false;
    static ZuvEDResolution smCurrentRes;
};

extern ZuvEDDevice* g_pDevice;

// Called once by the platform's window set-up: creates the one display device (which starts the GL
// emulation) and returns it; later calls return the same device.
ZuvEDDevice* zuvedInstallDisplayDevice();

// The platform font: every character is valid but 0, and each is an empty 8 x 8 box.
class KioFont : public PlatformFont {
public:
    bool isValidChar(U16 ch) const override;
    bool isValidChar(const char* str) const override;
    U32 getFontHeight() const override;
    U32 getFontBaseLine() const override;
    CharInfo& getCharInfo(U16 ch) const override;
    CharInfo& getCharInfo(const char* str) const override;
    bool create(const char* name, U32 size, U32 charset) override;
};

KioFont* createPlatformFont(const char* name, U32 size, U32 charset);
// Installs this platform font as the font system's factory, and removes it again.
void createFontInit();
void createFontShutdown();
