#include "sdk/thp/THPPlayer.h"

#include "sdk/dvd/dvd.h"
#include "sdk/vi/VI.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

namespace thp {

namespace {
U32 readU32(const U8* p) {
    return U32(p[0]) | U32(p[1]) << 8 | U32(p[2]) << 16 | U32(p[3]) << 24;
}
void putU32(std::vector<U8>& out, U32 v) {
    for (int i = 0; i < 4; i++)
        out.push_back(U8(v >> (8 * i)));
}
} // namespace

bool parseHeader(const U8* data, size_t size, Header* out, std::string* error) {
    return parseHead(data, size, size, out, error);
}

bool parseHead(const U8* data, size_t available, size_t fileSize, Header* out, std::string* error) {
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (available < kHeaderSize || fileSize < kHeaderSize)
        return fail("shorter than a header");
    if (readU32(data) != kMagic)
        return fail("not a movie");
    if (readU32(data + 4) != kVersion)
        return fail("unknown version");
    Header h;
    h.width = readU32(data + 8);
    h.height = readU32(data + 12);
    h.rateMilli = readU32(data + 16);
    const U32 count = readU32(data + 20);
    if (h.width == 0 || h.height == 0 || h.width > kMaxFrameSide || h.height > kMaxFrameSide)
        return fail("bad frame size");
    if (h.rateMilli == 0 || h.rateMilli > 240000)
        return fail("bad frame rate");
    if (count == 0 || count > (fileSize - kHeaderSize) / 8)
        return fail("frame table does not fit the file");
    if (count > kMaxFrames)
        return fail("too many frames");
    if (count > (available - kHeaderSize) / 8)
        return fail("frame table not read");
    h.frames.reserve(count);
    for (U32 i = 0; i < count; i++) {
        const U32 offset = readU32(data + kHeaderSize + 8 * i);
        const U32 length = readU32(data + kHeaderSize + 8 * i + 4);
        if (offset > fileSize || length > fileSize - offset || length == 0)
            return fail("frame outside the file");
        h.frames.emplace_back(offset, length);
    }
    if (out)
        *out = std::move(h);
    return true;
}

std::vector<U8> buildContainer(U32 width, U32 height, U32 rateMilli, const std::vector<std::vector<U8>>& frames) {
    std::vector<U8> out;
    putU32(out, kMagic);
    putU32(out, kVersion);
    putU32(out, width);
    putU32(out, height);
    putU32(out, rateMilli);
    putU32(out, U32(frames.size()));
    U32 offset = kHeaderSize + 8 * U32(frames.size());
    for (const auto& f : frames) {
        putU32(out, offset);
        putU32(out, U32(f.size()));
        offset += U32(f.size());
    }
    for (const auto& f : frames)
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

} // namespace thp

namespace {

// The movie stays on the disc while it plays: only its frame table is read at open, and each frame
// is read into the work buffer when it is due.
struct Player {
    bool initialised = false;
    bool open = false;
    std::unique_ptr<DVDFileInfo> file; // open while the movie is
    thp::Header header;
    U32 largestFrame = 0;
    U8* buffer = nullptr; // the encoded frame (largestFrame rounded up to 32), then the RGBA frame
    S32 state = THP_PLAYER_STOP;
    bool loop = false;
    S32 firstFrame = 0;
    U32 startRetrace = 0;
    S32 decodedFrame = -1;
    // Frames whose reading or decoding failed: tried once per opened movie, so their fault is
    // reported once.
    std::vector<bool> badFrames;
};

Player gPlayer;
THPFrameHooks gHooks;
U32 gDrawDone = 0;
bool (*gDiscWait)() = nullptr;

// Reads `length` bytes at `offset` of an open disc file, waiting for the drive.
bool readDisc(DVDFileInfo& info, U8* out, U32 length, U32 offset) {
    if (gDiscWait)
        gDiscWait();
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        S32 result = 0;
    } wait;
    info.userData = &wait;
    const bool started = DVDReadAsyncPrio(
        &info, out, S32(length), S32(offset),
        [](S32 result, DVDFileInfo* file) {
            Wait* w = static_cast<Wait*>(file->userData);
            std::lock_guard<std::mutex> lock(w->m);
            w->result = result;
            w->done = true;
            w->cv.notify_all();
        },
        2);
    bool ok = false;
    if (started) {
        std::unique_lock<std::mutex> lock(wait.m);
        wait.cv.wait(lock, [&] { return wait.done; });
        ok = wait.result == S32(length);
    }
    info.userData = nullptr;
    return ok;
}

U32 roundUp32(U32 n) {
    return (n + 31u) & ~31u;
}

U32 frameBytes() {
    return gPlayer.header.width * gPlayer.header.height * 4;
}

// The frame the retraces since the start have reached; updates the played state at the end.
S32 currentFrame() {
    if (gPlayer.state != THP_PLAYER_PLAY && gPlayer.state != THP_PLAYER_PLAYED)
        return gPlayer.firstFrame;
    const S32 count = S32(gPlayer.header.frames.size());
    const U64 retraces = U32(VIGetRetraceCount() - gPlayer.startRetrace);
    const U64 advanced = retraces * gPlayer.header.rateMilli / 60000u;
    U64 frame = U64(gPlayer.firstFrame) + advanced;
    if (frame >= U64(count)) {
        if (gPlayer.loop)
            frame %= U64(count);
        else {
            gPlayer.state = THP_PLAYER_PLAYED;
            frame = U64(count - 1);
        }
    }
    return S32(frame);
}

} // namespace

