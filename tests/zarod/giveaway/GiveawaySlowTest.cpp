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

// Self-play through the UCI front end: every move it answers must be legal for a referee engine,
// and every game must reach its end without a crash.
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the UCI engine as a child process, with one pipe to its input and one from its output.
// Check ok() first: the constructor cannot return a failure, and send and waitFor need both
// streams open.
class UciProcess {
public:
    UciProcess() {
        int toChild[2], fromChild[2];
        if (pipe(toChild) || pipe(fromChild))
            return;
        mPid = fork();
        if (mPid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            // Were the child to keep this write end, it would never see its input close.
            close(toChild[1]);
            close(fromChild[0]);
            execl(GIVEAWAY_UCI_PATH, GIVEAWAY_UCI_PATH, (char*)nullptr);
            // Reached only when execl fails; _exit skips the exit handlers and stdio buffers
            // copied from the parent.
            _exit(127);
        }
        close(toChild[0]);
        // A write end left open here would keep waitFor blocked after the engine has died.
        close(fromChild[1]);
        mIn = fdopen(toChild[1], "w");
        mOut = fdopen(fromChild[0], "r");
    }
    ~UciProcess() {
        // The quit command and the closed input let the engine end before waitpid blocks on it.
        if (mIn) {
            send("quit");
            std::fclose(mIn);
        }
        if (mOut)
            std::fclose(mOut);
        if (mPid > 0)
            waitpid(mPid, nullptr, 0);
    }
    bool ok() const { return mIn && mOut && mPid > 0; }
    void send(const std::string& line) {
        std::fprintf(mIn, "%s\n", line.c_str());
        // Output to a pipe is buffered, so without the flush the engine would not see the command
        // and waitFor would hang.
        std::fflush(mIn);
    }
    // Reads lines until one starts with the prefix; empty when the process ended.
    std::string waitFor(const std::string& prefix) {
        char buf[4096];
        while (std::fgets(buf, sizeof buf, mOut)) {
            std::string line(buf);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            // Lines that do not match are dropped, so waits must follow the order in which the
            // engine prints.
            if (line.rfind(prefix, 0) == 0)
                return line;
        }
        return "";
    }

private:
    pid_t mPid = -1;
    FILE* mIn = nullptr;
    FILE* mOut = nullptr;
};

void playGames(int first, int count) {
    // Writing to an engine that has died would otherwise kill the test process; this way waitFor
    // returns empty and the assertion names the game.
    std::signal(SIGPIPE, SIG_IGN);
    UciProcess uci;
    ASSERT_TRUE(uci.ok());
    uci.send("uci");
    ASSERT_NE(uci.waitFor("option name UCI_Variant").find("giveaway"), std::string::npos);
    ASSERT_EQ(uci.waitFor("uciok"), "uciok");
    uci.send("setoption name UCI_Variant value giveaway");
    for (int game = first; game < first + count; ++game) {
        auto referee = makeEngine();
        // The game number is the seed, so its opening moves can be reproduced.
        std::mt19937 rng(game);
        std::string moves;
        uci.send("ucinewgame");
        int ply = 0;
        for (; ply < 400; ++ply) {
            if (referee->isAhogado())
                break; // the side to move has won
            referee->InitMoveList();
            if (referee->m_nodes[0].reversible >= 100)
                break;
            std::string move;
            if (ply < 4) { // a few random opening moves make the games differ
                auto list = rootMoves(*referee);
                move = list[rng() % list.size()];
            } else {
                // The whole game is sent each time; the list already starts with a space.
                uci.send("position startpos moves" + moves);
                uci.send("go movetime 100");
                std::string answer = uci.waitFor("bestmove ");
                ASSERT_FALSE(answer.empty()) << "engine ended in game " << game;
                move = answer.substr(9);
            }
            // This check has to come before EnterMove, which would accept a quiet move where a
            // capture is compulsory.
            ASSERT_EQ(referee->isMovimientoLegal(move.c_str()), 1)
                << "game " << game << " ply " << ply << ": " << move << " in " << fenOf(*referee);
            ASSERT_EQ(referee->EnterMove(move.c_str()), 1);
            moves += " " + move;
        }
        // The first four plies are random, so more than 4 means the engine answered at least once.
        EXPECT_GT(ply, 4) << "game " << game;
    }
}

} // namespace

TEST(GiveawaySlow, SelfPlayGames1To5) {
    // The test names count games from one, the seeds from zero: this group plays 0 to 4.
    playGames(0, 5);
}
TEST(GiveawaySlow, SelfPlayGames6To10) {
    playGames(5, 5);
}
TEST(GiveawaySlow, SelfPlayGames11To15) {
    playGames(10, 5);
}
TEST(GiveawaySlow, SelfPlayGames16To20) {
    playGames(15, 5);
}
