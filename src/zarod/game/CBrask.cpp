/*
 * Init builds an engine for the current mode, and from then on two records of the game move
 * together: the engine's board and the list of FEN texts, moves and times in m_Game, with m_nPly
 * marking the shown record. A move passes the text check, the legality check and the engine before
 * recordMove writes it down. Code that changes the position drops the worker first, and most board
 * queries test searching() or boardPlayable() before they read. GetMove is polled: it starts a
 * worker, answers with empty text while that works, then returns the move found. Queries that try
 * a move on the engine's board take it back before they return.
 */
#include "zarod/game/CBrask.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "platform/platformTime.h"
#include "zarod/engine/CBraskEngine.h"
#include "zarod/engine/Lowlevel.h"
#include "zarod/engine/OpeningBook.h"
#include "zarod/giveaway/BraskGiveaway.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <random>
#include <strings.h>

IMPLEMENT_CLASS_RECORD(CBrask);

// ResetDefaults repeats these starting values by hand, so a changed default has to be changed in
// both places.
int CBrask::m_BraskMode = 0;
int CBrask::m_ZarodMode = 0;
int CBrask::m_TimeMode = 0;
int CBrask::m_nTimeLeft = 1800;
int CBrask::m_nTimeMoves = 10;
int CBrask::m_nTimeGain = 5;
int CBrask::m_nLevel = 1;
int CBrask::m_nDepth = 1;
int CBrask::m_nMaxScoreWindow = 0;
int CBrask::m_nMinScoreWindow = 0;
PuzzleRecords* CBrask::s_pPuzzleRecords = nullptr;

namespace {

// The hash budget each engine starts with.
constexpr int kEngineHashKilobytes = 64;
// InitZarodMode compares the start position with this exact text to decide whether the opening
// book is used, so even a different move counter at the end means no book.
const char kStartFEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char kStartFENNoCastling[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1";

// Seeds each search's move choice; reseeded from the clock at every Init.
std::mt19937 gSeeder;

// Text that is too long is cut to size - 1 characters and still ends in a zero. The source must
// not be null or overlap the buffer.
void copyBounded(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text);
}

bool isCoordinateMove(const char* move) {
    if (!move)
        return false;
    const size_t len = std::strlen(move);
    if (len < 4 || len > 5 || !CGBoardindex::isSquareText(move) || !CGBoardindex::isSquareText(move + 2))
        return false;
    // The length is tested first because strchr also finds the terminating zero: "e2e4" has no
    // fifth letter to look up, while "e7e8q" has one.
    return len == 4 || std::strchr("nbrqkNBRQK", move[4]) != nullptr;
}

// The placement and side of a FEN text, checked for shape only: eight ranks of eight squares
// with known letters (the engines write a '/' after the last one too), then w or b. Enough for
// the giveaway engine, which takes any men.
bool plausibleFEN(const char* fen) {
    const char* p = fen;
    for (int rank = 0; rank < 8; ++rank) {
        int files = 0;
        // The loop stops at the terminating zero, which keeps strchr below from matching it as a
        // known letter.
        while (*p && *p != '/' && *p != ' ') {
            if (*p >= '1' && *p <= '8')
                files += *p - '0';
            else if (std::strchr("pnbrqkPNBRQK", *p))
                ++files;
            else
                return false;
            ++p;
        }
        // Digits and letters both add to the count, so "4P3" gives 4 + 1 + 3 = 8 and passes, while
        // "4P4" gives 9 and is refused.
        if (files != 8)
            return false;
        if (rank < 7 || *p == '/') {
            if (*p != '/')
                return false;
            ++p;
        }
    }
    if (*p != ' ')
        return false;
    ++p;
    return (*p == 'w' || *p == 'b') && (p[1] == 0 || p[1] == ' ');
}

// The start record's side and castling rights written as the engine writes them after a move
// ("w", "KQkq" or "-": only the rights the position can use), the rest as given: a start
// position's rights given by rook files, in another order or without their rooks then compare
// equal to the same rights later in the game. Text the board does not read is left alone.
void writeRightsAsTheEngine(char* fen, size_t size) {
    FenPosition pos;
    if (!CSimpleboard::ParseFEN(fen, pos, nullptr))
        return;
    const std::string text(fen);
    size_t at = 0;
    std::string words[3], rest;
    for (std::string& word : words) {
        at = text.find_first_not_of(' ', at);
        if (at == std::string::npos)
            break;
        // When no further space exists, find returns npos; min turns that into the text's length,
        // so the last word ends where the text does.
        const size_t end = std::min(text.find(' ', at), text.size());
        word = text.substr(at, end - at);
        at = end;
    }
    // The rest starts with the space after the castling field, which is why no separator is added
    // when the text is put together again.
    if (at != std::string::npos && at < text.size())
        rest = text.substr(at);
    std::string rights;
    // Bits 0 to 3 stand for K, Q, k and q in that order, so a castle value of 9 (bits 0 and 3) is
    // written "Kq".
    for (int i = 0; i < 4; ++i)
        if (pos.castle & (1 << i))
            rights += "KQkq"[i];
    std::string out = words[0] + (pos.side ? " b " : " w ") + (rights.empty() ? "-" : rights) + rest;
    // A rewritten text that would not fit is dropped and the given one stays, since a cut FEN
    // would be worse than an unusual one.
    if (out.size() < size)
        std::snprintf(fen, size, "%s", out.c_str());
}

// The file sits in the high four bits and the rank in the low three: 0x34 is file 3, rank 4,
// written "d5 ". The next call overwrites the buffer, so callers copy the text at once.
const char* squareText(U8 square) {
    static char buf[4];
    std::snprintf(buf, sizeof buf, "%c%d ", 'a' + (square >> 4), (square & 7) + 1);
    return buf;
}

} // namespace

