// The game collections on the disc: their indexes (from the index file or by scanning the game
// text), replaying one game from its SAN move text, and the selections over them.
//
// Index file (.pgh), little-endian:
//   field    width           meaning
//   magic    string          "BRASKGAMES", any letter case
//   version  U32             2
//   count    U32             number of games
//   games    count records:
//     offset U32             byte offset of the game's first tag line in the game text
//     year   U32
//     white  string          White's name
//     black  string          Black's name
//     result U8              1 White won, 0 Black won, 255 other
// A string is a length byte and that many bytes, no terminator.
#include "zarod/game/CBrask.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "console/loadBoundary.h"
#include "core/unicode.h"
#include "platform/disc/fileStream.h"
#include "platform/platformMemory.h"
#include "zarod/engine/CBraskEngine.h"
#include "zarod/game/CBraskProfiles.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The file names every disc uses; a number in a name is part of the name, not a count that is read.
const char* const kCollectionNames[CBrask::PGN_Count] = {
    "Games/2000 History Games", "Games/10 Top Games",       "Games/200 Advanced Tactics",
    "Games/200 Easy Tactics",   "Games/Find the best move", "Games/Mate in one",
};

constexpr int kLineSize = 512;
constexpr int kMaxGenerated = 220;
constexpr int kCommentLineLimit = 100;
// offset + year + two length bytes + result
constexpr U32 kMinRecordSize = 4 + 4 + 1 + 1 + 1;
// The index of one collection takes at most this much memory (about 50,000 games), and never more
// than a quarter of the largest block the heaps could give when it is read: a file of tiny records
// costs far more in memory than on the disc.
constexpr U64 kIndexBudget = U64(4) << 20;
// A name up to this long is held inside its entry.
constexpr size_t kInlineName = 15;
// The plies a replayed game may have. The 75-move rule ends every game before 8,849 moves (17,697
// plies); move text longer than that is no game, and each ply keeps a position's text.
constexpr int kMaxGamePlies = 17697;

U64 indexBudget() {
    return std::min(kIndexBudget, Memory::largestFreeBlock() / 4);
}

// What one game costs in the index: its entry, and each name too long to be held inside it.
U64 entryCost(const CBrask::SPGNHeaderData& d) {
    U64 cost = sizeof(CBrask::SPGNHeaderData);
    for (const std::string* name : {&d.m_pWhite, &d.m_pBlack})
        if (name->size() > kInlineName)
            cost += name->size() + 1;
    return cost;
}

// Adds a game to an index unless the index would go over its budget; `used` is what the index
// takes so far. The entries' block never grows past what the budget holds.
bool addWithinBudget(std::vector<CBrask::SPGNHeaderData>& games, CBrask::SPGNHeaderData&& d, U64& used, U64 budget) {
    const U64 cost = entryCost(d);
    if (used + cost > budget)
        return false;
    if (games.size() == games.capacity()) {
        const U64 room = budget / sizeof(CBrask::SPGNHeaderData);
        const U64 grown = std::min<U64>(std::max<U64>(games.capacity() * 2, 16), room);
        if (grown <= games.size() || !Memory::fits(grown * sizeof(CBrask::SPGNHeaderData)))
            return false;
        games.reserve(size_t(grown));
    }
    used += cost;
    games.push_back(std::move(d));
    return true;
}

// Splits off the next blank-separated word of *p; false when none is left.
bool nextWord(char*& p, char* word, size_t size) {
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p)
        return false;
    size_t n = 0;
    while (*p && *p != ' ' && *p != '\t') {
        if (n + 1 < size)
            word[n++] = *p;
        ++p;
    }
    word[n] = 0;
    return true;
}

// The value between the first two double quotes of a tag line.
bool tagValue(const char* line, char* out, size_t size) {
    const char* a = std::strchr(line, '"');
    if (!a)
        return false;
    const char* b = std::strchr(a + 1, '"');
    if (!b)
        return false;
    // A player's name may hold any character: the cut keeps whole ones.
    if (size == 0)
        return true;
    const U32 n = utf8CutLength(a + 1, 0xFFFFFFFFu, U32(std::min<size_t>(size_t(b - a - 1), size - 1)));
    std::memcpy(out, a + 1, n);
    out[n] = 0;
    return true;
}

