// The light update grouper: keys spread over bits 3 to 10 as the instance creates it.
#include "interior/lightUpdateGrouper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keys as the instance makes them: detail level x 65536 + light index.
LightUpdateGrouper twentyLights() {
    // Both ends of the range count, so 3 to 10 gives eight bits. The first twelve keys are 0 to 11
    // (level 0), the other eight 65536 to 65543 (level 1).
    LightUpdateGrouper g(3, 10);
    for (U32 i = 0; i < 20; i++)
        g.addKey((i / 12) * 65536 + i % 12);
    return g;
}

// Must follow the same formula as twentyLights(), since the tests name keys by the order they were
// added: position 13 is key 65537.
U32 keyAt(U32 position) {
    return (position / 12) * 65536 + position % 12;
}

} // namespace

TEST(LightUpdateGrouper, TwentyKeysOverBitsThreeToTenGoRoundTheBitsInTurn) {
    LightUpdateGrouper g = twentyLights();
    for (U32 i = 0; i < 20; i++)
        EXPECT_EQ(g.getKeyMask(keyAt(i)), 1u << (3 + i % 8)) << "position " << i;
    // The same rule as a literal: position 9 wraps to bit 3 + 9 % 8 = 4.
    EXPECT_EQ(g.getKeyMask(keyAt(9)), 0x10u);

    struct Row {
        U32 bit;
        std::vector<U32> positions;
    };
    // Twenty keys over eight bits leave 20 % 8 = 4 bits with a third key, here bits 3 to 6.
    const Row rows[] = {{3, {0, 8, 16}}, {4, {1, 9, 17}}, {5, {2, 10, 18}}, {6, {3, 11, 19}},
                        {7, {4, 12}},    {8, {5, 13}},    {9, {6, 14}},     {10, {7, 15}}};
    LightUpdateGrouper::BitIterator it = g.begin();
    for (const Row& row : rows) {
        ASSERT_TRUE(it.valid());
        EXPECT_EQ(it.getBit(), row.bit);
        EXPECT_EQ(it.getMask(), 1u << row.bit);
        std::vector<U32> expected;
        for (U32 p : row.positions)
            expected.push_back(keyAt(p));
        EXPECT_EQ(it.keys(), expected) << "bit " << row.bit;
        it++;
    }
    EXPECT_FALSE(it.valid());
    EXPECT_EQ(it.getNumKeys(), 0u);
}

TEST(LightUpdateGrouper, KeysNeverAddedAndRepeatedKeys) {
    LightUpdateGrouper g(3, 10);
    EXPECT_EQ(g.getKeyMask(0), 0u);
    g.addKey(7);
    g.addKey(8);
    g.addKey(7); // second position would be bit 5
    EXPECT_EQ(g.getKeyMask(7), 1u << 3);
    EXPECT_EQ(g.getKeyMask(8), 1u << 4);
    EXPECT_EQ(g.getKeyMask(9), 0u);
}

TEST(LightUpdateGrouper, FewerKeysThanBitsStopAtTheFirstBitWithoutKeys) {
    LightUpdateGrouper g(3, 10);
    g.addKey(100);
    g.addKey(200);
    U32 visited = 0;
    for (LightUpdateGrouper::BitIterator it = g.begin(); it.valid(); ++it) {
        ASSERT_EQ(it.getNumKeys(), 1u);
        visited++;
    }
    EXPECT_EQ(visited, 2u);
}

TEST(LightUpdateGrouper, EmptyAndWideRanges) {
    // The start lies above the end, so the range holds no bit for the added key.
    LightUpdateGrouper backwards(10, 3);
    backwards.addKey(1);
    EXPECT_FALSE(backwards.begin().valid());
    EXPECT_EQ(backwards.begin().getNumKeys(), 0u);
    EXPECT_EQ(backwards.getKeyMask(1), 0u);

    // Bits past the mask's width give no mask, never an oversized shift.
    LightUpdateGrouper wide(30, 33);
    for (U32 k = 0; k < 4; k++)
        wide.addKey(k);
    // Keys 0 to 3 fall on bits 30 to 33; key 1 takes the highest bit of a U32.
    EXPECT_EQ(wide.getKeyMask(1), 1u << 31);
    EXPECT_EQ(wide.getKeyMask(2), 0u);
    EXPECT_EQ(wide.getKeyMask(3), 0u);
    LightUpdateGrouper::BitIterator it = wide.begin();
    ++it;
    ++it;
    // Now at bit 32, which holds key 2: a valid position can have a mask of 0.
    EXPECT_TRUE(it.valid());
    EXPECT_EQ(it.getMask(), 0u);
}

TEST(LightUpdateGrouper, NoGrouperNoKeys) {
    // A default iterator belongs to no grouper, so resetting it must leave it empty.
    LightUpdateGrouper::BitIterator it;
    EXPECT_FALSE(it.valid());
    it.resetKeyArray();
    EXPECT_EQ(it.getNumKeys(), 0u);
}
