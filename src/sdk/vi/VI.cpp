/*
 * Stands in for the television output: callers write display settings into a pending set, a
 * retrace copies them to the shown set, and viHostFrame turns the shown buffer into RGBA for
 * screenshots and the window. VIInit decides what drives the retraces: a ticker thread in real
 * time, otherwise the display copies and VIWaitForRetrace. Settings given to viHostConfigure
 * therefore have to arrive before VIInit, and viHostShutdown puts the state back so that VIInit
 * can run again. Retraces and setters share one recursive lock, which lets a handler call the
 * setters while its retrace holds it.
 */
#include "sdk/vi/VI.h"

#include "sdk/gx/GXHost.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/osHostMemory.h"
#include "sdk/os/os.h"
#include "sdk/vi/VIScreenshot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct Registers {
    // Not owned: viHostFrame reads through this pointer while it is shown, so the memory has to
    // stay valid that long.
    void* frameBuffer = nullptr;
    bool black = true;
    U16 fbWidth = 640;
    U16 xfbHeight = 480;
};

struct VIState {
    std::recursive_mutex lock; // held across a retrace: callbacks run as in interrupt context
    Registers pending, shown;
    bool dirty = false;
    // Read by the main thread while the retrace thread counts.
    std::atomic<U32> retraces{0};
    U32 presents = 0;
    VIRetraceCallback pre = nullptr, post = nullptr;
    VIHostConfig config;
    bool shotsFailed = false;
    bool initialised = false;
    std::thread ticker;
    std::atomic<bool> stop{false};
    // The _any kind is needed because std::condition_variable waits only on a std::mutex.
    std::condition_variable_any retraced;
};

VIState& vi() {
    static VIState s;
    return s;
}

void retrace();

void tickerLoop(U32 fieldMicros) {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    const auto period = std::chrono::microseconds(fieldMicros ? fieldMicros : 16683);
    while (!vi().stop.load()) {
        // Stepped from the last deadline, not from the present, so a slow retrace shortens the
        // next sleep instead of making the rate drift.
        next += period;
        std::this_thread::sleep_until(next);
        retrace();
    }
}

// One field: 50 a second on PAL, 60 on the other formats.
OSTime fieldTicks(U32 tvFormat) {
    return OSTime(OS_TIMER_CLOCK) / (tvFormat == VI_PAL ? 50 : 60);
}

void retrace() {
    VIState& s = vi();
    // Retrace handlers run as in interrupt context: interrupts off, then the interface's own lock.
    const BOOL level = OSDisableInterrupts();
    std::unique_lock<std::recursive_mutex> guard(s.lock);
    // A virtual retrace is a field's time on the virtual clock (when the host runs one).
    if (!s.config.realtime)
        OSHostAdvanceVirtualTime(fieldTicks(s.config.tvFormat));
    ++s.retraces;
    if (s.pre)
        s.pre(s.retraces);
    // Registers flushed before the end of the pre-retrace handler take effect on this field.
    if (s.dirty) {
        // A new buffer or blanking alone does not set dirty and waits for VIFlush or VIConfigure,
        // so related changes appear on the same field.
        s.shown = s.pending;
        s.dirty = false;
        ++s.presents;
    }
    if (s.post)
        s.post(s.retraces);
    // With every = 3 files come at retraces 3, 6 and 9, the first named frame000003.png. They are
    // taken after the copy above, so they hold this field's picture.
    if (!s.config.shotsDir.empty() && s.config.every && s.retraces % s.config.every == 0) {
        std::vector<U8> rgba;
        viHostFrame(rgba);
        char name[32];
        std::snprintf(name, sizeof(name), "/frame%06u.png", s.retraces.load());
        // Said once: every later frame would fail the same way.
        if (!viWritePng(s.config.shotsDir + name, rgba.data(), VI_SCREEN_WIDTH, VI_SCREEN_HEIGHT) && !s.shotsFailed) {
            s.shotsFailed = true;
            hostOutputFailed("cannot write the frames to " + s.config.shotsDir + name);
        }
    }
    s.retraced.notify_all();
    // Undone in reverse order: the lock is free before interrupts come back.
    guard.unlock();
    OSRestoreInterrupts(level);
}

inline U8 clamp8(S32 v) {
    return static_cast<U8>(std::clamp(v, 0, 255));
}

} // namespace

void VIInit() {
    VIState& s = vi();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // A repeated call must not reach the thread start below, since assigning over a running
    // std::thread ends the program.
    if (s.initialised)
        return;
    s.initialised = true;
    const HostConfig& host = hostConfig();
    if (s.config.shotPath.empty())
        s.config.shotPath = host.shot;
    // Folder and interval are taken from the host as a pair, so a folder set through
    // viHostConfigure keeps its own interval.
    if (s.config.shotsDir.empty() && !host.shotsDir.empty() && host.every > 0) {
        s.config.shotsDir = host.shotsDir;
        s.config.every = static_cast<U32>(host.every);
    }
    s.config.realtime = s.config.realtime || host.realtime;
    if (s.config.realtime) {
        // viHostShutdown leaves this flag set after stopping a ticker; without the reset a new one
        // would quit at once.
        s.stop = false;
        s.ticker = std::thread(tickerLoop, s.config.fieldMicros);
    } else {
        gxHostSetDisplayCopyHook(retrace);
    }
}

void VIConfigure(const GXRenderModeObj* rm) {
    if (!rm)
        return;
    VIState& s = vi();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.pending.fbWidth = rm->fbWidth;
    s.pending.xfbHeight = rm->xfbHeight;
    s.dirty = true;
}

void VIFlush() {
    VIState& s = vi();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.dirty = true;
}

