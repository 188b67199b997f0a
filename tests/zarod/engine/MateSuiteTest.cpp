// Forced mates in 1 to 3 found by an independent program (tests/data/zarod/mate-suite.txt, made
// by make-mate-suite.py beside it): the engine finds a mate at a fixed depth.
#include "EngineTest.h"
#include "zarod/engine/CBraskEngine.h"

#include <fstream>
#include <sstream>

namespace {

struct MateCase {
    int mateIn;
    std::string move, fen;
};

std::vector<MateCase> loadMates() {
    std::vector<MateCase> cases;
    std::ifstream in(BRASK_TEST_DATA "/zarod/mate-suite.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        MateCase c;
        if (ls >> c.mateIn >> c.move && std::getline(ls >> std::ws, c.fen))
            cases.push_back(c);
    }
    return cases;
}

} // namespace

using MateSuite = EngineTest;

TEST_F(MateSuite, FindsEveryMate) {
    const std::vector<MateCase> cases = loadMates();
    ASSERT_GE(cases.size(), 30u);
    int solved = 0;
    for (const MateCase& c : cases) {
        CBraskEngine e;
        e.Init(4096);
        e.setPauses(false);
        ASSERT_TRUE(e.SetPosition(c.fen.c_str())) << c.fen;
        e.SetDepth(2 * c.mateIn + 1);
        e.Analyse(0);
        char text[8];
        e.m_BestMove.toString(text);
        const bool mate = e.m_nBestScore > 30000;
        EXPECT_TRUE(mate) << c.fen << " (reference " << c.move << ", played " << text << ", score " << e.m_nBestScore
                          << ")";
        solved += mate;
    }
    RecordProperty("solved", solved);
}
