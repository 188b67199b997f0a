// giveaway-egtb OUTPUT.cpp
// Solves every giveaway position of exactly two men (one each) by retrograde analysis and writes
// the 42 endgame tables of the engine as C++ source. Self-contained: its move rules are written
// here from the game's rules, so the engine's own generator can be checked against the result.
//
// Rules that matter with one man each: captures are compulsory, and taking the last enemy man
// hands the opponent the win; a side that cannot move wins; pawns promote to any man including
// the king; a double step beside an enemy pawn allows the en-passant capture, which the tables
// index as the pawn standing on the square it passed (taking it there is the same capture).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum Kind { Pawn, Knight, Bishop, Rook, Queen, King };
const char kLetters[] = "PNBRQK";

int fileOf(int sq) {
    return sq >> 3;
}
int rankOf(int sq) {
    return sq & 7;
}
int square(int f, int r) {
    return 8 * f + r;
}
bool onBoard(int f, int r) {
    return f >= 0 && f < 8 && r >= 0 && r < 8;
}

// Position index: white kind, white square, black kind, black square, side to move.
int posIndex(int wk, int ws, int bk, int bs, int stm) {
    return (((wk * 64 + ws) * 6 + bk) * 64 + bs) * 2 + stm;
}
const int kPositions = 6 * 64 * 6 * 64 * 2;

bool validPlacement(int wk, int ws, int bk, int bs) {
    if (ws == bs)
        return false;
    if (wk == Pawn && (rankOf(ws) == 0 || rankOf(ws) == 7))
        return false;
    if (bk == Pawn && (rankOf(bs) == 0 || rankOf(bs) == 7))
        return false;
    return true;
}

// A successor: the position after the move, or "captured" (the opponent has lost its last man).
struct Child {
    bool captured;
    int index;
};

bool canCapture(int kind, int colour, int from, int target) {
    int df = fileOf(target) - fileOf(from), dr = rankOf(target) - rankOf(from);
    int af = std::abs(df), ar = std::abs(dr);
    switch (kind) {
    case Pawn:
        return af == 1 && dr == (colour == 0 ? 1 : -1);
    case Knight:
        return (af == 1 && ar == 2) || (af == 2 && ar == 1);
    case Bishop:
        return af == ar && af != 0; // nothing else stands on the board to block
    case Rook:
        return (af == 0) != (ar == 0);
    case Queen:
        return (af == ar && af != 0) || ((af == 0) != (ar == 0));
    default:
        return af <= 1 && ar <= 1 && (af | ar);
    }
}

