// The movie player: plays movies from the disc in our own container, one global player at a
// time, with frames stepped by the video interface's retraces. The container:
//
//   offset  width  meaning (little-endian)
//   0       4      magic "BTHP"
//   4       4      version, 1
//   8       4      frame width in pixels
//   12      4      frame height in pixels
//   16      4      frame rate in thousandths of a frame per second
//   20      4      frame count
//   24      8 * n  frame table: offset and size of each frame from the start of the file
//   ...            the frames, each a PNG or JPEG image of the frame size
//
// There is no sound. Frames are decoded and drawn by what the layers above install
// (THPHostSetFrameHooks), so that they pass through the graphics processor like any picture.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

struct GXRenderModeObj;

enum THPPlayerState : S32 {
    THP_PLAYER_STOP = 0,
    THP_PLAYER_PREPARE = 1,
    THP_PLAYER_PLAY = 2,
    THP_PLAYER_PLAYED = 3,
    THP_PLAYER_ERROR = 4,
};

struct THPVideoInfo {
    U32 xSize = 0;
    U32 ySize = 0;
    U32 videoType = 0;
};

bool THPPlayerInit(S32 audioSystem);
void THPPlayerQuit();
bool THPPlayerOpen(const char* fileName, bool onMemory);
bool THPPlayerClose();
U32 THPPlayerCalcNeedMemory();
bool THPPlayerSetBuffer(U8* buffer);
bool THPPlayerPrepare(S32 frameNum, S32 playFlag, S32 audioTrack);
bool THPPlayerPlay();
void THPPlayerStop();
S32 THPPlayerGetState();
bool THPPlayerGetVideoInfo(THPVideoInfo* info);
S32 THPPlayerGetFrame();
// Draws the current frame at (x, y) in w x h; -1 when nothing was drawn, else the frame number.
S32 THPPlayerDrawCurrentFrame(const GXRenderModeObj* rm, S32 x, S32 y, U32 w, U32 h);
// Told by the movie's drawing and by each swap while a movie plays that drawing is done.
void THPPlayerDrawDone();

// ---- Host side ----------------------------------------------------------------------------------------
namespace thp {

constexpr U32 kMagic = 0x50485442; // "BTHP" read little-endian
constexpr U32 kVersion = 1;
constexpr U32 kHeaderSize = 24;
// A movie needing more work memory (its largest encoded frame and one decoded frame) than this does
// not start.
constexpr U32 kMaxNeedMemory = 48u * 1024u * 1024u;
constexpr U32 kMaxFrameSide = 4096;
// Frames in one movie (over two hours at 30 frames a second): its table, read whole at open and
// kept as read, then costs at most 2 MiB on the disc and 2 MiB and 32 KiB in memory.
constexpr U32 kMaxFrames = 1u << 18;

struct Header {
    U32 width = 0;
    U32 height = 0;
    U32 rateMilli = 0;
    std::vector<std::pair<U32, U32>> frames; // offset, size
};

// Checks a whole container in memory; false (with a reason) when it is not one we can play.
bool parseHeader(const U8* data, size_t size, Header* out, std::string* error);
// Checks the fixed head (kHeaderSize bytes at `data`) of a file of `fileSize` bytes: `out` gets
// all but the frames, `count` the frames its table holds (within kMaxFrames and the file).
bool parseFixedHead(const U8* data, size_t fileSize, Header* out, U32* count, std::string* error);
// Checks a frame table of `count` entries as stored: every frame within the file and not empty;
// `largest` gets the largest frame's size.
bool checkTable(const U8* table, U32 count, size_t fileSize, U32* largest, std::string* error);
// One little-endian word of the table.
U32 readFrameWord(const U8* p);
// Builds a container from encoded frames (the movie maker tool and tests).
std::vector<U8> buildContainer(U32 width, U32 height, U32 rateMilli, const std::vector<std::vector<U8>>& frames);

} // namespace thp

struct THPFrameHooks {
    // Decodes one encoded frame into width x height RGBA; false when it cannot.
    bool (*decode)(const U8* data, U32 size, U32 width, U32 height, U8* rgba) = nullptr;
    // Draws width x height RGBA into the rectangle at (x, y) of size (w, h); changed is false when
    // the pixels are the last call's (the same frame shown again), so they need not be sent again.
    void (*draw)(const U8* rgba, U32 width, U32 height, bool changed, S32 x, S32 y, U32 w, U32 h) = nullptr;
};
void THPHostSetFrameHooks(const THPFrameHooks& hooks);
// How many times the player has been told that drawing is done.
U32 THPHostDrawDoneCount();
const THPFrameHooks& THPHostFrameHooks();
// The bytes the last THPPlayerOpen needed for its frame table when the heaps refused them; 0 when
// it opened or failed for another reason (no such file, not a movie we can play).
U64 THPHostOpenRefusedBytes();
// The wait for the drive before each disc read (the error screen's; null: none).
void THPHostSetDiscWait(bool (*wait)());
bool (*THPHostDiscWait())();
