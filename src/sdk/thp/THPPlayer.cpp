/*
 * Parses and builds the movie container, and plays one movie at a time from the disc. The calls go
 * in order: open, ask for the memory needed, set the buffer, prepare, play, then draw once per
 * picture. Playback has no thread of its own: the frame due is worked out from the retrace count
 * whenever it is asked for, and drawing reads and decodes that frame if it is not the one already
 * in the buffer. Decoding and drawing are done by hooks, which outlive init and quit because they
 * are kept outside the player's state.
 */
#include "sdk/thp/THPPlayer.h"

#include "sdk/dvd/dvd.h"
#include "sdk/os/osHostEngine.h"
#include "sdk/vi/VI.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

namespace thp {

// Built byte by byte, lowest first, so it works at any alignment and on any host byte order.
U32 readFrameWord(const U8* p) {
    return U32(p[0]) | U32(p[1]) << 8 | U32(p[2]) << 16 | U32(p[3]) << 24;
}

namespace {
U32 readU32(const U8* p) {
    return readFrameWord(p);
}
void putU32(std::vector<U8>& out, U32 v) {
    for (int i = 0; i < 4; i++)
        out.push_back(U8(v >> (8 * i)));
}
} // namespace

// Needs only the header's bytes in `data`; `fileSize` is the length of the whole file. `out` and
// `count` are written only on success, and each may be null.
bool parseFixedHead(const U8* data, size_t fileSize, Header* out, U32* count, std::string* error) {
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (fileSize < kHeaderSize)
        return fail("shorter than a header");
    if (readU32(data) != kMagic)
        return fail("not a movie");
    if (readU32(data + 4) != kVersion)
        return fail("unknown version");
    Header h;
    h.width = readU32(data + 8);
    h.height = readU32(data + 12);
    h.rateMilli = readU32(data + 16);
    const U32 n = readU32(data + 20);
    if (h.width == 0 || h.height == 0 || h.width > kMaxFrameSide || h.height > kMaxFrameSide)
        return fail("bad frame size");
    if (h.rateMilli == 0 || h.rateMilli > 240000)
        return fail("bad frame rate");
    // Dividing the space left avoids overflow in n * 8: 80 bytes after the header allow at most 10
    // entries. The size check above keeps the subtraction from wrapping.
    if (n == 0 || n > (fileSize - kHeaderSize) / 8)
        return fail("frame table does not fit the file");
    if (n > kMaxFrames)
        return fail("too many frames");
    if (out)
        *out = std::move(h);
    if (count)
        *count = n;
    return true;
}

bool checkTable(const U8* table, U32 count, size_t fileSize, U32* largest, std::string* error) {
    U32 most = 0;
    for (U32 i = 0; i < count; i++) {
        const U32 offset = readU32(table + 8 * size_t(i));
        const U32 length = readU32(table + 8 * size_t(i) + 4);
        // The length is compared with what remains after the offset, as a 32-bit sum of the two
        // could wrap. In a file of 1000 bytes, offset 900 with length 100 passes and 101 fails.
        if (offset > fileSize || length > fileSize - offset || length == 0) {
            if (error)
                *error = "frame outside the file";
            return false;
        }
        most = length > most ? length : most;
    }
    if (largest)
        *largest = most;
    return true;
}

bool parseHeader(const U8* data, size_t size, Header* out, std::string* error) {
    Header h;
    U32 count = 0;
    if (!parseFixedHead(data, size, &h, &count, error))
        return false;
    const U8* table = data + kHeaderSize;
    if (!checkTable(table, count, size, nullptr, error))
        return false;
    if (out) {
        // Only this parser fills `frames`; it needs the table in memory behind the header, while
        // the player keeps the table as raw bytes.
        h.frames.reserve(count);
        for (U32 i = 0; i < count; i++)
            h.frames.emplace_back(readU32(table + 8 * size_t(i)), readU32(table + 8 * size_t(i) + 4));
        *out = std::move(h);
    }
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
    // Offsets count from the start of the file, so the first frame follows the table: with two
    // frames it lies at kHeaderSize + 16.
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
    thp::Header header;                // its frames stay in the table as read
    U32 frameCount = 0;
    // The frame table as on the disc (offset and size of each frame, 8 bytes), then a bit for each
    // frame whose reading or decoding failed: tried once per opened movie, so its fault is
    // reported once. Taken at open from the fallible entry points.
    OSHostBlock table;
    U32 largestFrame = 0;
    U8* buffer = nullptr; // the encoded frame (largestFrame rounded up to 32), then the RGBA frame
    S32 state = THP_PLAYER_STOP;
    bool loop = false;
    S32 firstFrame = 0;
    U32 startRetrace = 0;
    S32 decodedFrame = -1;

    U32 frameOffset(S32 frame) const { return thp::readFrameWord(table.get() + 8 * size_t(frame)); }
    U32 frameSize(S32 frame) const { return thp::readFrameWord(table.get() + 8 * size_t(frame) + 4); }
    // The bits start right after the table's last entry. Frame 10 has bit 2 of byte 1.
    U8* badBits() const { return table.get() + 8 * size_t(frameCount); }
    bool bad(S32 frame) const { return (badBits()[frame >> 3] >> (frame & 7)) & 1; }
    void setBad(S32 frame) { badBits()[frame >> 3] |= U8(1u << (frame & 7)); }
};

Player gPlayer;
THPFrameHooks gHooks;
U32 gDrawDone = 0;
// What the last open that failed for want of memory needed; 0 after any other outcome.
U64 gOpenRefused = 0;
bool (*gDiscWait)() = nullptr;

// Reads `length` bytes at `offset` of an open disc file, waiting for the drive.
bool readDisc(DVDFileInfo& info, U8* out, U32 length, U32 offset) {
    if (gDiscWait)
        gDiscWait();
    // Lives on this stack frame while the drive uses it, so once the read has started the function
    // must not return before the callback sets `done`.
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
            // Notified with the lock still held: the waiter cannot wake, return and destroy the
            // condition variable before this call is over.
            w->cv.notify_all();
        },
        2);
    bool ok = false;
    if (started) {
        std::unique_lock<std::mutex> lock(wait.m);
        wait.cv.wait(lock, [&] { return wait.done; });
        // A short read counts as a failure, as does an error result.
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
    const S32 count = S32(gPlayer.frameCount);
    // The unsigned 32-bit difference stays right when the retrace counter wraps.
    const U64 retraces = U32(VIGetRetraceCount() - gPlayer.startRetrace);
    // The rate is in thousandths of a frame per second, against 60 retraces a second: at 29970,
    // 120 retraces give 59 frames. The product is 64 bits wide, so a long run does not overflow
    // it.
    const U64 advanced = retraces * gPlayer.header.rateMilli / 60000u;
    U64 frame = U64(gPlayer.firstFrame) + advanced;
    // A loop wraps to frame 0, not to the frame playback began at: in a movie of 10 frames, 23
    // becomes 3. Without the loop the last frame is held.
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
    // Close comes first, since resetting the player would drop the file without DVDClose.
    gPlayer = Player();
    gPlayer.initialised = true;
    return true;
}

