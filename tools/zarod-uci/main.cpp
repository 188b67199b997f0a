// zarod-uci: the standard engine behind the UCI protocol, so that it can be matched against
// other programs. The search runs on a worker thread; "stop" ends it and "bestmove" always follows.
#include "sdk/dvd/dvd.h"
#include "zarod/engine/CBraskEngine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Turns an engine move into UCI text. A fifth character is the promotion piece, which UCI wants in
// lower case: "e7e8Q" becomes "e7e8q". A move marked illegal becomes "0000", the protocol's null
// move.
std::string uciMove(const CGMove& m) {
    if (m.isIllegal())
        return "0000";
    char text[8];
    m.toString(text);
    if (text[4])
        text[4] = char(std::tolower(static_cast<unsigned char>(text[4])));
    return text;
}

// Couples the command loop to one engine. The thread in run() reads commands, mWorker searches and
// prints the result, and mTimer watches the time and node limits. Commands that change the engine
// must first join the worker through wait() or finish(), because the search uses the same engine
// object.
class Uci {
public:
    Uci() { reset(); }
    // Joins the threads before the members go away; destroying a std::thread that is still
    // joinable terminates the program.
    ~Uci() { finish(); }

    void run() {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::string cmd;
            in >> cmd;
            if (cmd == "uci") {
                say("id name Zarod");
                say("id author the Brask Zarod team");
                say("option name Hash type spin default 16 min 1 max 1024");
                say("option name OwnBook type check default false");
                say("option name BookFile type string default openings.fbk");
                say("uciok");
            } else if (cmd == "isready") {
                // Answered without waiting for the worker, so a GUI gets its reply in the middle
                // of a search.
                say("readyok");
            } else if (cmd == "setoption") {
                setOption(in);
            } else if (cmd == "ucinewgame") {
                // wait() blocks this loop, so no further command, not even "stop", is read until a
                // limited search has ended by itself.
                wait();
                mEngine->ClearHashtables();
            } else if (cmd == "position") {
                wait();
                position(in);
            } else if (cmd == "go") {
                wait();
                go(in);
            } else if (cmd == "stop") {
                finish();
            } else if (cmd == "quit") {
                break;
            }
        }
        // Reached by "quit" and by end of input alike, so a search still running prints its
        // bestmove in both cases.
        finish();
    }

