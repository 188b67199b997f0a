/*
 * Finds the best move by iterative deepening with an alpha-beta search. search prepares the root
 * moves, settles trivial and book cases, then calls rootSearch with a growing depth; rootSearch
 * runs pvs on each move, and pvs recurses and hands over to quiescence when less than one ply
 * remains. Scores are seen from the side to move and negated between plies, and depth inside the
 * tree counts in 1/128 plies. The engine supplies the clock, the stop flag and the key list; once
 * stopped() holds, returned scores are meaningless and callers discard them.
 */
#include "zarod/engine/CGSearch.h"
#include "platform/loadTripwire.h"

#include "zarod/engine/CBraskEngine.h"

#include <cstdlib>
#include <cstring>

namespace {

// Check extensions in 1/128 plies, indexed by the six bits that extend() collects. Entries 8 to 11
// of each row are unreachable: bit 8 means no equal evasions, which also sets bit 4.
const S16 sdCheckExtension[64] = {32,  0, 128, 128, 64,  0, 128, 128, 0, 0, 0, 0, 48,  128, 128, 128,
                                  128, 0, 192, 256, 160, 0, 256, 256, 0, 0, 0, 0, 128, 256, 256, 256,
                                  48,  0, 85,  256, 96,  0, 128, 160, 0, 0, 0, 0, 96,  192, 192, 256,
                                  256, 0, 256, 256, 256, 0, 256, 256, 0, 0, 0, 0, 256, 256, 256, 256};
const S16 sdEvasionExtDepth[16] = {64, 64, 32, 64, 64, 32, 64, 64, 64, 64, 32, 64, 64, 32, 64, 64};

// Reduction thresholds in percent by piece kind and to-square (+8 for black).
struct Thresholds {
    // Board squares leave the columns 8 to 15 of each row of sixteen unused, so Black's thresholds
    // fit there at to + 8.
    S32 t[6][128];
    Thresholds() {
        for (auto& row : t)
            for (S32& v : row)
                v = 65;
        t[WPAWN][0x06] = 97;      // white pawn to a7
        t[WPAWN][0x32] = 92;      // white pawn to d3
        t[WQUEEN][0x41 + 8] = 12; // black queen to e2
        t[WROOK][0x66] = 17;      // white rook to g7
    }
};
const Thresholds iThresholds;

// Counts king steps: the larger of the file and rank differences.
int distance(int a, int b) {
    const int df = std::abs((a >> 4) - (b >> 4)), dr = std::abs((a & 7) - (b & 7));
    return df > dr ? df : dr;
}

bool isQuiet(const CGMove& m) {
    return (m.flags & 0xF0) == 0;
}

// Values for finding the cheapest attacker in extend(). Kind 0 carries 20000, the search's
// starting value there, so it cannot become the cheapest.
const S32 kKindValue[8] = {20000, 330, 330, 560, 100, 1040, 0, 0};

} // namespace

CGPrincipalVariation::CGPrincipalVariation() {
    for (auto& row : m_Rows)
        for (CGMove& m : row)
            m = oIllegalmove;
    for (CGMove& m : m_Saved)
        m = oIllegalmove;
}

// Row ply holds the line from that ply on. The move is put in front and the child's line is copied
// from row ply + 1 up to its illegal end marker, so the child's row has to be still intact when
// this is called.
void CGPrincipalVariation::insert(short ply, const CGMove& move) {
    if (move.isIllegal() || ply < 0 || ply >= kRows - 1)
        return;
    m_Rows[ply][ply] = move;
    int i = ply + 1;
    for (; i <= 40 && !m_Rows[ply + 1][i].isIllegal(); ++i)
        m_Rows[ply][i] = m_Rows[ply + 1][i];
    m_Rows[ply][i < kRows ? i : kRows - 1] = oIllegalmove;
}

void CGPrincipalVariation::store() {
    std::memcpy(m_Saved, m_Rows[0], sizeof m_Saved);
}

// Row 1 is emptied as well, so a later insert at ply 0 cannot append the tail of the rejected
// move.
void CGPrincipalVariation::restore() {
    std::memcpy(m_Rows[0], m_Saved, sizeof m_Saved);
    for (CGMove& m : m_Rows[1])
        m = oIllegalmove;
}

CGSearch::CGSearch() {
    Memory::EngineOwned own("the search's history table, of fixed size",
                            sizeof(S32) * (16384 + 8) + sizeof(CGPrincipalVariation));
    iHistoryTotal = new S32[16384 + 8];
    std::memset(iHistoryTotal, 0, sizeof(S32) * (16384 + 8));
    // Hits and totals share one array. The index is from * 128 + to, and a valid to-square has bit
    // 3 clear, so the slot 8 further on is free for the hits. Eight extra elements cover the end,
    // and one delete[] releases both.
    iHistoryHits = iHistoryTotal + 8;
    pv = new CGPrincipalVariation;
    for (int i = 0; i < kMaxRootMoves; ++i) {
        rootMoves[i] = oIllegalmove;
        rootScores[i] = 0;
    }
}