// --- The ply history ---

void CBrask::SGame::Clear() {
    // A cleared history has game number 0, not the -1 of a new one; Init saves the number around
    // its Clear for that reason.
    m_nGame = 0;
    m_Moves.clear();
    m_FENs.clear();
    m_Times.clear();
}

void CBrask::SGame::AddPosition(const char* fen, const char* move, int time) {
    // Room in all three lists first, so that inside a load scope a position is kept whole or not
    // at all: only the texts may still fail, and they come before anything is added.
    auto room = [](auto& list) {
        // Capacity goes 0, 16, 32 and so on. Growing can move the stored strings, so fen and move
        // must not point into these lists.
        if (list.size() == list.capacity())
            list.reserve(std::max<size_t>(list.capacity() * 2, 16));
    };
    room(m_FENs);
    room(m_Moves);
    room(m_Times);
    // The move text is copied before the first list grows. If that copy or the FEN's fails, all
    // three lists still have equal length; the two pushes after them need no new memory.
    std::string played(move ? move : "");
    m_FENs.emplace_back(fen ? fen : "");
    m_Moves.push_back(std::move(played));
    m_Times.push_back(time);
}

// Removes record k and everything after it: with 5 records and k = 3, records 0 to 2 remain. A
// negative k, or a history of at most one record, empties the lists.
void CBrask::SGame::DelPosition(int k) {
    if (k < 0)
        k = 0;
    if (NumPositions() <= 1)
        k = 0;
    while (NumPositions() > k) {
        m_FENs.pop_back();
        m_Moves.pop_back();
        m_Times.pop_back();
    }
}

void CBrask::SGame::SetPosition(int i, const char* fen, const char* move, int time) {
    if (i < 0 || i >= NumPositions())
        return;
    m_FENs[i] = fen ? fen : "";
    m_Moves[i] = move ? move : "";
    m_Times[i] = time;
}

// --- Zarod960 ---

void zarod960FEN(U32 n, char* out) {
    if (n >= 960)
        n = 0;
    char rank[9] = "        ";
    // nth is counted down on blank squares only, because the test for a blank comes first in the
    // condition. Occupied files are stepped over without using up the count.
    auto putOnEmpty = [&](int nth, char piece) {
        for (int f = 0; f < 8; ++f)
            if (rank[f] == ' ' && nth-- == 0) {
                rank[f] = piece;
                return;
            }
    };
    // The number is taken apart as n = bishop + 4 * (bishop + 4 * (queen + 6 * rest)). For 518:
    // 518 % 4 = 2 puts a bishop on index 5, 129 % 4 = 1 puts one on index 2, 32 % 6 = 2 puts the
    // queen on the third blank, index 3, and 5 picks "rnknr", giving rnbqkbnr.
    rank[2 * (n % 4) + 1] = 'b';
    n /= 4;
    // This bishop goes to an even index and the first to an odd one, so they stand on opposite
    // colours and cannot collide.
    rank[2 * (n % 4)] = 'b';
    n /= 4;
    putOnEmpty(int(n % 6), 'q');
    n /= 6;
    // These are the ten orders of two knights, two rooks and a king with the king between the
    // rooks. The largest n, 959, leaves 9 here, the last entry.
    static const char* const kRest[10] = {"nnrkr", "nrnkr", "nrknr", "nrkrn", "rnnkr",
                                          "rnknr", "rnkrn", "rknnr", "rknrn", "rkrnn"};
    // Each piece takes the first blank left, so the five letters fill the five free files from
    // left to right.
    for (const char* p = kRest[n]; *p; ++p)
        putOnEmpty(0, *p);
    char white[9];
    for (int f = 0; f < 8; ++f)
        white[f] = char(rank[f] - 'a' + 'A');
    white[8] = 0;
    // The text is 49 characters long plus its zero, which fits the 64 bytes callers provide.
    std::snprintf(out, 64, "%s/pppppppp/8/8/8/8/PPPPPPPP/%s w - -", rank, white);
}

// --- Object and class-wide state ---

CBrask::CBrask() = default;

// The worker searches on this controller's engine: it is stopped and waited for first.
CBrask::~CBrask() {
    releaseEngines();
}

const char* CBrask::DefaultFEN() {
    return m_ZarodMode == ZarodRandom ? kStartFENNoCastling : kStartFEN;
}