// The tag name of a word beginning with "[".
void tagName(const char* word, char* out, size_t size) {
    std::snprintf(out, size, "%s", word + 1);
}

bool readString(Stream& s, std::string& out) {
    U8 len;
    if (!s.read(&len))
        return false;
    char buf[256];
    if (len && !s.read(len, buf))
        return false;
    out.assign(buf, len);
    return true;
}

bool isResultWord(const char* w) {
    return !std::strcmp(w, "1-0") || !std::strcmp(w, "0-1") || !std::strcmp(w, "1/2-1/2") || !std::strcmp(w, "*") ||
           !std::strcmp(w, "½-½");
}

bool isFile(char c) {
    return c >= 'a' && c <= 'h';
}

bool isRank(char c) {
    return c >= '1' && c <= '8';
}

void cutAt(char* text, char c) {
    if (char* p = std::strchr(text, c))
        *p = 0;
}

// Follows the comment, variation and bracket depths of move text through one word; inside a
// comment only its own braces count.
void countNesting(const char* word, int& comment, int& variation, int& bracket) {
    for (const char* c = word; *c; ++c) {
        if (*c == '{')
            ++comment;
        else if (*c == '}' && comment)
            --comment;
        else if (!comment && *c == '(')
            ++variation;
        else if (!comment && *c == ')' && variation)
            --variation;
        else if (!comment && *c == '[')
            ++bracket;
        else if (!comment && *c == ']' && bracket)
            --bracket;
    }
}

} // namespace

void CBrask::LoadGames() {
    if (m_bGamesLoaded)
        return;
    m_bGamesLoaded = true;
    for (int i = 0; i < PGN_Count; ++i) {
        m_PGN[i].m_pPGNFile = std::string(kCollectionNames[i]) + ".pgn";
        m_PGN[i].m_pPGHFile = std::string(kCollectionNames[i]) + ".pgh";
    }
    for (int i = 0; i < PGN_Count; ++i)
        LoadPGN(i);
}

bool CBrask::LoadPGN(int collection) {
    if (collection < 0 || collection >= PGN_Count)
        return false;
    SPGNHeader& h = m_PGN[collection];
    if (!h.m_Headers.empty())
        return true;
    // The index is built inside a load scope: a collection the heaps cannot hold is refused by
    // name and keeps no game.
    const bool held = Con::loadOrRefuse(h.m_pPGNFile.c_str(), [&] {
        if (LoadHeaders(collection))
            return;
        FileStream stream;
        if (!stream.open(h.m_pPGNFile.c_str(), FileStream::Read))
            return;
        scanCollection(collection, stream);
        stream.close();
    });
    if (!held)
        std::vector<SPGNHeaderData>().swap(h.m_Headers);
    return !h.m_Headers.empty();
}

