// The host program run as a player's disc meets it: what the GL emulation presents and what the
// sound layer mixes reach the --shot and --wav files.
#include "../disc/discRun.h"
#include "sdk/vi/VIScreenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using discRun::matchesGoldenPng;

namespace {

class BraskRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brask-run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(mDir, error);
    }
    // Runs brask with the arguments; the transcript (stdout and stderr) and the exit status.
    int run(const std::string& args, std::string* transcript = nullptr) {
        std::string text;
        const int status = discRun::run(args, text, true);
        if (transcript)
            *transcript = text;
        return status;
    }
    static std::string disc(const char* name) { return std::string(BRASK_TEST_DATA) + "/app/" + name; }
    fs::path mDir;
};

bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

U32 le(const std::vector<U8>& b, size_t at, int bytes) {
    U32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

struct Wav {
    U32 channels = 0, rate = 0;
    std::vector<std::vector<double>> samples; // per channel
};

// The 44-byte header the host writes, then 16-bit samples.
bool readWav(const fs::path& path, Wav& wav) {
    std::ifstream in(path, std::ios::binary);
    std::vector<U8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" || le(b, 20, 2) != 1 || le(b, 34, 2) != 16)
        return false;
    wav.channels = le(b, 22, 2);
    wav.rate = le(b, 24, 4);
    U32 bytes = le(b, 40, 4);
    if (wav.channels == 0 || 44 + size_t(bytes) > b.size())
        return false;
    wav.samples.assign(wav.channels, {});
    for (U32 i = 0; i + 1 < bytes; i += 2)
        wav.samples[(i / 2) % wav.channels].push_back(double(S16(le(b, 44 + i, 2))));
    return true;
}

// The loudest 10 ms window of a channel: its first sample and its RMS.
std::pair<size_t, double> loudestWindow(const std::vector<double>& s, U32 rate) {
    size_t width = rate / 100;
    std::pair<size_t, double> best{0, 0.0};
    for (size_t at = 0; at + width <= s.size(); at += width / 2) {
        double sum = 0;
        for (size_t i = at; i < at + width; ++i)
            sum += s[i] * s[i];
        double rms = std::sqrt(sum / double(width));
        if (rms > best.second)
            best = {at, rms};
    }
    return best;
}

// Frequency from the rising zero crossings over `count` samples from `at`.
double frequencyAt(const std::vector<double>& s, size_t at, size_t count, U32 rate) {
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = at + 1; i < at + count && i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    return crossings < 2 ? 0.0 : double(crossings - 1) * rate / double(last - first);
}

} // namespace

TEST_F(BraskRun, TheToneAScriptPlaysIsInTheWav) {
    const fs::path wavPath = mDir / "out.wav";
    std::string transcript;
    ASSERT_EQ(run("--disc '" + disc("soundDisc") + "' --log --frames 10000000 --wav '" + wavPath.string() + "'",
                  &transcript),
              0)
        << transcript;
    EXPECT_TRUE(hasLine(transcript, "driver: 1")) << transcript;
    EXPECT_TRUE(hasLine(transcript, "description as a profile: 0")) << transcript;
    EXPECT_TRUE(hasLine(transcript, "no such object: 0")) << transcript;
    EXPECT_TRUE(hasLine(transcript, "tone started: 1")) << transcript;
    // The script quits when the sound has ended, so the whole tone was mixed.
    EXPECT_TRUE(hasLine(transcript, "tone ended")) << transcript;
    Wav wav;
    ASSERT_TRUE(readWav(wavPath, wav));
    ASSERT_EQ(wav.channels, 2u);
    ASSERT_EQ(wav.rate, 32000u);
    // A flat sound at volume 1 reaches both sides at full level: RMS = amplitude / sqrt(2).
    const double expected = 10000 / std::sqrt(2.0);
    for (U32 channel = 0; channel < 2; ++channel) {
        auto [at, rms] = loudestWindow(wav.samples[channel], wav.rate);
        EXPECT_NEAR(rms, expected, expected * 0.02) << "channel " << channel;
        EXPECT_NEAR(frequencyAt(wav.samples[channel], at, wav.rate / 100, wav.rate), 1000.0, 15.0)
            << "channel " << channel;
    }
    // 100 ms of tone at full level: about 3,200 frames above half the expected amplitude.
    size_t loud = 0;
    for (double v : wav.samples[0])
        loud += std::fabs(v) > expected / 2;
    EXPECT_GT(loud, 1600u);
    EXPECT_LT(loud, 3300u);
}

TEST_F(BraskRun, ShotAfterFramesIsTheEmulationsClearedFirstFrame) {
    const fs::path shot = mDir / "shot.png";
    std::string transcript;
    ASSERT_EQ(run("--disc '" + disc("orderDisc") + "' --log --frames 5 --shot '" + shot.string() + "'", &transcript),
              0);
    EXPECT_TRUE(hasLine(transcript, "*** ZuvED Initialized ***")) << transcript;
    std::vector<U8> actual, golden;
    U32 w = 0, h = 0, gw = 0, gh = 0;
    ASSERT_TRUE(viReadPng(shot.string(), actual, w, h));
    ASSERT_TRUE(viReadPng(std::string(BRASK_TEST_DATA) + "/app/clearedFrame.png", golden, gw, gh));
    ASSERT_EQ(w, gw);
    ASSERT_EQ(h, gh);
    EXPECT_TRUE(actual == golden);
}