void CBrask::ResetDefaults() {
    m_BraskMode = 0;
    m_ZarodMode = 0;
    m_TimeMode = 0;
    m_nTimeLeft = 1800;
    m_nTimeMoves = 10;
    m_nTimeGain = 5;
    m_nLevel = 1;
    m_nDepth = 1;
    m_nMaxScoreWindow = 0;
    m_nMinScoreWindow = 0;
}

void CBrask::Init() {
    // InitZarodMode overwrites the engine pointers, so an engine from an earlier Init has to be
    // freed before it runs.
    if (m_bInit)
        Quit();
    gSeeder.seed(Platform::getRealMilliseconds());
    LoadGames();
    // Quit does not clear m_szFEN, so a position set before Init, or the last one recorded,
    // becomes the start. The default is used only when the text is empty.
    if (!m_szFEN[0])
        copyBounded(m_szFEN, sizeof m_szFEN, DefaultFEN());
    m_nPly = 0;
    // A record left by SetPosition before the first Init is this same start: keep one.
    const int game = m_Game.m_nGame;
    m_Game.Clear();
    m_Game.m_nGame = game;
    // A game limited by depth has no clock, so its start record carries 0 instead of the time
    // left.
    m_Game.AddPosition(m_szFEN, "", m_TimeMode == TimeDepth ? 0 : m_nTimeLeft);
    InitZarodMode();
    // A position this engine cannot hold (one set for the other chess mode) gives way to the
    // default start, so that the history and the engine agree.
    if ((m_pBraskEngine || m_pGiveawayEngine) && !engineSetPosition(m_szFEN)) {
        Con::errorf("CBrask::Init: the engine refused %s; starting from the default position", m_szFEN);
        const int time = m_Game.GetTime(0);
        resetHistory(nullptr, time);
        engineSetPosition(m_szFEN);
    }
    // The limits are handed over after the engine exists; InitTimeMode does nothing while both
    // engine pointers are null.
    InitTimeMode();
    forgetReadyMove();
    m_bInit = true;
}

void CBrask::InitZarodMode() {
    // m_ZarodMode is shared by all controllers and may change while this engine lives. This copy
    // keeps the mode the engine was built for, and CanMate reads it.
    m_nEngineMode = m_ZarodMode;
    switch (m_ZarodMode) {
    case ZarodStandard:
    case ZarodRandom: {
        // The board, search and bit tables are their own markers'; the hash tables share the budget.
        Memory::EngineOwned own("the chess engine and its tables, of fixed sizes",
                                sizeof(CBraskEngine) + U64(kEngineHashKilobytes) * 1024);
        // The tables are acquired before the engine is made; releaseEngines gives them back once,
        // after deleting it. The two calls must stay paired.
        acquire_lowlevel();
        m_pBraskEngine = new CBraskEngine(nullptr, 0);
        m_pBraskEngine->Init(kEngineHashKilobytes);
    }
        // The result is not looked at here: Init sets the same position again and falls back to
        // the default start if the engine refuses it.
        m_pBraskEngine->SetPosition(m_szFEN);
        if (m_ZarodMode == ZarodStandard)
            m_pBook = m_pBraskEngine->SetBook(strcasecmp(m_szFEN, kStartFEN) == 0 ? "openings.fbk" : nullptr);
        break;
    case ZarodGiveaway: {
        // The hash table is its own marker's.
        Memory::EngineOwned own("the giveaway engine and its tables, of fixed sizes",
                                sizeof(BraskGiveaway) + sizeof(U32) * BraskGiveaway::kStackWords);
        m_pGiveawayEngine = new BraskGiveaway;
        m_pGiveawayEngine->Init(kEngineHashKilobytes);
    }
        m_pGiveawayEngine->NewGame();
        m_pGiveawayEngine->ClearHashtables();
        m_pGiveawayEngine->SetPosition(m_szFEN);
        break;
    // An unknown mode creates no engine, and the controller's methods then answer through their
    // null checks: EnterMove refuses and GetScore gives 0.
    default:
        break;
    }
}

void CBrask::InitTimeMode() {
    // One second is held back from the engine, so 1800 becomes 1799 and 1 becomes 0. Zero and
    // negative times pass unchanged.
    const int t = m_nTimeLeft > 0 ? m_nTimeLeft - 1 : m_nTimeLeft;
    switch (m_TimeMode) {
    case TimeTournament:
        if (m_pBraskEngine)
            m_pBraskEngine->SetTime(m_nTimeMoves, t, m_nDepth);
        else if (m_pGiveawayEngine)
            m_pGiveawayEngine->SetTime(m_nTimeMoves, t, m_nDepth);
        break;
    case TimeBlitz:
        if (m_pBraskEngine)
            m_pBraskEngine->SetBlitz(t, m_nDepth);
        else if (m_pGiveawayEngine)
            m_pGiveawayEngine->SetBlitz(t, m_nDepth);
        break;
    case TimeDepth:
        if (m_pBraskEngine)
            m_pBraskEngine->SetDepth(m_nDepth, 1);
        else if (m_pGiveawayEngine)
            m_pGiveawayEngine->SetDepth(m_nDepth, 1);
        break;
    default:
        break;
    }
}

