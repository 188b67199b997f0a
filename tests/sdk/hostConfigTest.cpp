/*
 * Feeds command lines to parseHostOptions and checks the HostParse result, the fields stored in
 * HostConfig and the exact error text. Each command line goes through the parse helper, which puts
 * a program name in front as a real argv has one. The tables of bad input start each row with a
 * new HostConfig and error string, so no row sees what an earlier one left.
 */
#include "sdk/os/hostConfig.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

HostParse parse(std::vector<const char*> args, HostConfig& config, std::string& error) {
    // args is a copy, so the insert leaves the caller's table alone. The count passed on includes
    // the added name: an empty list gives 1.
    args.insert(args.begin(), "brask");
    return parseHostOptions(int(args.size()), args.data(), config, error);
}

TEST(HostOptions, ValuesInBothForms) {
    HostConfig c;
    std::string error;
    // Mixes "--name value" with "--name=value" in one line. A switch such as --log must not
    // swallow the word after it, or --shots would be lost.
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
    // --window also turns realtime on, which is off by default.
    ASSERT_EQ(parse({"--window"}, windowed, error), HostParse::Run) << error;
    EXPECT_TRUE(windowed.window);
    EXPECT_TRUE(windowed.realtime);
    // The unknown option behind --help does not turn the result into Error.
    EXPECT_EQ(parse({"--log", "--help", "--bogus"}, defaults, error), HostParse::Help);
}

TEST(HostOptions, ErrorsNameTheProblem) {
    // A missing value and an empty one get different messages. In the --frames row, -1 is taken as
    // the value, not as another option. 99999999999 is above 2147483647, so it does not fit a
    // 32-bit int.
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

// --date gives the seconds from 2000-01-01 00:00 to noon of the day; only real days from 2000
// to 2099 are taken.
TEST(HostOptions, DateIsNoonOfARealDay) {
    // 2000 is a leap year, so 2000-03-01 is 31 + 29 = 60 days on and 2001-01-01 is 366. For
    // 2026-12-15, 26 years with 7 leap days give 9497 days, and 348 more reach the day: 9845.
    struct {
        const char* value;
        S64 seconds; // -1: refused
    } cases[] = {
        {"2000-01-01", 12 * 3600},
        {"2000-03-01", (31 + 29) * 86400LL + 12 * 3600},
        {"2001-01-01", 366 * 86400LL + 12 * 3600},
        {"2026-12-15", 9845 * 86400LL + 12 * 3600},
        {"2024-02-29", 8825 * 86400LL + 12 * 3600},
        {"2023-02-29", -1},
        {"2026-13-01", -1},
        {"2026-04-31", -1},
        {"2026-00-10", -1},
        {"1999-12-31", -1},
        {"2100-01-01", -1},
        {"2026-1-15", -1},
        {"2026/12/15", -1},
        {"tomorrow", -1},
        {"", -1},
    };
    for (auto& c : cases) {
        HostConfig config;
        std::string error;
        const HostParse result = parse({"--date", c.value}, config, error);
        if (c.seconds < 0) {
            EXPECT_EQ(result, HostParse::Error) << c.value;
            // The empty value gets this message too, not the one about a non-empty value that
            // --disc= gets.
            EXPECT_EQ(error, std::string("option --date: '") + c.value + "' is not a date YYYY-MM-DD from 2000 to 2099");
            // No accepted date can give -1: the earliest, 2000-01-01, gives 43200.
            EXPECT_EQ(config.date, -1) << c.value;
        } else {
            EXPECT_EQ(result, HostParse::Run) << c.value << error;
            EXPECT_EQ(config.date, c.seconds) << c.value;
        }
    }
}

} // namespace
