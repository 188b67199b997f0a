// The host program run as a player's disc meets it: what the GL emulation presents and what the
// sound layer mixes reach the --shot and --wav files.
#include "../disc/discRun.h"
#include "audio/audio.h"
#include "sdk/vi/VIScreenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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

namespace {

// A 16-bit mono WAV at 32 kHz of a sine of `hz`, amplitude 10000, `frames` samples long.
std::string sineWav(double hz, U32 frames) {
    auto word = [](U32 v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    std::string data;
    for (U32 i = 0; i < frames; ++i)
        data += word(U32(U16(S16(std::lround(10000.0 * std::sin(2.0 * M_PI * hz * i / 32000.0))))), 2);
    const std::string body = "WAVEfmt " + word(16, 4) + word(1, 2) + word(1, 2) + word(32000, 4) + word(64000, 4) +
                             word(2, 2) + word(16, 2) + "data" + word(U32(data.size()), 4) + data;
    return "RIFF" + word(U32(body.size()), 4) + body;
}

// What one channel carries, as stretches of at least 300 ms: "silent", or a sine named by its
// frequency band ("hum" 500 Hz, "up" 1250 Hz, "down" 2 kHz) with its level (RMS over full scale).
struct Stretch {
    std::string what;
    double level;
    size_t ms = 0;
};
std::vector<Stretch> stretches(const std::vector<double>& s, U32 rate) {
    const size_t width = rate / 50; // 20 ms: ten periods of the hum
    const double full = 10000 / std::sqrt(2.0);
    std::vector<Stretch> windows;
    for (size_t at = 0; at + width <= s.size(); at += width) {
        double sum = 0;
        size_t crossings = 0;
        for (size_t i = at; i < at + width; ++i) {
            sum += s[i] * s[i];
            crossings += i > at && s[i - 1] < 0 && s[i] >= 0;
        }
        const double level = std::sqrt(sum / double(width)) / full;
        windows.push_back({level < 0.01     ? "silent"
                           : crossings < 17 ? "hum"
                           : crossings < 32 ? "up"
                                            : "down",
                           level, 20});
    }
    // A stretch holds windows of one sound within 5% of the level it starts at.
    auto same = [](const Stretch& a, const Stretch& b) {
        return a.what == b.what && std::fabs(a.level - b.level) <= 0.05 * std::max(a.level, 0.01);
    };
    std::vector<Stretch> out;
    for (size_t i = 0; i < windows.size();) {
        size_t j = i;
        while (j < windows.size() && same(windows[i], windows[j]))
            ++j;
        if (j - i >= 15 && (out.empty() || !same(out.back(), windows[i]))) {
            out.push_back(windows[i]);
            out.back().ms = 0;
        }
        if (j - i >= 15)
            out.back().ms += 20 * (j - i);
        i = j;
    }
    return out;
}

} // namespace

// A generated building with its own loop, heard as the camera walks in from outside over the local
// pair: silent outdoors, at 1 - the outside scale 2 and 6 units inside the front door (0.2, 0.6)
// and in full in the room behind; the alarm stops it with its one-shot, ends with the other, and
// the loop comes back; outdoors again it stops.
TEST_F(BraskRun, ABuildingsLoopFollowsTheCameraInAndItsAlarmPlaysItsOneShots) {
    const fs::path disc = mDir / "disc";
    fs::create_directories(disc / "interiors");
    fs::create_directories(disc / "snd");
    const std::string data = std::string(BRASK_TEST_DATA) + "/app/ambientDisc";
    fs::copy_file(data + "/main.cs", disc / "main.cs");
    fs::copy_file(std::string(BRASK_TEST_DATA) + "/interior_draw/disc/interiors/stone.png",
                  disc / "interiors" / "stone.png");
    const std::string gen = "python3 '" + std::string(BRASK_SOURCE_DIR) + "/tools/interior-gen/interior-gen.py' '" +
                            data + "/house.txt' -o '" + (disc / "interiors" / "house.dif").string() + "'";
    ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
    const std::pair<const char*, std::string> sounds[] = {
        {"hum.wav", sineWav(500, 32000)}, {"down.wav", sineWav(2000, 12800)}, {"up.wav", sineWav(1250, 12800)}};
    for (const auto& [name, bytes] : sounds)
        std::ofstream(disc / "snd" / name, std::ios::binary) << bytes;

    const fs::path wavPath = mDir / "out.wav";
    std::string transcript;
    ASSERT_EQ(run("--disc '" + disc.string() + "' --log --frames 100000 --wav '" + wavPath.string() + "'", &transcript),
              0)
        << transcript;
    EXPECT_TRUE(hasLine(transcript, "end")) << transcript;
    EXPECT_EQ(transcript.find("invalid interior"), std::string::npos) << transcript;
    // The disc carries no textures of the lighting kit; the building is drawn without them. (The
    // start-up trace names its "error handlers".)
    for (const std::string& fault : discRun::scriptFaults(transcript))
        EXPECT_TRUE(fault.rfind("app: ", 0) == 0 ||
                    fault.find("Could not locate texture: common/lighting/") != std::string::npos)
            << fault;
    Wav wav;
    ASSERT_TRUE(readWav(wavPath, wav));
    ASSERT_EQ(wav.rate, 32000u);
    // The loop's gain is 1 - the outside scale, through the sound layer's gain curve; the one-shots
    // play at the same gain (1 in the second room). When the power-up one-shot has ended, the loop
    // comes back an update after the update that sees it stopped.
    const std::vector<Stretch> expected = {{"silent", 0},
                                           {"hum", Audio::linearToDB(0.2f)},
                                           {"hum", Audio::linearToDB(0.6f)},
                                           {"hum", 1},
                                           {"down", 1},
                                           {"silent", 0},
                                           {"up", 1},
                                           {"silent", 0},
                                           {"hum", 1},
                                           {"silent", 0}};
    for (U32 channel = 0; channel < wav.channels; ++channel) {
        const std::vector<Stretch> heard = stretches(wav.samples[channel], wav.rate);
        std::string text;
        for (const Stretch& h : heard)
            text += "[" + h.what + " " + std::to_string(h.level) + " " + std::to_string(h.ms) + " ms] ";
        ASSERT_EQ(heard.size(), expected.size()) << "channel " << channel << ": " << text;
        for (size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].what, expected[i].what) << "channel " << channel << ": " << text;
            EXPECT_NEAR(heard[i].level, expected[i].level, 0.03) << "channel " << channel << ": " << text;
        }
    }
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

