/*
 * Supplies constants for move generation, evaluation and hashing, some built at compile time and
 * others written out. Squares are file * 8 + rank; men are coded in pairs, even for side 0 and odd
 * for side 1, from 2 for a pawn to 13 for a king. Several tables share a bit layout, so a change
 * in one must be matched in its partners, such as Edge and the direction masks.
 */
#include "zarod/giveaway/GiveawayTables.h"

namespace giveaway {

const char pieceNames[17] = "XyPpNnBbRrQqKkYy";

namespace {

struct EdgeTable {
    U8 v[64];
};

// The low four bits mark the edge itself, the high four the two outermost lines. h1 (f 7, r 0)
// gets 0x02 + 0x04 + 0x20 + 0x40 = 0x66.
constexpr EdgeTable makeEdge() {
    EdgeTable e{};
    for (int sq = 0; sq < 64; ++sq) {
        int f = sq >> 3, r = sq & 7;
        U8 v = 0;
        if (r == 7)
            v |= 0x01;
        if (r == 0)
            v |= 0x02;
        if (f == 7)
            v |= 0x04;
        if (f == 0)
            v |= 0x08;
        if (r >= 6)
            v |= 0x10;
        if (r <= 1)
            v |= 0x20;
        if (f >= 6)
            v |= 0x40;
        if (f <= 1)
            v |= 0x80;
        e.v[sq] = v;
    }
    return e;
}

constexpr int iabs(int x) {
    return x < 0 ? -x : x;
}

struct DifTable {
    U8 v[240];
};

constexpr DifTable makeSqrDif() {
    DifTable t{};
    for (int df = -7; df <= 7; ++df) {
        for (int dr = -7; dr <= 7; ++dr) {
            if (df == 0 && dr == 0)
                continue;
            U8 v = 0;
            int af = iabs(df), ar = iabs(dr);
            if (af == ar)
                v |= 0x01;
            if (af == 0 || ar == 0)
                v |= 0x02;
            if ((af == 1 && ar == 2) || (af == 2 && ar == 1))
                v |= 0x04;
            if (af <= 1 && ar <= 1)
                v |= 0x08;
            if (dr == 1 && af <= 1)
                v |= 0x10;
            if (dr == -1 && af <= 1)
                v |= 0x20;
            // Sixteen slots per file step keep the pairs apart, with indices from 1 to 239. Two
            // files and one rank up gives 120 + 32 + 1 = 153, holding 0x04.
            t.v[120 + 16 * df + dr] = v;
        }
    }
    return t;
}

// Fixed pseudo-random keys (splitmix64 from a constant seed).
constexpr U64 splitmix(U64& state) {
    U64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Keys {
    U64 zobrist[12][64];
    U64 status[64];
};

// The keys depend on the order of the draws, so adding a row or swapping the loops changes those
// that follow.
constexpr Keys makeKeys() {
    Keys k{};
    U64 state = 0x4272A5C6172A0D11ull;
    for (auto& row : k.zobrist)
        for (U64& v : row)
            v = splitmix(state);
    for (U64& v : k.status)
        v = splitmix(state);
    return k;
}

constexpr Keys kKeys = makeKeys();
constexpr EdgeTable kEdge = makeEdge();
constexpr DifTable kSqrDif = makeSqrDif();

// Each code has a 4-bit counter at bit 8 + 4 * code, and bits 8 to 15 count all men: code 2 adds
// 0x10100.
constexpr U64 materialUpd(int code) {
    return code < 2 ? 0 : (U64(1) << (8 + 4 * code)) + 0x100;
}

const U8 kZeroTable[64] = {};

} // namespace

const U8 (&Edge)[64] = kEdge.v;

const int QueenOffst[8] = {1, -1, 8, -8, 7, -7, 9, -9};
// A step leaves the board when Edge[sq] shares a bit with its mask: offset 7, one file up and one
// rank down, has 0x06 for the last file and first rank.
const U8 QueenDirMask[8] = {0x01, 0x02, 0x04, 0x08, 0x06, 0x09, 0x05, 0x0A};
const int KnightOffst[8] = {6, -6, 10, -10, 15, -15, 17, -17};
const U8 KnightDirMask[8] = {0x24, 0x18, 0x14, 0x28, 0x42, 0x81, 0x41, 0x82};

const U8 (&SqrDifTable)[240] = kSqrDif.v;
const U64 (&ZobristTable)[12][64] = kKeys.zobrist;
const U64 (&StatusHash)[64] = kKeys.status;

const U8 CastlingUpdate[64] = {
    0xEB, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xE7, // a-file: a1, a8
    0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, //
    0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, //
    0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, //
    0xEA, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xE5, // e-file: e1, e8
    0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, //
    0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, //
    0xEE, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xED, // h-file: h1, h8
};

// Material is a burden in this game: every value is negative.
const S32 PieceValue[14] = {0, 0, -64, -64, -188, -188, -212, -212, -332, -332, -572, -572, -140, -140};

const U64 MaterialUpd[14] = {
    materialUpd(0), materialUpd(1), materialUpd(2), materialUpd(3),  materialUpd(4),  materialUpd(5),  materialUpd(6),
    materialUpd(7), materialUpd(8), materialUpd(9), materialUpd(10), materialUpd(11), materialUpd(12), materialUpd(13),
};

// One addition swaps the pawn for the new man, and the total count cancels out. For a side 0 queen
// it is (1 << 48) - (1 << 16).
#define PROM(kind, side) (materialUpd((side) + 2 + 2 * (kind)) - materialUpd((side) + 2))
const U64 PromUpd[10] = {PROM(1, 0), PROM(1, 1), PROM(2, 0), PROM(2, 1), PROM(3, 0),
                         PROM(3, 1), PROM(4, 0), PROM(4, 1), PROM(5, 0), PROM(5, 1)};
#undef PROM

// Selects one side's counters, so the masked material is zero when that side has no men left.
const U64 PieceTest[2] = {0x0F0F0F0F0F0F0000ull, 0xF0F0F0F0F0F00000ull};

const U8 CaptureOrder1[14] = {0, 0, 0x78, 0x78, 0x70, 0x70, 0x6E, 0x6E, 0x64, 0x64, 0x50, 0x50, 0x6F, 0x6F};
const U8 PromotionOrder[6] = {0, 0x20, 0x1E, 0x14, 0x00, 0x1F};
const U8 MoveMask[14] = {0, 0, 0x50, 0xA0, 0x04, 0x04, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x48, 0x88};
// The bits match SqrDifTable, which knows geometry only: blockers need a separate test.
const U8 CaptureMask[14] = {0, 0, 0x10, 0x20, 0x04, 0x04, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x08, 0x08};
const U64 PawnSquares = 0x7E7E7E7E7E7E7E7Eull;

const U8 initialpos[8] = {8, 4, 6, 10, 12, 6, 4, 8};

const U8 ffb_table[64] = {63, 30, 3,  32, 59, 14, 11, 33, 60, 24, 50, 9,  55, 19, 21, 34, 61, 29, 2,  53, 51, 23,
                          41, 18, 56, 28, 1,  43, 46, 27, 0,  35, 62, 31, 58, 4,  5,  49, 54, 6,  15, 52, 12, 40,
                          7,  42, 45, 16, 25, 57, 48, 13, 10, 39, 8,  44, 20, 47, 38, 22, 17, 37, 36, 26};

// Codes 0 and 1 have no table, so empty squares must be skipped before the lookup, as
// computeRootScores does.
const U8* const EvalTables[14] = {nullptr,    nullptr,    kZeroTable, kZeroTable, kZeroTable, kZeroTable, kZeroTable,
                                  kZeroTable, kZeroTable, kZeroTable, kZeroTable, kZeroTable, kZeroTable, kZeroTable};

} // namespace giveaway