void THPPlayerQuit() {
    THPPlayerClose();
    gPlayer = Player();
}

bool THPPlayerOpen(const char* fileName, bool onMemory) {
    // Cleared before any check, so that an open refused for another reason does not report an
    // earlier shortage.
    gOpenRefused = 0;
    if (gPlayer.open || onMemory || !fileName || !*fileName)
        return false;
    auto file = std::make_unique<DVDFileInfo>();
    DVDFileInfo& info = *file;
    if (!DVDOpen(fileName, &info))
        return false;
    // Closed on every way out, a refused allocation of the caller's load included, until the
    // player holds it.
    struct Closer {
        DVDFileInfo* info;
        ~Closer() {
            if (info)
                DVDClose(info);
        }
    } closer{&info};
    const U32 length = U32(info.length);
    U8 head[thp::kHeaderSize];
    thp::Header header;
    U32 count = 0;
    if (length < thp::kHeaderSize || !readDisc(info, head, thp::kHeaderSize, 0))
        return false;
    OSHostNoteRead("movie file", thp::kHeaderSize);
    if (!thp::parseFixedHead(head, length, &header, &count, nullptr))
        return false;
    // The table's cost is known from the head, within kMaxFrames: it is taken before a byte of it
    // is read, and a heap that cannot hold it refuses the movie.
    const U64 tableBytes = U64(count) * 8;
    // One bit per frame, rounded up to whole bytes: 100 frames take 800 bytes of table and 13 of
    // bits.
    const U64 cost = tableBytes + (count + 7) / 8;
    OSHostBlock table = OSHostTryAlloc(cost);
    if (!table) {
        gOpenRefused = cost;
        return false;
    }
    if (!readDisc(info, table.get(), U32(tableBytes), thp::kHeaderSize))
        return false;
    OSHostNoteRead("movie file", tableBytes);
    U32 largest = 0;
    // Checked before the player takes the table, so later reads can use its offsets and sizes
    // unchecked.
    if (!thp::checkTable(table.get(), count, length, &largest, nullptr))
        return false;
    // Clears only the bits behind the table: no frame has failed yet.
    std::memset(table.get() + tableBytes, 0, size_t(cost - tableBytes));
    // From here the player owns the open file and nothing below returns early.
    closer.info = nullptr;
    gPlayer.file = std::move(file);
    gPlayer.header = std::move(header);
    gPlayer.frameCount = count;
    gPlayer.table = std::move(table);
    gPlayer.largestFrame = largest;
    gPlayer.open = true;
    // The buffer belongs to the caller and was sized for another movie, so it must be set again
    // after each open.
    gPlayer.buffer = nullptr;
    gPlayer.state = THP_PLAYER_STOP;
    gPlayer.decodedFrame = -1;
    return true;
}