// Output asked for on the command line and not written fails the run with a message, even
// without --log: a directory that is not there, and a device that takes no byte (a full disk:
// the file opens, the writes fail). A writable path runs clean.
TEST_F(BraskRun, OutputThatCannotBeWrittenFailsTheRunWithItsMessage) {
    const std::string missing = (mDir / "absent").string();
    struct Case {
        std::string option, path, message;
    };
    const Case cases[] = {
        {"--wav", missing + "/out.wav", "brask: cannot write the sound to " + missing + "/out.wav"},
        {"--wav", "/dev/full", "brask: cannot write the sound to /dev/full"},
        {"--shot", missing + "/shot.png", "brask: cannot write screenshot " + missing + "/shot.png"},
        {"--shot", "/dev/full", "brask: cannot write screenshot /dev/full"},
        {"--every 2 --shots", missing, "brask: cannot write the frames to " + missing + "/frame000002.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + " " + c.path);
        std::string transcript;
        EXPECT_EQ(
            run("--disc '" + disc("soundDisc") + "' --frames 10000000 " + c.option + " '" + c.path + "'", &transcript),
            4);
        EXPECT_TRUE(hasLine(transcript, c.message)) << transcript;
        EXPECT_EQ(std::count(transcript.begin(), transcript.end(), '\n'), 1) << "said once: " << transcript;
    }
    std::string transcript;
    EXPECT_EQ(run("--disc '" + disc("soundDisc") + "' --frames 10000000 --wav '" + (mDir / "out.wav").string() +
                      "' --shot '" + (mDir / "shot.png").string() + "'",
                  &transcript),
              0)
        << transcript;
    EXPECT_EQ(transcript, "");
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

namespace {

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

} // namespace

// Without --realtime every clock a disc reads runs on the frames: two runs give the same sound and
// the same picture byte for byte, the sound lasts as long as the frames do (60 a second), and the
// script's game and real clocks both read the frames' time.
TEST_F(BraskRun, HeadlessRunsRepeatByteForByteOnTheFramesClock) {
    const fs::path discDir = mDir / "disc";
    fs::create_directories(discDir);
    fs::copy(disc("soundDisc") + "/snd", discDir / "snd", fs::copy_options::recursive);
    fs::copy_file(disc("clockDisc") + "/main.cs", discDir / "main.cs");
    constexpr int kFrames = 240;
    std::string wavs[2], shots[2], clocks[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path wav = mDir / ("run" + std::to_string(i) + ".wav");
        const fs::path shot = mDir / ("run" + std::to_string(i) + ".png");
        std::string transcript;
        ASSERT_EQ(run("--disc '" + discDir.string() + "' --log --frames " + std::to_string(kFrames) + " --wav '" +
                          wav.string() + "' --shot '" + shot.string() + "'",
                      &transcript),
                  0)
            << transcript;
        wavs[i] = fileBytes(wav);
        shots[i] = fileBytes(shot);
        for (const std::string& line : linesWith(transcript, "clocks: "))
            clocks[i] += line + "\n";
        for (const std::string& line : linesWith(transcript, "at the end: "))
            clocks[i] += line + "\n";
    }
    EXPECT_FALSE(shots[0].empty());
    EXPECT_TRUE(wavs[0] == wavs[1]) << "the two runs' sound differs";
    EXPECT_TRUE(shots[0] == shots[1]) << "the two runs' last picture differs";
    EXPECT_EQ(clocks[0], clocks[1]);
    // A field is 1/60 s: the sound is the frames' time, less the first pass, whose time is where
    // the mixing starts (within one audio frame of 96 samples).
    Wav wav;
    ASSERT_TRUE(readWav(mDir / "run0.wav", wav));
    const double expected = double(kFrames - 1) * 32000.0 / 60.0;
    EXPECT_NEAR(double(wav.samples[0].size()), expected, 96.0);
    size_t loud = 0;
    for (double v : wav.samples[0])
        loud += std::fabs(v) > 1000;
    EXPECT_GT(loud, 0u) << "the tones were not heard";
    // Both clocks of the script: from its start to the end the frames' time, to the frame.
    const std::vector<std::string> end = linesWith(clocks[0], "at the end: ");
    ASSERT_EQ(end.size(), 1u) << clocks[0];
    int sim = -1, real = -1;
    ASSERT_EQ(std::sscanf(end[0].c_str(), "at the end: sim %d, real %d", &sim, &real), 2) << end[0];
    EXPECT_NEAR(real, kFrames * 1000 / 60, 2 * 17) << end[0];
    // Game time began with the first time step, which is capped at 1024 ms.
    EXPECT_GE(sim - real, 0) << end[0];
    EXPECT_LE(sim - real, 1024 + 17) << end[0];
}

// The pointer's arrow (the canvas's red mark, as the disc has no cursor of its own) is drawn while
// the remote points at the screen and goes when the pointer goes off it.
TEST_F(BraskRun, ThePointersArrowGoesWithThePointer) {
    struct Row {
        const char* input;
        bool drawn;
    };
    const Row rows[] = {
        {"2 pointer 0.5 0.5\n", true},
        {"2 pointer 0.5 0.5\n5 pointer off\n", false},
        {"2 pointer 0.5 0.5\n5 pointer off\n7 pointer 0.5 0.5\n", true},
    };
    for (const Row& row : rows) {
        const fs::path input = mDir / "input.txt", shot = mDir / "shot.png";
        std::ofstream(input) << row.input;
        ASSERT_EQ(run("--disc '" + disc("pointerDisc") + "' --frames 10 --input '" + input.string() + "' --shot '" +
                      shot.string() + "'"),
                  0);
        std::vector<U8> rgba;
        U32 w = 0, h = 0;
        ASSERT_TRUE(viReadPng(shot.string(), rgba, w, h));
        const U8* p = &rgba[(size_t(360) * w + 480) * 4];
        const bool red = p[0] > 200 && p[1] < 40 && p[2] < 40;
        EXPECT_EQ(red, row.drawn) << row.input;
    }
}
