// Whole games played by a script against the computer through the worker thread, polling GetMove
// as the game's screens do, in standard chess, giveaway chess and from a Zarod960 start. The
// printed move list must be the controller's history, and every move in it legal when replayed.
#include "ScriptFixture.h"

#include "console/console.h"
#include "zarod/game/CBraskProfiles.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class GameScriptTest : public ScriptTest {
protected:
    struct Game {
        std::vector<std::string> moves;
        std::string result;
        int plies = -1;
    };

    // Plays with the computer at fixed depth `depth` after `setup`, and reads what it printed.
    Game play(const std::string& setup, int depth, bool giveaway = false) {
        restart("B.SetDepth(" + std::to_string(depth) + "); " + setup);
        Con::evaluate(readFile(std::string(BRASK_TEST_DATA) + "/zarod/game/scriptDisc/playGame.cs").c_str(), false,
                      "playGame.cs");
        const std::string out = echoes(after + "playGame(B, 400, 50000000, " + (giveaway ? "1" : "0") + ");");
        Game g;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string tag, word;
            words >> tag;
            if (tag == "moves:")
                while (words >> word)
                    g.moves.push_back(word);
            else if (tag == "result:")
                words >> g.result >> g.plies;
        }
        return g;
    }

    // The history the controller holds is the printed list.
    void expectHistoryIs(const Game& g) {
        ASSERT_EQ(brask_GetNumPlys(), int(g.moves.size()) + 1);
        for (size_t i = 0; i < g.moves.size(); ++i)
            EXPECT_EQ(echoes("echo(B.GetPlyMove(" + std::to_string(i + 1) + "));"), g.moves[i] + "\n");
    }
    int brask_GetNumPlys() { return std::atoi(echoes("echo(B.GetNumPlys());").c_str()); }

    // Replays the list on a controller of our own: every move legal, and the end as reported.
    void replay(const Game& g, int mode, int start960) {
        echoes("B.Quit();");
        CBrask::ResetDefaults();
        CBrask::m_ZarodMode = mode;
        CBrask::m_TimeMode = CBrask::TimeDepth;
        brask->Init();
        if (start960 >= 0)
            brask->SetPosition960(U32(start960));
        for (const std::string& m : g.moves) {
            ASSERT_TRUE(brask->IsLegalMove(m.c_str())) << m;
            ASSERT_TRUE(brask->EnterMove(m.c_str(), 0)) << m;
        }
        if (g.result == "won" || g.result == "lost") {
            EXPECT_TRUE(brask->IsMate());
            // The player (White) to move and mated loses; in giveaway chess it wins.
            EXPECT_EQ(brask->GetTurno() == 0, (g.result == "lost") != (mode == CBrask::ZarodGiveaway));
        } else if (g.result == "drawn") {
            EXPECT_TRUE(brask->IsDraw());
        }
    }

    std::string after;
};

TEST_F(GameScriptTest, StandardGameAgainstTheComputer) {
    const Game g = play("", 3);
    ASSERT_NE(g.result, "");
    EXPECT_NE(g.result, "no move");
    EXPECT_EQ(g.plies, int(g.moves.size()));
    ASSERT_GT(g.moves.size(), 2u);
    expectHistoryIs(g);
    // The player's statistics counted the result.
    CBraskProfiles* p = CBraskProfiles::Ref();
    EXPECT_EQ(p->GetGamesWon() + p->GetGamesLost() + p->GetGamesTied(), g.result == "unfinished" ? 0 : 1);
    EXPECT_EQ(p->GetGamesLost(), g.result == "lost" ? 1 : 0);
    replay(g, CBrask::ZarodStandard, -1);
}

TEST_F(GameScriptTest, GiveawayGameAgainstTheComputer) {
    const Game g = play("B.SetZarodMode(1);", 2, true);
    ASSERT_NE(g.result, "");
    EXPECT_NE(g.result, "no move");
    EXPECT_EQ(g.plies, int(g.moves.size()));
    expectHistoryIs(g);
    replay(g, CBrask::ZarodGiveaway, -1);
}

TEST_F(GameScriptTest, Zarod960GameAgainstTheComputer) {
    after = "B.SetPosition960(959); echo(\"start:\" SPC B.GetFEN());";
    const Game g = play("B.SetZarodMode(2);", 3);
    ASSERT_NE(g.result, "");
    EXPECT_NE(g.result, "no move");
    expectHistoryIs(g);
    EXPECT_EQ(echoes("echo(B.GetPlyFEN(0));"), "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w - -\n");
    replay(g, CBrask::ZarodRandom, 959);
}

} // namespace
