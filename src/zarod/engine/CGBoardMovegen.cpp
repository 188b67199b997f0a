/*
 * Fills the move list of the current ply and hands the moves out one at a time, in stages.
 * initMovegenerator resets the list and, when in check, builds and sorts the evasions at once.
 * Otherwise getNextMove generates captures on its first call and quiet moves only after those are
 * used up, so a caller that stops early saves that work. The progress lives in *currentPly:
 * genNext and genEnd bound the range being served, and quiet moves are appended behind
 * captureCount. Outside the evasion code the moves are pseudo-legal: one may still leave the own
 * king in check.
 */
#include "zarod/engine/CGBoard.h"

#include <utility>

namespace {

// Squares hold the file in the high nibble and the rank in the low one, so 17 is one file right
// and one rank up, and -15 one file left and one rank up.
const S8 kKingSteps[8] = {-15, 17, -17, 15, 1, -16, 16, -1};
// Two ranks and one file, or the reverse: 18 is 16 + 2, 31 is 32 - 1.
const S8 kKnightSteps[8] = {-14, 18, 33, 31, 14, -18, -33, -31};
const S8 kBishopSteps[4] = {-15, 17, -17, 15};
const S8 kRookSteps[4] = {1, -16, 16, -1};
const S8 kQueenSteps[8] = {-15, 17, -17, 15, 1, -16, 16, -1};

// History rewards by search depth: 1, 3, 7, ... 63, then 128 up to 4096, then 8192.
const S32 kIncrement[42] = {1,    3,    7,    15,   31,   63,   128,  256,  512,  1024, 2048, 4096, 8192, 8192,
                            8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192,
                            8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192};

// Both tests need EMPTY to lie above WQUEEN with bit 3 clear; otherwise an empty square would pass
// for a piece and king steps onto it would be lost.
template <int C> constexpr bool isOwn(U8 code) {
    if constexpr (C == 0)
        return code <= WQUEEN;
    else
        return (code & 8) != 0;
}

} // namespace

// A full list drops the move without any signal, so moveCount cannot pass kMaxMoves.
void CGBoard::appendMove(const CGMove& m, S32 score) {
    PlyData& pd = *currentPly;
    if (pd.moveCount >= kMaxMoves)
        return;
    pd.moves[pd.moveCount] = m;
    pd.scores[pd.moveCount] = score;
    ++pd.moveCount;
}

// Fills historyScores instead of scores, because quiet moves are picked by history in stage 5 of
// getNextMove and are not sorted by exchange value.
void CGBoard::appendQuiet(const CGMove& m) {
    PlyData& pd = *currentPly;
    if (pd.moveCount >= kMaxMoves)
        return;
    pd.moves[pd.moveCount] = m;
    // Bit 3 of a valid square is clear, so adding 8 gives Black columns of its own: for a move
    // from 0x41 White reads column 0x41 and Black 0x49. incrementHistoryscore must use the same
    // index.
    pd.historyScores[pd.moveCount] = history[m.to][m.from + ((m.piece & 8) ? 8 : 0)];
    ++pd.moveCount;
}

// Promotions to queen, then (all-moves mode) rook and bishop, then knight.
void CGBoard::appendPromotions(U8 from, U8 to, U8 flags, U8 colour) {
    const bool all = currentPly->genMode == 0;
    const U8 order[4] = {WQUEEN, WROOK, WBISHOP, WKNIGHT};
    for (U8 kind : order) {
        if (!all && (kind == WROOK || kind == WBISHOP))
            continue;
        CGMove m(from, U8(kind | colour), to, flags);
        appendMove(m, SEE(m));
    }
}

// Insertion sort, highest score first, on the range begin up to but not including end. It moves
// moves and scores together but leaves historyScores alone, so it suits captures and evasions, not
// quiet moves.
void CGBoard::stableSortByScore(int begin, int end) {
    PlyData& pd = *currentPly;
    for (int i = begin + 1; i < end; ++i) {
        CGMove m = pd.moves[i];
        S32 s = pd.scores[i];
        int j = i;
        // The strict comparison keeps equal scores in the order of generation: 0, 50, 0 becomes
        // 50, 0, 0 with the two zeros not exchanged.
        while (j > begin && pd.scores[j - 1] < s) {
            pd.moves[j] = pd.moves[j - 1];
            pd.scores[j] = pd.scores[j - 1];
            --j;
        }
        pd.moves[j] = m;
        pd.scores[j] = s;
    }
}