void CBrask::scanCollection(int collection, Stream& stream) {
    std::vector<SPGNHeaderData>& games = m_PGN[collection].m_Headers;
    const U32 size = stream.getStreamSize();
    const U64 budget = indexBudget();
    U64 used = 0;
    // Keeps the games that fit; false once one does not.
    auto add = [&](SPGNHeaderData&& d) {
        if (addWithinBudget(games, std::move(d), used, budget))
            return true;
        Con::errorf("%s: not enough memory for more than %u games; the rest of the collection is left out",
                    m_PGN[collection].m_pPGNFile.c_str(), U32(games.size()));
        return false;
    };
    SPGNHeaderData cur;
    bool movesSeen = false;
    char line[kLineSize], word[kLineSize], name[kLineSize], value[kLineSize];
    while (stream.getPosition() < size) {
        const U32 at = stream.getPosition();
        stream.readLine(reinterpret_cast<U8*>(line), sizeof line);
        char* p = line;
        if (!nextWord(p, word, sizeof word) || word[0] != '[') {
            movesSeen = true;
            continue;
        }
        if (movesSeen) {
            if (cur.m_nOffset != 0xFFFFFFFFu && !add(std::move(cur)))
                return;
            cur = SPGNHeaderData();
            movesSeen = false;
        }
        if (cur.m_nOffset == 0xFFFFFFFFu)
            cur.m_nOffset = at;
        tagName(word, name, sizeof name);
        if (!tagValue(line, value, sizeof value))
            continue;
        if (!strcasecmp(name, "Date")) {
            char year[5];
            std::snprintf(year, sizeof year, "%s", value);
            cur.m_nYear = std::atoi(year);
        } else if (!strcasecmp(name, "White")) {
            cur.m_pWhite = value;
        } else if (!strcasecmp(name, "Black")) {
            cur.m_pBlack = value;
        } else if (!strcasecmp(name, "Result")) {
            cur.m_nResult = !std::strcmp(value, "1-0") ? 1 : (!std::strcmp(value, "0-1") ? 0 : -1);
        }
    }
    if (cur.m_nOffset != 0xFFFFFFFFu)
        add(std::move(cur));
}

bool CBrask::LoadHeaders(int collection) {
    if (collection < 0 || collection >= PGN_Count)
        return false;
    SPGNHeader& h = m_PGN[collection];
    if (!h.m_Headers.empty())
        return true;
    FileStream stream;
    if (!stream.open(h.m_pPGHFile.c_str(), FileStream::Read))
        return false;
    std::string magic;
    U32 version = 0;
    bool ok = readString(stream, magic) && !strcasecmp(magic.c_str(), "BRASKGAMES") && stream.read(&version) &&
              version == 2 && LoadHeaders002(collection, stream);
    stream.close();
    if (!ok)
        h.m_Headers.clear();
    return ok;
}

bool CBrask::LoadHeaders002(int collection, Stream& stream) {
    SPGNHeader& h = m_PGN[collection];
    if (!h.m_Headers.empty())
        return true;
    U32 count = 0;
    if (!stream.read(&count))
        return false;
    // A count the rest of the file cannot hold is a damaged index.
    const U32 left = stream.getStreamSize() - stream.getPosition();
    if (count > left / kMinRecordSize) {
        Con::errorf("%s: index holds fewer games than it claims", h.m_pPGHFile.c_str());
        return false;
    }
    // Offsets must point into the game text.
    U32 textSize = 0xFFFFFFFFu;
    {
        FileStream text;
        if (text.open(h.m_pPGNFile.c_str(), FileStream::Read)) {
            textSize = text.getStreamSize();
            text.close();
        }
    }
    // An index too large for memory keeps the games that fit; the file itself is never touched.
    std::vector<SPGNHeaderData> games;
    const U64 budget = indexBudget();
    U64 used = 0;
    const U64 room = std::min<U64>(count, budget / sizeof(SPGNHeaderData));
    if (Memory::fits(room * sizeof(SPGNHeaderData)))
        games.reserve(size_t(room));
    for (U32 i = 0; i < count; ++i) {
        SPGNHeaderData d;
        U32 year = 0;
        U8 result = 255;
        if (!stream.read(&d.m_nOffset) || !stream.read(&year) || !readString(stream, d.m_pWhite) ||
            !readString(stream, d.m_pBlack) || !stream.read(&result) || d.m_nOffset >= textSize) {
            Con::errorf("%s: damaged index, game %u", h.m_pPGHFile.c_str(), i);
            return false;
        }
        d.m_nYear = int(year);
        d.m_nResult = result == 1 ? 1 : (result == 0 ? 0 : -1);
        if (!addWithinBudget(games, std::move(d), used, budget)) {
            Con::errorf("%s: not enough memory for %u games; the first %u are kept", h.m_pPGHFile.c_str(), count, i);
            break;
        }
    }
    h.m_Headers = std::move(games);
    return true;
}

