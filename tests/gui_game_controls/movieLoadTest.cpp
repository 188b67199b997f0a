// Movies as loads: a frame's decoded picture and its texture bitmap are taken inside load scopes.
// A frame the heaps cannot hold ends the movie with an error naming it, never the game; each
// allocation of a small movie's first frame failing in turn leaves the heaps as they were.
#include "../support/heapTestSupport.h"
#include "gameControlTestSupport.h"
#include "imageTestSupport.h"

#include "../support/loadSweep.h"
#include "gui/game/CVideoPlayerTHP.h"
#include "gui/game/guiTHPCtrl.h"
#include "platform/loadTripwire.h"
#include "platform/platformMemory.h"
#include "sdk/os/os.h"
#include "sdk/thp/THPPlayer.h"

#include <cstdio>
#include <cstring>
#include <string>

void VIWaitForRetrace();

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

// A movie of the most frames a movie may have, each the same picture: its frame table is 2 MiB.
std::vector<U8> longMovie(U32 w, U32 h) {
    const std::vector<U8> frame = solidPng(w, h);
    std::vector<U8> movie;
    auto put = [&](U32 v) {
        for (int i = 0; i < 4; i++)
            movie.push_back(U8(v >> (8 * i)));
    };
    put(thp::kMagic);
    put(thp::kVersion);
    put(w);
    put(h);
    put(30000);
    put(thp::kMaxFrames);
    const U32 at = thp::kHeaderSize + 8 * thp::kMaxFrames;
    for (U32 i = 0; i < thp::kMaxFrames; i++) {
        put(at);
        put(U32(frame.size()));
    }
    movie.insert(movie.end(), frame.begin(), frame.end());
    return movie;
}

// The table as read and a bit a frame for the frames that failed.
constexpr U64 kLongTableBytes = U64(thp::kMaxFrames) * 8 + thp::kMaxFrames / 8;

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

// Before, the player read the 2 MiB frame table, and parsed a copy of it, with the halting
// allocator outside any scope: a long movie started from script with the heaps nearly full ended
// the game.
TEST_F(MovieLoadTest, AMovieWhoseFrameTableTheHeapsCannotHoldIsRefusedByNameAndTheGameGoesOn) {
    SKIP_WITH_SYSTEM_MALLOC();
    PanicThrows halts;
    mDisc.writeFile("movies/long.thp", longMovie(32, 24));
    mDisc.writeFile("movies/small.thp", thp::buildContainer(48, 32, 30000, {solidPng(48, 32), solidPng(48, 32)}));
    mDisc.remount();
    run(R"(new GuiControl(Root) { profile = Black; extent = "640 480";
               new GuiTHPCtrl(Movie) { position = "0 0"; extent = "64 48"; };
           };
           Canvas.setContent(Root);)");
    {
        // No block of the heaps holds the table, and what is free in all is little beyond the reserve.
        heaptest::Squeeze scene(U64(3) << 19);
        std::string said;
        ASSERT_NO_THROW(said = run(R"(Movie.setFile("movies/long");)")) << "the frame table halted the game";
        EXPECT_EQ(run("echo(Movie.isDone());"), "1\n");
        EXPECT_NE(said.find("movies/long.thp: not enough memory for its frame table (" +
                            std::to_string(kLongTableBytes) + " bytes)"),
                  std::string::npos)
            << said;
        // The game goes on: a small movie plays under the same pressure.
        ASSERT_NO_THROW(run(R"(Movie.setFile("movies/small");)"));
        EXPECT_EQ(run("echo(Movie.isDone());"), "0\n") << log();
        ASSERT_NO_THROW(Canvas->renderFrame(false, false));
        run("Movie.stop();");
    }
    // With room, the long movie plays.
    run(R"(Movie.setFile("movies/long");)");
    EXPECT_EQ(run("echo(Movie.isDone());"), "0\n") << log();
    Canvas->renderFrame(false, false);
    run("Movie.stop(); Root.delete();");
}

// Every block a long movie of large frames takes (its table, its work buffer, the picture and
// texture of each frame) and every byte it reads lies inside its doors; the player called
// outside any door is seen reading.
TEST_F(MovieLoadTest, ALongMoviesBlocksAndReadsLieInsideItsDoors) {
    mDisc.writeFile("movies/long.thp", longMovie(320, 240));
    mDisc.writeFile("movies/small.thp", thp::buildContainer(48, 32, 30000, {solidPng(48, 32)}));
    mDisc.remount();
    run(R"(new GuiControl(Root) { profile = Black; extent = "640 480";
               new GuiTHPCtrl(Movie) { position = "0 0"; extent = "320 240"; };
           };
           Canvas.setContent(Root);)");
    Canvas->renderFrame(false, false);
    Memory::armTripwireForTest();
    Memory::clearTripwire();
    run(R"(Movie.setFile("movies/long");)");
    for (int i = 0; i < 3; i++) {
        Canvas->renderFrame(false, false);
        VIWaitForRetrace();
        VIWaitForRetrace();
    }
    EXPECT_EQ(run("echo(Movie.isDone());"), "0\n") << log();
    EXPECT_EQ(Memory::tripwireSites(), 0u) << "a block or a read of the movie outside its doors";
    run("Movie.stop(); Root.delete();");

    Memory::clearTripwire();
    ASSERT_TRUE(THPPlayerOpen("movies/small.thp", false));
    THPPlayerClose();
    EXPECT_GE(Memory::tripwireSites(), 1u) << "the player's reads are not seen";
    Memory::clearTripwire();
}

} // namespace