template <int C> void CGBoard::generateEnPassant() {
    // Zero stands for no en passant square. It is also the code of a1, which can never be one.
    const U8 ep = currentIncremental->epSquare;
    if (!ep)
        return;
    if constexpr (C == 0) {
        // The capturing pawn stands one rank below the target on a neighbouring file: for d6
        // (0x35) these are c5 (0x24) and e5 (0x44). The 0x88 test drops squares off the board's
        // edge.
        const int from[2] = {ep - 17, ep + 15};
        for (int s : from)
            if (!(s & 0x88) && squares[s] == WPAWN) {
                CGMove m(U8(s), WPAWN, ep, 0xCC);
                appendMove(m, SEE(m));
            }
    } else {
        // For Black the pawn stands one rank above: for e3 (0x42) these are d4 (0x33) and f4
        // (0x53).
        const int from[2] = {ep - 15, ep + 17};
        for (int s : from)
            if (!(s & 0x88) && squares[s] == BPAWN) {
                CGMove m(U8(s), BPAWN, ep, 0xC4);
                appendMove(m, SEE(m));
            }
    }
}

void CGBoard::generateWEnPassant() {
    generateEnPassant<0>();
}
void CGBoard::generateBEnPassant() {
    generateEnPassant<1>();
}

// Works from the victims, not the attackers: for each enemy piece it reads from the attack map
// which own pieces hit it. Promotions without capture are added too, so they are searched with the
// captures and generateQuietFor can leave them out.
template <int C> void CGBoard::generateCapturesFor() {
    constexpr U8 colour = C ? 8 : 0;
    constexpr U8 pawn = WPAWN | colour;
    constexpr int rank7 = C ? 1 : 6;
    constexpr int dir = C ? -1 : 1;
    const U16* att = C ? blackAttacks : whiteAttacks;
    // Starting before the king keeps it from being a victim. The walk runs towards the head of the
    // list, where the pawns stand, so pawns come last as victims, and the stable sort keeps that
    // order among equal scores.
    for (CGPiece* v = king[C ^ 1]->previous; v; v = v->previous) {
        // Bit n of the mask stands for the piece in slot C * 16 + n of pieces.
        U16 a = att[v->pos];
        while (a) {
            const int bit = __builtin_ctz(a);
            // Clears the lowest set bit: 10100 becomes 10000, so the loop runs once per attacker.
            a &= a - 1;
            const CGPiece& p = pieces[C * 16 + bit];
            if (p.piece == pawn && (p.pos & 7) == rank7) {
                appendPromotions(p.pos, v->pos, U8(0x90 | v->piece), colour);
            } else {
                CGMove m(p.pos, p.piece, v->pos, U8(0x80 | v->piece));
                appendMove(m, SEE(m));
            }
        }
    }
    // A cheap test that saves the scan of eight files when no own pawn is recorded as advanced.
    if (currentPly->pawnInfo.advancedFiles[C]) {
        for (int file = 0; file < 8; ++file) {
            const int s = file * 16 + rank7;
            if (squares[s] == pawn && squares[s + dir] == EMPTY)
                appendPromotions(U8(s), U8(s + dir), 0x17, colour);
        }
    }
    generateEnPassant<C>();
}

void CGBoard::generateCaptures() {
    if (side == 0)
        generateCapturesFor<0>();
    else
        generateCapturesFor<1>();
}

// Must run right after generateCaptures, while the list holds nothing else, because it takes
// moveCount as the number of captures.
void CGBoard::sortCaptures() {
    PlyData& pd = *currentPly;
    pd.captureCount = pd.moveCount;
    stableSortByScore(0, pd.moveCount);
    // Ends the first range before the first score below 1: with 300, 0, -200 genEnd becomes 1. The
    // other two wait until getNextMove has offered the killer.
    while (pd.genEnd < pd.moveCount && pd.scores[pd.genEnd] >= 1)
        ++pd.genEnd;
}