CGSearch::~CGSearch() {
    delete book;
    delete pv;
    delete[] iHistoryTotal;
}

// Replaces the current book. A null name, or a book that reports nothing to use, leaves the search
// without one and returns null.
OpeningBook* CGSearch::setBook(const char* name) {
    delete book;
    book = nullptr;
    if (name) {
        book = new GeneralBook(name);
        if (!book->HasBook()) {
            delete book;
            book = nullptr;
        }
    }
    return book;
}

bool CGSearch::stopped() const {
    return engine->m_nStop.load(std::memory_order_relaxed) != 0;
}

// The evaluator answers from White's side, so the sign is turned for Black. The window is wide
// open and the third result is ignored.
long CGSearch::staticEval() {
    long r;
    const long v = evaluator->evaluatePosition(-32000, 31999, r);
    return board->side ? -v : v;
}

void CGSearch::initSearch() {
    board->nodes = 0;
    table->increaseAge();
    board->adjustHistorytable();
    for (int from = 0; from < 128; ++from)
        for (int to = 0; to < 128; ++to) {
            // Slots with bit 3 set hold hits, not totals, and would be scaled wrongly if they were
            // visited as totals.
            if (to & 0x88)
                continue;
            S32& total = iHistoryTotal[from * 128 + to];
            S32& hits = iHistoryHits[from * 128 + to];
            // Ages old statistics but keeps their ratio: 120 hits of 400 become 30 of 100, so new
            // results soon outweigh them. The hits must be computed before the total is
            // overwritten.
            if (total > 100) {
                hits = hits * 100 / total;
                total = 100;
            }
        }
    rootMoveCount = 0;
    board->initMovegenerator(0);
    for (;;) {
        CGMove m;
        board->getNextMove(m);
        if (m.isIllegal())
            break;
        board->doMove(m);
        // The generator may return moves that leave the king in check, so each is made on the
        // board, tested and taken back.
        if (!board->isIllegal() && rootMoveCount < kMaxRootMoves) {
            rootMoves[rootMoveCount] = m;
            rootScores[rootMoveCount] = -32000;
            ++rootMoveCount;
        }
        board->undoMove();
    }
    orderRootMoves();
    pv->clearRow(0);
    clockCountdown = 5000;
    deepCountdown = 255;
    deepCounter = 200;
    stableIterations = 0;
}

void CGSearch::orderRootMoves() {
    const U8 k = board->kingpos[board->side];
    for (int i = 0; i < rootMoveCount; ++i) {
        const CGMove& m = rootMoves[i];
        // A first guess for the order: exchange value, plus a bonus for moving a hanging piece, as
        // hungScore is negative then, minus the distances of both squares from the mover's own
        // king.
        rootScores[i] = board->SEE(m) - board->hungScore(m.from) - distance(m.from, k) - distance(m.to, k);
    }
    // Swaps happen on a strict difference, so equal moves keep the generator's order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < rootMoveCount; ++i)
            if (rootScores[i] < rootScores[i + 1]) {
                std::swap(rootScores[i], rootScores[i + 1]);
                std::swap(rootMoves[i], rootMoves[i + 1]);
                swapped = true;
            }
    }
}

void CGSearch::search(CBraskEngine* e, CGBoard* b, CGEval* ev, CGHashtable* t, CGMove& best, long& score) {
    engine = e;
    board = b;
    evaluator = ev;
    table = t;
    initSearch();
    // Reported with 32001, a value outside the normal score range, to mark a position in which no
    // search makes sense.
    if (board->isIllegal()) {
        best = oIllegalmove;
        score = 32001;
        return;
    }
    if (rootMoveCount == 0) {
        best = oIllegalmove;
        score = -32000;
        return;
    }
    // A forced move needs no search; the score is just the static evaluation.
    if (rootMoveCount == 1) {
        best = rootMoves[0];
        score = staticEval();
        return;
    }
    if (book && useBook) {
        // A book move is played only when it is one of the legal root moves.
        const CGMove m = book->GetRandomMoveWeighted(*board);
        for (int i = 0; !m.isIllegal() && i < rootMoveCount; ++i) {
            const CGMove& r = rootMoves[i];
            if (r.from == m.from && r.to == m.to && (!m.isPromotion() || r.piece == m.piece)) {
                best = r;
                rootMoves[0] = r;
                rootMoveCount = 1;
                score = staticEval();
                return;
            }
        }
    }
    long alpha = -32000, beta = 31999;
    best = rootMoves[0];
    score = rootScores[0];
    for (int d = 1; d <= 40; ++d) {
        iterationStartNodes = board->nodes;
        iterationDepth = S16(d);
        engine->m_bEarlyStop = d > 3;
        // Iteration d passes d - 1 to rootSearch, as making the root move uses up the first ply.
        CGMove iterBest;
        long iterScore;
        rootSearch(S16(d - 1), alpha, beta, iterBest, iterScore);
        // A stop in the first iteration does not leave here, so its result is still taken over.
        // rootSearch reports rootMoves[0] in any case, so a legal move is at hand.
        if (stopped() && d > 1) {
            // An interrupted iteration still has its completed root moves in front.
            best = rootMoves[0];
            score = rootScores[0];
            break;
        }
        best = iterBest;
        score = iterScore;
        ++stableIterations;
        adjustTimelimits(best);
        engine->iterationDone(d, score);
        // The next iteration starts with a window of 40 points on either side, so a score of 25
        // gives -15 to 65. rootSearch widens it when the result falls outside.
        alpha = score - 40 < -32000 ? -32000 : score - 40;
        beta = score + 40 > 31999 ? 31999 : score + 40;
        const long mate = score < 0 ? -score : score;
        // 31999 - mate is the distance to the mate: 31994 gives 5, which iteration 5 already
        // covers, so searching deeper is pointless.
        if (mate > 30000 && 31999 - mate <= d && d >= 5)
            break;
        if (engine->stopAfterIteration())
            break;
        // Just one root move avoids a forced loss, so the choice is settled.
        if (nonLosing == 1)
            break;
    }
}

