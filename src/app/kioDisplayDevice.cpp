/*
 * Passes each display call on to the one ZuvEDDevice and copies back what the shell reads
 * directly. The device's name, full-screen flag and resolution list are taken at construction and
 * again after initDevice; the current resolution follows each activate and setScreenMode.
 */
#include "app/kioDisplayDevice.h"

#include "gfx/zuvEDVideo.h"

// The device must not be null, since its state is read at once; create() checks this first.
KioDisplayDevice::KioDisplayDevice(ZuvEDDevice* device) : mDevice(device) {
    takeDeviceState();
}

DisplayDevice* KioDisplayDevice::create() {
    ZuvEDDevice* device = zuvedInstallDisplayDevice();
    return device ? new KioDisplayDevice(device) : nullptr;
}

void KioDisplayDevice::takeDeviceState() {
    mDeviceName = mDevice->mDeviceName;
    mFullScreenOnly = mDevice->mFullScreenOnly;
    // Emptied first because this runs more than once, and a second pass would otherwise list each
    // mode twice.
    mResolutionList.clear();
    for (const ZuvEDResolution& r : mDevice->mResolutionList)
        mResolutionList.push_back(Resolution(r.w, r.h, r.bpp));
}

void KioDisplayDevice::takeCurrentRes() {
    const ZuvEDResolution& r = ZuvEDDevice::smCurrentRes;
    smCurrentRes = Resolution(r.w, r.h, r.bpp);
}

void KioDisplayDevice::initDevice() {
    mDevice->initDevice();
    takeDeviceState();
}

bool KioDisplayDevice::activate(U32 width, U32 height, U32 bpp, bool fullScreen) {
    bool ok = mDevice->activate(width, height, bpp, fullScreen);
    // Copied whether or not the call succeeded, so smCurrentRes matches what the device itself
    // records even after a failure.
    takeCurrentRes();
    return ok;
}

void KioDisplayDevice::shutdown() {
    mDevice->shutdown();
}

bool KioDisplayDevice::setScreenMode(U32 width, U32 height, U32 bpp, bool fullScreen, bool forceIt, bool repaint) {
    bool ok = mDevice->setScreenMode(width, height, bpp, fullScreen, forceIt, repaint);
    takeCurrentRes();
    return ok;
}

void KioDisplayDevice::swapBuffers() {
    mDevice->swapBuffers();
}

const char* KioDisplayDevice::getDriverInfo() {
    return mDevice->getDriverInfo();
}

bool KioDisplayDevice::getGammaCorrection(F32& gamma) {
    return mDevice->getGammaCorrection(gamma);
}

bool KioDisplayDevice::setGammaCorrection(F32 gamma) {
    return mDevice->setGammaCorrection(gamma);
}

bool KioDisplayDevice::setVerticalSync(bool on) {
    return mDevice->setVerticalSync(on);
}
