// A movie as a player's disc meets it: the movie maker tool builds the disc's movie from PNG
// frames, the disc's script plays it full screen and quits when it is done, and every presented
// frame shows the source frame the retrace count gives. A frame that cannot be decoded is
// reported once.
#include <gtest/gtest.h>

#include "discRun.h"

#include "sdk/thp/THPPlayer.h"
#include "sdk/vi/VIScreenshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr U32 kW = 640, kH = 480, kFrames = 30;

std::vector<U8> sourceFrame(U32 n) {
    std::vector<U8> rgba(size_t(kW) * kH * 4);
    for (U32 y = 0; y < kH; y++)
        for (U32 x = 0; x < kW; x++) {
            U8* p = &rgba[(size_t(y) * kW + x) * 4];
            p[0] = U8(n * 8 + (x >> 5));
            p[1] = U8((y >> 2) ^ n);
            p[2] = (x / 20 == n) ? 255 : U8(x ^ y);
            p[3] = 255;
        }
    return rgba;
}

} // namespace

TEST(MovieDisc, MadeByTheToolPlaysFrameByFrameThenIsDone) {
    const discRun::TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path root = temp.path;
    const std::filesystem::path disc = root / "disc", frames = root / "frames", shots = root / "shots";
    std::filesystem::create_directories(disc);
    std::filesystem::create_directories(frames);
    std::filesystem::create_directories(shots);
    std::string frameArgs;
    for (U32 n = 0; n < kFrames; n++) {
        char name[32];
        std::snprintf(name, sizeof(name), "f%02u.png", n);
        ASSERT_TRUE(viWritePng((frames / name).string(), sourceFrame(n).data(), kW, kH));
        frameArgs += " '" + (frames / name).string() + "'";
    }
    ASSERT_EQ(std::system((std::string(BRASK_THPMAKE) + " '" + (disc / "intro.thp").string() + "' 30" + frameArgs +
                           " >/dev/null")
                              .c_str()),
              0);
    std::ofstream(disc / "main.cs") << R"(new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Movie");
new GuiControl(Screen) { extent = "640 480"; new GuiTHPCtrl(Intro) { extent = "640 480"; }; };
Canvas.setContent(Screen);
Intro.setFile("intro");
echo("playing " @ !Intro.isDone());
function poll() {
    if (Intro.isDone()) { echo("movie done"); quit(); return; }
    schedule(1, 0, poll);
}
poll();
)";
    std::string out;
    discRun::run("--disc '" + disc.string() + "' --log --frames 200 --shots '" + shots.string() + "' --every 1", out);
    EXPECT_NE(out.find("playing 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("movie done\n"), std::string::npos) << out;

    // Each shot shows one source frame exactly; the frames run in order, none skipped, each for
    // two retraces at 30 frames a second.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(shots))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::vector<U8>> sources;
    for (U32 n = 0; n < kFrames; n++)
        sources.push_back(sourceFrame(n));
    std::vector<int> shown;
    for (const auto& file : files) {
        std::vector<U8> rgba;
        U32 w = 0, h = 0;
        ASSERT_TRUE(viReadPng(file.string(), rgba, w, h));
        // The presenter scans out a YUV frame buffer, so colours come back a few steps off (and
        // the pointer's red mark sits in the corner): the frame shown is the nearest source.
        int match = -1;
        double best = 1e9;
        for (U32 n = 0; n < kFrames && rgba.size() == sources[n].size(); n++) {
            double sum = 0;
            for (size_t i = 0; i < rgba.size(); i++)
                sum += std::abs(int(rgba[i]) - int(sources[n][i]));
            const double mean = sum / double(rgba.size());
            if (mean < best) {
                best = mean;
                match = int(n);
            }
        }
        if (match >= 0 && best < 6.0)
            shown.push_back(match);
    }
    ASSERT_FALSE(shown.empty()) << files.size() << " shots\n" << out;
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), int(kFrames) - 1);
    std::vector<int> counts(kFrames, 0);
    for (size_t i = 0; i < shown.size(); i++) {
        counts[size_t(shown[i])]++;
        if (i > 0) {
            EXPECT_LE(shown[i - 1], shown[i]);
        }
    }
    for (U32 n = 1; n + 1 < kFrames; n++)
        EXPECT_EQ(counts[n], 2) << "frame " << n;
}

// A looping movie with a frame that cannot be decoded, as a disc plays it: the frame's fault is
// reported once in the whole run, however often the frame comes round.
TEST(MovieDisc, AFrameThatCannotBeDecodedIsReportedOnce) {
    const discRun::TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path disc = temp.path / "disc";
    std::filesystem::create_directories(disc);
    const std::vector<U8> broken = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6};
    std::vector<std::vector<U8>> frames;
    for (U32 n = 0; n < 4; n++) {
        const std::filesystem::path png = temp.path / ("f" + std::to_string(n) + ".png");
        ASSERT_TRUE(viWritePng(png.string(), sourceFrame(n).data(), kW, kH));
        std::ifstream in(png, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    frames.insert(frames.begin() + 2, broken);
    const std::vector<U8> movie = thp::buildContainer(kW, kH, 30000, frames);
    std::ofstream(disc / "intro.thp", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    std::ofstream(disc / "main.cs") << R"(new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Movie");
new GuiControl(Screen) { extent = "640 480"; new GuiTHPCtrl(Intro) { extent = "640 480"; loop = true; }; };
Canvas.setContent(Screen);
Intro.setFile("intro");
echo("playing " @ !Intro.isDone());
)";
    std::string out;
    // 120 retraces: the five-frame movie comes round twelve times.
    discRun::run("--disc '" + disc.string() + "' --log --frames 120", out);
    EXPECT_NE(out.find("playing 1\n"), std::string::npos) << out;
    EXPECT_EQ(discRun::linesStartingWith(out, "Error reading JPEG").size(), 1u) << out;
}