void CGSearch::rootSearch(short depth, long alpha, long beta, CGMove& best, long& score) {
    static const long kSteps[3] = {80, 400, 31999};
    // The extra 60/128 ply lets extensions tip over into a full ply: at depth 0 a child has 60,
    // and an extension of 90 lifts it to 150, enough for one more ply instead of quiescence.
    const short childDepth = short(depth * 128 + 60);
    nonLosing = 0;
    // Negated and swapped bounds turn the window to the opponent's view. The move is undone even
    // after a stop, so the board stays balanced.
    auto child = [&](int i, long lower, long upper) {
        board->doMove(rootMoves[i]);
        const long v = -pvs(childDepth, -upper, -lower, true);
        board->undoMove();
        return v;
    };
    long bestScore = -32000;
    for (int i = 0; i < rootMoveCount; ++i) {
        const U32 n = board->nodes;
        if (i == 0) {
            long v = child(0, alpha, beta);
            if (stopped())
                break;
            // The first move fell below the window. It is searched again with the upper bound at
            // the value found and the lower bound 80, then 400 points below, and at last fully
            // open.
            if (v <= alpha) {
                stableIterations = 0;
                for (int s = 0; s < 3; ++s) {
                    const long lower = v - kSteps[s] < -32000 ? -32000 : v - kSteps[s];
                    v = child(0, lower, v);
                    if (stopped() || v > lower)
                        break;
                }
                if (stopped())
                    break;
                engine->m_bEarlyStop = 0;
                const U32 nodes = board->nodes;
                // A weaker main move asks for more time, and more still if it dropped over 60
                // points below the window or the search is already large.
                if (nodes > 60000) {
                    const bool deep = v + 60 < alpha;
                    engine->increaseTime(nodes <= 500000 ? (deep ? 180 : 120) : (deep ? 260 : 150));
                }
            } else if (v >= beta) {
                for (int s = 0; s < 3; ++s) {
                    const long upper = v + kSteps[s] > 31999 ? 31999 : v + kSteps[s];
                    v = child(0, v, upper);
                    if (stopped() || v < upper)
                        break;
                }
                if (stopped())
                    break;
                if (board->nodes > 60000)
                    engine->increaseTime(130);
            }
            // The first move's line is saved at once, so there is something to restore when a
            // later candidate fails its repeat search.
            pv->insert(0, rootMoves[0]);
            pv->store();
            rootScores[0] = S32(v);
            bestScore = v;
            if (v > -30000)
                ++nonLosing;
            if (engine->stopAfterFirstRootMove())
                break;
            firstMoveNodes = board->nodes - iterationStartNodes;
            continue;
        }
        // Later moves just have to prove that they are no better than the best so far. At low
        // depths the lower bound stays open, so the move gets a value of its own instead of a bare
        // comparison.
        long v = depth <= 2 ? child(i, -32000, bestScore + 1) : child(i, bestScore, bestScore + 1);
        if (stopped())
            break;
        // The move beat the narrow window, so its real value is sought with a rising upper bound.
        if (v > bestScore) {
            stableIterations = 0;
            pv->insert(0, rootMoves[i]);
            for (int s = 0; s < 3; ++s) {
                const long upper = v + kSteps[s] > 31999 ? 31999 : v + kSteps[s];
                v = child(i, v, upper);
                if (stopped() || v < upper)
                    break;
            }
            if (stopped())
                break;
            // The repeat search did not confirm the gain, so the saved line comes back in place of
            // this move's.
            if (v <= rootScores[0])
                pv->restore();
            const U32 nodes = board->nodes;
            if (v > bestScore) {
                bestScore = v;
                if (v > alpha && nodes > 60000)
                    engine->increaseTime(nodes <= 500000 ? 105 : 110);
            } else if (nodes > 60000) {
                engine->increaseTime(nodes <= 500000 ? 135 : 170);
            }
        }
        rootScores[i] = S32(v);
        if (v > -30000)
            ++nonLosing;
        // The new best move goes to the front and the others shift down one place, keeping their
        // order. This is what lets search() use rootMoves[0] after an interruption. The pv insert
        // relies on row 1 still holding this move's line.
        if (bestScore > rootScores[0]) {
            const CGMove m = rootMoves[i];
            for (int j = i; j > 0; --j) {
                rootMoves[j] = rootMoves[j - 1];
                rootScores[j] = rootScores[j - 1];
            }
            rootMoves[0] = m;
            rootScores[0] = S32(bestScore);
            pv->insert(0, m);
            pv->store();
        }
        (void)n;
        if (engine->stopAfterAnyRootMove())
            break;
    }
    best = rootMoves[0];
    score = rootScores[0];
}

