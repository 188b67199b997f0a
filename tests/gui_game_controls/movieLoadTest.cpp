// Movies as loads: a frame's decoded picture and its texture bitmap are taken inside load scopes.
// A frame the heaps cannot hold ends the movie with an error naming it, never the game; each
// allocation of a small movie's first frame failing in turn leaves the heaps as they were.
#include "../support/heapTestSupport.h"
#include "gameControlTestSupport.h"
#include "imageTestSupport.h"

#include "../support/loadSweep.h"
#include "gui/game/CVideoPlayerTHP.h"
#include "gui/game/guiTHPCtrl.h"
#include "platform/platformMemory.h"
#include "sdk/os/os.h"
#include "sdk/thp/THPPlayer.h"

#include <cstdio>
#include <cstring>

namespace {

using heaptest::PanicThrows;

// One solid frame of w x h, as a PNG of three bytes a pixel.
std::vector<U8> solidPng(U32 w, U32 h) {
    GBitmap bitmap(w, h, false, GBitmap::RGB);
    std::memset(bitmap.getWritableBits(), 0x40, size_t(w) * h * 3);
    imagetest::Sink sink;
    EXPECT_TRUE(bitmap.writePNG(sink.stream()));
    return sink.bytes();
}

// MEM2 full but for one hole of `hole` bytes (and what is too small to take), until destroyed.
struct Mem2Hole {
    std::vector<void*> blocks;
    explicit Mem2Hole(dsize_t hole) {
        void* kept = _kioTryAllocFromMem2(hole, 0, "test", __LINE__);
        EXPECT_NE(kept, nullptr);
        for (dsize_t size = dsize_t(32) << 20; size >= (dsize_t(16) << 10); size /= 2)
            while (void* p = _kioTryAllocFromMem2(size, 0, "test", __LINE__))
                blocks.push_back(p);
        _kioFree(kept);
    }
    ~Mem2Hole() {
        for (void* p : blocks)
            _kioFree(p);
    }
};

class MovieLoadTest : public GameControlTest {
protected:
    void SetUp() override {
        GameControlTest::SetUp();
        Memory::failScopedAllocation(0);
    }
    void TearDown() override {
        player.Stop();
        GameControlTest::TearDown();
    }
    bool firstFrame() {
        if (!player.Play(false))
            return false;
        player.Render(RectI(0, 0, 640, 480));
        return player.IsPlaying();
    }
    CVideoPlayerTHP player;
};

TEST_F(MovieLoadTest, EveryAllocationOfAMoviesFirstFrameFailingInTurnEndsTheMovieAndGivesBackItsMemory) {
    mDisc.writeFile("movies/small.thp", thp::buildContainer(48, 32, 30000, {solidPng(48, 32), solidPng(48, 32)}));
    mDisc.remount();
    player.SetFile("movies/small.thp");
    const loadSweep::Result result = loadSweep::sweep([&] { return firstFrame(); }, [&] { player.Stop(); });
    std::printf("load sweep: movie open and first frame: %llu allocations, %llu refused, %llu survived\n",
                (unsigned long long)result.allocations, (unsigned long long)result.refused,
                (unsigned long long)result.survived);
    RecordProperty("allocations", int(result.allocations));
    EXPECT_NE(log().find("movies/small.thp: not enough memory for a 48 x 32 frame"), std::string::npos);
}

// Before, a 2048 x 2048 movie whose frame texture MEM2 could not hold ended the game with
// "kioAlloc: alloc failed" in the frame drawer.
TEST_F(MovieLoadTest, AFrameTheHeapsCannotHoldEndsTheMovieByNameNotTheGame) {
    SKIP_WITH_SYSTEM_MALLOC();
    PanicThrows halts;
    mDisc.writeFile("movies/large.thp", thp::buildContainer(2048, 2048, 30000, {solidPng(2048, 2048)}));
    mDisc.remount();
    run(R"(new GuiControl(Root) { profile = Black; extent = "640 480";
               new GuiTHPCtrl(Movie) { position = "0 0"; extent = "10 10"; };
           };
           Canvas.setContent(Root);
           Movie.setFile("movies/large");)");
    EXPECT_EQ(run("echo(Movie.isDone());"), "0\n");
    log();
    {
        // A scene that holds memory: the decoded picture (12 MiB) still fits, its texture
        // bitmap (16 MiB) does not.
        Mem2Hole scene(dsize_t(14) << 20);
        ASSERT_NO_THROW(Canvas->renderFrame(false, false)) << "the frame's bitmap halted the game";
    }
    EXPECT_NE(log().find("movies/large.thp: not enough memory for a 2048 x 2048 frame"), std::string::npos);
    Canvas->renderFrame(false, false); // the control finds its movie ended
    EXPECT_EQ(run("echo(Movie.isDone());"), "1\n");
    run("Movie.stop(); Root.delete();");
}

} // namespace
