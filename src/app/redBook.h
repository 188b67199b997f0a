// The CD-audio device layer: a list of playback devices, one of which can be open, and the last
// error as text for scripts. This console installs no device, so every request fails with its
// error text.
#pragma once

#include "core/tVector.h"
#include "platform/types.h"

class RedBookDevice {
public:
    RedBookDevice() = default;
    virtual ~RedBookDevice() { delete[] mDeviceName; }
    RedBookDevice(const RedBookDevice&) = delete;
    RedBookDevice& operator=(const RedBookDevice&) = delete;

    virtual bool open() = 0;
    virtual bool close() = 0;
    virtual bool play(U32 track) = 0;
    virtual bool stop() = 0;
    virtual bool getTrackCount(U32* count) = 0;
    virtual bool getVolume(F32* volume) = 0;
    virtual bool setVolume(F32 volume) = 0;

    bool mAcquired = false;
    char* mDeviceName = nullptr;
};

class RedBook {
public:
    enum { ErrorBufferSize = 1024 };

    static void init();
    static void destroy();
    static void installDevice(RedBookDevice* device);
    static RedBookDevice* getCurrentDevice();
    static U32 getDeviceCount();
    static const char* getDeviceName(U32 index);
    static void setLastError(const char* text);
    static const char* getLastError();
    static void handleCallback(U32 type);

    static bool open(const char* name);
    static bool open(RedBookDevice* device);
    static bool close();
    static bool play(U32 track);
    static bool stop();
    static bool getTrackCount(U32* count);
    static bool getVolume(F32* volume);
    static bool setVolume(F32 volume);

private:
    static Vector<RedBookDevice*> smDeviceList;
    static RedBookDevice* smCurrentDevice;
    static char smLastError[ErrorBufferSize];
};