const char* CBrask::ConvertAlgebraicMove(const char* san, int side) {
    static char result[6];
    result[0] = 0;
    if (!san || !boardPlayable())
        return result;
    const bool white = side != 0;
    char text[32];
    std::snprintf(text, sizeof text, "%s", san);
    cutAt(text, '!');
    cutAt(text, '?');
    if (!text[0])
        return result;
    // Coordinate form.
    if (isFile(text[0]) && isRank(text[1]) && isFile(text[2]) && isRank(text[3])) {
        std::snprintf(result, sizeof result, "%.5s", text);
        return result;
    }
    cutAt(text, '#');

    int castle = 0; // 1 short, 2 long
    for (const char* s : {"o-o", "o-o+", "O-O", "O-O+", "0-0", "0-0+"})
        if (!std::strcmp(text, s))
            castle = 1;
    for (const char* s : {"o-o-o", "o-o-o+", "O-O-O", "O-O-O+", "0-0-0", "0-0-0+"})
        if (!std::strcmp(text, s))
            castle = 2;

    const U8 colour = white ? 0 : 8;
    int piece = -1, promotion = -1, fromFile = -1, fromRank = -1, toFile = -1, toRank = -1;
    bool capture = false;
    if (castle) {
        piece = WKING | colour;
    } else {
        if (text[0] == 'b' && text[1] == 'b')
            text[0] = 'B';
        cutAt(text, '+');
        if (char* eq = std::strchr(text, '=')) {
            const U8 code = CGSquare::stringToSquare(eq + 1, !white);
            if (eq[1] == 0 || code == EMPTY)
                return result;
            promotion = code;
            *eq = 0;
        } else {
            const size_t len = std::strlen(text);
            if (len > 2 && std::strchr("KQRBNPkqrbnp", text[len - 1])) {
                promotion = CGSquare::stringToSquare(text + len - 1, !white);
                text[len - 1] = 0;
            }
        }
        size_t len = std::strlen(text);
        if (len && isRank(text[len - 1])) {
            toRank = text[--len] - '1';
            text[len] = 0;
            if (len && isFile(text[len - 1])) {
                toFile = text[--len] - 'a';
                text[len] = 0;
            }
        }
        char* rest = text;
        if (*rest && std::strchr("KQRBNP", *rest)) {
            piece = CGSquare::stringToSquare(rest, !white);
            ++rest;
        }
        len = std::strlen(rest);
        if (len && rest[len - 1] == 'x') {
            capture = true;
            rest[--len] = 0;
        }
        if (len) {
            if (isFile(rest[0])) {
                fromFile = rest[0] - 'a';
                if (len == 2) {
                    if (!isRank(rest[1]))
                        return result;
                    fromRank = rest[1] - '1';
                } else if (len > 2) {
                    return result;
                }
            } else if (len == 1 && isRank(rest[0])) {
                fromRank = rest[0] - '1';
            } else {
                return result;
            }
        }
        if (piece < 0)
            piece = promotion >= 0 ? promotion : (WPAWN | colour);
        else if (promotion >= 0)
            piece = promotion;
    }

    CGBoard& b = *m_pBraskEngine->getBoard();
    CGMove moves[kMaxGenerated];
    int n = 0;
    b.initMovegenerator(0);
    for (;;) {
        CGMove m;
        b.getNextMove(m);
        if (m.isIllegal() || n == kMaxGenerated)
            break;
        moves[n++] = m;
    }
    for (int i = 0; i < n; ++i) {
        const CGMove& m = moves[i];
        if (castle) {
            if (!m.isCastle() || m.piece != piece)
                continue;
            const bool kingSide = (m.to >> 4) > (m.from >> 4);
            if (kingSide != (castle == 1))
                continue;
        } else {
            if (m.isPromotion() != (promotion >= 0) || m.piece != piece || m.isCastle())
                continue;
            if ((fromFile >= 0 && (m.from >> 4) != fromFile) || (fromRank >= 0 && (m.from & 7) != fromRank) ||
                (toFile >= 0 && (m.to >> 4) != toFile) || (toRank >= 0 && (m.to & 7) != toRank) ||
                (capture && !m.isCapture()))
                continue;
        }
        // Only a legal move: SAN leaves out what a pin already decides.
        b.doMove(m);
        const bool legal = !b.isIllegal();
        b.undoMove();
        if (!legal)
            continue;
        CBraskEngine::convertMoveToString(m, result);
        return result;
    }
    return result;
}

