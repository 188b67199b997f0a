// The display device on the console and the platform font.
#include "gfx/zuvEDVideo.h"

#include "gfx/dynamicTexture.h"

#include "console/console.h"
#include "gfx/zuvEd.h"

#include <new>

// Connects the engine's display slots to the GL emulation and supplies a font made of blank
// glyphs. zuvedInstallDisplayDevice creates the device on first use; its constructor starts the
// emulation, lists the one video mode and publishes itself in g_pDevice. After that, activate
// passes through setScreenMode to GL_Init, and swapBuffers ends each frame. The font half is
// separate: createFontInit registers a factory that hands out KioFont objects until
// createFontShutdown removes it.
ZuvEDDevice* g_pDevice = nullptr;
ZuvEDResolution ZuvEDDevice::smCurrentRes = {0, 0, 0};

ZuvEDDevice::ZuvEDDevice() {
    mResolutionList.reserve(1);
    initDevice();
    g_pDevice = this;
}

ZuvEDDevice::~ZuvEDDevice() {
    if (g_pDevice == this)
        g_pDevice = nullptr;
}

ZuvEDDevice* ZuvEDDevice::create() {
    ZuvEDDevice* device = new (std::nothrow) ZuvEDDevice;
    if (device)
        device->mFullScreenOnly = true;
    return device;
}

void ZuvEDDevice::initDevice() {
    mDeviceName = "ZuvED";
    zuvedInit();
    // The mode is read after zuvedInit, which starts the emulation. Clearing the list first keeps
    // it at one entry if initDevice runs again.
    const ZuvedVideoMode mode = zuvedGetVideoMode();
    mResolutionList.clear();
    mResolutionList.push_back({mode.width, mode.height, 32});
}

bool ZuvEDDevice::activate(U32 width, U32 height, U32 bpp, bool) {
    Con::printf("Activating the ZuvED display device...");
    return setScreenMode(width, height, bpp, true, true, false);
}

void ZuvEDDevice::shutdown() {}

bool ZuvEDDevice::setScreenMode(U32 width, U32 height, U32 bpp, bool, bool, bool) {
    smCurrentRes = {width, height, bpp};
    GL_Init();
    return true;
}

void ZuvEDDevice::swapBuffers() {
    // Frame-buffer copies queued during the frame capture it complete, before it leaves.
    DynamicTexture::updateEndOfFrameTextures();
    zuvedSwapBuffers();
}

const char* ZuvEDDevice::getDriverInfo() {
    return "Kio Graphics Driver";
}

bool ZuvEDDevice::getGammaCorrection(F32&) {
    return false;
}
bool ZuvEDDevice::setGammaCorrection(F32) {
    return false;
}
bool ZuvEDDevice::setVerticalSync(bool) {
    return false;
}

ZuvEDDevice* zuvedInstallDisplayDevice() {
    return g_pDevice ? g_pDevice : ZuvEDDevice::create();
}

// ---- platform font ----

namespace {
// One record shared by all fonts and characters: getCharInfo refills it and returns a reference to
// it, so a caller's changes last only until the next call.
KioFont::CharInfo g_charInfo;

// The first character of a UTF-8 text as a 16-bit value (U+FFFD for a broken sequence).
U16 firstChar(const char* str) {
    if (!str || !*str)
        return 0;
    // Continuation bytes are tested left to right, so a text cut short stops at its terminator and
    // is not read past. Example: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    const U8* s = reinterpret_cast<const U8*>(str);
    if (s[0] < 0x80)
        return s[0];
    if ((s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80)
        return static_cast<U16>(((s[0] & 0x1F) << 6) | (s[1] & 0x3F));
    if ((s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80)
        return static_cast<U16>(((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
    // Four-byte sequences end here too, as their characters do not fit in 16 bits.
    return 0xFFFD;
}
} // namespace

bool KioFont::isValidChar(U16 ch) const {
    return ch != 0;
}

bool KioFont::isValidChar(const char* str) const {
    return isValidChar(firstChar(str));
}

U32 KioFont::getFontHeight() const {
    return 0;
}
U32 KioFont::getFontBaseLine() const {
    return 0;
}

KioFont::CharInfo& KioFont::getCharInfo(U16) const {
    g_charInfo = {-1, 0, 0, 8, 8, 0, 0, 8, nullptr};
    return g_charInfo;
}

KioFont::CharInfo& KioFont::getCharInfo(const char* str) const {
    return getCharInfo(firstChar(str));
}

bool KioFont::create(const char*, U32, U32) {
    return true;
}

KioFont* createPlatformFont(const char* name, U32 size, U32 charset) {
    KioFont* font = new KioFont;
    if (!font->create(name, size, charset)) {
        delete font;
        return nullptr;
    }
    return font;
}

namespace {
PlatformFont* kioFontFactory(const char*, U32, U32) {
    return new KioFont;
}
} // namespace

void createFontInit() {
    PlatformFont::setFactory(kioFontFactory);
}

void createFontShutdown() {
    PlatformFont::setFactory(nullptr);
}