// Appends moves to empty squares behind the captures. It does not look at pins or at attacks on
// the king's target square.
template <int C> void CGBoard::generateQuietFor() {
    constexpr U8 colour = C ? 8 : 0;
    constexpr int dir = C ? -1 : 1;
    constexpr int rank2 = C ? 6 : 1;
    constexpr int rank7 = C ? 1 : 6;
    for (CGPiece* p = pieceList[C]; p; p = p->next) {
        const U8 from = p->pos;
        const U8 code = p->piece;
        // Follows each direction until the edge or the first occupied square; taking the piece
        // there is the business of generateCapturesFor.
        auto slide = [&](const S8* steps, int n) {
            for (int i = 0; i < n; ++i)
                for (int s = from + steps[i]; !(s & 0x88) && squares[s] == EMPTY; s += steps[i])
                    appendQuiet(CGMove(from, code, U8(s), 0x07));
        };
        switch (code & 7) {
        case WPAWN:
            // A pawn one step from promotion is skipped, since its push is already in the list
            // from generateCapturesFor.
            if ((from & 7) != rank7 && squares[from + dir] == EMPTY) {
                appendQuiet(CGMove(from, code, U8(from + dir), 0x07));
                // Nested in the single step because the double step needs both squares empty.
                if ((from & 7) == rank2 && squares[from + 2 * dir] == EMPTY)
                    appendQuiet(CGMove(from, code, U8(from + 2 * dir), 0x07));
            }
            break;
        case WKNIGHT:
            for (S8 d : kKnightSteps)
                if (!((from + d) & 0x88) && squares[from + d] == EMPTY)
                    appendQuiet(CGMove(from, code, U8(from + d), 0x07));
            break;
        case WKING:
            for (S8 d : kKingSteps)
                if (!((from + d) & 0x88) && squares[from + d] == EMPTY)
                    appendQuiet(CGMove(from, code, U8(from + d), 0x07));
            break;
        case WBISHOP:
            slide(kBishopSteps, 4);
            break;
        case WROOK:
            slide(kRookSteps, 4);
            break;
        case WQUEEN:
            slide(kQueenSteps, 8);
            break;
        default:
            break;
        }
    }
    (void)colour;
    if (currentIncremental->castle)
        generateCastles();
}

void CGBoard::generateQuiet() {
    if (side == 0)
        generateQuietFor<0>();
    else
        generateQuietFor<1>();
}

// Builds the castling move for one side and wing, and leaves out untouched when it returns false.
// The home squares are variables, so any starting file of king and rook works.
bool CGBoard::castleMove(int colour, bool shortSide, CGMove& out) const {
    const U8 rights = currentIncremental->castle;
    // Gives 1 and 2 for White's short and long castling, 4 and 8 for Black's.
    const U8 bit = U8((shortSide ? 1 : 2) << (colour * 2));
    if (!(rights & bit))
        return false;
    const int rank = colour ? 7 : 0;
    const U8 kingHome = colour ? blackKingHome : whiteKingHome;
    const U8 rook = shortSide ? (colour ? blackRookOO : whiteRookOO) : (colour ? blackRookOOO : whiteRookOOO);
    const U8 kingCode = U8(colour << 3);
    const U8 rookCode = U8(kingCode | WROOK);
    // Rights that no longer fit the position (king or rook gone from home) give no castling.
    if (kingHome == 0xFF || rook == 0xFF || kingpos[colour] != kingHome || squares[rook] != rookCode)
        return false;
    // The rook has to stand on the side of the king that it castles on.
    if (shortSide ? rook < kingHome : rook > kingHome)
        return false;
    const U16* opp = colour ? whiteAttacks : blackAttacks;
    const int target = (shortSide ? 0x60 : 0x20) + rank;
    const int step = target > kingHome ? 16 : -16;
    // Tests every square the king enters, the target included, but not the one it leaves:
    // getNextMove reaches quiet moves only when not in check. A king already on the target file
    // runs no step. The castling rook does not block.
    for (int s = kingHome; s != target;) {
        s += step;
        if (opp[s] || (squares[s] != EMPTY && s != rook))
            return false;
    }
    // The rook's target may be the king's own square (king on f1 or d1 in Zarod960): the king
    // leaves it in the same move, so it counts as empty. Decided so; refusing it would forbid
    // castlings that the rules allow.
    if (shortSide) {
        const int f = 0x50 + rank;
        if (squares[f] != EMPTY && f != rook && f != kingHome)
            return false;
    } else {
        const int d = 0x30 + rank, b = 0x10 + rank;
        if (squares[d] != EMPTY && d != rook && d != kingHome)
            return false;
        // A rook from the a-file also crosses the b-file, which the king's path need not cover.
        if (rook == rank && squares[b] != EMPTY && b != kingHome)
            return false;
    }
    // With king on e1 and rook on h1 the move goes to g1 (0x60). From any other start it goes to
    // the rook's square, so king f1 with rook h1 gives 0x70 and cannot be mistaken for a plain
    // king step.
    const bool standard = kingHome == 0x40 + rank && rook == (shortSide ? 0x70 : 0x00) + rank;
    out = CGMove(kingHome, kingCode, standard ? U8(target) : rook, 0x27);
    return true;
}