void CBrask::Quit() {
    if (!m_bInit)
        return;
    m_Game.Clear();
    releaseEngines();
}

void CBrask::releaseEngines() {
    // The worker goes first because it was given the engine pointers and may still be searching
    // with them.
    if (m_pAnalyseThread) {
        delete m_pAnalyseThread;
        m_pAnalyseThread = nullptr;
    }
    if (m_pBraskEngine) {
        // The book pointer came from the engine's SetBook, so it is cleared before the engine lets
        // go of the book.
        m_pBook = nullptr;
        m_pBraskEngine->SetBook(nullptr);
        m_pBraskEngine->Quit();
        delete m_pBraskEngine;
        m_pBraskEngine = nullptr;
        release_lowlevel();
    }
    if (m_pGiveawayEngine) {
        m_pGiveawayEngine->Quit();
        delete m_pGiveawayEngine;
        m_pGiveawayEngine = nullptr;
    }
}

// --- Positions and moves ---

int CBrask::WorkerStatus() const {
    return m_pAnalyseThread ? m_pAnalyseThread->status() : 0;
}

bool CBrask::searching() const {
    if (m_pAnalyseThread)
        m_pAnalyseThread->keepPace();
    const int s = WorkerStatus();
    // A ready move (status 3) does not count as searching, so the board can be queried while the
    // move waits to be fetched.
    return s == 1 || s == 2;
}

void CBrask::stopAndForget() {
    if (m_pAnalyseThread) {
        delete m_pAnalyseThread;
        m_pAnalyseThread = nullptr;
    }
}

void CBrask::forgetReadyMove() {
    // A finished worker has nothing left to stop: dropping it leaves the controller idle.
    if (WorkerStatus() == 3)
        stopAndForget();
}

bool CBrask::engineSetPosition(const char* fen) {
    if (m_pBraskEngine)
        return m_pBraskEngine->SetPosition(fen);
    if (m_pGiveawayEngine)
        return m_pGiveawayEngine->SetPosition(fen) != 0;
    return false;
}

void CBrask::resetHistory(const char* fen, int time) {
    // Null or empty text means the default start of the current mode. Longer text would be cut
    // here, which is why SetPosition checks the length beforehand.
    copyBounded(m_szFEN, sizeof m_szFEN, fen && fen[0] ? fen : DefaultFEN());
    // Giveaway positions keep their text as given, since they were accepted on shape alone and the
    // standard parser's rules do not apply to them.
    if (m_ZarodMode != ZarodGiveaway)
        writeRightsAsTheEngine(m_szFEN, sizeof m_szFEN);
    m_nPly = 0;
    m_Game.Clear();
    m_Game.AddPosition(m_szFEN, "", time);
}

bool CBrask::SetPosition(const char* fen, int time) {
    if (fen && fen[0]) {
        // With 100 bytes of room, 99 characters pass and 100 are refused. Without this test the
        // text would be checked whole but stored cut.
        if (std::strlen(fen) >= sizeof m_szFEN) {
            Con::errorf("CBrask::SetPosition: position text longer than %d characters", kFENSize - 1);
            return false;
        }
        FenPosition pos;
        const char* error = "";
        const bool ok = m_ZarodMode == ZarodGiveaway ? plausibleFEN(fen) : CSimpleboard::ParseFEN(fen, pos, &error);
        if (!ok) {
            Con::errorf("CBrask::SetPosition: bad position \"%s\" %s", fen, error);
            return false;
        }
    }
    // The computer's move belongs to the old position.
    stopAndForget();
    // This changes the text and the history; the engine's board is not touched. Init hands m_szFEN
    // to the engine it creates.
    resetHistory(fen, time);
    return true;
}

void CBrask::SetPosition960(U32 n) {
    char fen[64];
    zarod960FEN(n, fen);
    // The start time is read before resetHistory clears the records, so a new setup keeps the
    // clock of the old one.
    const int time = m_Game.NumPositions() ? m_Game.GetTime(0) : 0;
    stopAndForget();
    resetHistory(fen, time);
    engineSetPosition(m_Game.GetFEN(m_nPly));
}

// Must run after the engine has made the move, because the FEN it stores is read back from the
// engine's board.
void CBrask::recordMove(const char* move, int time) {
    if (m_pBraskEngine)
        m_pBraskEngine->GetFEN(m_szFEN, sizeof m_szFEN);
    else if (m_pGiveawayEngine)
        m_pGiveawayEngine->GetFEN(m_szFEN, sizeof m_szFEN);
    const int p = ++m_nPly;
    // A record at p means the player had stepped back. Repeating the recorded move keeps the later
    // moves and the old time. Another move cuts them off: with 6 records and ply 2, p is 3,
    // records 0 to 2 stay and the new one becomes record 3.
    if (m_Game.NumPositions() > p) {
        if (strcasecmp(move, m_Game.GetMove(p)) == 0)
            return;
        m_Game.DelPosition(p);
    }
    m_Game.AddPosition(m_szFEN, move, time);
}

