// The engine's face towards the chess controller: position and move text, clock settings,
// legality and no-move questions, start and stop of a search.
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayTables.h"

#include <cstring>

using namespace giveaway;

int BraskGiveaway::Init(int kilobytes) {
    // Computed in 64 bits, as 4194304 kilobytes would already wrap to 0 in 32. A negative count
    // turns into a huge unsigned one and ends at kMaxHashBytes, while 0 is raised to 1024 bytes.
    U64 size = U64(U32(kilobytes)) * 1024;
    if (size < 1024)
        size = 1024;
    if (size > kMaxHashBytes)
        size = kMaxHashBytes;
    m_hashSize = U32(size);
    return InitEngine();
}

void BraskGiveaway::Quit() {
    KillEngine();
}

void BraskGiveaway::ClearHashtables() {
    ClearHashTable();
    ClearHistoryTable();
}

namespace {
// Long clocks do overflow 32 bits: 100000000 seconds in SetBlitz give a target of 3333333333 ms,
// which is lowered to 2147483647.
S32 clampMs(S64 v) {
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF ? -0x7FFFFFFF : S32(v);
}
} // namespace

void BraskGiveaway::SetDepth(int depth, int setting) {
    (void)setting;
    m_depthLimit = depth;
    // Analyse casts both times to U32, so -1 reaches Search as 4294967295, the largest limit there
    // is, and the depth is left to end the search.
    m_targetTime = -1;
    m_maxTime = -1;
}

void BraskGiveaway::SetBlitz(int seconds, int depth) {
    m_depthLimit = depth;
    S64 ms = S64(seconds) * 1000;
    // Plans for 30 more moves: 300 seconds give a target of 10000 ms and a maximum of 20000 ms.
    S64 target = ms / 30;
    m_targetTime = clampMs(target);
    m_maxTime = clampMs(2 * target < ms / 2 ? 2 * target : ms / 2);
}

void BraskGiveaway::SetTime(int movesToGo, int seconds, int depth) {
    m_depthLimit = depth;
    S64 ms = S64(seconds) * 1000;
    // The 2 added keeps a reserve: 600 seconds for 40 moves give 600000 / 42 = 14285 ms. With one
    // move to go the target is 200000 ms, and the maximum is held at half the clock, 300000 ms,
    // instead of twice the target.
    S64 target = movesToGo > 0 ? ms / (S64(movesToGo) + 2) : ms / 3;
    m_targetTime = clampMs(target);
    m_maxTime = clampMs(2 * target < ms / 2 ? 2 * target : ms / 2);
}

int BraskGiveaway::SetPosition(const char* fen) {
    if (!fen)
        fen = "";
    sPOS pos;
    std::memset(&pos, 0, sizeof pos);
    const char* s = fen;

    // Placement: ranks 8 down to 1, each from the a-file; unknown characters are skipped.
    int rank = 7, file = 0;
    // After "rnbqkbnr" the loop has already stepped to the next rank. Without this flag the slash
    // that follows would step once more and leave a rank empty.
    bool rankJustCompleted = false;
    for (; *s && *s != ' '; ++s) {
        if (rank < 0)
            continue;
        char ch = *s;
        // The letter's offset in pieceNames is the piece code, 2 to 13, the same code squareToChar
        // turns back into a letter. Squares count up the files: a1 is 0, b1 is 8, h8 is 63.
        const char* letter = std::strchr(pieceNames + 2, ch);
        if (ch && letter && letter < pieceNames + 14) {
            pos.board[8 * file + rank] = U8(letter - pieceNames);
            ++file;
            rankJustCompleted = false;
        } else if (ch >= '1' && ch <= '8') {
            file += ch - '0';
            rankJustCompleted = false;
        } else if (ch == '/') {
            // Ends the rank early; ignored right after a complete rank.
            if (!rankJustCompleted) {
                --rank;
                file = 0;
            }
            rankJustCompleted = false;
            continue;
        } else {
            continue;
        }
        // A digit may overshoot, as the 8 in "p8" does; the surplus is dropped and the next rank
        // starts at the a-file.
        if (file >= 8) {
            --rank;
            file = 0;
            rankJustCompleted = true;
        }
    }

    while (*s == ' ')
        ++s;
    pos.side = *s == 'b' ? 1 : 0;
    while (*s && *s != ' ')
        ++s;
    while (*s == ' ')
        ++s;

    if (*s == '-') {
        while (*s && *s != ' ')
            ++s;
    } else {
        // "KQ" gives 0x05 and "kq" 0x0A; GetFEN reads the same bits.
        for (; *s && *s != ' '; ++s) {
            if (*s == 'K')
                pos.castling |= 0x01;
            if (*s == 'Q')
                pos.castling |= 0x04;
            if (*s == 'k')
                pos.castling |= 0x02;
            if (*s == 'q')
                pos.castling |= 0x08;
        }
    }
    while (*s == ' ')
        ++s;

    // The rank must fit the side to move: with White to move "e6" becomes 8 * 4 + 5 = 37, while
    // "e3" is ignored. 0 can stand for no square, as a1 is never an en-passant square.
    if (s[0] >= 'a' && s[0] <= 'h') {
        char wanted = pos.side == 1 ? '3' : '6';
        if (s[1] == wanted)
            pos.epSquare = U8(8 * (s[0] - 'a') + (wanted - '1'));
    }

    // A position whose move list would not fit the bounded lists is refused, the old one kept.
    sNODE saved = m_nodes[0];
    U64 savedKey = m_keyHistory[0];
    // The position has to be entered before its moves can be counted, hence the copies to put
    // back. m_position is set after the test, so a refusal leaves it as it was.
    EnterPosition(&pos);
    if (m_moveStack && countRootMoves() > kRootMax) {
        m_nodes[0] = saved;
        m_keyHistory[0] = savedKey;
        return 0;
    }
    m_position = pos;
    return 1;
}

