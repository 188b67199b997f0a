/*
 * Keeps the list of CD-audio devices and passes each playback request to the one that is current.
 * Opening a device first closes the one before it, and closing clears the current pointer, so at
 * most one is in use. A request without a current device returns false and leaves a text in the
 * shared error buffer, which scripts read back. The script functions at the end are thin wrappers
 * that convert arguments and results.
 */
#include "app/redBook.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "platform/platformString.h"
#include "sim/scriptNumber.h"

#include <cstring>

Vector<RedBookDevice*> RedBook::smDeviceList;
RedBookDevice* RedBook::smCurrentDevice = nullptr;
char RedBook::smLastError[RedBook::ErrorBufferSize] = "";

namespace {
// A request without an open device fails with this error text.
bool noDevice() {
    RedBook::setLastError("No device is currently open");
    return false;
}
} // namespace

void RedBook::init() {}

// The current device is closed before the list is deleted, since it is one the list may own. With
// none open, close only sets the error text.
void RedBook::destroy() {
    close();
    for (RedBookDevice* device : smDeviceList)
        delete device;
    smDeviceList.clear();
}

// The list takes ownership: destroy deletes the device, so it must come from new.
void RedBook::installDevice(RedBookDevice* device) {
    smDeviceList.push_back(device);
}

RedBookDevice* RedBook::getCurrentDevice() {
    return smCurrentDevice;
}

U32 RedBook::getDeviceCount() {
    return smDeviceList.size();
}

const char* RedBook::getDeviceName(U32 index) {
    // The index is unsigned, so a script's -1 arrives as a huge number and is refused here too.
    if (index >= smDeviceList.size()) {
        setLastError("Invalid device index");
        return "";
    }
    const char* name = smDeviceList[index]->mDeviceName;
    return name ? name : "";
}

void RedBook::setLastError(const char* text) {
    // A text of 1023 characters is the longest that fits with its terminator. Anything longer, or
    // null, is replaced, which keeps the copy below within the buffer.
    if (!text || std::strlen(text) >= ErrorBufferSize)
        text = "Invalid error string passed";
    std::strcpy(smLastError, text);
}

const char* RedBook::getLastError() {
    return smLastError;
}

// Only type 0 reaches the scripts; other types are dropped.
void RedBook::handleCallback(U32 type) {
    if (type == 0)
        Con::executef(2, "RedBookCallback", "PlayFinished");
}

bool RedBook::open(const char* name) {
    if (!name) {
        setLastError("Invalid device name");
        return false;
    }
    // Names match without regard to case, the first match wins, and devices without a name are
    // passed over.
    for (RedBookDevice* device : smDeviceList)
        if (device->mDeviceName && !dStricmp(device->mDeviceName, name))
            return open(device);
    setLastError("Failed to find device");
    return false;
}

bool RedBook::open(RedBookDevice* device) {
    if (!device) {
        setLastError("Invalid device passed");
        return false;
    }
    // The result is ignored: having nothing to close is no obstacle to opening.
    close();
    smCurrentDevice = device;
    return device->open();
}

bool RedBook::close() {
    if (!smCurrentDevice)
        return noDevice();
    bool ok = smCurrentDevice->close();
    // Cleared even when the device reports a failed close, so the next request finds no device.
    smCurrentDevice = nullptr;
    return ok;
}

bool RedBook::play(U32 track) {
    return smCurrentDevice ? smCurrentDevice->play(track) : noDevice();
}

bool RedBook::stop() {
    return smCurrentDevice ? smCurrentDevice->stop() : noDevice();
}

bool RedBook::getTrackCount(U32* count) {
    return smCurrentDevice ? smCurrentDevice->getTrackCount(count) : noDevice();
}

bool RedBook::getVolume(F32* volume) {
    return smCurrentDevice ? smCurrentDevice->getVolume(volume) : noDevice();
}

bool RedBook::setVolume(F32 volume) {
    return smCurrentDevice ? smCurrentDevice->setVolume(volume) : noDevice();
}

ConsoleFunction(redbookOpen, bool, 1, 2, "([device])") {
    // Without an argument the first device is meant. With an empty list the lookup by name fails
    // as well, and its error text replaces the one about the index.
    return RedBook::open(argc > 1 ? argv[1] : RedBook::getDeviceName(0));
}

ConsoleFunction(redbookClose, bool, 1, 1, "()") {
    return RedBook::close();
}

ConsoleFunction(redbookPlay, bool, 2, 2, "(track)") {
    return RedBook::play(U32(dAtoi(argv[1])));
}

ConsoleFunction(redbookStop, bool, 1, 1, "()") {
    return RedBook::stop();
}

ConsoleFunction(redbookGetTrackCount, S32, 1, 1, "()") {
    U32 count = 0;
    // A failed request gives 0, which a script can tell from an empty disc only by the error text.
    return RedBook::getTrackCount(&count) ? S32(count) : 0;
}

ConsoleFunction(redbookGetVolume, F32, 1, 1, "()") {
    F32 volume = 0.0f;
    return RedBook::getVolume(&volume) ? volume : 0.0f;
}

ConsoleFunction(redbookSetVolume, bool, 2, 2, "(volume)") {
    // The request goes to the device first: without one it fails as every other request does,
    // whatever the value; a volume that is no number fails with its own error text.
    if (!RedBook::getCurrentDevice())
        return RedBook::setVolume(0.0f);
    F32 volume;
    if (!ScriptNumber::toFloatIn(argv[1], "redbookSetVolume volume", 0, 1, &volume)) {
        RedBook::setLastError("Invalid volume passed");
        return false;
    }
    return RedBook::setVolume(volume);
}

ConsoleFunction(redbookGetDeviceCount, S32, 1, 1, "()") {
    return S32(RedBook::getDeviceCount());
}

ConsoleFunction(redbookGetDeviceName, const char*, 2, 2, "(index)") {
    return RedBook::getDeviceName(U32(dAtoi(argv[1])));
}

ConsoleFunction(redbookGetLastError, const char*, 1, 1, "()") {
    return RedBook::getLastError();
}
