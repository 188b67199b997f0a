#include "sdk/os/hostConfig.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

HostParse parse(std::vector<const char*> args, HostConfig& config, std::string& error) {
    args.insert(args.begin(), "brask");
    return parseHostOptions(int(args.size()), args.data(), config, error);
}

TEST(HostOptions, ValuesInBothForms) {
    HostConfig c;
    std::string error;
    ASSERT_EQ(
        parse({"--disc", "d", "--flash=f", "--write-dir", "w", "--frames", "30", "--shot=s.png", "--journal-play",
               "p.jnl", "--journal-record", "r.jnl", "--lang=3", "--log", "--shots", "out", "--every=5", "--realtime",
               "--net-loopback", "--gx-threads", "3"},
              c, error),
        HostParse::Run)
        << error;
    EXPECT_EQ(c.discDir, "d");
    EXPECT_EQ(c.flashDir, "f");
    EXPECT_EQ(c.writeDir, "w");
    EXPECT_EQ(c.frames, 30);
    EXPECT_EQ(c.shot, "s.png");
    EXPECT_EQ(c.journalPlay, "p.jnl");
    EXPECT_EQ(c.journalRecord, "r.jnl");
    EXPECT_EQ(c.language, 3);
    EXPECT_TRUE(c.log);
    EXPECT_EQ(c.shotsDir, "out");
    EXPECT_EQ(c.every, 5);
    EXPECT_TRUE(c.realtime);
    EXPECT_TRUE(c.netLoopback);
    EXPECT_EQ(c.gxThreads, 3);
    HostConfig defaults;
    EXPECT_EQ(parse({}, defaults, error), HostParse::Run);
    EXPECT_EQ(defaults.discDir, "disc");
    EXPECT_EQ(defaults.language, 1);
    EXPECT_FALSE(defaults.netLoopback);
    EXPECT_FALSE(defaults.window);
    EXPECT_FALSE(defaults.realtime);
    HostConfig windowed;
    ASSERT_EQ(parse({"--window"}, windowed, error), HostParse::Run) << error;
    EXPECT_TRUE(windowed.window);
    EXPECT_TRUE(windowed.realtime);
    EXPECT_EQ(parse({"--log", "--help", "--bogus"}, defaults, error), HostParse::Help);
}

TEST(HostOptions, ErrorsNameTheProblem) {
    struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"disc"}, "unknown option 'disc'"},
        {{"--disc"}, "option --disc needs a value"},
        {{"--disc="}, "option --disc needs a non-empty value"},
        {{"--frames", "-1"}, "option --frames: '-1' is not a valid number"},
        {{"--frames", "12x"}, "option --frames: '12x' is not a valid number"},
        {{"--lang", "99999999999"}, "option --lang: '99999999999' is not a valid number"},
        {{"--log=1"}, "option --log takes no value"},
        {{"--realtime=yes"}, "option --realtime takes no value"},
        {{"--net-loopback=1"}, "option --net-loopback takes no value"},
        {{"--window=1"}, "option --window takes no value"},
        {{"--every", "0"}, "option --every: '0' is not a valid number"},
        {{"--gx-threads", "0"}, "option --gx-threads: '0' is not a valid number"},
    };
    for (auto& c : cases) {
        HostConfig config;
        std::string error;
        EXPECT_EQ(parse(c.args, config, error), HostParse::Error) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