// A piece letter comes with a pawn's move to its last rank and with nothing else, and names a
// king only in giveaway; giveaway alone lets the letter be left out (its pawn becomes a queen).
// What passes is what the history and a save slot's promotion byte record.
bool CBrask::moveFits(const char* move) const {
    if (!isCoordinateMove(move))
        return false;
    // Files and ranks count from 1: "e7e8q" gives file 5, from rank 7, to rank 8. In a
    // four-character move, letter is the terminating zero.
    const int fromFile = move[0] - 'a' + 1, fromRank = move[1] - '0', toRank = move[3] - '0';
    const char letter = move[4];
    if (m_pBraskEngine) {
        const bool promotes = m_pBraskEngine->IsPawnPromotionMove(fromFile, fromRank, move[2] - 'a' + 1, toRank);
        if (promotes != (letter != 0) || letter == 'k' || letter == 'K')
            return false;
        // boardPlayable is false during a search, so a move is judged illegal until the worker has
        // finished or been dropped.
        return boardPlayable() && m_pBraskEngine->IsLegalMove(move);
    }
    if (m_pGiveawayEngine) {
        // The piece comes from the history record at m_nPly, not from the engine, so the two must
        // show the same position for the promotion test to hold.
        const char* piece = GetPiece(fromFile, fromRank);
        const bool promotes = (piece[0] == 'P' && toRank == 8) || (piece[0] == 'p' && toRank == 1);
        if (letter && !promotes)
            return false;
        return m_pGiveawayEngine->isMovimientoLegal(move) != 0;
    }
    return false;
}

bool CBrask::EnterMove(const char* move, int time) {
    // moveFits makes this check too, but here it comes before stopAndForget: malformed text leaves
    // a running search alone, while a well-formed illegal move still ends it.
    if (!isCoordinateMove(move)) {
        Con::errorf("CBrask::EnterMove: \"%s\" is not a move", move ? move : "");
        return false;
    }
    if (!m_pBraskEngine && !m_pGiveawayEngine)
        return false;
    // The worker must be gone before moveFits, which would otherwise refuse each move on the
    // standard engine because a search is running.
    stopAndForget();
    bool played = moveFits(move);
    if (played)
        played = m_pBraskEngine ? m_pBraskEngine->EnterMove(move) : m_pGiveawayEngine->EnterMove(move) != 0;
    if (!played) {
        Con::errorf("CBrask::EnterMove: %s is not legal here", move);
        return false;
    }
    recordMove(move, time);
    return true;
}

bool CBrask::SetPly(int index) {
    if (index == m_nPly || m_Game.NumPositions() == 0)
        return false;
    const int n = m_Game.NumPositions();
    // Out-of-range numbers are clamped: with 10 records, 25 becomes 9 and -3 becomes 0. Later
    // records are kept, so the game can be stepped forward again until a different move is
    // entered.
    m_nPly = index < 0 ? 0 : (index >= n ? n - 1 : index);
    stopAndForget();
    engineSetPosition(m_Game.GetFEN(m_nPly));
    return true;
}

const char* CBrask::GetPlyMove(U32 i) const {
    // The index is unsigned, so a -1 from a caller becomes a huge number and fails this one test.
    // The returned pointer is good until the history changes.
    return i < U32(m_Game.NumPositions()) ? m_Game.GetMove(int(i)) : "";
}

const char* CBrask::GetPlyFEN(U32 i) const {
    return i < U32(m_Game.NumPositions()) ? m_Game.GetFEN(int(i)) : "";
}

int CBrask::GetPlyTime(U32 i) const {
    return i < U32(m_Game.NumPositions()) ? m_Game.GetTime(int(i)) : 0;
}

bool CBrask::IsLegalMove(const char* move) {
    // Unlike EnterMove this leaves a running search alone and answers false for as long as it
    // lasts.
    return !searching() && moveFits(move);
}

bool CBrask::IsMate() {
    if (searching())
        return false;
    if (m_pBraskEngine)
        return boardPlayable() && m_pBraskEngine->IsMate();
    if (m_pGiveawayEngine)
        return m_pGiveawayEngine->isAhogado() != 0;
    return false;
}

bool CBrask::InCheck() {
    if (searching() || !m_pBraskEngine)
        return false;
    return m_pBraskEngine->InCheck();
}

bool CBrask::IsDraw() {
    // The search works on the board this reads.
    if (!boardPlayable())
        return false;
    return m_pBraskEngine->IsDraw();
}

bool CBrask::boardPlayable() const {
    // The order of the tests matters: the pointer is checked before use, and the board is read
    // only once no search is using it.
    return m_pBraskEngine && !searching() && !m_pBraskEngine->getSimpleBoard()->hasOuterRankPawn();
}

bool CBrask::IsValid() {
    // True here can also mean that nothing was checked. GetMove depends on that: it must get past
    // this test in giveaway and while a search runs to reach the worker's status.
    if (!m_pBraskEngine || searching())
        return true;
    return !m_pBraskEngine->getBoard()->isIllegal() && !m_pBraskEngine->getSimpleBoard()->hasOuterRankPawn();
}

