// The search driver and tree search of the standard engine: root move list and ordering,
// iterative deepening with aspiration windows, principal-variation search with extensions,
// null move, pruning and reductions, and quiescence.
#pragma once

#include "platform/types.h"
#include "zarod/engine/CGBoard.h"
#include "zarod/engine/CGEval.h"
#include "zarod/engine/CGHashtable.h"
#include "zarod/engine/OpeningBook.h"

class CBraskEngine;

class CGPrincipalVariation {
public:
    static constexpr int kRows = 42;
    CGPrincipalVariation();
    void insert(short ply, const CGMove& move);
    void clearRow(short ply) { m_Rows[ply][ply] = oIllegalmove; }
    void store();
    void restore();
    const CGMove* getPV() const { return m_Rows[0]; }

private:
    CGMove m_Rows[kRows][kRows];
    CGMove m_Saved[kRows];
};

class CGSearch {
public:
    static constexpr int kMaxRootMoves = CGBoard::kMaxMoves;
    // The search pauses (EngineClock::sleep) once every this many nodes.
    static constexpr int kPauseNodes = 1002;

    CGSearch();
    ~CGSearch();
    CGSearch(const CGSearch&) = delete;
    CGSearch& operator=(const CGSearch&) = delete;

    // Opens the named book (closing any open one); null when there is none or it cannot be read.
    OpeningBook* setBook(const char* name);
    void search(CBraskEngine* engine, CGBoard* board, CGEval* eval, CGHashtable* table, CGMove& best, long& score);
    void initSearch();
    void orderRootMoves();
    void rootSearch(short depth, long alpha, long beta, CGMove& best, long& score);
    void adjustTimelimits(CGMove move);

    long pvs(short depth, long alpha, long beta, bool nullAllowed);
    long quiescence(long alpha, long beta);
    short extend();
    bool isFutile(const CGMove& move, long margin) const;

    S16 rootMoveCount = 0;
    CGMove rootMoves[kMaxRootMoves];
    S32 rootScores[kMaxRootMoves];
    OpeningBook* book = nullptr;
    CBraskEngine* engine = nullptr;
    CGBoard* board = nullptr;
    CGEval* evaluator = nullptr;
    CGHashtable* table = nullptr;
    CGPrincipalVariation* pv = nullptr;
    S16 nonLosing = 0;
    S16 iterationDepth = 0;
    S16 stableIterations = 0;
    U32 iterationStartNodes = 0;
    U32 firstMoveNodes = 0;
    U32 otherMoveNodes = 0;
    S16 clockCountdown = 5000;
    S16 deepCountdown = 255;
    S32 deepCounter = 200;
    bool useBook = true;
    // Late-move reduction statistics, indexed by from * 128 + to; the hits sit eight words after
    // the totals, in slots that no on-board to-square uses.
    S32* iHistoryTotal = nullptr;
    S32* iHistoryHits = nullptr;

private:
    long staticEval();
    bool stopped() const;
    void store(long best, long alpha, long beta, short depth, const CGMove& move, U8 threat);
    // Nodes since the last pause. Kept per search object, not for the whole process: every
    // controller's worker searches its own engine at the same time, and one shared counter would
    // be written by all of them at once and make each engine's pauses depend on the others.
    int pauseCounter = 0;
};