bool THPPlayerInit(S32) {
    THPPlayerClose();
    gPlayer = Player();
    gPlayer.initialised = true;
    return true;
}

void THPPlayerQuit() {
    THPPlayerClose();
    gPlayer = Player();
}

bool THPPlayerOpen(const char* fileName, bool onMemory) {
    if (gPlayer.open || onMemory || !fileName || !*fileName)
        return false;
    auto file = std::make_unique<DVDFileInfo>();
    DVDFileInfo& info = *file;
    if (!DVDOpen(fileName, &info))
        return false;
    const U32 length = U32(info.length);
    U8 head[thp::kHeaderSize];
    thp::Header header;
    bool ok = length >= thp::kHeaderSize && readDisc(info, head, thp::kHeaderSize, 0);
    if (ok) {
        // The table's cost is checked before it is read: 8 bytes on the disc, 8 more as parsed.
        const U32 count = U32(head[20]) | U32(head[21]) << 8 | U32(head[22]) << 16 | U32(head[23]) << 24;
        const U64 tableBytes = thp::kHeaderSize + U64(count) * 8;
        ok = count > 0 && count <= thp::kMaxFrames && tableBytes <= length;
        std::vector<U8> table;
        if (ok) {
            table.resize(size_t(tableBytes));
            ok = readDisc(info, table.data(), U32(tableBytes), 0) &&
                 thp::parseHead(table.data(), table.size(), length, &header, nullptr);
        }
    }
    if (!ok) {
        DVDClose(&info);
        return false;
    }
    U32 largest = 0;
    for (const auto& frame : header.frames)
        largest = frame.second > largest ? frame.second : largest;
    gPlayer.file = std::move(file);
    gPlayer.header = std::move(header);
    gPlayer.largestFrame = largest;
    gPlayer.open = true;
    gPlayer.buffer = nullptr;
    gPlayer.state = THP_PLAYER_STOP;
    gPlayer.decodedFrame = -1;
    gPlayer.badFrames.assign(gPlayer.header.frames.size(), false);
    return true;
}

bool THPPlayerClose() {
    if (!gPlayer.open)
        return false;
    gPlayer.open = false;
    DVDClose(gPlayer.file.get());
    gPlayer.file.reset();
    gPlayer.header = thp::Header();
    gPlayer.largestFrame = 0;
    gPlayer.buffer = nullptr;
    gPlayer.state = THP_PLAYER_STOP;
    return true;
}