int CBrask::GetTurno() {
    if (m_pBraskEngine)
        return m_pBraskEngine->getSimpleBoard()->side ? 1 : 0;
    if (m_pGiveawayEngine)
        return m_pGiveawayEngine->m_position.side ? 1 : 0;
    return 0;
}

bool CBrask::ReySolo(int colour) {
    if (!m_pBraskEngine || searching() || colour < 0 || colour > 1)
        return false;
    const CGBoard* b = m_pBraskEngine->getBoard();
    const CGPiece* king = b->getKing(colour);
    if (!king)
        return false;
    int count = 0;
    // A side has at most 16 men, so stopping at 17 changes no answer and bounds the walk along the
    // list. A count of 1 is the king found above.
    for (const CGPiece* p = b->pieceList[colour]; p && count < 17; p = p->next)
        ++count;
    return count == 1;
}

bool CBrask::CanMate(int colour) const {
    if (colour < 0 || colour > 1)
        return false;
    if (m_nEngineMode == ZarodGiveaway)
        return true;
    // Read from the game's record, not the engine's board, which a search may be using.
    CSimpleboard board;
    // A record the standard board cannot read counts as able to mate, so a doubtful position does
    // not take the win away from a side.
    if (!board.SetPosition(GetPlyFEN(U32(m_nPly))))
        return true;
    return board.canMate(colour);
}

const char* CBrask::GetPiece(int file, int rank) const {
    static char letter[2];
    letter[0] = letter[1] = 0;
    if (file < 1 || file > 8 || rank < 1 || rank > 8 || m_nPly < 0 || m_nPly >= m_Game.NumPositions())
        return letter;
    int f = 1, r = 8;
    // The walk starts at a8 and keeps the current file and rank: in "4P3" the digit moves f from 1
    // to 5, where P stands. A square jumped over by a digit leaves the answer empty. The static
    // buffer is overwritten by the next call.
    for (const char* p = m_Game.GetFEN(m_nPly); *p && *p != ' '; ++p) {
        if (*p == '/') {
            --r;
            f = 1;
        } else if (*p >= '1' && *p <= '9') {
            f += *p - '0';
        } else {
            if (f == file && r == rank) {
                letter[0] = *p;
                break;
            }
            ++f;
        }
    }
    return letter;
}

int CBrask::GetScore() {
    if (!boardPlayable())
        return 0;
    return int(m_pBraskEngine->GetScore());
}

// --- The computer's move ---

const char* CBrask::GetMove() {
    if (!IsValid())
        return "";
    if (m_pAnalyseThread)
        m_pAnalyseThread->keepPace();
    // Idle starts a search, and a ready move is returned again on each call until the worker is
    // dropped, as EnterMove and SetPly do.
    switch (WorkerStatus()) {
    case 0:
        StartThread();
        return "";
    case 3:
        return m_pAnalyseThread->GetMove();
    default:
        return "";
    }
}

void CBrask::StartThread() {
    stopAndForget();
    SearchSettings s;
    s.brask = m_pBraskEngine;
    s.giveaway = m_pBraskEngine ? nullptr : m_pGiveawayEngine;
    s.zarodMode = m_ZarodMode;
    s.timeMode = m_TimeMode;
    s.timeLeft = m_nTimeLeft;
    s.timeMoves = m_nTimeMoves;
    s.level = m_nLevel;
    s.depth = m_nDepth;
    s.ply = m_nPly;
    s.maxScoreWindow = m_nMaxScoreWindow;
    s.minScoreWindow = m_nMinScoreWindow;
    // The generator's next number is mixed with the clock, so repeated searches of one position
    // can receive different seeds.
    s.seed = U32(gSeeder()) ^ Platform::getVirtualMilliseconds();
    m_pAnalyseThread = new CAnalyseThread(s);
    m_pAnalyseThread->start();
}

void CBrask::StopAnalyse() {
    // The worker object is kept, unlike in stopAndForget, so its status can still be asked
    // afterwards.
    if (m_pAnalyseThread && WorkerStatus() != 0)
        m_pAnalyseThread->stop(true);
}

const char* CBrask::GetMoveSpy() {
    PickMoveSpy();
    return m_MoveSpy;
}

void CBrask::PickMoveSpy() {
    // When the query is refused, m_MoveSpy keeps its earlier text, and GetMoveSpy returns that.
    if (m_BraskMode == 4 || !boardPlayable())
        return;
    CGBoard* b = m_pBraskEngine->getBoard();
    // The null move passes the turn, so the one-ply search finds a move for the side that is not
    // to move. It must be undone below, or the engine's board would differ from the history.
    b->doMove(oNullmove);
    m_pBraskEngine->SetDepth(1, 1);
    m_pBraskEngine->Analyse(0);
    const CGSearch* search = m_pBraskEngine->getSearch();
    if (search->rootMoveCount > 0)
        CBraskEngine::convertMoveToString(search->rootMoves[0], m_MoveSpy);
    else
        m_MoveSpy[0] = 0;
    b->undoMove();
}

