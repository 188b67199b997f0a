// Iterative deepening over the root list with an aspiration window, negamax alpha-beta below
// the root with the hash table, and a capture search at the horizon that, captures being
// compulsory, searches every capture and otherwise only the moves that offer a man.
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayClock.h"

#include <cstring>

namespace {
// Negation that keeps the abort value, so that it travels up the tree unchanged.
inline S32 negate(S32 v) {
    return v == BraskGiveaway::kAbort ? v : -v;
}
inline int menCount(const sNODE* n) {
    return int((n->material >> 8) & 0xFF);
}
} // namespace

void BraskGiveaway::ClearHistoryTable() {
    std::memset(m_history, 0, sizeof m_history);
}

void BraskGiveaway::InitSearch() {
    GetRootMoveList();
    m_bestMove = 0;
    sNODE* root = &m_nodes[0];
    if (root->reversible > 100)
        root->reversible = 100;
    m_nodeCount = 0;
    root->bestMove = 0;
    root->hashMove = 0;
    root->listBegin = root->listEnd = m_moveStack;
    m_bestScore = -root->score;
}

int BraskGiveaway::TestTimer(U64 limit) {
    U32 elapsed = m_clock->now() - m_searchStart;
    if (elapsed >= limit) {
        m_control.fetch_or(0x04, std::memory_order_relaxed);
        if (!(m_control.load(std::memory_order_relaxed) & 0x01)) {
            m_control.fetch_or(0x80, std::memory_order_relaxed);
            return 1;
        }
    }
    return 0;
}

void BraskGiveaway::Search(U32 target, U32 maximum, U32 depthLimit, int analysis) {
    (void)analysis; // Analyse has already put it in the control flags
    m_searchMax = maximum;
    m_searchTarget = target;
    m_searchStart = m_clock->now();
    InitSearch();
    if (m_rootCount > 0) {
        if (m_rootCount == 1) {
            m_searchMax /= 10;
            m_searchTarget /= 10;
        }
        for (U32 d = 1; d <= depthLimit && d <= 127; ++d) { // the node depth is a signed byte
            SortMoveList();
            std::memcpy(m_passScores, m_rootScores, m_rootCount * sizeof *m_rootScores);
            for (U32 i = 0; i < m_rootCount; ++i)
                m_rootScores[i] = -32768;
            Iteration(int(d));
            // A pass cut short leaves most moves unscored: keep those of the last whole pass
            // (a pass never reorders the list, so the saved scores still line up).
            if (m_rootIndex < m_rootCount && d > 1)
                std::memcpy(m_rootScores, m_passScores, m_rootCount * sizeof *m_rootScores);
            if ((m_stop.load(std::memory_order_relaxed) | m_control.load(std::memory_order_relaxed)) & 0x80)
                break;
            if (m_bestScore > 0x7000 || m_bestScore < -0x7000)
                break;
            if (!(m_control.load(std::memory_order_relaxed) & 0x01) &&
                U32(m_clock->now() - m_searchStart) >= m_searchTarget / 2) {
                m_control.fetch_or(0x84, std::memory_order_relaxed);
                break;
            }
        }
        // Time ran out before the first root move was done: play the first one rather than none.
        if (!m_bestMove && (m_control.load(std::memory_order_relaxed) & 0x04))
            m_bestMove = m_rootMoves[0];
        // The list as the search left it, best scores first, for a caller that chooses from it.
        SortMoveList();
        m_stop.fetch_or(0x80, std::memory_order_relaxed);
        m_control.fetch_or(0x80, std::memory_order_relaxed);
    }
    m_lastSearchTime = F32(U32(m_clock->now() - m_searchStart) / 1000.0);
}

S32 BraskGiveaway::Iteration(int depth) {
    sNODE* root = &m_nodes[0];
    m_nodes[1].bestMove = 0;
    root->depth = S8(depth);
    root->flags = 0;
    root->bestMove = 0;
    root->alpha = m_bestScore - 256 < -32768 ? -32768 : m_bestScore - 256;
    root->beta = m_bestScore + 256 > 32760 ? 32760 : m_bestScore + 256;
    m_aspirationStep = 256;
    const U64 target = m_searchTarget;

    for (m_rootIndex = 0; m_rootIndex < m_rootCount; ++m_rootIndex) {
        const U32 i = m_rootIndex;
        const U32 move = m_rootMoves[i];
        for (;;) {
            S32 v = SearchMove(root, move);
            if (v == kAbort)
                return m_bestScore;
            if (v > m_rootScores[i])
                m_rootScores[i] = v;
            bool accept = v > root->alpha;
            if (!accept && i == 0 && !(root->flags & 0x04)) {
                if (v + 1 != root->beta) {
                    // The first move failed low: open the window downwards and search it again.
                    root->beta = v + 1;
                    root->alpha = -32768;
                    m_rootScores[0] = -32768;
                    root->flags |= 0x02;
                    m_bestMove = move;
                    m_bestScore = v;
                    continue;
                }
                accept = true;
            }
            if (accept) {
                root->alpha = v;
                m_bestMove = move;
                m_bestScore = v;
                if (v >= root->beta) {
                    if (!(root->flags & 0x02) && TestTimer(6 * target))
                        return m_bestScore;
                    root->beta = m_aspirationStep <= 512 ? root->alpha + m_aspirationStep : 32760;
                    m_aspirationStep *= 2;
                    root->flags |= 0x04;
                    continue;
                }
            }
            break;
        }
        if (!(root->flags & 0x04) && depth != 1 && root->alpha != -32768)
            m_rootScores[i] -= 8 * S32(i);
        m_aspirationStep = 64;
        root->beta = root->alpha + 1;
        root->flags &= ~0x04;
        if (!(root->flags & 0x02) && i >= 10 && TestTimer(2 * target))
            return m_bestScore;
    }
    return m_bestScore;
}

