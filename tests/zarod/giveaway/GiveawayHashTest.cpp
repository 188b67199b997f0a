/*
 * Checks the engine's hash table and its draw detection through the node array. A test puts a node
 * on the search path, stores a result with StoreHashEntry and reads it back with ProbeHashTable.
 * The probe returns the stored depth on a hit, -128 on a miss and 127 on a draw, and writes score,
 * flags and move into the node.
 */
#include "GiveawayTestUtil.h"

#include <gtest/gtest.h>

namespace {
// A search-path node for the current root, as SearchMove would prepare it.
sNODE* pathNode(BraskGiveaway& e, int ply, S8 depth) {
    e.InitMoveList();
    sNODE* n = &e.m_nodes[ply];
    *n = e.m_nodes[0];
    n->ply = U8(ply);
    n->depth = depth;
    n->reversible = 0;
    // Draw detection reads this history rather than the node's key, so the entry gets a number of
    // its own.
    e.m_keyHistory[ply] = 0x1234;
    return n;
}
} // namespace

TEST(GiveawayHash, PagesWrapOverSmallTables) {
    auto e = makeEngine();
    ASSERT_EQ(e->SetHashTable(1000), 1);
    EXPECT_EQ(e->m_hashSize, 1024u);
    for (int i = 1; i < BraskGiveaway::kHashPages; ++i)
        ASSERT_EQ(e->m_hashPages[i], e->m_hashPages[0]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e->m_hashPages[0]) % 64, 0u);

    // 5000 drops to 4096, four pages of 1024 bytes, so page 5 lands on 5 mod 4 = 1 and page 4 on
    // the base again.
    ASSERT_EQ(e->SetHashTable(5000), 1);
    EXPECT_EQ(e->m_hashSize, 4096u);
    auto* base = reinterpret_cast<U8*>(e->m_hashPages[0]);
    EXPECT_EQ(reinterpret_cast<U8*>(e->m_hashPages[5]), base + 1024);
    EXPECT_EQ(reinterpret_cast<U8*>(e->m_hashPages[4]), base);

    ASSERT_EQ(e->SetHashTable(0x100000), 1);
    base = reinterpret_cast<U8*>(e->m_hashPages[0]);
    EXPECT_EQ(reinterpret_cast<U8*>(e->m_hashPages[1023]), base + 1023 * 1024);
}

TEST(GiveawayHash, DrawRules) {
    auto e = makeEngine("n6n/8/8/8/8/8/8/N6N w - - 0 1");
    sNODE* n = pathNode(*e, 6, 3);
    n->reversible = 100;
    EXPECT_EQ(e->ProbeHashTable(n), 127);
    EXPECT_EQ(n->score, 0);

    // An equal key counts at distance 4 or 6, not 2 or 3, and only when the reversible count
    // covers the distance: 6 back with a count of 5 is no draw.
    struct Case {
        int back; // ply distance of the equal key
        int reversible;
        bool draw;
    } cases[] = {{4, 4, true}, {6, 6, true}, {2, 6, false}, {4, 3, false}, {6, 5, false}, {3, 6, false}};
    for (const auto& c : cases) {
        n = pathNode(*e, 6, 3);
        // Distinct keys wipe the match left by the previous case; negative indexes hold positions
        // from before the root.
        for (int i = -10; i < 6; ++i)
            e->m_keyHistory[i] = 0x9000 + i;
        e->m_keyHistory[6 - c.back] = e->m_keyHistory[6];
        n->reversible = U8(c.reversible);
        EXPECT_EQ(e->ProbeHashTable(n) == 127, c.draw) << c.back << " " << c.reversible;
    }
}

TEST(GiveawayHash, RepetitionOnTheSearchPathIsADraw) {
    auto e = makeEngine("n6n/8/8/8/8/8/8/N6N w - - 0 1");
    e->InitMoveList();
    sNODE* n = &e->m_nodes[0];
    const char* cycle[4] = {"a1b3", "a8b6", "b3a1", "b6a8"};
    for (const char* m : cycle)
        n = e->DoMove(n, makeMove(sq(m), sq(m + 2)));
    EXPECT_EQ(n->ply, 4);
    EXPECT_EQ(e->ProbeHashTable(n), 127);
    sNODE* two = &e->m_nodes[2];
    EXPECT_NE(e->ProbeHashTable(two), 127);
}

TEST(GiveawayHash, DecidedScoresAreStoredRelativeToTheNode) {
    auto e = makeEngine();
    sNODE* n = pathNode(*e, 3, 5);
    // A win at ply 10 is 7 plies away from ply 3, so at ply 5 the same entry must read as ply 12.
    // The move's top byte is dropped on the way.
    n->best = 32759 - 10;
    n->flags = 0x10;
    n->bestMove = makeMove(sq("e2"), sq("e4"), 6) | 0x55000000u;
    e->StoreHashEntry(n);

    sNODE* later = pathNode(*e, 5, 2);
    EXPECT_EQ(e->ProbeHashTable(later), 5);
    EXPECT_EQ(later->score, 32759 - 12);
    EXPECT_EQ(later->hashFlags, 0x10);
    EXPECT_EQ(later->hashMove, makeMove(sq("e2"), sq("e4"), 6));

    n->best = -(32759 - 10);
    e->StoreHashEntry(n);
    EXPECT_EQ(e->ProbeHashTable(later), 5);
    EXPECT_EQ(later->score, -(32759 - 12));
}

TEST(GiveawayHash, ShallowerResultsDoNotReplaceDeeperOnes) {
    auto e = makeEngine();
    sNODE* n = pathNode(*e, 1, 8);
    n->best = 100;
    n->flags = 0;
    e->StoreHashEntry(n);
    n->depth = 5;
    n->best = 200;
    e->StoreHashEntry(n);
    EXPECT_EQ(e->ProbeHashTable(n), 8);
    EXPECT_EQ(n->score, 100);
    // Depth 5 left the stored 8 alone, yet 6 overwrites it: a slightly shallower result can still
    // replace a deeper one.
    n->depth = 6;
    n->best = 300;
    e->StoreHashEntry(n);
    EXPECT_EQ(e->ProbeHashTable(n), 6);
    EXPECT_EQ(n->score, 300);

    // Another side to move is another position.
    n->side ^= 1;
    EXPECT_EQ(e->ProbeHashTable(n), -128);
    EXPECT_EQ(n->hashMove, 0u);
    e->ClearHashtables();
    n->side ^= 1;
    EXPECT_EQ(e->ProbeHashTable(n), -128);
}

TEST(GiveawayHash, WithoutATableEveryProbeMisses) {
    BraskGiveaway* e = new BraskGiveaway; // never initialised: no table
    sNODE* n = &e->m_nodes[1];
    n->ply = 1;
    n->depth = 3;
    n->best = 5;
    e->StoreHashEntry(n);
    e->ClearHashTable();
    EXPECT_EQ(e->ProbeHashTable(n), -128);
    delete e;
}