void CGBoard::generateCastles() {
    CGMove m;
    if (castleMove(side, true, m))
        appendQuiet(m);
    if (castleMove(side, false, m))
        appendQuiet(m);
}

// Adds the king steps that do not end in check, so the caller need not test them again. Castling
// is not among them.
template <int C> void CGBoard::generateLegalKingmoves(U8 k) {
    constexpr U8 oppColour = C ? 0 : 8;
    const U16* opp = C ? whiteAttacks : blackAttacks;
    const U8 kingCode = U8(C << 3);
    for (S8 d : kKingSteps) {
        const int t = k + d;
        // A defended enemy piece is also covered by opp[t], so the king does not take it.
        if ((t & 0x88) || opp[t] || isOwn<C>(squares[t]))
            continue;
        // Stepping away from a slider along its line stays in check.
        bool onLine = false;
        // The attack map was made with the king in place, and the king itself hides the squares
        // behind it. So look the opposite way from the step: king e1, rook a1, step to f1 finds
        // the rook over d1, c1 and b1 and refuses f1.
        for (int s = k - d; !(s & 0x88); s -= d) {
            const U8 c = squares[s];
            if (c == EMPTY)
                continue;
            // Odd piece codes are the sliders; the difference table then tells whether this one
            // moves along the line at all, so a bishop on a rank does no harm.
            if ((c & 8) == oppColour && (c & 1) && c != (oppColour | WKING) &&
                stepTowards(mdPieceDifference[c], s, k) != 0)
                onLine = true;
            break;
        }
        if (onLine)
            continue;
        const U8 victim = squares[t];
        if (victim == EMPTY) {
            if (currentPly->genMode == 0)
                appendMove(CGMove(k, kingCode, U8(t), 0x07), 0);
        } else {
            CGMove m(k, kingCode, U8(t), U8(0x80 | victim));
            appendMove(m, SEE(m));
        }
    }
}

void CGBoard::generateLegalKingmovesForW(U8 kingSquare) {
    generateLegalKingmoves<0>(kingSquare);
}
void CGBoard::generateLegalKingmovesForB(U8 kingSquare) {
    generateLegalKingmoves<1>(kingSquare);
}