int BraskGiveaway::CompareEvaluation(sNODE* n, S32 v) {
    if (v <= n->best) {
        if (v == kAbort) {
            n->best = kAbort;
            return 1;
        }
        return 0;
    }
    U32 m = (n + 1)->move;
    n->best = v;
    n->bestMove = m;
    if (v <= n->alpha)
        return 0;
    n->alpha = v;
    n->flags &= ~0x02;
    if (v < n->beta)
        return 0;
    n->flags |= 0x14;
    int from = moveFrom(m), to = moveTo(m);
    if (!n->board[to]) {
        if (m_history[from][to] == 255) {
            for (auto& row : m_history)
                for (U8& h : row)
                    h >>= 1;
            m_history[from][to] = 128;
        } else {
            ++m_history[from][to];
        }
    }
    return 1;
}

S32 BraskGiveaway::SearchMove(sNODE* n, U32 move) {
    if (++m_nodeCalls >= kPauseNodes) {
        m_nodeCalls = 0;
        m_clock->sleep(1);
        // The capture search can run long below a single full-width node: the hard limit is
        // also checked here, so that it is never overrun by more than a few hundred nodes.
        TestTimer(m_searchMax);
    }
    if ((m_control.load(std::memory_order_relaxed) | m_stop.load(std::memory_order_relaxed)) & 0x80)
        return kAbort;

    sNODE* c = DoMove(n, move);
    if (EvaluatePosition(c))
        return c->score;
    S32 v = c->score;
    if (c->ply >= kMaxPly)
        return v;

    int k;
    if (c->depth <= 0) {
        c->alpha = -n->beta;
        c->beta = -n->alpha;
        c->best = -32768;
        c->hashMove = 0;
        k = GetCaptures(c);
        if (k == 0) {
            if (!HasMoves(c))
                return -(32759 - c->ply);
            if (c->depth < -3 && menCount(c) > 3)
                return v;
            if (!c->attacked)
                return v;
            k = GetMoves(c, c->attacked);
            if (k == 0)
                return v;
            if (c->depth < -1 && k > 2 && menCount(c) > 3)
                return v;
            c->best = -v;
        }
        if (m_listOverflow) {
            m_listOverflow = false;
            return v;
        }
        if (k == 1)
            c->flags |= 0x01;
        if (!(c->depth >= -7 || k <= 2 || menCount(c) <= 3))
            return v;
    } else {
        TestTimer(m_searchMax);
        c->beta = -n->alpha;
        c->alpha = -n->beta;
        c->best = -32768;
        int h = ProbeHashTable(c);
        if (h >= c->depth) {
            if (c->hashFlags & 0x04) {
                if (c->score >= c->beta)
                    return -c->score;
            } else if (c->hashFlags & 0x02) {
                if (c->score <= c->alpha)
                    return -c->score;
            } else {
                return -c->score;
            }
        }
        k = GetCaptures(c);
        if (k == 0)
            k = GetMoves(c, ~U64(0));
        if (k == 0)
            return -(32759 - c->ply);
        if (m_listOverflow) {
            m_listOverflow = false;
            return v;
        }
        if (k == 1)
            c->flags |= 0x01;
    }

    // Move loop: pick the largest remaining entry, fill its place with the last one.
    while (c->listEnd > c->listBegin) {
        U32* bestEntry = c->listBegin;
        for (U32* p = c->listBegin + 1; p < c->listEnd; ++p)
            if (*p > *bestEntry)
                bestEntry = p;
        U32 m = *bestEntry;
        if (m == 0)
            break;
        *bestEntry = *--c->listEnd;
        S32 r = SearchMove(c, m);
        if (CompareEvaluation(c, r))
            break;
    }

    if (c->depth > 0 && c->best != kAbort)
        StoreHashEntry(c);
    return negate(c->best);
}
