// The frame swap against real retraces: the video thread's handlers and the swap share the frame
// queue, and no ordering of the two may leave the swap asleep or the screen behind.
#include "ZuvedFixture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

// The swap sleeps through one or two retraces at most; this many without a finished swap means
// it missed its wakeup, which nothing would ever send again.
constexpr U32 kStallRetraces = 5000;

// Watches the swaps from its own thread, counting real retraces; ends the process with a message
// when they stall, since the stuck swap can neither fail nor return.
class StallWatch {
public:
    explicit StallWatch(const std::atomic<U32>& swaps) : mSwaps(swaps), mThread([this] { run(); }) {}
    ~StallWatch() {
        mDone = true;
        mThread.join();
    }

private:
    void run() {
        U32 last = mSwaps.load();
        U32 still = 0;
        while (!mDone) {
            VIWaitForRetrace();
            const U32 now = mSwaps.load();
            if (now != last) {
                last = now;
                still = 0;
            } else if (++still == kStallRetraces) {
                std::fprintf(stderr, "the swap slept through %u retraces after %u swaps\n", kStallRetraces, now);
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    const std::atomic<U32>& mSwaps;
    std::atomic<bool> mDone{false};
    std::thread mThread;
};

class ZuvedRealtimeTest : public ZuvedTest {
protected:
    void SetUp() override {
        OSHostSetPanicThrows(true);
        VIHostConfig config;
        config.realtime = true;
        config.fieldMicros = 250; // real retraces from the video thread, only closer together
        viHostConfigure(config);
        zuvedInit();
    }

    // Frame `i` fills the top-left corner with a grey of its own.
    static void drawFrame(U32 i) {
        ortho2D();
        const U8 grey = U8(16 + i % 224);
        zuvedColor3ub(grey, grey, grey);
        zuvedRecti(0, 440, 40, 480);
    }
};

TEST_F(ZuvedRealtimeTest, SwapsAtAnyPaceAgainstRealRetracesNeverStallAndTheScreenFollows) {
    constexpr U32 kFrames = 4000;
    std::atomic<U32> swaps{0};
    std::mt19937 pace(76);
    const U32 presents0 = viHostPresentCount();
    {
        StallWatch watch(swaps);
        for (U32 i = 0; i < kFrames; ++i) {
            drawFrame(i);
            // Back to back (two swaps in one field), a field's wait, or a stretch of work that
            // ends anywhere within the field.
            switch (pace() % 4) {
            case 0:
                break;
            case 1:
                VIWaitForRetrace();
                break;
            default: {
                volatile U32 work = 0;
                const U32 n = pace() % 200000;
                for (U32 k = 0; k < n; ++k)
                    work = work + k;
                break;
            }
            }
            zuvedSwapBuffers();
            swaps.store(i + 1);
            ASSERT_LE(zuvedHostQueuedFrames(), 2u) << "frame " << i;
        }
    }
    EXPECT_EQ(swaps.load(), kFrames);
    EXPECT_GT(viHostPresentCount() - presents0, kFrames / 8);
    // A finished frame reaches the screen within a couple of retraces: the last one is shown.
    for (int i = 0; i < 4; ++i)
        VIWaitForRetrace();
    std::vector<U8> screen;
    viHostFrame(screen);
    const U8 grey = U8(16 + (kFrames - 1) % 224);
    EXPECT_NEAR(screen[(5 * VI_SCREEN_WIDTH + 5) * 4], grey, 2);
}

} // namespace
