// giveaway-uci: a UCI front end to the giveaway engine, so that it can be matched against other
// programs. Commands: uci, isready, ucinewgame, setoption, position startpos|fen ... [moves ...],
// go depth|movetime|wtime/btime/winc/binc/movestogo|infinite, stop, quit.
// The search runs on a worker thread; the engine's pacing pause is dropped (a host has real
// threads), so the node rate is the engine's own.
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayClock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Reports the host's time but never sleeps, which drops the engine's pauses without affecting its
// time limits.
class UciClock final : public GiveawayClock {
public:
    U32 now() override { return GiveawayClock::host()->now(); }
    void sleep(U32) override {}
};

// Connects the input thread to one engine that a worker thread searches with. Commands that change
// the engine stop the search first, so the two threads do not use it for different positions at
// once. The searching flag is touched by the input thread alone and therefore needs no lock.
class Uci {
public:
    Uci() : mEngine(std::make_unique<BraskGiveaway>()) {
        mEngine->setClock(&mClock);
        if (!mEngine->Init(1024)) {
            std::fprintf(stderr, "giveaway-uci: out of memory\n");
            std::exit(1);
        }
        mEngine->NewGame();
        mEngine->ClearHashtables();
    }
    // Runs on quit and at end of input. The worker must be joined first, because destroying a
    // joinable thread terminates the program.
    ~Uci() {
        stopSearch();
        mEngine->Quit();
    }

    // Returns false only for quit. Unknown commands are ignored, and isready is answered even
    // while a search runs.
    bool handle(const std::string& line) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "uci") {
            std::printf("id name giveaway-uci\nid author Brask Zarod\n"
                        "option name UCI_Variant type combo default giveaway var giveaway\nuciok\n");
        } else if (cmd == "isready") {
            std::printf("readyok\n");
        } else if (cmd == "setoption") {
            setOption(in);
        } else if (cmd == "ucinewgame") {
            stopSearch();
            mEngine->NewGame();
            mEngine->ClearHashtables();
        } else if (cmd == "position") {
            stopSearch();
            position(in);
        } else if (cmd == "go") {
            stopSearch();
            go(in);
        } else if (cmd == "stop") {
            stopSearch();
        } else if (cmd == "quit") {
            return false;
        }
        // Output to a pipe is buffered, so without this the host could wait for a reply that was
        // never sent.
        std::fflush(stdout);
        return true;
    }

