/*
 * Builds, shares and frees the process-wide lookup tables. The first acquire runs the initialiser,
 * which allocates the arrays, fills the bit, key and castling tables and finishes with the
 * pawn-race table; the last release frees them. The race table is computed from the promotion row
 * outwards, so that a pawn further back can reuse the answers stored for the squares it advances
 * to. The pointers are null outside that lifetime, and the use count has no locking.
 */
#include "zarod/engine/Lowlevel.h"
#include "platform/loadTripwire.h"

#include <array>
#include <cstring>

U8* byFirstbittab = nullptr;
U8* byLastbittab = nullptr;
U8* byBitnumtab = nullptr;
CGHashkey* oRandomtable = nullptr;
U32* tCanRun = nullptr;
U8* cfCastlemask = nullptr;
U64* bbBitmask = nullptr;

namespace {

// Indices 16 to 31 repeat the first half, so 19 gives the same mask as 3, namely 0x0008.
constexpr std::array<U16, 32> makePiecemask(bool complement) {
    std::array<U16, 32> t{};
    for (int i = 0; i < 32; ++i)
        t[i] = static_cast<U16>(complement ? ~(1u << (i & 15)) : (1u << (i & 15)));
    return t;
}
constexpr auto kPiecemask = makePiecemask(false);
constexpr auto kNPiecemask = makePiecemask(true);

// 55 fixed seed words of the additive key generator, spread by a 64-bit mixer.
constexpr std::array<U32, 55> makeSeeds() {
    std::array<U32, 55> s{};
    U64 x = 0x5A524F44u; // arbitrary start
    for (auto& w : s) {
        x += 0x9E3779B97F4A7C15ull;
        U64 z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        // Setting bit 0 matters because sums of even words stay even, which would leave the lowest
        // bit of every draw at 0.
        w = U32(z ^ (z >> 31)) | 1u;
    }
    return s;
}
constexpr auto kSeeds = makeSeeds();

struct KeyGenerator {
    U32 y[55];
    int j = 23;
    int k = 54;
    bool seeded = false;

    U32 draw() {
        if (!seeded) {
            std::memcpy(y, kSeeds.data(), sizeof(y));
            seeded = true;
        }
        // Both indices walk down the ring 31 places apart, so each draw adds the words written 55
        // and 24 draws earlier, wrapping at 32 bits.
        y[k] += y[j];
        U32 r = y[k];
        j = j == 0 ? 54 : j - 1;
        k = k == 0 ? 54 : k - 1;
        return r;
    }
};

// The generator's state lives for the whole process, so a second build gets fresh keys.
KeyGenerator gKeys;

// The pawn square whose table entries are being filled now.
int sqWPG = 0;

// Flips the low three bits and keeps the row: 0x15 becomes 0x12.
int mirrorColumn(int sq) {
    return sq ^ 7;
}

// Only own-king columns 0 to 3 are stored, so for a king further over the whole position is
// mirrored. With p = 0x23, d = 0x14, f = 0x31 and who = 1, the word is 11 * 128 + 12 * 2 + 1 =
// 1433 and the bit is 13. The pawn must stand on rows 1 to 6. The result is the masked bit, not 1,
// and may be negative for bit 31, so test it only against zero.
int tableLookup(int who, int d, int p, int f) {
    if ((f & 15) > 3) {
        d = mirrorColumn(d);
        p = mirrorColumn(p);
        f = mirrorColumn(f);
    }
    int pawn = ((p >> 4) - 1) * 8 + (p & 7);
    int king = (d >> 4) * 8 + (d & 7);
    U32 word = tCanRun[pawn * 128 + king * 2 + who];
    return int(word & (1u << ((f >> 4) * 4 + (f & 15))));
}

// The final 0 lets the defending king stand still as one of its replies.
const int kKingSteps[9] = {-17, -15, -16, -1, 1, 15, 17, 16, 0};

bool runsAfterEveryReply(int d, int p, int f) {
    for (int s : kKingSteps)
        if (!CanPawnRunWTM(d + s, p, f))
            return false;
    return true;
}

} // namespace

