#include "zarod/engine/Lowlevel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

class Lowlevel : public ::testing::Test {
protected:
    void SetUp() override { init_lowlevel(); }
    void TearDown() override { cleanup_lowlevel(); }
};

TEST_F(Lowlevel, BitTablesMatchTheCompiler) {
    EXPECT_EQ(byFirstbittab[0], 127);
    EXPECT_EQ(byLastbittab[0], 127);
    EXPECT_EQ(byBitnumtab[0], 0);
    for (U32 v = 1; v < 65536; ++v) {
        ASSERT_EQ(byFirstbittab[v], __builtin_ctz(v)) << v;
        ASSERT_EQ(byLastbittab[v], 31 - __builtin_clz(v)) << v;
        ASSERT_EQ(byBitnumtab[v], __builtin_popcount(v)) << v;
    }
}

TEST_F(Lowlevel, CastleAndSquareMasks) {
    EXPECT_EQ(cfCastlemask[0x40], 12); // e1: a king move clears both white rights
    EXPECT_EQ(cfCastlemask[0x77], 11); // h8: black short
    EXPECT_EQ(cfCastlemask[0x00], 13);
    EXPECT_EQ(cfCastlemask[0x70], 14);
    EXPECT_EQ(cfCastlemask[0x07], 7);
    EXPECT_EQ(cfCastlemask[0x47], 3);
    EXPECT_EQ(cfCastlemask[0x43], 15);
    EXPECT_EQ(bbBitmask[0x08], 0u);
    EXPECT_EQ(bbBitmask[0x10], U64(1) << 8);
    EXPECT_EQ(bbBitmask[0x00], U64(1));
    EXPECT_EQ(bbBitmask[0x77], U64(1) << 63);
}

TEST_F(Lowlevel, PawnRaceRules) {
    // Race orientation: row 0 is the promotion row, the pawn moves 16 lower.
    const int p = 0x34;
    EXPECT_EQ(CanPawnRunWTM(p, p, 0x70), 0);       // defending king on the pawn
    EXPECT_NE(CanPawnRunWTM(0x51, p, 0x60), 0);    // kings adjacent
    EXPECT_NE(CanPawnRunWTM(0x02, 0x04, 0x70), 0); // already promoted
    EXPECT_EQ(CanPawnRunWTM(0x24, p, 0x70), 0);    // blocked in front
    EXPECT_NE(CanPawnRunWTM(0x88, p, 0x70), 0);    // no defender on the board
}

// With the own king far away and out of the way, the table follows the rule of the square.
TEST_F(Lowlevel, PawnRaceFollowsTheRuleOfTheSquare) {
    const int f = 0x70; // own king on its back row, column 0
    int checked = 0;
    for (int row = 1; row <= 6; ++row) {
        for (int col = 3; col < 4; ++col) {
            const int p = row * 16 + col;
            const int moves = row == 6 ? 5 : row; // the first step may be a double one
            for (int d = 0; d < 128; ++d) {
                if ((d & 0x88) || d == p)
                    continue;
                int dr = d >> 4, dc = d & 15;
                if (std::abs(dr - (f >> 4)) <= 1 && std::abs(dc - (f & 15)) <= 1)
                    continue;
                if (dr >= row && std::abs(dc - col) <= 1 && dr <= row + 1)
                    continue; // beside or just behind the pawn: captures and checks decide, not the race
                int distance = std::max(dr, std::abs(dc - col));
                bool runs = distance > moves;
                if (dr == row - 1 && std::abs(dc - col) == 1)
                    continue; // the pawn attacks the king
                ++checked;
                EXPECT_EQ(CanPawnRun(1, d, p, f) != 0, runs) << "pawn " << std::hex << p << " king " << d;
                EXPECT_EQ(CanPawnRun(0, d, p, f) != 0, distance > moves + 1 && runs)
                    << "defender to move, pawn " << std::hex << p << " king " << d;
            }
        }
    }
    EXPECT_GT(checked, 200);
}

TEST(LowlevelBuild, RaceTableIsStableAndKeysAreFresh) {
    init_lowlevel();
    std::vector<U32> race(tCanRun, tCanRun + 6144);
    std::vector<U64> keys;
    for (int i = 0; i < 1024; ++i)
        keys.push_back(oRandomtable[i].value());
    init_lowlevel();
    EXPECT_EQ(race, std::vector<U32>(tCanRun, tCanRun + 6144));
    int same = 0;
    for (int i = 0; i < 1024; ++i)
        same += keys[i] == oRandomtable[i].value();
    EXPECT_EQ(same, 0);
    cleanup_lowlevel();
}