private:
    void say(const std::string& text) {
        // The worker's info lines and this loop's replies can come at the same moment; the lock
        // keeps each line whole.
        std::lock_guard<std::mutex> lock(mOut);
        std::cout << text << std::endl;
    }

    void reset() {
        mEngine = std::make_unique<CBraskEngine>();
        mEngine->Init(mHashMb * 1024);
        mEngine->setPauses(false);
        // The listener captures this and is called during a search, so the Uci object has to
        // outlive the worker; the destructor's join sees to that.
        mEngine->setIterationListener([this](int depth, long score) { say(infoLine(depth, score)); });
        mEngine->SetPosition(nullptr);
    }

    void setOption(std::istringstream& in) {
        std::string word, name, value;
        in >> word; // name
        // Option names may have several words, which are joined by single spaces until "value" or
        // the end of the line. The value is then the whole rest of the line, so a book path may
        // contain spaces.
        while (in >> word && word != "value")
            name += (name.empty() ? "" : " ") + word;
        std::getline(in >> std::ws, value);
        if (name == "Hash") {
            const int mb = std::atoi(value.c_str());
            // Keeps the size within the advertised 1 to 1024: 4096 becomes 1024, and text that is
            // no number reads as 0 and becomes 1.
            mHashMb = mb < 1 ? 1 : (mb > 1024 ? 1024 : mb);
            // The search must be over before Init() is called on the engine it runs in. finish()
            // cuts it short, where wait() would let it run to its limit.
            finish();
            mEngine->Init(mHashMb * 1024);
        }
        if (name == "OwnBook")
            mOwnBook = value == "true";
        if (name == "BookFile")
            mBookFile = value;
    }

    // The book is read from the disc: its folder becomes the disc root and the book is opened by name.
    bool openBook() {
        const std::filesystem::path path(mBookFile);
        // "books/openings.fbk" mounts "books" and opens "openings.fbk"; a bare file name mounts
        // the current folder.
        const std::string dir = path.has_parent_path() ? path.parent_path().string() : std::string(".");
        if (!DVDHostMount(dir.c_str()))
            return false;
        return mEngine->SetBook(path.filename().string().c_str()) != nullptr;
    }

    void position(std::istringstream& in) {
        std::string word;
        in >> word;
        std::string fen = kStart;
        // Both branches leave word equal to "moves" only if a move list follows, and the stream
        // then stands at its first move. The FEN is rebuilt from its words with single spaces,
        // which the text comparison with kStart below relies on.
        if (word == "fen") {
            fen.clear();
            while (in >> word && word != "moves")
                fen += (fen.empty() ? "" : " ") + word;
        } else if (!(in >> word) || word != "moves") {
            word.clear();
        }
        if (!mEngine->SetPosition(fen.c_str())) {
            say(std::string("info string bad position: ") + mEngine->getSimpleBoard()->GetError());
            return;
        }
        if (mEngine->getSimpleBoard()->hasOuterRankPawn()) {
            say(std::string("info string bad position: ") + CSimpleboard::kOuterRankPawnError);
            // Makes the same call as reset(), so the engine does not keep the refused position.
            mEngine->SetPosition(nullptr);
            return;
        }
        // As in the game: the book serves games from the standard start position only.
        const bool fromStart = fen == kStart || fen == "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
        if (mOwnBook && fromStart) {
            // A book that is already open is kept, so the disc is not mounted again for each
            // "position" command of a game. Any other start position, or OwnBook being off, drops
            // it.
            if (!mEngine->getSearch()->book && !openBook())
                say("info string no book in " + mBookFile);
        } else {
            mEngine->SetBook(nullptr);
        }
        mEngine->UseBook(mOwnBook);
        if (word == "moves")
            while (in >> word)
                if (!mEngine->EnterMove(word.c_str())) {
                    say("info string illegal move " + word);
                    break;
                }
    }

    void go(std::istringstream& in) {
        std::string word;
        int depth = 40;
        // -1 marks a limit that was not given, so an explicit 0 still counts as a limit.
        long movetime = -1, nodes = -1, wtime = -1, btime = -1, winc = 0, binc = 0, movestogo = 0;
        bool infinite = false;
        while (in >> word) {
            if (word == "depth")
                in >> depth;
            else if (word == "movetime")
                in >> movetime;
            else if (word == "nodes")
                in >> nodes;
            else if (word == "wtime")
                in >> wtime;
            else if (word == "btime")
                in >> btime;
            else if (word == "winc")
                in >> winc;
            else if (word == "binc")
                in >> binc;
            else if (word == "movestogo")
                in >> movestogo;
            else if (word == "infinite")
                infinite = true;
        }
        depth = depth < 1 ? 1 : (depth > 40 ? 40 : depth);
        const bool white = mEngine->getBoard()->side == 0;
        const long time = white ? wtime : btime, inc = white ? winc : binc;
        long limitMs = movetime;
        // A fixed time, a node count or "infinite" takes precedence over the clocks, which are
        // then ignored.
        bool analyse = infinite || movetime >= 0 || nodes >= 0;
        if (!analyse && time >= 0) {
            // The engine is given whole seconds, at least 1: wtime 60500 with winc 2000 gives
            // 62500 / 1000 = 62.
            const long seconds = (time + inc) / 1000;
            mEngine->SetTime(int(movestogo), int(seconds < 1 ? 1 : seconds), depth);
        } else {
            mEngine->SetDepth(depth);
            if (!infinite && movetime < 0 && nodes < 0)
                analyse = false;
        }
        const bool byDepthOnly = !infinite && movetime < 0 && nodes < 0 && time < 0;
        (void)byDepthOnly;
        mStopTimer = false;
        // Set before the threads start. If the worker set it, finish() could see false, skip its
        // stop requests and block in join, and the timer could leave its loop at once.
        mSearching = true;
        mInfinite = infinite;
        mSearchStart = std::chrono::steady_clock::now();
        mWorker = std::thread([this, infinite] {
            // The flag is cleared only after report(), so whoever waits for it to drop knows that
            // bestmove has been printed.
            mEngine->Analyse(infinite ? 1 : 0);
            report();
            mSearching = false;
        });
        if (limitMs >= 0 || nodes >= 0 || infinite) {
            mTimer = std::thread([this, limitMs, nodes, infinite] {
                const auto start = std::chrono::steady_clock::now();
                while (mSearching && !mStopTimer) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    const long elapsed = long(
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count());
                    // Limits are checked about once a millisecond, so a search may run slightly
                    // past its node count. The stop request is repeated on each pass until the
                    // worker is done. In an infinite search this thread only idles.
                    if (!infinite && ((limitMs >= 0 && elapsed >= limitMs) ||
                                      (nodes >= 0 && long(mEngine->m_nProgress.load()) >= nodes)))
                        mEngine->StopAnalyse();
                }
            });
        }
        (void)analyse;
    }

    // One "info" line: depth, score (centipawns or moves to mate), nodes, speed and the principal
    // variation, as the search has them now. Runs on the searching thread.
    std::string infoLine(int depth, long score) {
        const unsigned nodes = mEngine->getBoard()->nodes;
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - mSearchStart).count();
        std::ostringstream info;
        info << "info depth " << depth << " score ";
        // Scores beyond 30000 count plies down from 32000, and halving rounds up to full moves:
        // 31997 is 3 plies, (3 + 1) / 2 = mate 2; -31998 gives mate -1.
        if (score > 30000 && score <= 32000)
            info << "mate " << (32000 - score + 1) / 2;
        else if (score < -30000 && score >= -32000)
            info << "mate -" << (32000 + score + 1) / 2;
        else
            info << "cp " << score;
        // The speed is 0 while no time has been measured, which avoids a division by zero.
        info << " nodes " << nodes << " nps " << (secs > 0 ? long(nodes / secs) : 0) << " pv";
        const CGMove* pv = mEngine->getSearch()->pv->getPV();
        // The line ends at the first illegal or null move, or after 40 moves.
        for (int i = 0; i < 40 && !pv[i].isIllegal() && pv[i] != oNullmove; ++i)
            info << ' ' << uciMove(pv[i]);
        return info.str();
    }

    void report() {
        std::string line = infoLine(mEngine->m_nIterations, mEngine->m_nBestScore);
        // A book move is played without a search and leaves no principal variation.
        if (line.size() >= 3 && line.compare(line.size() - 3, 3, " pv") == 0 && !mEngine->m_BestMove.isIllegal())
            line.append(" ").append(uciMove(mEngine->m_BestMove));
        say(line);
        say("bestmove " + uciMove(mEngine->m_BestMove));
    }

    // Lets a running search end by its own limits (an infinite one is stopped), then joins.
    void wait() {
        // An infinite search has no limit of its own, so a plain join would hang here. After
        // finish() nothing is joinable and the steps below do nothing.
        if (mInfinite)
            finish();
        if (mWorker.joinable())
            mWorker.join();
        mStopTimer = true;
        if (mTimer.joinable())
            mTimer.join();
    }

    // Ends a running search (it prints its bestmove) and joins the helper threads.
    void finish() {
        if (mWorker.joinable()) {
            // The search clears its stop flag when it starts, so keep asking until it has ended.
            while (mSearching) {
                mEngine->StopAnalyse();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            mWorker.join();
        }
        // Set after the worker has ended, so the timer keeps enforcing the limits for as long as
        // the search runs.
        mStopTimer = true;
        if (mTimer.joinable())
            mTimer.join();
    }

    std::unique_ptr<CBraskEngine> mEngine;
    int mHashMb = 16;
    bool mOwnBook = false;
    std::string mBookFile = "openings.fbk";
    std::thread mWorker, mTimer;
    // Shared between the threads, hence atomic. mInfinite is touched by the command thread alone;
    // the other threads get their own copy.
    std::atomic<bool> mSearching{false}, mStopTimer{false};
    std::chrono::steady_clock::time_point mSearchStart; // set before the searching thread starts
    bool mInfinite = false;
    std::mutex mOut;
};

} // namespace

int main() {
    // Must come before any input or output. The C++ streams then buffer apart from stdio, so
    // printf output would no longer keep its order with std::cout.
    std::ios::sync_with_stdio(false);
    // Reading a command would flush the output stream from this thread while the search thread
    // writes to it; every line is flushed by say() under its lock instead.
    std::cin.tie(nullptr);
    init_lowlevel();
    {
        // The inner block destroys the engine before cleanup_lowlevel() runs.
        Uci uci;
        uci.run();
    }
    cleanup_lowlevel();
    return 0;
}