void CGSearch::adjustTimelimits(CGMove move) {
    const U32 n = board->nodes;
    otherMoveNodes = n - iterationStartNodes - firstMoveNodes;
    // The main move survived at least two iterations and took more nodes than the rest together,
    // so less time is needed. The counter restarts to space out such cuts.
    if (stableIterations > 1 && n > 50000 && firstMoveNodes > otherMoveNodes) {
        engine->reduceTime(70);
        stableIterations = 0;
    }
    if (n <= 60000)
        return;
    const U8 kind = move.piece & 7, victim = move.flags & 15;
    if (kind == WPAWN && !move.isPromotion() && (!move.isCapture() || (victim & 7) == WPAWN))
        engine->increaseTime(110);
    // Captures after which the piece may find no way back: a queen taking on b7 or b2, a bishop on
    // a7, h7, a2 or h2, and below a knight taking a rook in the corner. They are given extra time
    // for checking.
    if (move.isCapture() && (victim & 7) == WPAWN &&
        ((move.piece == WQUEEN && move.to == 0x16) || (move.piece == BQUEEN && move.to == 0x11) ||
         (move.piece == WBISHOP && (move.to == 0x06 || move.to == 0x76)) ||
         (move.piece == BBISHOP && (move.to == 0x01 || move.to == 0x71))))
        engine->increaseTime(115);
    if (move.isCapture() && ((move.piece == WKNIGHT && victim == BROOK && (move.to == 0x07 || move.to == 0x77)) ||
                             (move.piece == BKNIGHT && victim == WROOK && (move.to == 0x00 || move.to == 0x70))))
        engine->increaseTime(115);
}

// Classifies the result against the caller's original window and writes it to the table, with
// threat flags in the upper bits. Depth is cut to whole plies.
void CGSearch::store(long best, long alpha, long beta, short depth, const CGMove& move, U8 threat) {
    CGHashentry e;
    const CGHashkey& key = board->currentIncremental->hashkey;
    const int ply = board->ply;
    e.keyHigh = key.high();
    e.keyLow = key.low();
    e.move = move;
    e.depth = S16(depth / 128);
    long score = best;
    U8 bound;
    if (best <= alpha) {
        bound = 1;
        // A forced loss or win known just as a bound is stored without its distance, as -30000 or
        // 30000. It holds at any depth, hence the depth of 40.
        if (best < -30000) {
            score = -30000;
            e.depth = 40;
        }
    } else if (best >= beta) {
        bound = 2;
        if (best > 30000) {
            score = 30000;
            e.depth = 40;
        }
    } else {
        bound = 4;
        if (best > 30000) {
            // Exact mate scores count from the root, so they are converted to count from this
            // node: 31990 at ply 5 is stored as 31994, and pvs reading it at ply 3 turns it into
            // 31992.
            score = best + ply - 1;
            e.depth = 40;
        } else if (best < -30000) {
            score = best - (ply - 1);
            e.depth = 40;
        }
    }
    e.score = S32(score);
    e.flags = U8((threat & 0xF8) | bound);
    table->Put(e);
}

