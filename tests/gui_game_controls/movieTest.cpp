// Movies: the container reader, the render-mode and naming tables, and a movie played through
// the control frame by frame on virtual retraces, its frames compared with the source pictures.
#include "gameControlTestSupport.h"

#include "efbSupport.h"

#include "gfx/zuvEd.h"
#include "gui/game/guiTHPCtrl.h"
#include "sdk/thp/THPPlayer.h"

#include <cstring>

void VIWaitForRetrace();

namespace {

constexpr U32 kW = 64, kH = 48;

// Frame n: a colour of its own with an n-pixel bar at the top, so neighbours differ.
std::vector<U8> framePixels(U32 n) {
    std::vector<U8> rgba(kW * kH * 4);
    for (U32 y = 0; y < kH; y++)
        for (U32 x = 0; x < kW; x++) {
            U8* p = &rgba[(y * kW + x) * 4];
            const bool bar = y < 4 && x < n * 2;
            p[0] = bar ? 255 : U8(n * 8);
            p[1] = bar ? 255 : U8(200 - n * 5);
            p[2] = U8((x * 4) ^ (y * 3));
            p[3] = 255;
        }
    return rgba;
}

std::vector<U8> png(const std::vector<U8>& rgba) {
    GBitmap bitmap(kW, kH, false, GBitmap::RGBA);
    std::memcpy(bitmap.getWritableBits(), rgba.data(), rgba.size());
    imagetest::Sink sink;
    EXPECT_TRUE(bitmap.writePNG(sink.stream()));
    return sink.bytes();
}

std::vector<U8> movie(U32 frames, U32 rateMilli) {
    std::vector<std::vector<U8>> encoded;
    for (U32 n = 0; n < frames; n++)
        encoded.push_back(png(framePixels(n)));
    return thp::buildContainer(kW, kH, rateMilli, encoded);
}

void putU32(std::vector<U8>& bytes, size_t at, U32 v) {
    for (int i = 0; i < 4; i++)
        bytes[at + size_t(i)] = U8(v >> (8 * i));
}

} // namespace