void CBrask::AddAlgebraicMove(const char* san, int side) {
    const char* move = ConvertAlgebraicMove(san, side);
    if (move[0] && m_pBraskEngine && m_pBraskEngine->EnterMove(move)) {
        forgetReadyMove();
        recordMove(move, 0);
    }
}

bool CBrask::LoadGame(int collection, U32 game) {
    if (!m_pBraskEngine || collection < 0 || collection >= PGN_Count || game >= m_PGN[collection].m_Headers.size())
        return false;
    // The collection is read inside load scopes from its open on: its buffer, then the replay.
    FileStream stream;
    bool opened = false;
    if (!Con::loadOrRefuse(m_PGN[collection].m_pPGNFile.c_str(),
                           [&] { opened = stream.open(m_PGN[collection].m_pPGNFile.c_str(), FileStream::Read); }) ||
        !opened)
        return false;
    if (!stream.setPosition(m_PGN[collection].m_Headers[game].m_nOffset)) {
        stream.close();
        return false;
    }
    stopAndForget();
    resetHistory(nullptr, 0);
    m_pBraskEngine->ClearHashtables();
    engineSetPosition(m_Game.GetFEN(0));
    m_Game.m_nGame = int(game);
    // The replay keeps a position for each ply, inside a load scope: a game the heaps cannot hold
    // is refused by name and leaves the game at its start.
    const bool held = Con::loadOrRefuse(m_PGN[collection].m_pPGNFile.c_str(), [&] { replayMoveText(stream, game); });
    stream.close();
    if (!held) {
        stopAndForget();
        resetHistory(m_Game.GetFEN(0), m_Game.GetTime(0));
        m_Game.m_nGame = int(game);
        engineSetPosition(m_szFEN);
        return false;
    }
    return true;
}

void CBrask::replayMoveText(Stream& stream, U32 game) {
    const U32 size = stream.getStreamSize();
    char line[kLineSize], word[kLineSize], name[kLineSize], value[kLineSize];
    bool movesSeen = false;
    int side = -1; // -1 not yet known (plays as White), 1 White, 0 Black
    int variation = 0, bracket = 0, comment = 0, commentLines = 0;
    while (stream.getPosition() < size) {
        stream.readLine(reinterpret_cast<U8*>(line), sizeof line);
        char* p = line;
        if (variation || comment || bracket) {
            if (++commentLines >= kCommentLineLimit)
                variation = comment = bracket = 0;
        }
        bool first = true;
        bool blank = true;
        while (nextWord(p, word, sizeof word)) {
            blank = false;
            if (variation || comment || bracket) {
                countNesting(word, comment, variation, bracket);
                first = false;
                continue;
            }
            if (first && word[0] == '[') {
                if (movesSeen)
                    return;
                tagName(word, name, sizeof name);
                if (!strcasecmp(name, "FEN") && tagValue(line, value, sizeof value)) {
                    FenPosition pos;
                    const char* error = "";
                    if (std::strlen(value) >= sizeof m_szFEN || !CSimpleboard::ParseFEN(value, pos, &error)) {
                        Con::errorf("Game %u: bad FEN tag (%s)", game, error);
                        return;
                    }
                    std::snprintf(m_szFEN, sizeof m_szFEN, "%s", value);
                    m_Game.SetPosition(0, m_szFEN, "", 0);
                    engineSetPosition(m_szFEN);
                }
                break; // the rest of a tag line is its value
            }
            first = false;
            movesSeen = true;
            if (std::strchr(word, '{') || std::strchr(word, '(')) {
                commentLines = 0;
                countNesting(word, comment, variation, bracket);
                continue;
            }
            const char* move = word;
            if (std::strncmp(word, "0-0", 3) != 0) {
                const size_t prefix = std::strspn(word, "0123456789.");
                if (prefix && side < 0)
                    side = (prefix >= 2 && word[prefix - 1] == '.' && word[prefix - 2] == '.') ? 0 : 1;
                move = word + prefix;
            }
            const bool letter = (move[0] >= 'a' && move[0] <= 'z') || (move[0] >= 'A' && move[0] <= 'Z');
            if (!letter && !std::strchr(move, '-'))
                continue;
            if (m_nPly >= kMaxGamePlies && !isResultWord(word) && !isResultWord(move)) {
                Con::errorf("Game %u: more than %d plies; the game stops after ply %d", game, kMaxGamePlies, m_nPly);
                return;
            }
            const char* coord = ConvertAlgebraicMove(move, side);
            if (coord[0] && m_pBraskEngine->EnterMove(coord)) {
                char played[6];
                std::snprintf(played, sizeof played, "%s", coord);
                recordMove(played, 0);
            } else if (!isResultWord(word) && !isResultWord(move)) {
                Con::errorf("Game %u: move %s does not replay; the game stops after ply %d", game, word, m_nPly);
                return;
            }
            side = side == 0 ? 1 : 0;
        }
        // A blank line ends the tag section as a move line does (the collection's index splits
        // games the same way), so a game without move text never runs into the next game.
        if (blank && !(variation || comment || bracket))
            movesSeen = true;
    }
}