private:
    // Words before "value" form the name and those after it the value, joined by single spaces,
    // since either may have several words.
    void setOption(std::istringstream& in) {
        std::string word, name, value;
        bool inValue = false;
        while (in >> word) {
            if (word == "name")
                continue;
            if (word == "value") {
                inValue = true;
                continue;
            }
            (inValue ? value : name) += (inValue ? value : name).empty() ? word : " " + word;
        }
        if (name == "UCI_Variant" && value != "giveaway")
            std::printf("info string only the variant giveaway is played\n");
    }

    // Both branches leave the word "moves" in word if it is present. If the line ends earlier,
    // word keeps some other text and no moves are played.
    void position(std::istringstream& in) {
        std::string word;
        in >> word;
        if (word == "startpos") {
            mEngine->NewGame();
            in >> word;
        } else if (word == "fen") {
            std::string fen;
            while (in >> word && word != "moves")
                fen += (fen.empty() ? "" : " ") + word;
            if (!mEngine->SetPosition(fen.c_str()))
                std::printf("info string position refused\n");
        }
        if (word != "moves")
            return;
        while (in >> word) {
            // Stops at the first refused move; the moves before it stay played.
            if (!mEngine->EnterMove(word.c_str())) {
                std::printf("info string illegal move %s\n", word.c_str());
                return;
            }
        }
    }

    void go(std::istringstream& in) {
        std::string word;
        long wtime = -1, btime = -1, winc = 0, binc = 0, movestogo = 0, movetime = -1, depth = -1;
        bool infinite = false;
        while (in >> word) {
            // A missing or malformed number yields 0 and puts the stream in a failed state, which
            // ends the loop.
            auto next = [&] {
                long v = 0;
                in >> v;
                return v;
            };
            if (word == "wtime")
                wtime = next();
            else if (word == "btime")
                btime = next();
            else if (word == "winc")
                winc = next();
            else if (word == "binc")
                binc = next();
            else if (word == "movestogo")
                movestogo = next();
            else if (word == "movetime")
                movetime = next();
            else if (word == "depth")
                depth = next();
            else if (word == "infinite")
                infinite = true;
        }
        BraskGiveaway& e = *mEngine;
        int analysis = 0;
        // Set on every go because the engine outlives a search and the infinite branch raises this
        // limit. When several limits are given, infinite wins, then depth, then movetime, then the
        // clocks.
        e.m_depthLimit = 47;
        if (infinite) {
            e.m_depthLimit = 127;
            analysis = 1;
        } else if (depth > 0) {
            e.SetDepth(int(depth), 1);
        } else if (movetime > 0) {
            e.m_targetTime = S32(movetime);
            e.m_maxTime = S32(movetime);
        } else {
            long left = e.m_position.side ? btime : wtime;
            long inc = e.m_position.side ? binc : winc;
            // No clock for the side to move, as with a bare go, means a search of fixed depth.
            if (left < 0) {
                e.SetDepth(8, 1);
            } else {
                // In milliseconds: 60000 left with a 1000 increment gives a target of 2000 + 750 =
                // 2750 and a maximum of 5500. With one move to go the target is 20000, and the
                // maximum is held to half the clock, 30000.
                long target = movestogo > 0 ? left / (movestogo + 2) : left / 30 + inc * 3 / 4;
                long maximum = left / 2;
                e.m_targetTime = S32(target);
                e.m_maxTime = S32(2 * target < maximum ? 2 * target : maximum);
            }
        }
        mSearching = true;
        // analysis is captured by value because this function returns while the worker still runs.
        // A worker that ends by itself stays joinable, so stopSearch must join it before another
        // thread is assigned here.
        mWorker = std::thread([this, analysis] {
            auto start = std::chrono::steady_clock::now();
            mEngine->Analyse(analysis);
            report(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        });
    }

    // Runs on the worker once the search ends, and flushes for itself because the input thread may
    // be blocked waiting for a line. Each path prints a bestmove, with 0000 standing for no move.
    void report(double seconds) {
        BraskGiveaway& e = *mEngine;
        if (!e.m_rootCount || !e.m_bestMove) {
            std::printf("bestmove 0000\n");
            std::fflush(stdout);
            return;
        }
        char text[6];
        U32 best = e.m_bestMove;
        e.ExtractMove(text, &best);
        S32 score = e.m_bestScore;
        std::string scoreText;
        // Mate scores lie a number of plies short of 32759, while UCI counts moves: 32756 is 3
        // plies away and prints as mate 2.
        if (score > 0x7000)
            scoreText = "mate " + std::to_string((32759 - score + 1) / 2);
        else if (score < -0x7000)
            scoreText = "mate -" + std::to_string((32759 + score + 1) / 2);
        else
            scoreText = "cp " + std::to_string(score * 100 / 64);
        unsigned long long nodes = e.m_nodeCount;
        std::printf("info depth %d score %s nodes %llu time %d nps %llu pv %s\nbestmove %s\n", int(e.m_nodes[0].depth),
                    scoreText.c_str(), nodes, int(seconds * 1000),
                    (unsigned long long)(seconds > 0 ? double(nodes) / seconds : 0), text, text);
        std::fflush(stdout);
    }

    // Joining waits until the worker has printed its bestmove, so that line always comes before
    // the effects of the next command.
    void stopSearch() {
        if (!mSearching)
            return;
        mEngine->StopAnalyse();
        mWorker.join();
        mSearching = false;
    }

    std::unique_ptr<BraskGiveaway> mEngine;
    UciClock mClock;
    std::thread mWorker;
    bool mSearching = false;
};

} // namespace

int main() {
    // Safe to separate because iostreams only read here; all output goes through stdio.
    std::ios::sync_with_stdio(false);
    Uci uci;
    std::string line;
    while (std::getline(std::cin, line))
        if (!uci.handle(line))
            break;
    return 0;
}