// Searches one node and returns its score for the side to move. Results of 0 after a stop are
// placeholders, so callers test stopped() before using them.
long CGSearch::pvs(short depth, long alpha, long beta, bool nullAllowed) {
    if (++pauseCounter >= kPauseNodes) {
        pauseCounter = 0;
        if (engine->pausesEnabled())
            engine->clock().sleep(1);
    }
    CGBoard& b = *board;
    const int ply = b.ply;
    pv->clearRow(short(ply));
    // The side to move could take the king, so the previous move was illegal. The parent receives
    // its own ply - 32000, the same value its best starts from, so an illegal move cannot improve
    // it. The node is taken out of the count.
    if (b.Attacks(b.side, b.kingpos[b.xside])) {
        --b.nodes;
        return 32000 - (ply - 1);
    }
    const CGBoard::IncrementalData& inc = *b.currentIncremental;
    const int halfmoves = inc.halfmoves;
    if (halfmoves > 3) {
        const int count = engine->m_nKeyCount;
        // Looks back in steps of two, at positions with the same side to move, and no further than
        // the last irreversible move. One earlier occurrence is enough for a draw. This node's key
        // is pushed afterwards, so it cannot match itself.
        for (int i = count - 2; i >= count - halfmoves && i >= 0; i -= 2)
            if (engine->m_Keys[i] == inc.hashkey)
                return 0;
    }
    if (halfmoves > 100)
        return 0;
    const bool pushed = engine->pushKey(inc.hashkey);
    // Removes the key on each of the many return paths, provided pushKey accepted it.
    struct KeyGuard {
        CBraskEngine* e;
        bool on;
        ~KeyGuard() {
            if (on)
                e->popKey();
        }
    } guard{engine, pushed};

    // alpha2 and beta2 may be tightened by the hash entry and by moves; alpha and beta stay as
    // passed, since store() needs them to tell bounds from exact scores.
    long alpha2 = alpha, beta2 = beta;
    const bool inCheck = b.inCheck();
    bool started = false;
    // extend() reads the evasion counts of the current ply when in check, so the generator is
    // started before it. started prevents a second start further down.
    if (inCheck) {
        b.initMovegenerator(0);
        started = true;
    }
    short ext = extend();
    if (ext) {
        // Holds back runaway extensions: half beyond twice the iteration depth, otherwise in
        // proportion once many nodes lie that deep. An extension of 96 with a counter of 384
        // becomes 64.
        if (ply > 2 * iterationDepth)
            ext = short(ext >> 1);
        else if (deepCounter > 256)
            ext = short(ext * 256 / deepCounter);
        depth = short(depth + ext);
    }
    // A checked side gets at least one full ply here. The amount added is booked in ext: depth 100
    // with ext 40 becomes depth 128 with ext 68.
    if (depth < 128 && inCheck) {
        ext = short(ext + 128 - depth);
        depth = 128;
    }

    bool futility = false;
    long futilityMargin = 0, e = 0;
    // On the last ply, a static score at least 50 above beta may go straight to quiescence. The
    // walk back from the king looks for a hanging piece whose loss would eat up the margin; it
    // stops at the first piece worth no more than that.
    if (depth >= 128 && depth <= 255 && !inCheck && ext == 0) {
        e = staticEval();
        if (e - 50 >= beta) {
            const long margin = e - 50 - beta;
            bool reduce = true;
            for (const CGPiece* p = b.king[b.side]->previous; p && (p->piece & 7) != WPAWN; p = p->previous) {
                if (scPiecevalue[p->piece] <= margin)
                    break;
                if (-b.hungScore(p->pos) > margin) {
                    reduce = false;
                    break;
                }
            }
            if (reduce)
                depth = short(depth - 128);
        }
        // The position is so far below alpha that weak moves can be skipped; isFutile compares
        // their possible gain with this gap.
        if (e + 170 <= alpha && alpha > -30000) {
            futility = true;
            futilityMargin = alpha - e;
        }
    }

    CGHashentry entry;
    CGMove hashMove = oIllegalmove;
    U8 threat = 0;
    const bool found = table->Get(inc.hashkey, entry);
    if (found) {
        // A key collision may hand over a move of another position: only a move that fits is used.
        if (b.isLegal(entry.move))
            hashMove = entry.move;
        threat = entry.flags & 0xF8;
        const U8 bound = entry.flags & 7;
        // An entry at most three plies shallower, which matches the null move's reduction, already
        // says the score is below beta, so the null move would hardly succeed.
        if (entry.depth >= depth / 128 - 3 && (bound == 1 || bound == 4) && entry.score < beta)
            nullAllowed = false;
        if (entry.depth >= depth / 128) {
            long v = entry.score;
            if (bound == 4) {
                if (v > 30000)
                    v -= ply - 1;
                else if (v < -30000)
                    v += ply - 1;
                return v < beta ? v : beta;
            }
            // Bounds that do not settle the node still narrow the working window: an upper bound
            // lowers beta2, a lower bound raises alpha2.
            if (bound == 1) {
                if (v <= alpha)
                    return alpha;
                if (v < beta)
                    beta2 = v;
            } else if (bound == 2) {
                if (v >= beta)
                    return beta;
                if (v > alpha)
                    alpha2 = v;
            }
        }
    }

    if (depth < 128) {
        long v = quiescence(alpha, beta);
        // When quiescence fails low, a mate on the move is still looked for. Its score 31999 - ply
        // equals that of a mated opponent one ply further on.
        if (v <= alpha && b.canMate(b.side)) {
            v = 31999 - ply;
            store(v, alpha, beta, depth, hashMove, threat);
        }
        return v;
    }

    // The clock is consulted once per 5000 nodes that get this far, and the node count is
    // published for other readers at the same time.
    if (--clockCountdown <= 0) {
        clockCountdown = 5000;
        engine->m_nProgress.store(b.nodes, std::memory_order_relaxed);
        if (engine->stopDuringSearch())
            return 0;
    }
    if (--deepCountdown <= 0) {
        deepCountdown = 255;
        if (ply > 2 * iterationDepth)
            ++deepCounter;
    }
    if (ply >= 38)
        return 0;
    // Mating on the next move would score 31999 - ply, so nothing here can beat alpha.
    if (alpha >= 31999 - ply)
        return alpha;

    if (threat & 8)
        nullAllowed = false;
    // A known mate threat brings the node's extension up to one full ply: with ext at 90, another
    // 38 is added, or half of that deep in the tree. Bit 32 is saved in the table, so later visits
    // extend again without new proof.
    if ((threat & 32) || ((threat & 16) && found && ((entry.flags & 7) == 2 || (entry.flags & 7) == 4) &&
                          !hashMove.isIllegal() && !hashMove.isCapture())) {
        short x = short(128 - ext);
        if (x > 0) {
            if (ply >= 2 * iterationDepth)
                x = short(x / 2);
            depth = short(depth + x);
            ext = short(ext + x);
        }
        threat |= 32;
    }

    // If passing the move still reaches beta at three plies less, a real move is assumed to do so
    // too. At greater depth the side needs more than two men besides pawns, because with few
    // pieces having to move can be a drawback. The child may not pass in turn.
    if (nullAllowed && depth >= 384 && !inCheck &&
        (depth <= 768 || inc.pieceCount[b.side] - b.currentPly->pawnInfo.pawnCount[b.side] > 2)) {
        b.doMove(oNullmove);
        const long v = -pvs(short(depth - 384), -beta, -beta + 1, false);
        b.undoMove();
        if (stopped())
            return 0;
        if (v >= beta) {
            pv->insert(short(ply), oNullmove);
            return beta;
        }
        // Passing leads to being mated, so a threat exists: bit 8 turns the null move off here in
        // later visits and bit 16 prepares the extension above.
        if (v < -30000)
            threat |= 8 | 16;
    }

    // The score of being mated at this ply, which remains if no move is legal.
    long best = ply - 32000;
    CGMove bestMove = hashMove;
    if (!started)
        b.initMovegenerator(0);
    CGMove first = hashMove;
    if (!hashMove.isIllegal())
        b.setHashmove(hashMove);
    else
        b.getNextMove(first);
    CGMove* quiets = b.currentPly->searchedQuiets;
    int quietCount = 0;
    bool cutoff = false;
    if (!first.isIllegal()) {
        b.doMove(first);
        // The first move gets the full working window; later ones are tested against a window of
        // one point.
        long v = -pvs(short(depth - 128), -beta2, -alpha2, true);
        b.undoMove();
        if (stopped())
            return 0;
        best = v;
        bestMove = first;
        if (isQuiet(first) && quietCount < CGBoard::kMaxMoves)
            quiets[quietCount++] = first;
        if (v > alpha2) {
            pv->insert(short(ply), first);
            if (v >= beta2)
                cutoff = true;
            else
                alpha2 = v;
        }
        while (!cutoff) {
            CGMove m;
            b.getNextMove(m);
            if (m.isIllegal())
                break;
            if (futility && isFutile(m, futilityMargin)) {
                // A skipped move must not leave best at a mate score. The static score is taken
                // instead, after checking that the move is legal, so that a real mate or stalemate
                // is not hidden.
                if (best <= alpha && alpha2 + 1 == beta2 && best < e && b.isReallyLegal(m)) {
                    best = e;
                    bestMove = m;
                }
                continue;
            }
            const bool quiet = isQuiet(m);
            b.doMove(m);
            long v;
            bool reduced = false;
            // Late quiet moves with a poor history are searched less deeply. The board already has
            // the move made, so inCheck() tells whether it gives check.
            if (ext == 0 && !b.inCheck() && quiet && depth >= 384 && quietCount >= 3) {
                const int idx = m.from * 128 + m.to;
                const S32 total = iHistoryTotal[idx];
                if (total >= 5) {
                    const S32 pct = iHistoryHits[idx] * 100 / total;
                    if (pct < iThresholds.t[m.piece & 7][m.to + ((m.piece & 8) ? 8 : 0)]) {
                        // The reduction replaces the usual 128: a success rate of 0 percent gives
                        // 384, three plies, and 64 percent gives 257, about two. A result above
                        // best is verified at normal depth.
                        const int r = (195 - pct) * 128 / 65;
                        v = -pvs(short(depth - r), -alpha2 - 1, -alpha2, true);
                        if (v > best)
                            v = -pvs(short(depth - 128), -beta2, -alpha2, true);
                        reduced = true;
                    }
                }
            }
            if (!reduced)
                v = -pvs(short(depth - 128), -alpha2 - 1, -alpha2, true);
            b.undoMove();
            if (stopped())
                return 0;
            if (quiet && quietCount < CGBoard::kMaxMoves)
                quiets[quietCount++] = m;
            // The move landed inside the window, so it is made again and searched up to beta2 for
            // its true value.
            if (v > alpha2 && v < beta2) {
                b.doMove(m);
                v = -pvs(short(depth - 128), -beta2, -v, true);
                b.undoMove();
                if (stopped())
                    return 0;
            }
            if (v > best) {
                best = v;
                bestMove = m;
                pv->insert(short(ply), m);
                if (v >= beta2) {
                    cutoff = true;
                    break;
                }
                if (v > alpha2)
                    alpha2 = v;
            }
        }
    }

    // Every quiet move tried counts as one attempt, and the last in the list, which caused the
    // cutoff, also as a hit. Both numbers are halved at 16384 to keep the ratio while limiting the
    // size.
    if (cutoff && isQuiet(bestMove) && quietCount > 0) {
        for (int i = 0; i < quietCount; ++i) {
            const int idx = quiets[i].from * 128 + quiets[i].to;
            ++iHistoryTotal[idx];
            if (i == quietCount - 1)
                ++iHistoryHits[idx];
            if (iHistoryTotal[idx] >= 16384) {
                iHistoryTotal[idx] = (iHistoryTotal[idx] + 1) / 2;
                iHistoryHits[idx] = (iHistoryHits[idx] + 1) / 2;
            }
        }
    }
    if (best >= beta && !bestMove.isIllegal() && isQuiet(bestMove)) {
        b.setKillermove(bestMove);
        b.incrementHistoryscore(bestMove, short(depth / 128));
    }
    // best was not raised above the mate score and the king is not in check, so the node counts as
    // stalemate.
    if (best == ply - 32000 && !inCheck)
        best = 0;
    store(best, alpha, beta, depth, bestMove, threat);
    return best;
}