// Non-captures of the man (kind, colour) on `from` with the enemy man on `enemy`;
// each target with the kind the man has after the move.
void quietMoves(int kind, int colour, int from, int enemy, int enemyKind, std::vector<Child>& out,
                int (*make)(int kind, int to, int colour, int enemy, int enemyKind)) {
    int f = fileOf(from), r = rankOf(from);
    auto add = [&](int k, int to) { out.push_back({false, make(k, to, colour, enemy, enemyKind)}); };
    if (kind == Pawn) {
        int dir = colour == 0 ? 1 : -1;
        int to = square(f, r + dir);
        if (to == enemy)
            return;
        if (rankOf(to) == 0 || rankOf(to) == 7) {
            for (int k = Knight; k <= King; ++k)
                add(k, to);
            return;
        }
        add(Pawn, to);
        if (r == (colour == 0 ? 1 : 6)) {
            int two = square(f, r + 2 * dir);
            if (two != enemy) {
                // Beside an enemy pawn the double step is taken en passant, indexed on the passed square.
                bool beside = enemyKind == Pawn && rankOf(enemy) == rankOf(two) && std::abs(fileOf(enemy) - f) == 1;
                add(Pawn, beside ? to : two);
            }
        }
        return;
    }
    static const int kingSteps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    static const int jumps[8][2] = {{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};
    if (kind == Knight || kind == King) {
        const int(*steps)[2] = kind == Knight ? jumps : kingSteps;
        for (int i = 0; i < 8; ++i) {
            int nf = f + steps[i][0], nr = r + steps[i][1];
            if (onBoard(nf, nr) && square(nf, nr) != enemy)
                add(kind, square(nf, nr));
        }
        return;
    }
    // kingSteps holds the four straight directions first, then the four diagonals.
    int first = kind == Bishop ? 4 : 0, last = kind == Rook ? 4 : 8;
    for (int i = first; i < last; ++i) {
        for (int nf = f + kingSteps[i][0], nr = r + kingSteps[i][1]; onBoard(nf, nr);
             nf += kingSteps[i][0], nr += kingSteps[i][1]) {
            if (square(nf, nr) == enemy)
                break;
            add(kind, square(nf, nr));
        }
    }
}

int childIndex(int kind, int to, int colour, int enemy, int enemyKind) {
    // The mover's man is `kind` on `to`; the other side is to move next.
    return colour == 0 ? posIndex(kind, to, enemyKind, enemy, 1) : posIndex(enemyKind, enemy, kind, to, 0);
}

void successors(int idx, std::vector<Child>& out) {
    out.clear();
    int stm = idx & 1;
    int rest = idx >> 1;
    int bs = rest % 64, bk = (rest / 64) % 6, ws = (rest / 384) % 64, wk = rest / (384 * 64);
    int kind = stm == 0 ? wk : bk, from = stm == 0 ? ws : bs;
    int enemyKind = stm == 0 ? bk : wk, enemy = stm == 0 ? bs : ws;
    if (canCapture(kind, stm, from, enemy)) {
        out.push_back({true, 0}); // compulsory: every capture takes the last enemy man
        return;
    }
    quietMoves(kind, stm, from, enemy, enemyKind, out, childIndex);
}

// Values seen from the side to move: kWinNow for a side that cannot move, +d a win in d plies,
// -d a loss in d plies, 0 unknown (a draw once the analysis is done).
const int kWinNow = 1000;

std::vector<int> solve(int* longest) {
    std::vector<int> value(kPositions, 0);
    std::vector<char> valid(kPositions, 0);
    std::vector<Child> kids;
    for (int idx = 0; idx < kPositions; ++idx) {
        int rest = idx >> 1;
        int bs = rest % 64, bk = (rest / 64) % 6, ws = (rest / 384) % 64, wk = rest / (384 * 64);
        valid[idx] = validPlacement(wk, ws, bk, bs);
        if (!valid[idx])
            continue;
        successors(idx, kids);
        if (kids.empty())
            value[idx] = kWinNow;
    }
    auto childValue = [&](const Child& c) { return c.captured ? kWinNow : value[c.index]; };
    auto winDistance = [](int v) { return v == kWinNow ? 0 : v; };
    *longest = 0;
    for (int k = 1;; ++k) {
        std::vector<std::pair<int, int>> found;
        for (int idx = 0; idx < kPositions; ++idx) {
            if (!valid[idx] || value[idx])
                continue;
            successors(idx, kids);
            bool win = false, allWins = true;
            int longestWin = 0;
            for (const Child& c : kids) {
                int v = childValue(c);
                if (v == -(k - 1) && k > 1)
                    win = true;
                if (v <= 0)
                    allWins = false;
                else if (winDistance(v) > longestWin)
                    longestWin = winDistance(v);
            }
            if (win)
                found.push_back({idx, k});
            else if (allWins && longestWin + 1 == k)
                found.push_back({idx, -k});
        }
        if (found.empty())
            break;
        for (auto [idx, v] : found)
            value[idx] = v;
        *longest = k;
    }
    return value;
}

int inverse(const int* table, int index) {
    for (int sq = 0; sq < 64; ++sq)
        if (table[sq] == index)
            return sq;
    return -1;
}

std::string name(int a, int b, char side) {
    return std::string("c") + kLetters[a] + kLetters[b] + side + "2";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: giveaway-egtb OUTPUT.cpp\n");
        return 2;
    }
    int longest = 0;
    std::vector<int> value = solve(&longest);

    int board8[64], board2W[64], board2B[64];
    int next = 0;
    for (int sq = 0; sq < 64; ++sq)
        board8[sq] = board2W[sq] = board2B[sq] = -1;
    for (int f = 0; f < 4; ++f)
        for (int r = 0; r <= f; ++r)
            board8[square(f, r)] = next++;
    for (int sq = 0; sq < 64; ++sq) {
        if (rankOf(sq) < 1 || rankOf(sq) > 6)
            continue;
        board2B[sq] = 6 * fileOf(sq) + rankOf(sq) - 1;
        if (fileOf(sq) < 4)
            board2W[sq] = board2B[sq];
    }

    // Endings in table order: (first kind, second kind).
    const int endings[21][2] = {{King, King},     {Knight, King},   {Bishop, King}, {Rook, King},    {Queen, King},
                                {Knight, Knight}, {Knight, Bishop}, {Knight, Rook}, {Knight, Queen}, {Bishop, Bishop},
                                {Bishop, Rook},   {Bishop, Queen},  {Rook, Rook},   {Rook, Queen},   {Queen, Queen},
                                {Pawn, Knight},   {Pawn, Bishop},   {Pawn, Rook},   {Pawn, Queen},   {Pawn, King},
                                {Pawn, Pawn}};

    std::string body;
    uint32_t checksum = 2166136261u; // FNV-1a over all tables in order, white-to-move table first
    size_t bytes = 0;
    int clipped = 0;
    for (const auto& e : endings) {
        int a = e[0], b = e[1];
        int count = a == Pawn ? (b == Pawn ? 1152 : 1536) : 640;
        for (int stm = 0; stm < 2; ++stm) {
            body += "const S8 " + name(a, b, stm == 0 ? 'W' : 'B') + "[" + std::to_string(count) + "] = {";
            for (int i = 0; i < count; ++i) {
                int as, bsq;
                if (a != Pawn) {
                    as = inverse(board8, i / 64), bsq = i % 64;
                } else if (b != Pawn) {
                    as = inverse(board2W, i / 64), bsq = i % 64;
                } else {
                    as = inverse(board2W, i / 48), bsq = inverse(board2B, i % 48);
                }
                int v;
                if (as == bsq) {
                    v = -128;
                } else {
                    int raw = value[posIndex(a, as, b, bsq, stm)];
                    v = raw == kWinNow ? 1 : raw;
                    if (v > 127 || v < -127) {
                        ++clipped;
                        v = v > 0 ? 127 : -127;
                    }
                }
                auto byte = uint8_t(int8_t(v));
                checksum = (checksum ^ byte) * 16777619u;
                ++bytes;
                body += (i % 32 == 0 ? "\n    " : " ") + std::to_string(v) + ",";
            }
            body += "\n};\n";
        }
    }

    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "giveaway-egtb: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// Generated by tools/giveaway-egtb; do not edit.\n"
                 "// Regenerate: build/bin/giveaway-egtb src/zarod/giveaway/GiveawayEndgameData.cpp\n"
                 "// 42 tables, %zu bytes, FNV-1a 32 checksum 0x%08X, longest decided ending %d plies.\n"
                 "#include \"zarod/giveaway/GiveawayEndgame.h\"\n\n"
                 "// clang-format off\n"
                 "namespace giveaway {\nnamespace {\n%s} // namespace\n\n"
                 "const EGInfo aEGInfo[kEndings] = {\n",
                 bytes, checksum, longest, body.c_str());
    for (const auto& e : endings) {
        int a = e[0], b = e[1];
        int count = a == Pawn ? (b == Pawn ? 1152 : 1536) : 640;
        std::fprintf(out, "    {%d, %s, %s},\n", count, name(a, b, 'W').c_str(), name(a, b, 'B').c_str());
    }
    std::fprintf(out, "};\n\n} // namespace giveaway\n");
    std::fclose(out);
    std::printf("tables: 42, bytes: %zu, checksum: 0x%08X, longest: %d plies, clipped: %d\n", bytes, checksum, longest,
                clipped);
    return clipped ? 1 : 0;
}
