// The standard engine as the rest of the game sees it: position and moves, the clock with its
// soft, normal and hard limits, the memory budget of the hash tables, and the search.
#pragma once

#include "platform/types.h"
#include "zarod/engine/CGBoard.h"
#include "zarod/engine/CGEval.h"
#include "zarod/engine/CGHashtable.h"
#include "zarod/engine/CGSearch.h"
#include "zarod/engine/CSimpleboard.h"
#include "zarod/engine/EngineClock.h"

#include <atomic>

class CBraskEngine {
public:
    static constexpr int kKeyHistory = 142;

    CBraskEngine(const char* unused = nullptr, int unused2 = 0);
    ~CBraskEngine();
    CBraskEngine(const CBraskEngine&) = delete;
    CBraskEngine& operator=(const CBraskEngine&) = delete;

    void Init(int kilobytes);
    void SetHashtables();
    void ClearHashtables();
    OpeningBook* SetBook(const char* name) { return m_Search->setBook(name); }
    void Quit() { m_Search->setBook(nullptr); }
    void UseBook(bool use) { m_Search->useBook = use; }
    CGBoard* getBoard() { return m_pBoard; }
    CSimpleboard* getSimpleBoard() { return &m_SimpleBoard; }
    CGSearch* getSearch() { return m_Search; }

    // Refuses text that is not a possible position and then keeps the current one.
    bool SetPosition(const char* fen);
    // Plays a legal move given as coordinate text; anything else changes nothing and is false.
    bool EnterMove(const char* move);
    void GetFEN(char* out, int size) const;
    bool IsLegalMove(const char* move) const;
    bool GetMove(U8 from, U8 to, CGMove& out) const;
    bool IsPawnPromotionMove(int fromFile, int fromRank, int toFile, int toRank) const;
    static void convertMoveToString(const CGMove& move, char* out) { move.toString(out); }
    bool InCheck() const { return m_pBoard->inCheck(); }
    bool IsDraw() const { return m_pEval->isDraw() || m_pBoard->isDraw(); }
    long GetScore();

    void SetTime(int movesToGo, int seconds, int depth);
    void SetBlitz(int seconds, int depth);
    void SetDepth(int depth, int unused = 0);

    void Analyse(int infinite);
    void StopAnalyse();
    bool IsMate();

    // Services to the search.
    bool stopAfterIteration();
    bool stopAfterFirstRootMove();
    bool stopAfterAnyRootMove();
    bool stopDuringSearch();
    void reduceTime(short percent);
    void increaseTime(short percent);
    void ComputeTimeLimits();

    // The clock and the search's periodic pause come from here; tools may switch the pause off.
    void setClock(const EngineClock& clock) { m_Clock = clock; }
    void setPauses(bool on) { m_bPauses = on; }
    bool pausesEnabled() const { return m_bPauses; }
    const EngineClock& clock() const { return m_Clock; }
    S64 now() const { return S64(m_Clock.milliseconds() / 10); }

    // Key history of the game's reversible moves and the search path.
    bool pushKey(const CGHashkey& key);
    void popKey() { --m_nKeyCount; }

    CGMove m_BestMove;
    long m_nBestScore = 0;
    CGSearch* m_Search = nullptr;
    S32 m_nMovesToGo = 0;
    S32 m_nTimeLeft = 0;
    S32 m_nMaxDepth = 40;
    bool m_bFixedDepth = false;
    CSimpleboard m_SimpleBoard;
    std::atomic<int> m_nStop{0};
    std::atomic<int> m_nStopReason{0}; // 0 none, 1 asked, 2 time
    // Nodes searched so far, published every few thousand nodes for other threads to read.
    std::atomic<U32> m_nProgress{0};
    int m_bInfinite = 0;
    int m_bEarlyStop = 1;
    S64 m_nStart = 0, m_nSoft = 0, m_nNormal = 0, m_nHard = 0;
    S32 m_nDepthLimit = 40;
    S32 m_nIterations = 0;
    S16 m_nKeyCount = 0;
    CGHashkey m_Keys[kKeyHistory];
    CGBoard* m_pBoard = nullptr;
    CGEval* m_pEval = nullptr;
    CGHashtable* m_pTable = nullptr;
    U32 m_nBudget = 64;

private:
    void setupBoard();
    EngineClock m_Clock = EngineClock::system();
    bool m_bPauses = true;
};