// Searches on until the position is calm, mostly with the moves of generator mode 1. The result
// may lie outside the window.
long CGSearch::quiescence(long alpha, long beta) {
    CGBoard& b = *board;
    const int ply = b.ply;
    pv->clearRow(short(ply));
    if (b.Attacks(b.side, b.kingpos[b.xside])) {
        --b.nodes;
        return 32000 - (ply - 1);
    }
    if (ply >= 38)
        return 0;
    long best = ply - 32000;
    const long e = staticEval();
    const bool inCheck = b.inCheck();
    if (!inCheck) {
        if (e > alpha) {
            // The side to move may decline all captures, so the static score serves as a lower
            // bound unless it is in check.
            if (e >= beta)
                return e;
            alpha = e;
        }
        best = e;
    }
    b.initMovegenerator(1);
    if (inCheck) {
        const int g = b.currentPly->goodEvasions, n = b.currentPly->equalEvasions;
        // No winning evasion and a static score well under alpha: the node is given up at once.
        if (g == 0 && e + 60 <= alpha)
            return e;
        // Without good or equal evasions all moves are generated, and best stays at the mate score
        // so that a real mate is found.
        if (g == 0 && n == 0) {
            b.initMovegenerator(0);
        } else {
            const long margin = e - 60 - beta;
            bool all = false;
            for (const CGPiece* p = b.king[b.side]->previous; p && (p->piece & 7) != WPAWN; p = p->previous) {
                if (scPiecevalue[p->piece] <= margin)
                    break;
                // A negative margin is exceeded even by a piece that is not hanging, 0 against
                // -10, so all evasions are searched unless the static score clears beta by 60.
                // Otherwise the static score may stand despite the check.
                if (-b.hungScore(p->pos) > margin) {
                    all = true;
                    break;
                }
            }
            if (all) {
                b.initMovegenerator(0);
            } else {
                best = e;
                if (e > alpha)
                    alpha = e;
            }
        }
    }
    while (best < beta) {
        CGMove m;
        long s;
        b.getNextMove(m, s);
        if (m.isIllegal())
            break;
        // With e 100 and alpha 400, a move scored 100 reaches 380 and is dropped. Checks with a
        // promising capture, uncovered checks and positions where the opponent has fewer than five
        // men are exempt.
        if (!inCheck && e + s + 180 <= alpha) {
            const bool checks = (s >= 0 && e + scPiecevalue[m.flags & 15] - 20 > alpha && b.givesCheck(m)) ||
                                b.uncoversCheck(m) || b.currentIncremental->pieceCount[b.xside] < 5;
            if (!checks)
                continue;
        }
        b.doMove(m);
        const long v = -quiescence(-beta, -alpha);
        b.undoMove();
        if (v > best) {
            best = v;
            pv->insert(short(ply), m);
            if (v > alpha)
                alpha = v;
        }
    }
    return best;
}