bool BraskGiveaway::parseMoveText(const char* text, int* from, int* to) const {
    if (!text)
        return false;
    // A text that is too short fails at its terminator, before anything beyond it is read. "e2e4"
    // gives 33 and 35.
    for (int i = 0; i < 4; ++i) {
        char lo = (i & 1) ? '1' : 'a', hi = (i & 1) ? '8' : 'h';
        if (text[i] < lo || text[i] > hi)
            return false;
    }
    *from = 8 * (text[0] - 'a') + (text[1] - '1');
    *to = 8 * (text[2] - 'a') + (text[3] - '1');
    return true;
}

int BraskGiveaway::EnterMove(const char* text) {
    int from, to;
    if (!parseMoveText(text, &from, &to))
        return 0;
    int kind = 0;
    switch (text[4]) {
    case 'n':
    case 'N':
        kind = 1;
        break;
    case 'b':
    case 'B':
        kind = 2;
        break;
    case 'r':
    case 'R':
        kind = 3;
        break;
    // In giveaway chess a pawn may also promote to a king.
    case 'k':
    case 'K':
        kind = 5;
        break;
    default:
        break;
    }
    return StoreMove(makeMove(from, to, kind));
}

void BraskGiveaway::GetFEN(char* out, int size) const {
    if (!out || size <= 0)
        return;
    // Large enough: placement takes at most 72 characters, and the remaining fields at most 10.
    char buf[100];
    int len = 0;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            char c = squareToChar(char(m_position.board[8 * file + rank]));
            if (!c) {
                ++empty;
                continue;
            }
            if (empty)
                buf[len++] = char('0' + empty);
            empty = 0;
            buf[len++] = c;
        }
        if (empty)
            buf[len++] = char('0' + empty);
        buf[len++] = '/';
    }
    buf[len++] = ' ';
    buf[len++] = m_position.side ? 'b' : 'w';
    buf[len++] = ' ';
    U8 rights = m_position.castling;
    if (!(rights & 0x0F))
        buf[len++] = '-';
    if (rights & 0x01)
        buf[len++] = 'K';
    if (rights & 0x04)
        buf[len++] = 'Q';
    if (rights & 0x02)
        buf[len++] = 'k';
    if (rights & 0x08)
        buf[len++] = 'q';
    buf[len++] = ' ';
    if (m_position.epSquare) {
        buf[len++] = char('a' + m_position.epSquare / 8);
        buf[len++] = char('1' + m_position.epSquare % 8);
    } else {
        buf[len++] = '-';
    }
    if (len >= size)
        len = size - 1;
    std::memcpy(out, buf, size_t(len));
    out[len] = 0;
}

char BraskGiveaway::squareToChar(char code) const {
    return (code >= 2 && code <= 13) ? pieceNames[int(code)] : 0;
}

void BraskGiveaway::Analyse(int analysis) {
    U8 flags = analysis ? 1 : 0;
    m_control.store(flags, std::memory_order_relaxed);
    // Also clears the 0x80 that an earlier StopAnalyse left behind, which would otherwise still be
    // set when the new search starts.
    m_stop.store(flags, std::memory_order_relaxed);
    if (!m_moveStack) {
        m_bestMove = 0;
        m_rootCount = 0;
        return;
    }
    Search(U32(m_targetTime), U32(m_maxTime), U32(m_depthLimit), analysis);
}

void BraskGiveaway::StopAnalyse() {
    // Adds its bit without disturbing the one Analyse stored, and returns without waiting for the
    // search to end.
    m_stop.fetch_or(0x80, std::memory_order_relaxed);
}

int BraskGiveaway::isMovimientoLegal(const char* text) {
    int from, to;
    if (!parseMoveText(text, &from, &to) || !m_moveStack)
        return 0;
    InitSearch();
    InitMoveList();
    // The move is built without a promotion kind and compared by its squares, so a fifth character
    // in the text does not affect the answer.
    if (!TestLegalMove(&m_nodes[0], makeMove(from, to)))
        return 0;
    // The root list holds only captures whenever one exists (an en-passant capture included),
    // so a move found in it obeys the compulsory-capture rule.
    for (U32 i = 0; i < m_rootCount; ++i)
        if (moveFrom(m_rootMoves[i]) == from && moveTo(m_rootMoves[i]) == to)
            return 1;
    return 0;
}

int BraskGiveaway::isAhogado() {
    if (!m_moveStack)
        return 0;
    InitSearch();
    // Tells only that the side to move has no move, not why. Without a move stack the answer is 0
    // as well.
    return m_rootCount == 0 ? 1 : 0;
}

// `out` needs room for 6 characters: four for the squares, one for a promotion letter and the
// terminator.
void BraskGiveaway::ExtractMove(char* out, sMOVE* move) const {
    U32 m = *move;
    int from = moveFrom(m) & 63, to = moveTo(m) & 63, kind = moveKind(m);
    int len = 0;
    out[len++] = char('a' + from / 8);
    out[len++] = char('1' + from % 8);
    out[len++] = char('a' + to / 8);
    out[len++] = char('1' + to % 8);
    if (kind >= 1 && kind <= 5)
        out[len++] = "nbrqk"[kind - 1];
    out[len] = 0;
}