void VISetNextFrameBuffer(void* fb) {
    VIState& s = vi();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.pending.frameBuffer = fb;
}

void* VIGetNextFrameBuffer() {
    return vi().pending.frameBuffer;
}
void* VIGetCurrentFrameBuffer() {
    return vi().shown.frameBuffer;
}

void VISetBlack(bool black) {
    VIState& s = vi();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.pending.black = black;
}

void VIWaitForRetrace() {
    VIState& s = vi();
    // Without a ticker no other thread is there to wake a waiter, so the caller runs the retrace
    // itself and returns when it is done.
    if (!s.config.realtime || !s.ticker.joinable()) {
        retrace();
        return;
    }
    std::unique_lock<std::recursive_mutex> guard(s.lock);
    // Read under the lock, so no retrace can slip in before the wait releases it. Testing for a
    // different count ignores spurious wake-ups and still works when the count wraps to 0.
    const U32 start = s.retraces;
    s.retraced.wait(guard, [&] { return s.retraces != start; });
}

U32 VIGetRetraceCount() {
    return vi().retraces;
}
U32 VIGetNextField() {
    return vi().retraces & 1;
}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback cb) {
    std::lock_guard<std::recursive_mutex> guard(vi().lock);
    // The replaced handler is handed back so that the caller can chain to it or restore it; null
    // switches the call off.
    return std::exchange(vi().pre, cb);
}

VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback cb) {
    std::lock_guard<std::recursive_mutex> guard(vi().lock);
    return std::exchange(vi().post, cb);
}

U32 VIGetTvFormat() {
    return vi().config.tvFormat;
}
U32 VIGetScanMode() {
    return vi().config.componentCable ? VI_PROGRESSIVE : VI_INTERLACE;
}
U32 VIGetDTVStatus() {
    return vi().config.componentCable ? 1 : 0;
}

void viHostConfigure(const VIHostConfig& config) {
    std::lock_guard<std::recursive_mutex> guard(vi().lock);
    vi().config = config;
}

void viHostFrame(std::vector<U8>& rgba) {
    VIState& s = vi();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    OSHostOwned own("a copy of the frame shown, of the screen's size", U64(VI_SCREEN_WIDTH) * VI_SCREEN_HEIGHT * 4);
    rgba.assign(static_cast<size_t>(VI_SCREEN_WIDTH) * VI_SCREEN_HEIGHT * 4, 0);
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    const Registers& r = s.shown;
    if (r.black || !r.frameBuffer || r.fbWidth == 0 || r.xfbHeight == 0)
        return;
    const U8* xfb = static_cast<const U8*>(r.frameBuffer);
    // Rows are padded to a multiple of 16 pixels, two bytes each: a width of 650 takes 656 pixels,
    // 1312 bytes.
    const U32 stride = ((r.fbWidth + 15u) & ~15u) * 2;
    for (U32 y = 0; y < VI_SCREEN_HEIGHT; ++y) {
        const U32 sy = y * r.xfbHeight / VI_SCREEN_HEIGHT;
        const U8* row = xfb + static_cast<size_t>(sy) * stride;
        for (U32 x = 0; x < VI_SCREEN_WIDTH; ++x) {
            const U32 sx = std::min<U32>(x * r.fbWidth / VI_SCREEN_WIDTH, r.fbWidth - 1u);
            // Two neighbouring pixels share four bytes: first luma, blue difference, second luma,
            // red difference. For sx = 5 the group starts at byte 8 and the luma is byte 2 of it.
            const U8* pair = row + (sx & ~1u) * 2;
            // Fixed point with 8 fraction bits. Without colour, luma 16 gives 0 and luma 235 gives
            // 298 * 219 = 65262, which plus 128 for rounding and shifted by 8 is 255.
            const S32 c = 298 * (pair[(sx & 1) * 2] - 16);
            const S32 d = pair[1] - 128, e = pair[3] - 128;
            U8* out = &rgba[(static_cast<size_t>(y) * VI_SCREEN_WIDTH + x) * 4];
            out[0] = clamp8((c + 409 * e + 128) >> 8);
            out[1] = clamp8((c - 100 * d - 208 * e + 128) >> 8);
            out[2] = clamp8((c + 516 * d + 128) >> 8);
        }
    }
}

U32 viHostPresentCount() {
    VIState& s = vi();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.presents;
}

void viHostShutdown() {
    VIState& s = vi();
    // Joined before the lock is taken: the ticker may still run one retrace, which needs that
    // lock, so joining while holding it would deadlock.
    if (s.ticker.joinable()) {
        s.stop = true;
        s.ticker.join();
    }
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.config.shotPath.empty()) {
        std::vector<U8> rgba;
        // Has to come before the registers are reset below, or the picture would be black.
        viHostFrame(rgba);
        if (!viWritePng(s.config.shotPath, rgba.data(), VI_SCREEN_WIDTH, VI_SCREEN_HEIGHT))
            hostOutputFailed("cannot write screenshot " + s.config.shotPath);
    }
    gxHostSetDisplayCopyHook(nullptr);
    s.pending = s.shown = Registers{};
    s.dirty = false;
    s.retraces = 0;
    s.presents = 0;
    s.pre = s.post = nullptr;
    s.config = VIHostConfig{};
    s.shotsFailed = false;
    s.initialised = false;
}

void viHostIdleField() {
    VIState& s = vi();
    // The order a retrace keeps: interrupts off, then the interface's own lock (the alarms the
    // field's time makes due take the interrupts again, as they do inside a retrace).
    const BOOL level = OSDisableInterrupts();
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        if (!s.config.realtime)
            OSHostAdvanceVirtualTime(fieldTicks(s.config.tvFormat));
    }
    OSRestoreInterrupts(level);
}