// Answers a check in four parts: take the checker, move the king, step in between, capture en
// passant. Unless all moves are wanted, steps in between are limited to promotions. En passant
// captures are added without testing whether they end the check.
template <int C> void CGBoard::generateEvasionsFor() {
    constexpr U8 colour = C ? 8 : 0;
    constexpr U8 pawn = WPAWN | colour;
    constexpr int dir = C ? -1 : 1;
    constexpr int rank7 = C ? 1 : 6;
    constexpr int lastRank = C ? 0 : 7;
    constexpr int rank4 = C ? 4 : 3;
    const U8 k = kingpos[C];
    const U16* opp = C ? whiteAttacks : blackAttacks;
    const U16* own = C ? blackAttacks : whiteAttacks;
    const U16 checkers = opp[k];
    const bool all = currentPly->genMode == 0;

    // Against two checkers no single capture or block helps, so only the king can move.
    if (__builtin_popcount(checkers) != 1) {
        generateLegalKingmoves<C>(k);
        return;
    }
    const CGPiece& checker = pieces[(C ^ 1) * 16 + __builtin_ctz(checkers)];
    const U8 cs = checker.pos;
    const U16 kingBit = pmPiecemask[king[C] - pieces];

    // The king is masked out here because generateLegalKingmoves adds its capture of the checker;
    // leaving it in would list that move twice.
    U16 a = own[cs] & U16(~kingBit);
    while (a) {
        const int bit = __builtin_ctz(a);
        a &= a - 1;
        const CGPiece& p = pieces[C * 16 + bit];
        if (isPinnedBy<C ^ 1>(p.pos, k)) {
            // A pinned piece may take the checker only if it stays on the line from its king, that
            // is, if both steps have the same direction.
            const S8 line = stepTowards(mdQueenDifference, k, p.pos);
            if (stepTowards(mdQueenDifference, p.pos, cs) != line)
                continue;
        }
        if (p.piece == pawn && (p.pos & 7) == rank7) {
            appendPromotions(p.pos, cs, U8(0x90 | checker.piece), colour);
        } else {
            CGMove m(p.pos, p.piece, cs, U8(0x80 | checker.piece));
            appendMove(m, SEE(m));
        }
    }

    generateLegalKingmoves<C>(k);

    // Between king and checker there are squares to block only if the checker is a slider; a
    // knight or pawn check skips this.
    if (checker.piece & 1) {
        const S8 step = stepTowards(mdQueenDifference, k, cs);
        // Pawns are left out because the attack map shows where they capture, not where they push;
        // their pushes are found below by looking back from the square.
        const U16 blockers = U16(~(kingBit | pieceMasks[pawn]));
        for (int s = k + step; s != cs; s += step) {
            if (all) {
                U16 b = own[s] & blockers;
                while (b) {
                    const int bit = __builtin_ctz(b);
                    b &= b - 1;
                    const CGPiece& p = pieces[C * 16 + bit];
                    if (isPinnedBy<C ^ 1>(p.pos, k))
                        continue;
                    CGMove m(p.pos, p.piece, U8(s), 0x07);
                    appendMove(m, SEE(m));
                }
            }
            const int below = s - dir;
            if ((below & 0x88) || (s & 7) == (C ? 7 : 0))
                continue; // no pawn stands behind a square of the first rank
            if (squares[below] == pawn && !isPinnedBy<C ^ 1>(U8(below), k)) {
                if ((s & 7) == lastRank) {
                    appendPromotions(U8(below), U8(s), 0x17, colour);
                } else if (all) {
                    CGMove m(U8(below), pawn, U8(s), 0x07);
                    appendMove(m, SEE(m));
                }
            }
            // Double step: for e4 (0x43) e3 must be empty and the pawn on e2 (0x41).
            if (all && (s & 7) == rank4 && squares[below] == EMPTY && squares[below - dir] == pawn &&
                !isPinnedBy<C ^ 1>(U8(below - dir), k)) {
                CGMove m(U8(below - dir), pawn, U8(s), 0x07);
                appendMove(m, SEE(m));
            }
        }
    }

    generateEnPassant<C>();
}

void CGBoard::generateEvasions() {
    if (side == 0)
        generateEvasionsFor<0>();
    else
        generateEvasionsFor<1>();
}

// Sets genEnd to the whole list, so getNextMove serves evasions as a single range and then stops
// at stage 0.
void CGBoard::sortEvasions() {
    PlyData& pd = *currentPly;
    pd.captureCount = pd.moveCount;
    pd.genEnd = pd.moveCount;
    stableSortByScore(0, pd.moveCount);
}

// Call once per node before getNextMove, with pd.inCheck already set. Mode 0 gives all moves, any
// other value only captures and promotions, plus king captures and the like when in check.
void CGBoard::initMovegenerator(int mode) {
    PlyData& pd = *currentPly;
    pd.genMode = mode;
    pd.genStage = 0;
    pd.genNext = pd.genEnd = pd.moveCount = 0;
    // Cleared here, so a hash move to be left out must be set after this call. The killer is not
    // touched.
    pd.hashMove = oIllegalmove;
    if (pd.inCheck) {
        generateEvasions();
        sortEvasions();
        pd.evasionCount = pd.captureCount;
        int i = 0;
        while (i < pd.moveCount && pd.scores[i] > 10)
            ++i;
        pd.goodEvasions = S16(i);
        pd.equalEvasions = 0;
        // Near-equal exchanges are levelled to 0, which keeps the list sorted: 300, 5, -4, -200
        // becomes 300, 0, 0, -200 with one good and two equal evasions.
        while (i < pd.moveCount && pd.scores[i] >= -10) {
            pd.scores[i] = 0;
            ++pd.equalEvasions;
            ++i;
        }
    }
}

void CGBoard::getNextMove(CGMove& move) {
    long score;
    getNextMove(move, score);
}