bool THPPlayerClose() {
    if (!gPlayer.open)
        return false;
    gPlayer.open = false;
    DVDClose(gPlayer.file.get());
    gPlayer.file.reset();
    gPlayer.header = thp::Header();
    gPlayer.frameCount = 0;
    gPlayer.table.reset();
    gPlayer.largestFrame = 0;
    gPlayer.buffer = nullptr;
    gPlayer.state = THP_PLAYER_STOP;
    return true;
}

U32 THPPlayerCalcNeedMemory() {
    if (!gPlayer.open)
        return 0;
    // A largest frame of 1001 bytes takes 1024, and a 320 x 240 picture 307200, so 308224 in all.
    // A result of 0 also means too large, and THPPlayerSetBuffer then refuses any buffer.
    const U64 need = U64(roundUp32(gPlayer.largestFrame)) + U64(frameBytes());
    return need > thp::kMaxNeedMemory ? 0 : U32((need + 31) & ~U64(31));
}

bool THPPlayerSetBuffer(U8* buffer) {
    if (!gPlayer.open || !buffer || THPPlayerCalcNeedMemory() == 0)
        return false;
    gPlayer.buffer = buffer;
    // The new buffer holds no picture yet, so the next draw must decode.
    gPlayer.decodedFrame = -1;
    return true;
}

bool THPPlayerPrepare(S32 frameNum, S32 playFlag, S32) {
    if (!gPlayer.open || !gPlayer.buffer || frameNum < 0 || frameNum >= S32(gPlayer.frameCount))
        return false;
    gPlayer.firstFrame = frameNum;
    gPlayer.loop = (playFlag & 1) != 0;
    gPlayer.state = THP_PLAYER_PREPARE;
    gPlayer.decodedFrame = -1;
    return true;
}

bool THPPlayerPlay() {
    // Play starts only from the prepared state; after a stop or the end, THPPlayerPrepare must
    // come first.
    if (!gPlayer.open || gPlayer.state != THP_PLAYER_PREPARE)
        return false;
    gPlayer.startRetrace = VIGetRetraceCount();
    gPlayer.state = THP_PLAYER_PLAY;
    return true;
}

void THPPlayerStop() {
    // The movie stays open and keeps its buffer, so it can be prepared again.
    if (gPlayer.open)
        gPlayer.state = THP_PLAYER_STOP;
}

S32 THPPlayerGetState() {
    // Called for its side effect: it moves the state to played once the last frame has passed,
    // even if nothing is drawn.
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
    // The picture lies behind the space for the largest encoded frame, the same split
    // THPPlayerCalcNeedMemory counts.
    U8* rgba = gPlayer.buffer + roundUp32(gPlayer.largestFrame);
    // A frame shown for several retraces is read and decoded once, then drawn again from the
    // buffer; the draw hook is told which case it is.
    const bool changed = frame != gPlayer.decodedFrame;
    if (changed) {
        // A missing decoder does not mark the frame bad, so it can still be decoded once a hook is
        // set.
        if (!gHooks.decode || gPlayer.bad(frame))
            return -1;
        const U32 size = gPlayer.frameSize(frame);
        const bool read = readDisc(*gPlayer.file, gPlayer.buffer, size, gPlayer.frameOffset(frame));
        if (read)
            OSHostNoteRead("movie file", size);
        if (!read || !gHooks.decode(gPlayer.buffer, size, gPlayer.header.width, gPlayer.header.height, rgba)) {
            // Later draws of this frame return -1 without touching the disc; playback itself goes
            // on to the frames after it.
            gPlayer.setBad(frame);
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
    // The hooks are copied, so the caller's structure need not outlive the call.
    gHooks = hooks;
}

U64 THPHostOpenRefusedBytes() {
    return gOpenRefused;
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