// --- Selections ---

void CBrask::selectAll(int collection) {
    m_Selection.clear();
    for (size_t i = 0; i < m_PGN[collection].m_Headers.size(); ++i)
        m_Selection.push_back(int(i));
    m_nSelectedPGN = collection;
}

namespace {

// The first len(a) characters of name compared with a, without regard to case; a name shorter
// than a compares as its own text.
int comparePrefix(const std::string& name, const char* a) {
    return strncasecmp(name.c_str(), a, std::strlen(a));
}

} // namespace

void CBrask::Historical_ByName(const char* a, const char* b) {
    if (!a)
        a = "";
    m_Selection.clear();
    const std::vector<SPGNHeaderData>& games = m_PGN[PGN_History].m_Headers;
    for (size_t i = 0; i < games.size(); ++i) {
        bool match = false;
        for (const std::string* name : {&games[i].m_pWhite, &games[i].m_pBlack}) {
            if (!b || !b[0])
                match |= comparePrefix(*name, a) == 0;
            else
                match |= comparePrefix(*name, a) >= 0 && comparePrefix(*name, b) <= 0;
        }
        if (match)
            m_Selection.push_back(int(i));
    }
    m_nSelectedPGN = PGN_History;
}

void CBrask::Historical_ByYear(U32 a, U32 b) {
    const std::vector<SPGNHeaderData>& games = m_PGN[PGN_History].m_Headers;
    // Room for one number for each game held, taken once: the selection never grows past it.
    Memory::EngineOwned own("a selection of the games already held", sizeof(int) * U64(games.size()));
    m_Selection.clear();
    m_Selection.reserve(games.size());
    for (size_t i = 0; i < games.size(); ++i) {
        const U32 year = U32(games[i].m_nYear);
        if (b == 0 ? year == a : (year >= a && year <= b))
            m_Selection.push_back(int(i));
    }
    m_nSelectedPGN = PGN_History;
}

void CBrask::Historical_ByTopTen() {
    selectAll(PGN_TopTen);
}

const CBrask::SPGNHeaderData* CBrask::selected(U32 k) const {
    if (k >= m_Selection.size() || m_nSelectedPGN < 0 || m_nSelectedPGN >= PGN_Count)
        return nullptr;
    const std::vector<SPGNHeaderData>& games = m_PGN[m_nSelectedPGN].m_Headers;
    const U32 g = U32(m_Selection[k]);
    return g < games.size() ? &games[g] : nullptr;
}