// Serves the open range first, and when it is empty moves genStage on to open the next. The end is
// signalled by oIllegalmove with score left unchanged, so test the move before reading the score.
void CGBoard::getNextMove(CGMove& move, long& score) {
    PlyData& pd = *currentPly;
    for (;;) {
        if (pd.genNext < pd.genEnd) {
            const int n = pd.genNext++;
            const CGMove m = pd.moves[n];
            if (m == pd.hashMove)
                continue;
            // Before stage 2 the killer turned up among the good captures or evasions: hand it out
            // and forget it, so stage 1 does not offer it again. In all-moves mode, from stage 2
            // on it has been offered or found illegal.
            if (m == pd.killer) {
                if (pd.genStage >= 2)
                    continue;
                pd.killer = oIllegalmove;
            }
            move = m;
            score = pd.scores[n];
            return;
        }
        switch (pd.genStage) {
        case 0:
            if (pd.inCheck) {
                pd.genStage = 7;
                move = oIllegalmove;
                return;
            }
            generateCaptures();
            sortCaptures();
            pd.genStage = 1;
            continue;
        case 1:
            // The killer comes from another position, so it needs the legality test before it is
            // played here.
            if (pd.genMode == 0 && !pd.killer.isIllegal() && pd.killer != pd.hashMove && isLegal(pd.killer)) {
                pd.genStage = 2;
                move = pd.killer;
                score = 30000;
                return;
            }
            [[fallthrough]];
        case 2:
            pd.genStage = 3;
            // Opens the remaining captures, those with a score below 1.
            pd.genEnd = pd.captureCount;
            continue;
        case 3:
            pd.genStage = 4;
            continue;
        case 4:
            if (pd.genMode != 0) {
                pd.genStage = 7;
                move = oIllegalmove;
                return;
            }
            pd.genStage = 5;
            // Stage 5 leaves genEnd at the end of the captures, so the range test at the top fails
            // and each call comes back here for a pick.
            pd.historyPicks = 5;
            generateQuiet();
            continue;
        case 5:
            // Up to five selection passes bring the best history scores forward, cheaper than
            // sorting the list. A pick that proves to be the hash move or killer uses up one of
            // the five.
            if (pd.historyPicks > 0 && pd.genNext < pd.moveCount) {
                --pd.historyPicks;
                int best = pd.genNext;
                for (int i = pd.genNext + 1; i < pd.moveCount; ++i)
                    if (pd.historyScores[i] > pd.historyScores[best])
                        best = i;
                std::swap(pd.moves[best], pd.moves[pd.genNext]);
                std::swap(pd.historyScores[best], pd.historyScores[pd.genNext]);
                const int n = pd.genNext++;
                const CGMove m = pd.moves[n];
                if (m == pd.hashMove || m == pd.killer)
                    continue;
                move = m;
                score = 0;
                return;
            }
            pd.genStage = 6;
            // The rest is served in list order, without looking at history.
            pd.genEnd = pd.moveCount;
            continue;
        default:
            // Stage 7 stays, so further calls keep returning oIllegalmove.
            pd.genStage = 7;
            move = oIllegalmove;
            return;
        }
    }
}

void CGBoard::incrementHistoryscore(const CGMove& move, short depth) {
    // Keeps the index inside the 42 entries of kIncrement; depth 3 adds 15, and anything above 41
    // counts as 41.
    const int d = depth < 0 ? 0 : (depth > 41 ? 41 : depth);
    history[move.to][move.from + ((move.piece & 8) ? 8 : 0)] += U32(kIncrement[d]);
}

// Shrinks the history so that old rewards fade and the counters keep room to grow. White (offset
// 0) and Black (offset 8) are scaled apart, each by its own largest entry.
void CGBoard::adjustHistorytable() {
    for (int offset = 0; offset <= 8; offset += 8) {
        U32 largest = 0;
        for (int to = 0; to < 128; ++to)
            for (int from = 0; from < 128; ++from)
                if (!((to | from) & 0x88) && history[to][from + offset] > largest)
                    largest = history[to][from + offset];
        if (!largest)
            continue;
        int bits = 0;
        // Counts the bits of the largest entry, and half of them are shifted out: 1000 has 10
        // bits, so it is shifted by 5 and becomes 31.
        while (largest) {
            largest >>= 1;
            ++bits;
        }
        for (int to = 0; to < 128; ++to)
            for (int from = 0; from < 128; ++from)
                if (!((to | from) & 0x88))
                    history[to][from + offset] >>= bits / 2;
    }
}
