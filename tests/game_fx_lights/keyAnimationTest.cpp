// The key-string animator shared by the animated light and the sun flare.
#include "game/fx/keyAnimation.h"

#include <gtest/gtest.h>

using KeyAnimation::Channel;

namespace {

// A channel of `keys` over `time` seconds after `seconds` have passed in one step.
F32 after(const char* keys, F32 time, F32 seconds, bool lerp, F32 min = 0, F32 max = 25) {
    Channel c;
    c.rate = KeyAnimation::keyRate(KeyAnimation::keyCount(keys), time, 0);
    EXPECT_TRUE(c.advance(seconds, time));
    return c.value(keys, lerp, min, max);
}

TEST(KeyAnimationTest, DefaultPassOverFiveSeconds) {
    EXPECT_FLOAT_EQ(KeyAnimation::keyRate(3, 5, 0), 0.4f);
    struct Case {
        F32 seconds;
        F32 value;
    } cases[] = {
        {0.0f, 0.0f},   // the first key
        {1.25f, 12.5f}, // halfway up
        {2.5f, 25.0f},  // the maximum
        {3.75f, 12.5f}, // halfway down
        {5.0f, 0.0f},   // an elapsed time equal to the time stays at the last key
        {5.1f, 1.0f},   // the pass has restarted at 0.1 s
        {10.0f, 0.0f},  // a whole number of passes ends on the last key, not the first
        {12.5f, 25.0f}, // two and a half passes in one step
    };
    for (const Case& c : cases)
        EXPECT_NEAR(after("AZA", 5, c.seconds, true), c.value, 1e-3f) << c.seconds << " s";
}

TEST(KeyAnimationTest, WithoutLerpTheValueStepsFromKeyToKey) {
    struct Case {
        F32 seconds;
        F32 value;
    } cases[] = {{0.0f, 0}, {1.0f, 0}, {2.49f, 0}, {2.5f, 25}, {4.99f, 25}, {5.0f, 0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(after("AZA", 5, c.seconds, false), c.value) << c.seconds << " s";
}

TEST(KeyAnimationTest, LettersCaseAndOtherCharacters) {
    EXPECT_FLOAT_EQ(KeyAnimation::keyRate(1, 5, 7), 0.0f) << "one key: rate 0";
    EXPECT_FLOAT_EQ(after("M", 5, 3.0f, true), 12.0f) << "one key stays at its value";
    for (F32 t : {0.0f, 1.0f, 2.5f, 4.0f, 5.0f})
        EXPECT_FLOAT_EQ(after("az", 5, t, true), after("AZ", 5, t, true)) << t;
    EXPECT_FLOAT_EQ(after("AZ", 5, 2.5f, true, 10, 20), 15.0f);
    // Other characters go through the same formula and land outside the extents.
    EXPECT_FLOAT_EQ(KeyAnimation::lerpKey("0", 0, 0, 0, 25, 0), F32('0' - 'A'));
    EXPECT_FLOAT_EQ(KeyAnimation::lerpKey("~", 0, 0, 0, 25, 0), F32('~' - 'A'));
    EXPECT_FLOAT_EQ(KeyAnimation::lerpKey("\xC8", 0, 0, 0, 25, 0), F32(S8(U8(0xC8) - 65)));
}

TEST(KeyAnimationTest, PositionsNeverPassTheLastKey) {
    // Read at positions of a longer string (short green keys): the last key, never past it.
    EXPECT_FLOAT_EQ(KeyAnimation::lerpKey("AZ", 5, 6, 0, 25, 0.5f), 25.0f);
    EXPECT_FLOAT_EQ(KeyAnimation::lerpKey("AZ", 0, 9, 0, 25, 0.5f), 12.5f);
    EXPECT_FLOAT_EQ(KeyAnimation::lerpKey("", 3, 4, 2, 25, 0.5f), 2.0f);
    EXPECT_FLOAT_EQ(KeyAnimation::lerpKey(nullptr, 0, 0, 2, 25, 0), 2.0f);
    // A rate kept from a shorter time carries the position far past the end.
    Channel c;
    c.rate = 100.0f;
    ASSERT_TRUE(c.advance(4.0f, 5.0f));
    EXPECT_FLOAT_EQ(c.value("AZ", true, 0, 25), 25.0f);
    c.rate = 4294967296.0f * 4;
    EXPECT_FLOAT_EQ(c.value("AZ", true, 0, 25), 25.0f);
}

TEST(KeyAnimationTest, ChannelTimesAtOrBelowZeroLeaveTheChannelAlone) {
    for (F32 time : {0.0f, -1.0f, -0.0f}) {
        Channel c;
        c.elapsed = 0.25f;
        EXPECT_FALSE(c.advance(1.0f, time)) << time;
        EXPECT_FLOAT_EQ(c.elapsed, 0.25f);
    }
    // A huge pause against a tiny time wraps in one step.
    Channel c;
    ASSERT_TRUE(c.advance(4294967.0f, 0.1f));
    EXPECT_GT(c.elapsed, 0.0f);
    EXPECT_LE(c.elapsed, 0.1f);
}

TEST(KeyAnimationTest, RatesUseTheCountAsUnsigned) {
    EXPECT_FLOAT_EQ(KeyAnimation::keyRate(0, 1, 0), 4294967295.0f);
    EXPECT_FLOAT_EQ(KeyAnimation::keyRate(3, 0, 0.25f), 0.25f) << "a time of 0 keeps the rate";
    EXPECT_EQ(KeyAnimation::keyCount(nullptr), 0u);
    EXPECT_EQ(KeyAnimation::keyCount("ABCDEF"), 6u);
}

} // namespace