// The time step renders only while the scripts' canvas exists: until then no pass presents a
// frame, and the retraces are the start-up's alone, however many frames run.
TEST_F(BraskRun, WithoutACanvasNoPassPresentsAFrame) {
    auto shots = [&](int frames) {
        fs::path dir = mDir / ("shots" + std::to_string(frames));
        fs::create_directories(dir);
        EXPECT_EQ(run("--disc '" + disc("orderDisc") + "' --frames " + std::to_string(frames) + " --shots '" +
                      dir.string() + "' --every 1"),
                  0);
        return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    };
    long few = shots(3);
    EXPECT_GT(few, 0);
    EXPECT_EQ(shots(30), few);
}

// The disc screen as a player meets it in each language: the drive reports a fault on the first
// pass, the platform step shows its text in the console's built-in font, and the shot is that
// screen. Language codes outside 2 to 6 give the English text.
TEST_F(BraskRun, TheDiscErrorScreenInEveryLanguage) {
    struct Row {
        int language;
        const char* fault;
        const char* golden;
    };
    const Row rows[] = {
        {1, "-1:2", "fatal_en"}, {2, "-1:2", "fatal_de"},      {3, "-1:2", "fatal_fr"}, {4, "-1:2", "fatal_es"},
        {5, "-1:2", "fatal_it"}, {6, "-1:2", "fatal_nl"},      {0, "-1:2", "fatal_en"}, {7, "-1:2", "fatal_en"},
        {3, "6:2", "insert_fr"}, {5, "11:2", "unreadable_it"},
    };
    for (const Row& row : rows) {
        const fs::path shot = mDir / (std::string(row.golden) + std::to_string(row.language) + ".png");
        ASSERT_EQ(run("--disc '" + disc("screenDisc") + "' --lang " + std::to_string(row.language) +
                      " --drive-status " + row.fault + " --frames 2 --shot '" + shot.string() + "'"),
                  0);
        EXPECT_TRUE(matchesGoldenPng(shot, std::string(BRASK_TEST_DATA) + "/app/screens/" + row.golden + ".png"))
            << row.golden << " with language " << row.language;
    }
}

// The strap reminder as a disc meets it: the picture fades in, holds until A is newly pressed
// after the first second, and leaves a black screen; a damaged picture gives its text instead.
// The remote presses and releases A on every other frame of the input script.
TEST_F(BraskRun, TheStrapReminderShowsItsPictureOrItsText) {
    const fs::path input = mDir / "input.txt";
    {
        std::ofstream out(input);
        for (int frame = 0; frame < 20000; frame += 2)
            out << frame << " buttons 0800\n" << frame + 1 << " buttons 0000\n";
    }
    const std::pair<int, const char*> rows[] = {{1, "strap_en"}, {2, "strap_text_de"}};
    for (auto [language, golden] : rows) {
        const fs::path dir = mDir / golden;
        fs::create_directories(dir);
        std::string transcript;
        ASSERT_EQ(run("--disc '" + disc("strapDisc") + "' --log --lang " + std::to_string(language) + " --input '" +
                          input.string() + "' --shots '" + dir.string() + "' --every 1",
                      &transcript),
                  0);
        EXPECT_TRUE(hasLine(transcript, "strap reminder done")) << transcript;
        EXPECT_TRUE(hasLine(transcript, "second call done")) << transcript;
        // The function takes no arguments: the call that passes one is refused.
        EXPECT_NE(transcript.find("showStrapReminder - wrong number of arguments."), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("showStrapReminder - wrong number of arguments."),
                  transcript.rfind("showStrapReminder - wrong number of arguments."))
            << transcript;
        std::vector<U8> goldenPixels;
        U32 gw = 0, gh = 0;
        const std::string goldenPath = std::string(BRASK_TEST_DATA) + "/app/screens/" + golden + ".png";
        ASSERT_TRUE(viReadPng(goldenPath, goldenPixels, gw, gh));
        std::vector<fs::path> shots{fs::directory_iterator(dir), fs::directory_iterator()};
        std::sort(shots.begin(), shots.end());
        ASSERT_FALSE(shots.empty());
        bool seen = false;
        std::vector<U8> pixels;
        U32 w = 0, h = 0;
        for (const fs::path& shot : shots)
            seen = seen || (viReadPng(shot.string(), pixels, w, h) && pixels == goldenPixels);
        EXPECT_TRUE(seen) << golden << ": no frame shows the reminder";
        ASSERT_TRUE(viReadPng(shots.back().string(), pixels, w, h));
        bool black = true;
        for (size_t i = 0; i < pixels.size(); i += 4)
            black = black && pixels[i] == 0 && pixels[i + 1] == 0 && pixels[i + 2] == 0;
        EXPECT_TRUE(black) << golden << ": the reminder leaves a black screen";
    }
}

// The home-button menu as a disc meets it: HOME opens the menu over the game's picture (none
// here, no canvas), the remote chooses, and the choice ends the run its way: B back to the game,
// 1 the system menu, 2 a restart.
TEST_F(BraskRun, TheHomeMenuShowsItsOverlayAndActsOnTheChoice) {
    struct Row {
        const char* button;
        int exitCode;
    };
    const Row rows[] = {{"0400", 0}, {"0200", 66}, {"0100", 65}};
    for (const Row& row : rows) {
        const fs::path input = mDir / "input.txt", shot = mDir / (std::string(row.button) + ".png");
        std::ofstream(input) << "2 buttons 8000\n3 buttons 0000\n8 buttons " << row.button << "\n9 buttons 0000\n";
        std::string transcript;
        EXPECT_EQ(run("--disc '" + disc("homeMenuDisc") + "' --input '" + input.string() + "' --frames 12 --shot '" +
                          shot.string() + "'",
                      &transcript),
                  row.exitCode)
            << row.button << transcript;
        if (row.exitCode == 0) {
            EXPECT_TRUE(matchesGoldenPng(shot, std::string(BRASK_TEST_DATA) + "/app/screens/homeMenu.png"));
        }
    }
}
