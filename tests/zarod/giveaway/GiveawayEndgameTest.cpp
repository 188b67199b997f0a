// The generated two-man tables: layout, checksum, and agreement of every stored value with a
// one-ply look-ahead over the stored values, using the engine's own move generator.
#include "zarod/giveaway/GiveawayEndgame.h"
#include "GiveawayTestUtil.h"
#include "zarod/giveaway/GiveawayTables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace giveaway;

TEST(GiveawayEndgame, TablesHaveTheirSizesAndChecksum) {
    U32 hash = 2166136261u; // FNV-1a, as printed by giveaway-egtb
    size_t bytes = 0;
    for (int n = 0; n < kEndings; ++n) {
        int a, b;
        endingKinds(n, &a, &b);
        ASSERT_GE(a, 0);
        int expected = a == 0 ? (b == 0 ? 1152 : 1536) : 640;
        EXPECT_EQ(aEGInfo[n].entries, expected) << n;
        for (const S8* t : {aEGInfo[n].whiteToMove, aEGInfo[n].blackToMove})
            for (int i = 0; i < aEGInfo[n].entries; ++i, ++bytes)
                hash = (hash ^ U8(t[i])) * 16777619u;
    }
    EXPECT_EQ(bytes, 36864u);
    EXPECT_EQ(hash, 0xC9ABD2FCu);
}

namespace {

struct Placement {
    int whiteCode, whiteSquare, blackCode, blackSquare, side;
};

// Decodes entry i of ending n for the side to move (0: the first man's side) into a placement
// with the first man white; false for an unused index.
bool decode(int n, int i, int side, Placement* p) {
    int a, b;
    endingKinds(n, &a, &b);
    auto find = [](const S8* table, int index) {
        for (int s = 0; s < 64; ++s)
            if (table[s] == index)
                return s;
        return -1;
    };
    int as, bs;
    if (a != 0)
        as = find(nInxBoard8, i / 64), bs = i % 64;
    else if (b != 0)
        as = find(nInxBoard2W, i / 64), bs = i % 64;
    else
        as = find(nInxBoard2W, i / 48), bs = find(nInxBoard2B, i % 48);
    if (as < 0 || bs < 0)
        return false;
    *p = {2 * a + 2, as, 2 * b + 3, bs, side};
    return true;
}

// Value of a node made by DoMove, seen from its side to move, by the tables (or +0 for a side
// with no men: it has won on the spot).
int childValue(BraskGiveaway& e, sNODE* c, bool* wonAtOnce) {
    *wonAtOnce = !(c->material & PieceTest[c->side]);
    if (*wonAtOnce)
        return 0;
    return e.GetEGValue(c);
}

} // namespace

TEST(GiveawayEndgame, EveryValueAgreesWithOnePlyLookAhead) {
    auto e = makeEngine();
    int checked = 0;
    for (int n = 0; n < kEndings; ++n) {
        for (int side = 0; side < 2; ++side) {
            const S8* table = side == 0 ? aEGInfo[n].whiteToMove : aEGInfo[n].blackToMove;
            for (int i = 0; i < aEGInfo[n].entries; ++i) {
                Placement p;
                if (!decode(n, i, side, &p))
                    continue;
                int stored = table[i];
                if (p.whiteSquare == p.blackSquare) {
                    ASSERT_EQ(stored, -128) << n << ":" << i;
                    continue;
                }
                sPOS pos{};
                pos.board[p.whiteSquare] = U8(p.whiteCode);
                pos.board[p.blackSquare] = U8(p.blackCode);
                pos.side = U8(side);
                e->EnterPosition(&pos);
                e->InitMoveList();
                sNODE* root = &e->m_nodes[0];
                root->listBegin = root->listEnd = e->m_moveStack;
                // The lookup of the position itself must land on this entry.
                ASSERT_EQ(e->GetEGValue(root), stored) << "ending " << n << " index " << i << " side " << side;

                int count = e->GetCaptures(root);
                if (count == 0)
                    count = e->GetMoves(root, ~U64(0));
                if (count == 0) {
                    EXPECT_EQ(stored, 1) << "a side that cannot move wins at once: " << n << ":" << i;
                    ++checked;
                    continue;
                }
                int bestWin = 1000, longestLoss = 0;
                bool draw = false;
                for (int k = 0; k < count; ++k) {
                    sNODE* c = e->DoMove(root, root->listBegin[k]);
                    bool won;
                    int v = childValue(*e, c, &won);
                    ASSERT_NE(v, -128);
                    int plies = won ? 0 : v == 1 ? 0 : v; // +1 marks a side that cannot move
                    if (won || v > 0) {
                        if (plies + 1 > longestLoss)
                            longestLoss = plies + 1;
                    } else if (v < 0) {
                        if (1 - v < bestWin)
                            bestWin = 1 - v;
                    } else {
                        draw = true;
                    }
                }
                int expected = bestWin < 1000 ? bestWin : draw ? 0 : -longestLoss;
                EXPECT_EQ(stored, expected) << "ending " << n << " index " << i << " side " << side;
                ++checked;
                if (HasFailure())
                    return;
            }
        }
    }
    EXPECT_GT(checked, 30000);
}

TEST(GiveawayEndgame, CommittedTablesAreWhatTheGeneratorWrites) {
    std::string out = testing::TempDir() + "giveaway-egtb-check.cpp";
    std::string cmd = std::string(GIVEAWAY_EGTB_PATH) + " " + out + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::string fresh = slurp(out), committed = slurp(GIVEAWAY_EGTB_DATA);
    ASSERT_FALSE(committed.empty());
    EXPECT_TRUE(fresh == committed)
        << "regenerate with: build/bin/giveaway-egtb src/zarod/giveaway/GiveawayEndgameData.cpp";
    std::remove(out.c_str());
}