void CBrask::StorePlayerMoves() {
    // IsValid is also true without a standard engine or during a search, so both cases need their
    // own test here.
    if (!IsValid() || searching() || !m_pBraskEngine)
        return;
    m_pBraskEngine->SetDepth(2, 1);
    m_pBraskEngine->Analyse(0);
    m_PlayerMoves.clear();
    m_PlayerMoves.reserve(20);
    m_nBestNotMate = 0;
    S32 cur = -32000;
    const CGSearch* search = m_pBraskEngine->getSearch();
    for (int i = 0; i < search->rootMoveCount && i < CGSearch::kMaxRootMoves; ++i) {
        if (search->rootMoves[i] == oNullmove)
            break;
        SMove m;
        CBraskEngine::convertMoveToString(search->rootMoves[i], m.m_szMove);
        m.m_nScore = search->rootScores[i];
        // Picks the best score below 30000. For 31000, 250, 180, 400 the pick goes to entry 0,
        // then to entry 1 because 31000 is above the limit, stays there past 180, and ends on
        // entry 3. If all scores exceed 30000, the last entry is picked.
        if (i == 0 || cur > 30000 || (m.m_nScore > cur && m.m_nScore < 30000)) {
            cur = m.m_nScore;
            m_nBestNotMate = i;
        }
        m_PlayerMoves.push_back(m);
    }
}

int CBrask::GetPlayerScore(const char* move) const {
    if (!move)
        return 0;
    for (const SMove& m : m_PlayerMoves)
        if (strcasecmp(m.m_szMove, move) == 0)
            return m.m_nScore;
    // An unknown move gives 0, the same as a move scored 0, so callers cannot tell the two apart.
    return 0;
}

const char* CBrask::GetPlayerBestMove() const {
    return m_PlayerMoves.empty() ? "" : m_PlayerMoves[0].m_szMove;
}

int CBrask::GetPlayerBestScore() const {
    return m_PlayerMoves.empty() ? 0 : m_PlayerMoves[0].m_nScore;
}

const char* CBrask::GetPlayerBestMoveNotMate() const {
    // The index is set in the same loop that fills the list, so it is in range whenever the list
    // is not empty.
    return m_PlayerMoves.empty() ? "" : m_PlayerMoves[m_nBestNotMate].m_szMove;
}

int CBrask::GetPlayerBestScoreNotMate() const {
    return m_PlayerMoves.empty() ? 0 : m_PlayerMoves[m_nBestNotMate].m_nScore;
}

// --- Attack and exchange queries ---

bool CBrask::squareArgs(int file, int rank, U8& square) const {
    if (!m_pBraskEngine || searching() || file < 1 || file > 8 || rank < 1 || rank > 8)
        return false;
    // The board numbers squares as file * 16 + rank, both from 0: e4 is 4 * 16 + 3 = 67.
    // squareText turns the number back into text.
    square = U8((file - 1) * 16 + (rank - 1));
    return true;
}

bool CBrask::moveArgs(int ff, int fr, int tf, int tr, U8& from, U8& to) const {
    return boardPlayable() && squareArgs(ff, fr, from) && squareArgs(tf, tr, to);
}

void CBrask::UpdateAttacksON(int file, int rank) {
    U8 sq;
    if (squareArgs(file, rank, sq) && (*m_pBraskEngine->getBoard())[sq] != EMPTY)
        m_pBraskEngine->getBoard()->updateAttacks(sq, 0);
}

void CBrask::UpdateAttacksOFF(int file, int rank) {
    // This runs the very same call as UpdateAttacksON.
    UpdateAttacksON(file, rank);
}

int CBrask::GetWAttack(int file, int rank) {
    U8 sq;
    // Each set bit stands for one piece of the colour, so the number of bits is the number of
    // attackers.
    return squareArgs(file, rank, sq) ? std::popcount(unsigned(m_pBraskEngine->getBoard()->WAttacks(sq))) : 0;
}

int CBrask::GetBAttack(int file, int rank) {
    U8 sq;
    return squareArgs(file, rank, sq) ? std::popcount(unsigned(m_pBraskEngine->getBoard()->BAttacks(sq))) : 0;
}

int CBrask::moveAttack(int colour, int ff, int fr, int tf, int tr) {
    U8 from, to;
    if (!moveArgs(ff, fr, tf, tr, from, to))
        return 0;
    CGBoard* b = m_pBraskEngine->getBoard();
    if ((*b)[from] == EMPTY)
        return std::popcount(unsigned(b->Attacks(colour, to)));
    // The count is taken between two toggles of the moving piece's attacks, so it must be stored
    // before the second one. Returning early would leave the tables changed for later queries.
    b->updateAttacks(from, 1);
    const int count = std::popcount(unsigned(b->Attacks(colour, to)));
    // The same toggle again puts the tables back exactly as they were.
    b->updateAttacks(from, 1);
    return count;
}

int CBrask::GetMoveWAttack(int ff, int fr, int tf, int tr) {
    return moveAttack(0, ff, fr, tf, tr);
}

int CBrask::GetMoveBAttack(int ff, int fr, int tf, int tr) {
    return moveAttack(1, ff, fr, tf, tr);
}