const char* CBrask::Historical_WhiteName(U32 k) const {
    const SPGNHeaderData* d = selected(k);
    return d ? d->m_pWhite.c_str() : "";
}

const char* CBrask::Historical_BlackName(U32 k) const {
    const SPGNHeaderData* d = selected(k);
    return d ? d->m_pBlack.c_str() : "";
}

int CBrask::Historical_Year(U32 k) const {
    const SPGNHeaderData* d = selected(k);
    return d ? d->m_nYear : 0;
}

int CBrask::Historical_HowWon(U32 k) const {
    const SPGNHeaderData* d = selected(k);
    return d ? d->m_nResult : -1;
}

void CBrask::Historical_Play(U32 k) {
    if (selected(k))
        LoadGame(m_nSelectedPGN, U32(m_Selection[k]));
}

void CBrask::Puzzle_Play(U32 k) {
    if (!selected(k) || !LoadGame(m_nSelectedPGN, U32(m_Selection[k])))
        return;
    if (m_nPly != 0 && m_Game.NumPositions() > 0) {
        m_nPly = 0;
        stopAndForget();
        engineSetPosition(m_Game.GetFEN(0));
    }
}

int CBrask::PuzzleFirst(int collection) {
    switch (collection) {
    case PGN_Hard:
        return 0;
    case PGN_Medium:
        return 200;
    case PGN_BestMove:
        return 900;
    case PGN_MateInOne:
        return 1200;
    default:
        return 0;
    }
}

int CBrask::PuzzleSlots(int collection) {
    switch (collection) {
    case PGN_Hard:
        return PuzzleFirst(PGN_Medium) - PuzzleFirst(PGN_Hard);
    case PGN_Medium:
        return PuzzleFirst(PGN_BestMove) - PuzzleFirst(PGN_Medium);
    case PGN_BestMove:
        return PuzzleFirst(PGN_MateInOne) - PuzzleFirst(PGN_BestMove);
    case PGN_MateInOne:
        return CBraskProfiles::kNumPuzzles - PuzzleFirst(PGN_MateInOne);
    default:
        return 0;
    }
}

// The puzzles of the selected set that have a state of their own in the profile: a set with more
// games than its states would otherwise write into the next set's.
int CBrask::puzzleCount() const {
    return std::min(int(m_Selection.size()), PuzzleSlots(m_nSelectedPGN));
}

// The profile's number of the puzzle at index k of the selected set, or -1 (with a console error
// naming the method) when k lies outside the set.
int CBrask::puzzleNumber(U32 k, const char* method) const {
    if (k >= U32(puzzleCount())) {
        if (method)
            Con::errorf("CBrask::%s: puzzle %u is not in the selected set of %d; the profile is unchanged", method, k,
                        puzzleCount());
        return -1;
    }
    return PuzzleFirst(m_nSelectedPGN) + int(k);
}

void CBrask::Puzzle_SetSolved(U32 k) {
    const int n = puzzleNumber(k, "Puzzle_SetSolved");
    if (s_pPuzzleRecords && n >= 0)
        s_pPuzzleRecords->SetPuzzleSolved(n);
}

void CBrask::Puzzle_SetFailed(U32 k) {
    const int n = puzzleNumber(k, "Puzzle_SetFailed");
    if (s_pPuzzleRecords && n >= 0)
        s_pPuzzleRecords->SetPuzzleFailed(n);
}

bool CBrask::Puzzle_GetSolved(U32 k) {
    // A question about a puzzle outside the set is answered "not solved": the screens ask freely.
    const int n = puzzleNumber(k, nullptr);
    return s_pPuzzleRecords && n >= 0 && s_pPuzzleRecords->GetPuzzleSolved(n);
}

int CBrask::Puzzle_GetRandom() {
    if (!s_pPuzzleRecords)
        return 0;
    const int first = PuzzleFirst(m_nSelectedPGN);
    return s_pPuzzleRecords->GetRandomPuzzle(first, puzzleCount()) - first;
}