U32 THPPlayerCalcNeedMemory() {
    if (!gPlayer.open)
        return 0;
    const U64 need = U64(roundUp32(gPlayer.largestFrame)) + U64(frameBytes());
    return need > thp::kMaxNeedMemory ? 0 : U32((need + 31) & ~U64(31));
}

bool THPPlayerSetBuffer(U8* buffer) {
    if (!gPlayer.open || !buffer || THPPlayerCalcNeedMemory() == 0)
        return false;
    gPlayer.buffer = buffer;
    gPlayer.decodedFrame = -1;
    return true;
}

bool THPPlayerPrepare(S32 frameNum, S32 playFlag, S32) {
    if (!gPlayer.open || !gPlayer.buffer || frameNum < 0 || frameNum >= S32(gPlayer.header.frames.size()))
        return false;
    gPlayer.firstFrame = frameNum;
    gPlayer.loop = (playFlag & 1) != 0;
    gPlayer.state = THP_PLAYER_PREPARE;
    gPlayer.decodedFrame = -1;
    return true;
}

bool THPPlayerPlay() {
    if (!gPlayer.open || gPlayer.state != THP_PLAYER_PREPARE)
        return false;
    gPlayer.startRetrace = VIGetRetraceCount();
    gPlayer.state = THP_PLAYER_PLAY;
    return true;
}

void THPPlayerStop() {
    if (gPlayer.open)
        gPlayer.state = THP_PLAYER_STOP;
}

S32 THPPlayerGetState() {
    if (gPlayer.state == THP_PLAYER_PLAY)
        currentFrame();
    return gPlayer.state;
}

bool THPPlayerGetVideoInfo(THPVideoInfo* info) {
    if (!gPlayer.open || !info)
        return false;
    info->xSize = gPlayer.header.width;
    info->ySize = gPlayer.header.height;
    info->videoType = 0;
    return true;
}

S32 THPPlayerGetFrame() {
    return gPlayer.open ? currentFrame() : -1;
}

S32 THPPlayerDrawCurrentFrame(const GXRenderModeObj*, S32 x, S32 y, U32 w, U32 h) {
    if (!gPlayer.open || !gPlayer.buffer || (gPlayer.state != THP_PLAYER_PLAY && gPlayer.state != THP_PLAYER_PLAYED))
        return -1;
    const S32 frame = currentFrame();
    U8* rgba = gPlayer.buffer + roundUp32(gPlayer.largestFrame);
    const bool changed = frame != gPlayer.decodedFrame;
    if (changed) {
        if (!gHooks.decode || gPlayer.badFrames[size_t(frame)])
            return -1;
        const auto& entry = gPlayer.header.frames[size_t(frame)];
        if (!readDisc(*gPlayer.file, gPlayer.buffer, entry.second, entry.first) ||
            !gHooks.decode(gPlayer.buffer, entry.second, gPlayer.header.width, gPlayer.header.height, rgba)) {
            gPlayer.badFrames[size_t(frame)] = true;
            return -1;
        }
        gPlayer.decodedFrame = frame;
    }
    if (gHooks.draw)
        gHooks.draw(rgba, gPlayer.header.width, gPlayer.header.height, changed, x, y, w, h);
    return frame;
}

void THPPlayerDrawDone() {
    ++gDrawDone;
}

U32 THPHostDrawDoneCount() {
    return gDrawDone;
}

void THPHostSetFrameHooks(const THPFrameHooks& hooks) {
    gHooks = hooks;
}

const THPFrameHooks& THPHostFrameHooks() {
    return gHooks;
}

void THPHostSetDiscWait(bool (*wait)()) {
    gDiscWait = wait;
}

bool (*THPHostDiscWait())() {
    return gDiscWait;
}