// Adds up the most a move could gain: 120 for position, the captured piece, and a promoted piece
// minus its pawn. Pawns reaching the seventh rank get credit for a coming queen, and checks are
// not skipped.
bool CGSearch::isFutile(const CGMove& m, long margin) const {
    long gain = 120;
    if (m.isCapture())
        gain += scPiecevalue[m.flags & 15];
    if (m.isPromotion())
        gain += scPiecevalue[m.piece] - 100;
    if (gain > margin)
        return false;
    if (((m.piece == WPAWN && (m.to & 7) == 6) || (m.piece == BPAWN && (m.to & 7) == 1)) && gain + 840 > margin)
        return false;
    if (board->givesCheck(m) || board->uncoversCheck(m))
        return false;
    return true;
}

// Judges the opponent's last move and returns an extension in 1/128 plies, 0 for none. The first
// matching rule decides.
short CGSearch::extend() {
    CGBoard& b = *board;
    const int ply = b.ply;
    if (ply < 1)
        return 0;
    const CGMove L = (b.currentPly - 1)->move;
    const int side = b.side, mover = b.xside;
    const CGBoard::PlyData& pd = *b.currentPly;
    if (pd.inCheck) {
        // Each bit makes the check look more forcing. One evasion, none of them good and at most
        // two equal give index 7 and 128; a double check raises it to 23 and 256.
        int idx = 0;
        if (pd.evasionCount == 1)
            idx += 1;
        if (pd.goodEvasions == 0)
            idx += 2;
        if (pd.equalEvasions <= 2)
            idx += 4;
        if (pd.equalEvasions == 0)
            idx += 8;
        if (__builtin_popcount(b.Attacks(mover, b.kingpos[side])) >= 2)
            idx += 16;
        if (b.hungScore(L.to) == 0)
            idx += 32;
        return sdCheckExtension[idx];
    }
    const CGBoard::PawnInfo& pi = pd.pawnInfo;
    if ((L.piece & 7) == WPAWN) {
        const int rank = L.to & 7, file = L.to >> 4;
        // A pawn moves forward and starts on its own second rank, so reaching index 1 or 6 means
        // the seventh rank from its side.
        if (rank == 1 || rank == 6)
            return 90;
        if ((pi.passedFiles[mover] & (1 << file)) && pi.frontSquare[mover][file] == L.to && b.hungScore(L.to) == 0)
            return 90;
    }
    const CGBoard::IncrementalData* inc = b.currentIncremental;
    if (pi.advancedFiles[mover]) {
        const int seventh = mover ? 1 : 6, dir = mover ? -1 : 1;
        const U8 pawn = U8((mover << 3) | WPAWN);
        for (int f = 0; f < 8; ++f) {
            const int p = f * 16 + seventh;
            if (b.squares[p] != pawn)
                continue;
            const int q = p + dir;
            // The attack masks of the previous position, with Black's in the columns from 8 on. A
            // drop in defenders of the promotion square shows that the last move captured or drew
            // one away.
            const U16* before = inc[-1].attackMasks + (side ? 8 : 0);
            const int attackersBefore = __builtin_popcount(before[q]);
            const int attackersAfter = __builtin_popcount(b.Attacks(side, U8(q)));
            if (attackersAfter < attackersBefore && (L.isCapture() || b.hungScore(L.to) == 0))
                return 96;
            // The same idea from the attacker's side: the pawn's owner has gained support for the
            // promotion square since two plies ago, and queening does not lose material.
            if (b.squares[q] == EMPTY && ply >= 2) {
                const U16* twoAgo = inc[-2].attackMasks + (mover ? 8 : 0);
                if (__builtin_popcount(b.Attacks(mover, U8(q))) > __builtin_popcount(twoAgo[q]) &&
                    b.SEE(CGMove(U8(p), U8((mover << 3) | WQUEEN), U8(q), 0x17)) >= 0 && b.hungScore(L.to) == 0)
                    return 96;
            }
        }
    }
    if (ply < 2)
        return 0;
    const CGMove P = (b.currentPly - 2)->move;
    if (L.isCapture() && P.isCapture()) {
        const S32 lv = scPiecevalue[L.flags & 15], pvv = scPiecevalue[P.flags & 15];
        // An even trade on one square with no attackers left on either side is finished, so the
        // resulting position gets a full extra ply.
        if (L.to == P.to && !b.Attacks(0, L.to) && !b.Attacks(1, L.to) && lv == pvv)
            return 128;
        if (lv == pvv) {
            if (L.to == P.to)
                return 96;
            if (lv >= 330)
                return 32;
        }
        if (ply >= 4 && inc->materialKey == inc[-4].materialKey && L.to != P.to && b.hungScore(L.to) == 0 &&
            b.hungScore(P.to) == 0)
            return 96;
        return 0;
    }
    if (!L.isCapture() && !L.isCastle() && !L.isEnPassant() && (L.piece & 7) != WPAWN) {
        const U8 F = L.from;
        const U16 now = b.Attacks(side, F);
        const U16 twoAgo = inc[-2].attackMasks[F + (side ? 8 : 0)];
        if (!b.Attacks(side, L.to) && now > twoAgo && (!b.Attacks(mover, P.to) || b.Attacks(side, P.to))) {
            S32 cheapest = 20000;
            for (U16 m = now; m; m &= m - 1) {
                const S32 v = kKindValue[b.pieces[side * 16 + __builtin_ctz(m)].piece & 7];
                if (v < cheapest)
                    cheapest = v;
            }
            // The piece left a square now attacked by something cheaper and went where this side
            // does not attack it, which counts as answering a threat. The extension is 32 or 64,
            // by piece code.
            if (cheapest < scPiecevalue[L.piece])
                return sdEvasionExtDepth[L.piece & 15];
        }
    }
    return 0;
}