TEST(MovieContainerTest, HeaderChecks) {
    const std::vector<U8> good = thp::buildContainer(kW, kH, 30000, {{1, 2, 3}, {4, 5}});
    thp::Header header;
    ASSERT_TRUE(thp::parseHeader(good.data(), good.size(), &header, nullptr));
    EXPECT_EQ(header.frames.size(), 2u);
    EXPECT_EQ(header.frames[1], std::make_pair(U32(24 + 16 + 3), U32(2)));

    struct Case {
        const char* what;
        size_t at; // where a U32 is replaced, or past the end to cut the file there
        U32 value;
        size_t cut;
    };
    const Case cases[] = {
        {"bad magic", 0, 0x12345678, 0},
        {"bad version", 4, 2, 0},
        {"zero width", 8, 0, 0},
        {"huge height", 12, 100000, 0},
        {"zero rate", 16, 0, 0},
        {"count past the table", 20, 0x40000000, 0},
        {"frame offset outside", 24, 0xFFFFFFF0, 0},
        {"frame size outside", 28, 0x7FFFFFFF, 0},
        {"cut inside the header", 0, 0, 10},
        {"cut inside the last frame", 0, 0, good.size() - 1},
    };
    for (const Case& c : cases) {
        std::vector<U8> bad = good;
        if (c.cut)
            bad.resize(c.cut);
        else
            putU32(bad, c.at, c.value);
        std::string error;
        EXPECT_FALSE(thp::parseHeader(bad.data(), bad.size(), nullptr, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(MovieNamingTest, ExtensionAndLength) {
    // Paths hold at most 127 characters: 123 + ".thp" fits, 124 + ".thp" does not.
    const std::string fits(123, 'm'), tooLong(124, 'm');
    struct Case {
        const char* name;
        const char* path; // null: refused
    };
    const std::string fitsPath = fits + ".thp";
    const Case cases[] = {
        {"intro", "intro.thp"},
        {"intro.thp", "intro.thp"},
        {"movies/intro.abc", "movies/intro.abc"},
        {"my.movies/intro", "my.movies/intro.thp"},
        {"intro.mpeg", "intro.mpeg.thp"},
        {fits.c_str(), fitsPath.c_str()},
        {tooLong.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        char out[256] = {};
        const bool ok = GuiTHPCtrl::moviePath(c.name, out, sizeof(out));
        EXPECT_EQ(ok, c.path != nullptr) << c.name;
        if (c.path) {
            EXPECT_STREQ(out, c.path);
        }
    }
}

class MovieTest : public GameControlTest {
protected:
    void SetUp() override {
        GameControlTest::SetUp();
        mDisc.writeFile("movies/count.thp", movie(30, 30000));
        mDisc.writeFile("movies/broken.thp", std::vector<U8>(40, 7));
        mDisc.remount();
        run(R"(new GuiControl(Root) { profile = Black; extent = "640 480";
                   new GuiTHPCtrl(Movie) { position = "0 0"; extent = "10 10"; backgroundColor = "0 0 90 255"; };
               };
               Canvas.setContent(Root);)");
        ctrl = find<GuiTHPCtrl>("Movie");
        ASSERT_NE(ctrl, nullptr);
    }
    void TearDown() override {
        run("Movie.stop();");
        GameControlTest::TearDown();
    }
    // Moves the video output on by retraces and draws a frame.
    void frameAfter(U32 retraces) {
        for (U32 i = 0; i < retraces; i++)
            VIWaitForRetrace();
        Canvas->renderFrame(false, false);
    }
    // The movie's picture on screen, centred.
    std::vector<U8> picture() {
        const std::vector<U8> screen = guitest::efb(640, 480);
        std::vector<U8> out(kW * kH * 4);
        const U32 x0 = (640 - kW) / 2, y0 = (480 - kH) / 2;
        for (U32 y = 0; y < kH; y++)
            std::memcpy(&out[y * kW * 4], &screen[((y0 + y) * 640 + x0) * 4], kW * 4);
        return out;
    }
    GuiTHPCtrl* ctrl = nullptr;
};

TEST_F(MovieTest, PlaysEachFrameOnItsRetracesThenIsDone) {
    run(R"(Movie.setFile("movies/count");)");
    EXPECT_EQ(run("echo(Movie.isDone());"), "0\n");
    // 30 frames a second on 60 retraces a second: frame n shows from retrace 2n.
    for (U32 n = 0; n < 30; n++) {
        frameAfter(n == 0 ? 0 : 2);
        ASSERT_EQ(THPPlayerGetFrame(), S32(n));
        EXPECT_EQ(picture(), framePixels(n)) << "frame " << n;
        EXPECT_EQ(run("echo(Movie.isDone());"), "0\n") << "frame " << n;
    }
    frameAfter(2);
    EXPECT_EQ(run("echo(Movie.isDone());"), "1\n");
    // Around the movie the background fills the parent.
    const std::vector<U8> shown = guitest::efb(640, 480); // kept: the pixel points into it
    EXPECT_EQ(gametest::pixel(shown, 640, 5, 5)[2], 90);
}

// The player waits for the drive before each of its disc reads: the open's two (header and frame
// table) and one a frame.
TEST_F(MovieTest, EachDiscReadWaitsForTheDriveFirst) {
    static U32 waits = 0;
    waits = 0;
    bool (*before)() = THPHostDiscWait();
    THPHostSetDiscWait([] {
        ++waits;
        return true;
    });
    run(R"(Movie.setFile("movies/count");)");
    const U32 opened = waits;
    EXPECT_GE(opened, 1u);
    for (U32 n = 0; n < 5; n++)
        frameAfter(n == 0 ? 0 : 2);
    EXPECT_EQ(waits, opened + 5);
    THPHostSetDiscWait(before);
}

// Each swap while the movie plays tells the player that drawing is done; no movie, no word.
TEST_F(MovieTest, TheSwapTellsAPlayingMovieThatDrawingIsDone) {
    U32 before = THPHostDrawDoneCount();
    zuvedSwapBuffers();
    EXPECT_EQ(THPHostDrawDoneCount(), before) << "no movie";
    run(R"(Movie.loop = true; Movie.setFile("movies/count");)");
    ASSERT_EQ(THPPlayerGetState(), THP_PLAYER_PLAY);
    before = THPHostDrawDoneCount();
    for (int i = 0; i < 3; ++i)
        zuvedSwapBuffers();
    EXPECT_EQ(THPHostDrawDoneCount(), before + 3);
    run("Movie.stop();");
    before = THPHostDrawDoneCount();
    zuvedSwapBuffers();
    EXPECT_EQ(THPHostDrawDoneCount(), before) << "stopped";
}

TEST_F(MovieTest, LoopingNeverEnds) {
    run(R"(Movie.loop = true; Movie.setFile("movies/count.thp");)");
    frameAfter(0);
    for (U32 i = 0; i < 25; i++)
        frameAfter(3);
    EXPECT_EQ(run("echo(Movie.isDone());"), "0\n");
    EXPECT_EQ(THPPlayerGetFrame(), S32((75 / 2) % 30));
    run("Movie.stop();");
    EXPECT_EQ(run("echo(Movie.isDone());"), "1\n");
}

// A frame that cannot be decoded is tried once for the opened movie: drawn again, and again on
// every loop, it is neither decoded nor reported again; the frames around it still show.
TEST_F(MovieTest, AFrameThatCannotBeDecodedIsReportedOnce) {
    const std::vector<U8> broken = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6};
    mDisc.writeFile("movies/bad.thp",
                    thp::buildContainer(kW, kH, 30000, {png(framePixels(0)), broken, png(framePixels(2))}));
    mDisc.remount();
    run(R"(Movie.loop = true; Movie.setFile("movies/bad");)");
    log();
    auto reports = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("Error reading JPEG"); at != std::string::npos;
             at = text.find("Error reading JPEG", at + 1))
            n++;
        return n;
    };
    frameAfter(0);
    frameAfter(2);
    ASSERT_EQ(THPPlayerGetFrame(), 1);
    EXPECT_EQ(reports(log()), 1u);
    for (U32 pass = 0; pass < 5; pass++)
        frameAfter(0);
    for (U32 loop = 0; loop < 3; loop++) {
        frameAfter(2);
        EXPECT_EQ(picture(), framePixels(2));
        frameAfter(2);
        EXPECT_EQ(picture(), framePixels(0));
        frameAfter(2);
        ASSERT_EQ(THPPlayerGetFrame(), 1);
    }
    EXPECT_EQ(reports(log()), 0u);
    EXPECT_EQ(run("echo(Movie.isDone());"), "0\n");
}

TEST_F(MovieTest, AFailedStartIsDoneAtOnce) {
    for (const char* name : {"movies/missing", "movies/broken"}) {
        run(std::string("Movie.done = false; Movie.setFile(\"") + name + "\");");
        EXPECT_EQ(run("echo(Movie.isDone());"), "1\n") << name;
    }
    // An empty name changes nothing, not even a playing movie.
    run(R"(Movie.setFile("movies/count"); Movie.setFile("");)");
    EXPECT_EQ(run("echo(Movie.isDone());"), "0\n");
    EXPECT_TRUE(ctrl->player().IsPlaying());
}

TEST_F(MovieTest, WakeStartsTheVideoFileAndSleepStopsOnlyWhenAsked) {
    run(R"(new GuiTHPCtrl(Intro) { VideoFile = "movies/count"; stopOnSleep = true; }; Root.add(Intro);)");
    GuiTHPCtrl* intro = find<GuiTHPCtrl>("Intro");
    ASSERT_NE(intro, nullptr);
    EXPECT_TRUE(intro->player().IsPlaying());
    run("Root.remove(Intro);");
    EXPECT_FALSE(intro->player().IsPlaying());
    EXPECT_EQ(run("echo(Intro.isDone());"), "1\n");
    run("Intro.delete();");
}
