// The computer's move choice from a root list: depth, score window, mate scores, the cap of ten
// candidates, and a seeded generator.
#include "zarod/game/CAnalyseThread.h"

#include "zarod/giveaway/BraskGiveaway.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace {

// Entries keep the order of the braces, so a position in the score list is the index pickRootMove
// returns. The move texts run a1h1 to a8h1, then a1h2 and on, and stay distinct up to 64 entries.
std::vector<RootEntry> rootList(std::initializer_list<S32> scores) {
    std::vector<RootEntry> list;
    int i = 0;
    for (S32 s : scores) {
        RootEntry e;
        std::snprintf(e.move, sizeof e.move, "a%dh%d", 1 + i % 8, 1 + (i / 8) % 8);
        e.score = s;
        list.push_back(e);
        ++i;
    }
    return list;
}

// Every index the choice makes over many seeds.
std::set<int> choices(const std::vector<RootEntry>& list, S32 best, int depth, int max, int min, bool stopAtMate) {
    // One call shows only one random pick, so the picks of 400 fixed seeds are gathered. The
    // expected sets are compared exactly: an index that should be possible but never comes up
    // fails the test just as a forbidden one does.
    std::set<int> seen;
    for (U32 seed = 0; seed < 400; ++seed) {
        std::mt19937 rng(seed);
        seen.insert(pickRootMove(list.data(), int(list.size()), best, depth, max, min, stopAtMate, rng));
    }
    return seen;
}

TEST(MoveChoice, ByDepthAndWindow) {
    const auto equalBest = rootList({50, 50, 50, 20, 10});
    const auto twelve = rootList({100, 95, 90, 85, 80, 75, 70, 65, 60, 55, 52, 51});
    const auto mateFirst = rootList({30010, 30005, 29000, 100});
    const auto spread = rootList({100, 60, 20});
    const auto far = rootList({100, -50});
    // max and min are offsets from the best score, both ends included. In the spread row the
    // offsets are 0, -40 and -80, so a window from -10 to -45 leaves only index 1. In the
    // twelve-move row even the last offset, -49, lies inside the window, so it is the cap that
    // keeps indices 10 and 11 out.
    struct Case {
        const char* name;
        const std::vector<RootEntry>* list;
        int depth, max, min;
        bool stopAtMate;
        std::set<int> expected;
    } cases[] = {
        {"depth 4 always plays the best", &equalBest, 4, 0, -100, true, {0}},
        {"depth 3, window (0,0): the equal best", &equalBest, 3, 0, 0, true, {0, 1, 2}},
        {"window (0,-50): ten candidates, never the eleventh",
         &twelve,
         2,
         0,
         -50,
         true,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"a mate found is always played", &mateFirst, 3, 0, -200, true, {0}},
        {"giveaway: no stop at mate scores", &mateFirst, 3, 0, -200, false, {0, 1}},
        {"window below the best skips it", &spread, 1, -10, -45, true, {1}},
        {"no candidate: the fallback", &far, 1, -10, -20, true, {-1}},
        {"depth 1 with a wide window", &spread, 1, 0, -100, true, {0, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choices(*c.list, (*c.list)[0].score, c.depth, c.max, c.min, c.stopAtMate), c.expected) << c.name;
}

// The giveaway engine keeps its best move apart from its root list, whose first entry can be
// another move (a pass cut short, or a best move found late in the last pass).
TEST(MoveChoice, GiveawayListPutsTheEnginesBestMoveFirst) {
    auto engine = std::make_unique<BraskGiveaway>();
    // A square is file * 8 + rank, both from zero: e2 is 4 * 8 + 1 = 33 and e4 is 35. The third
    // argument 5 on a7a8 comes out as the suffix k in the move text.
    const sMOVE e2e4 = makeMove(4 * 8 + 1, 4 * 8 + 3, 6), d2d3 = makeMove(3 * 8 + 1, 3 * 8 + 2),
                b1c3 = makeMove(1 * 8 + 0, 2 * 8 + 2), a7a8 = makeMove(0 * 8 + 6, 0 * 8 + 7, 5);
    const sMOVE moves[] = {e2e4, d2d3, b1c3, a7a8};
    const S32 scores[] = {40, 30, 25, -10};
    engine->m_rootCount = 4;
    for (int i = 0; i < 4; ++i) {
        // m_bestMove below carries no such key, so the best move is found in the list only if the
        // top byte is left out of the comparison.
        engine->m_rootMoves[i] = moves[i] | 0x5A000000u; // an ordering key left in the top byte
        engine->m_rootScores[i] = scores[i];
    }
    // The best move stands third in the root list with the older score 25. It has to move to the
    // front with m_bestScore, 60, and appear once, while the others keep their order.
    engine->m_bestMove = b1c3;
    engine->m_bestScore = 60;

    RootEntry list[BraskGiveaway::kRootMax];
    ASSERT_EQ(giveawayRootList(*engine, list), 4);
    const char* expected[] = {"b1c3", "e2e4", "d2d3", "a7a8k"};
    const S32 expectedScores[] = {60, 40, 30, -10};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(list[i].move, expected[i]) << i;
        EXPECT_EQ(list[i].score, expectedScores[i]) << i;
    }
    const std::vector<RootEntry> chosen(list, list + 4);
    EXPECT_EQ(choices(chosen, engine->m_bestScore, 4, 0, 0, false), std::set<int>{0}) << "depth 4 plays the best";
    // The floor is 60 - 25 = 35, so 40 is a candidate and 30 is not.
    EXPECT_EQ(choices(chosen, engine->m_bestScore, 3, 0, -25, false), (std::set<int>{0, 1})) << "window below it";

    engine->m_bestMove = 0; // a search stopped before any move was accepted
    ASSERT_EQ(giveawayRootList(*engine, list), 4);
    EXPECT_STREQ(list[0].move, "e2e4");
    engine->m_rootCount = 0;
    EXPECT_EQ(giveawayRootList(*engine, list), 0);
}

TEST(MoveChoice, EmptyListAndSameSeedSameChoice) {
    std::mt19937 rng(1);
    // An empty list gives the same -1 as a window without candidates, so a result must be checked
    // before it is used as an index.
    EXPECT_EQ(pickRootMove(nullptr, 0, 0, 1, 0, 0, true, rng), -1);
    const auto list = rootList({10, 10, 10, 10, 10, 10});
    for (U32 seed = 0; seed < 20; ++seed) {
        // Each call gets its own generator, because a shared one would have moved on after the
        // first pick.
        std::mt19937 a(seed), b(seed);
        EXPECT_EQ(pickRootMove(list.data(), 6, 10, 2, 0, 0, true, a),
                  pickRootMove(list.data(), 6, 10, 2, 0, 0, true, b));
    }
}

} // namespace
