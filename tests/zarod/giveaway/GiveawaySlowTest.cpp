// Long checks: deeper perft against the reference counts.
#include "GiveawayTestUtil.h"
#include "zarod/giveaway/GiveawayPerft.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(GiveawaySlow, PerftDepth6MatchesReference) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/giveaway/perft-depth6.txt");
    std::string line;
    int cases = 0;
    auto e = makeEngine();
    while (std::getline(in, line)) {
        auto a = line.find(';'), b = line.rfind(';');
        if (a == std::string::npos || a == b)
            continue;
        std::string fen = line.substr(0, a);
        ASSERT_TRUE(e->SetPosition(fen.c_str()));
        U64 nodes = 0;
        ASSERT_TRUE(giveawayPerft(*e, std::stoi(line.substr(a + 1, b - a - 1)), &nodes));
        EXPECT_EQ(nodes, std::stoull(line.substr(b + 1))) << fen;
        ++cases;
    }
    EXPECT_GE(cases, 1);
}