const U16 pmPiecemask[32] = {
    kPiecemask[0],  kPiecemask[1],  kPiecemask[2],  kPiecemask[3],  kPiecemask[4],  kPiecemask[5],  kPiecemask[6],
    kPiecemask[7],  kPiecemask[8],  kPiecemask[9],  kPiecemask[10], kPiecemask[11], kPiecemask[12], kPiecemask[13],
    kPiecemask[14], kPiecemask[15], kPiecemask[16], kPiecemask[17], kPiecemask[18], kPiecemask[19], kPiecemask[20],
    kPiecemask[21], kPiecemask[22], kPiecemask[23], kPiecemask[24], kPiecemask[25], kPiecemask[26], kPiecemask[27],
    kPiecemask[28], kPiecemask[29], kPiecemask[30], kPiecemask[31]};
const U16 pmNPiecemask[32] = {kNPiecemask[0],  kNPiecemask[1],  kNPiecemask[2],  kNPiecemask[3],  kNPiecemask[4],
                              kNPiecemask[5],  kNPiecemask[6],  kNPiecemask[7],  kNPiecemask[8],  kNPiecemask[9],
                              kNPiecemask[10], kNPiecemask[11], kNPiecemask[12], kNPiecemask[13], kNPiecemask[14],
                              kNPiecemask[15], kNPiecemask[16], kNPiecemask[17], kNPiecemask[18], kNPiecemask[19],
                              kNPiecemask[20], kNPiecemask[21], kNPiecemask[22], kNPiecemask[23], kNPiecemask[24],
                              kNPiecemask[25], kNPiecemask[26], kNPiecemask[27], kNPiecemask[28], kNPiecemask[29],
                              kNPiecemask[30], kNPiecemask[31]};

void init_lowlevel() {
    Memory::EngineOwned own("the bit tables every engine shares, of fixed sizes",
                            3 * 65536 + sizeof(CGHashkey) * 1024 + sizeof(U32) * 6144 + 128 + sizeof(U64) * 128);
    // Frees the tables of an earlier build, so pointers copied from them become invalid; on the
    // first build it deletes only nulls.
    cleanup_lowlevel();
    byFirstbittab = new U8[65536];
    byLastbittab = new U8[65536];
    byBitnumtab = new U8[65536];
    oRandomtable = new CGHashkey[1024];
    tCanRun = new U32[6144];
    cfCastlemask = new U8[128];
    bbBitmask = new U64[128];

    // Zero is set apart because the search for its lowest bit would never end. For 0x0048 the loop
    // stores 3, 6 and a count of 2.
    byFirstbittab[0] = 127;
    byLastbittab[0] = 127;
    byBitnumtab[0] = 0;
    for (U32 v = 65535; v >= 1; --v) {
        int low = 0;
        while (!(v & (1u << low)))
            ++low;
        int high = 15;
        while ((1u << high) > v)
            --high;
        int count = 0;
        for (U32 b = v; b; b &= b - 1)
            ++count;
        byFirstbittab[v] = U8(low);
        byLastbittab[v] = U8(high);
        byBitnumtab[v] = U8(count);
    }

    for (int i = 0; i < 1024; ++i) {
        // Two statements fix which draw becomes the high word; as constructor arguments their
        // order would be unspecified.
        U32 high = gKeys.draw();
        U32 low = gKeys.draw();
        oRandomtable[i] = CGHashkey(high, low);
    }

    for (int i = 0; i < 128; ++i)
        cfCastlemask[i] = 15;
    // Each home square clears the rights that depend on it: with all rights held, a king move from
    // 0x40 leaves 15 & 12 = 12, black's two.
    cfCastlemask[0x00] ^= 2;
    cfCastlemask[0x40] ^= 3;
    cfCastlemask[0x70] ^= 1;
    cfCastlemask[0x47] ^= 12;
    cfCastlemask[0x77] ^= 4;
    cfCastlemask[0x07] ^= 8;

    U64 bit = 1;
    for (int i = 0; i < 128; ++i) {
        // The bit advances only for on-board squares, so 0x10 gets bit 8 directly after 0x07 got
        // bit 7.
        if (i & 0x88) {
            bbBitmask[i] = 0;
        } else {
            bbBitmask[i] = bit;
            bit <<= 1;
        }
    }

    FillPawnRaceTable();
}

