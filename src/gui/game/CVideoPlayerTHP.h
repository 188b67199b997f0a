// CVideoPlayerTHP: drives the console's movie player for one movie at a time (the player is a
// single global one).
#pragma once

#include "math/mRect.h"
#include "platform/types.h"

#include <string>

struct GXRenderModeObj;

class CVideoPlayerTHP {
public:
    CVideoPlayerTHP() = default;
    virtual ~CVideoPlayerTHP();
    CVideoPlayerTHP(const CVideoPlayerTHP&) = delete;
    CVideoPlayerTHP& operator=(const CVideoPlayerTHP&) = delete;

    void SetFile(const char* path) { mPath = path ? path : ""; }
    const char* GetFile() const { return mPath.c_str(); }
    // Opens and starts the movie (closing one already open); false when any step failed, and the
    // movie is then closed.
    bool Play(bool loop);
    void Stop();
    bool IsOpen() const { return mOpen; }
    bool IsPlaying() const;
    void Render(const RectI& r);
    // The movie's frame size; false when none is open.
    bool GetFrameSize(U32* width, U32* height) const;

    // The render mode for the current output, from the TV format and the system settings.
    static const GXRenderModeObj* GetRenderMode();

    // Installs the frame decoder and drawer the movie player uses (PNG and JPEG frames, drawn
    // through the texture manager and 2-D drawing).
    static void installFrameHooks();

private:
    std::string mPath;
    bool mOpen = false;
    bool mLoop = false;
    void* mBuffer = nullptr;
};