// Movies larger than what the heaps hold beside the game: frames are read from the disc as they
// are due, so a 40 MB movie plays; a movie whose single frame needs more than a movie may use is
// refused by name, and the game goes on.
TEST(MovieDisc, ALargeMoviePlaysFromTheDiscAndOneWhoseFrameDoesNotFitIsRefusedByName) {
    const discRun::TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path disc = temp.path / "disc";
    std::filesystem::create_directories(disc);
    std::vector<std::vector<U8>> frames;
    for (U32 n = 0; n < 3; n++) {
        const std::filesystem::path png = temp.path / ("f" + std::to_string(n) + ".png");
        ASSERT_TRUE(viWritePng(png.string(), sourceFrame(n).data(), kW, kH));
        std::ifstream in(png, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The large movie: three frames, then a sparse tail up to 40 MB.
    std::vector<U8> movie = thp::buildContainer(kW, kH, 30000, frames);
    std::ofstream(disc / "large.thp", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    std::filesystem::resize_file(disc / "large.thp", 40'000'000);
    // The refused movie: its one frame claims 50 MiB of the (sparse) file.
    movie = thp::buildContainer(kW, kH, 30000, {{1}});
    const U32 frameSize = 50u << 20;
    for (int i = 0; i < 4; i++)
        movie[thp::kHeaderSize + 4 + i] = U8(frameSize >> (8 * i));
    std::ofstream(disc / "huge.thp", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    std::filesystem::resize_file(disc / "huge.thp", movie.size() + frameSize);
    std::ofstream(disc / "main.cs") << R"(new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Movie");
new GuiControl(Screen) { extent = "640 480"; new GuiTHPCtrl(Intro) { extent = "640 480"; }; };
Canvas.setContent(Screen);
Intro.setFile("huge");
echo("huge playing " @ !Intro.isDone());
Intro.setFile("large");
echo("large playing " @ !Intro.isDone());
)";
    std::string out;
    EXPECT_EQ(discRun::run("--disc '" + disc.string() + "' --log --frames 40", out), 0) << out;
    EXPECT_NE(out.find("huge.thp: not enough memory for its frames"), std::string::npos) << out;
    EXPECT_NE(out.find("huge playing 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("large playing 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("panic"), std::string::npos) << out;
}

// A movie of the most frames a movie may have (a 2 MiB frame table) and large frames, played by a
// disc with the tripwire failing the run: its table, work buffer, frame pictures and textures, and
// every byte it reads lie inside its doors, so the run ends cleanly.
TEST(MovieDisc, ALongMoviePlaysWithItsBlocksAndReadsInsideItsDoors) {
    const discRun::TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path disc = temp.path / "disc";
    std::filesystem::create_directories(disc);
    const std::filesystem::path png = temp.path / "f.png";
    ASSERT_TRUE(viWritePng(png.string(), sourceFrame(1).data(), kW, kH));
    std::ifstream in(png, std::ios::binary);
    const std::vector<U8> frame{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<U8> movie;
    auto put = [&](U32 v) {
        for (int i = 0; i < 4; i++)
            movie.push_back(U8(v >> (8 * i)));
    };
    for (U32 v : {thp::kMagic, thp::kVersion, kW, kH, 30000u, thp::kMaxFrames})
        put(v);
    for (U32 i = 0; i < thp::kMaxFrames; i++) {
        put(thp::kHeaderSize + 8 * thp::kMaxFrames);
        put(U32(frame.size()));
    }
    movie.insert(movie.end(), frame.begin(), frame.end());
    std::ofstream(disc / "long.thp", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    std::ofstream(disc / "main.cs") << R"(new GuiControlProfile(GuiDefaultProfile) { modal = true; };
createCanvas("Movie");
new GuiControl(Screen) { extent = "640 480"; new GuiTHPCtrl(Intro) { extent = "640 480"; }; };
Canvas.setContent(Screen);
Intro.setFile("long");
echo("long playing " @ !Intro.isDone());
)";
    const char* was = std::getenv("BRASK_TRIPWIRE");
    const std::string kept = was ? was : "";
    ::setenv("BRASK_TRIPWIRE", "fail", 1);
    std::string out;
    const int code = discRun::run("--disc '" + disc.string() + "' --log --frames 8", out);
    if (was)
        ::setenv("BRASK_TRIPWIRE", kept.c_str(), 1);
    else
        ::unsetenv("BRASK_TRIPWIRE");
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("long playing 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("tripwire:"), std::string::npos) << out;
}