namespace {
int gLowlevelUses = 0;
}

int acquire_lowlevel() {
    if (gLowlevelUses++ == 0)
        init_lowlevel();
    return gLowlevelUses;
}

int release_lowlevel() {
    // A surplus release leaves the count at 0 and frees nothing.
    if (gLowlevelUses > 0 && --gLowlevelUses == 0)
        cleanup_lowlevel();
    return gLowlevelUses;
}

void cleanup_lowlevel() {
    delete[] byFirstbittab;
    delete[] byLastbittab;
    delete[] byBitnumtab;
    delete[] oRandomtable;
    delete[] tCanRun;
    delete[] cfCastlemask;
    delete[] bbBitmask;
    // Nulling the pointers makes a repeated cleanup harmless.
    byFirstbittab = byLastbittab = byBitnumtab = nullptr;
    oRandomtable = nullptr;
    tCanRun = nullptr;
    cfCastlemask = nullptr;
    bbBitmask = nullptr;
}

int CanPawnRun(int pawnSideToMove, int defendingKing, int pawn, int ownKing) {
    return tableLookup(pawnSideToMove ? 1 : 0, defendingKing, pawn, ownKing);
}

// Answers for the pawn's side to move by trying pushes only, never a move of its own king. The
// tests depend on their order, and those returning 1 for an impossible defender square keep such a
// reply from counting as a defence.
int CanPawnRunWTM(int d, int p, int f) {
    if (d & 0x88)
        return 1;
    int dc = (d & 15) - (f & 15);
    int dr = (d >> 4) - (f >> 4);
    if (dc < 0)
        dc = -dc;
    if (dr < 0)
        dr = -dr;
    // Standing next to the other king is illegal. Testing this before the capture below means a
    // pawn guarded by its king cannot be taken.
    if ((dc > dr ? dc : dr) == 1)
        return 1;
    // These are the two squares the pawn attacks, where the defender may not step.
    if (d == p - 17 || d == p - 15)
        return 1;
    if (d == p)
        return 0;
    // Reached only when the pawn was not captured, so arriving on row 0 counts as success.
    if (p < 8)
        return 1;
    if (d == p - 16 || f == p - 16)
        return 0;

    // Behind the pawn: too late, unless the own king stands ahead of it on its column.
    if (d > p + 8 && !(f <= p - 8 && (f & 15) == (p & 15)))
        return 1;

    int e;
    // From row 6 only the double step is tried: 0x64 goes to 0x44, with 0x54 already found free
    // above.
    if (p > 0x57) {
        e = p - 32;
        if (d == e || f == e)
            return 0;
    } else {
        e = p - 16;
    }
    // Squares below the one being filled are complete, so their defender-to-move entry is read.
    // Row 0 has no entries and goes through the recursion, which ends there.
    if (e >= 16 && e < sqWPG)
        return tableLookup(0, d, e, f);
    return runsAfterEveryReply(d, e, f) ? 1 : 0;
}

void FillPawnRaceTable() {
    // The loops only set bits, so the table must start at zero.
    std::memset(tCanRun, 0, 6144 * sizeof(U32));
    // Rows must rise, because row 3 reads the entries of row 2 and row 6 those of row 4.
    for (int row = 1; row <= 6; ++row) {
        for (int col = 0; col < 8; ++col) {
            int p = row * 16 + col;
            sqWPG = p;
            int pawn = (row - 1) * 8 + col;
            for (int d = 0; d < 128; ++d) {
                if (d & 0x88)
                    continue;
                int king = (d >> 4) * 8 + (d & 7);
                for (int frow = 0; frow < 8; ++frow) {
                    for (int fcol = 0; fcol < 4; ++fcol) {
                        int f = frow * 16 + fcol;
                        U32 bit = 1u << (frow * 4 + fcol);
                        if (CanPawnRunWTM(d, p, f))
                            tCanRun[pawn * 128 + king * 2 + 1] |= bit;
                        if (runsAfterEveryReply(d, p, f))
                            tCanRun[pawn * 128 + king * 2 + 0] |= bit;
                    }
                }
            }
        }
    }
}