int CBrask::ExchangeEvaluator(int ff, int fr, int tf, int tr) {
    U8 from, to;
    CGMove m;
    // A move the engine does not accept gives 0, just as an even exchange would.
    if (!moveArgs(ff, fr, tf, tr, from, to) || !m_pBraskEngine->GetMove(from, to, m))
        return 0;
    return m_pBraskEngine->getBoard()->SEE(m);
}

int CBrask::HungScore(int file, int rank) {
    U8 sq;
    if (!boardPlayable() || !squareArgs(file, rank, sq) || (*m_pBraskEngine->getBoard())[sq] == EMPTY)
        return 0;
    return m_pBraskEngine->getBoard()->hungScore(sq);
}

const char* CBrask::GetOpenbookMoves() {
    // At most 65 entries of "a1b2 ", so the text always fits.
    static char text[1024];
    text[0] = 0;
    // While the computer thinks, the worker moves pieces on this board and may read the book.
    if (!m_pBook || !m_pBraskEngine || searching())
        return text;
    QXZarod::STRAYUDADINAMICA moves[65];
    const int count = m_pBook->getMovimientos(*m_pBraskEngine->getBoard(), moves, 65);
    char* out = text;
    for (int i = 0; i < count && i < 65; ++i) {
        // Book squares use 8 per file, unlike the board's 16: 28 is file 3, rank 4, written "d5".
        // The mask keeps the values within 0 to 63.
        const U8 from = moves[i].from & 63, to = moves[i].to & 63;
        out += std::snprintf(out, text + sizeof(text) - out, "%c%d%c%d ", 'a' + from / 8, from % 8 + 1, 'a' + to / 8,
                             to % 8 + 1);
    }
    return text;
}

const char* CBrask::attackers(int colour, int ff, int fr, int tf, int tr) {
    static char text[1024];
    text[0] = 0;
    U8 from, to;
    if (!moveArgs(ff, fr, tf, tr, from, to))
        return text;
    CGBoard* b = m_pBraskEngine->getBoard();
    CGMove m;
    // Promotions and moves the engine does not accept are not played; the attackers are then read
    // from the board as it stands.
    const bool made = m_pBraskEngine->GetMove(from, to, m) && !m_pBraskEngine->IsPawnPromotionMove(ff, fr, tf, tr);
    if (made)
        b->doMove(m);
    unsigned mask = b->Attacks(colour, to);
    size_t len = 0;
    while (mask) {
        // Takes the lowest set bit and clears it: mask 18 yields bits 1 and 4. Adding 16 for black
        // turns the bit into the piece's number in the board's list.
        const int bit = std::countr_zero(mask);
        mask &= mask - 1;
        len += std::snprintf(text + len, sizeof text - len, "%s", squareText(b->getPiece(colour * 16 + bit)->pos));
    }
    if (made)
        b->undoMove();
    // White and black attackers share this buffer, so one answer must be copied before the other
    // is asked for.
    return text;
}

const char* CBrask::GetWAttackers(int ff, int fr, int tf, int tr) {
    return attackers(0, ff, fr, tf, tr);
}

const char* CBrask::GetBAttackers(int ff, int fr, int tf, int tr) {
    return attackers(1, ff, fr, tf, tr);
}

const char* CBrask::attacked(int colour, int ff, int fr, int tf, int tr) {
    // Each colour has its own buffer, so the white and the black answer can be held at the same
    // time.
    static char texts[2][1024];
    char* text = texts[colour];
    text[0] = 0;
    U8 from, to;
    if (!moveArgs(ff, fr, tf, tr, from, to))
        return text;
    CGBoard* b = m_pBraskEngine->getBoard();
    const U8 code = (*b)[from];
    if (code == EMPTY)
        return text;
    const int moverColour = code <= 5 ? 0 : 1;
    // The piece's bit is found before the move is played, because afterwards its starting square
    // no longer holds it.
    const unsigned bit = 1u << (b->getIndex(from) & 15);
    CGMove m;
    const bool made = m_pBraskEngine->GetMove(from, to, m) && !m_pBraskEngine->IsPawnPromotionMove(ff, fr, tf, tr);
    if (made)
        b->doMove(m);
    size_t len = 0;
    for (int file = 0; file < 8; ++file)
        for (int rank = 0; rank < 8; ++rank) {
            const U8 sq = U8(file * 16 + rank);
            const U8 c = (*b)[sq];
            const bool wanted = colour == 0 ? c <= 5 : (c != EMPTY && (c & 8));
            // Lists men of the asked colour that the moving piece attacks from its new square.
            // When that is the mover's own colour, these are the men it protects. Even 64 entries
            // of three characters fit the buffer.
            if (wanted && (b->Attacks(moverColour, sq) & bit))
                len += std::snprintf(text + len, sizeof text - len, "%s", squareText(sq));
        }
    if (made)
        b->undoMove();
    return text;
}

const char* CBrask::GetWAttacked(int ff, int fr, int tf, int tr) {
    return attacked(0, ff, fr, tf, tr);
}

const char* CBrask::GetBAttacked(int ff, int fr, int tf, int tr) {
    return attacked(1, ff, fr, tf, tr);
}
