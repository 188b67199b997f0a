// Process-wide tables of the standard engine, built by init_lowlevel() before the first engine
// object exists and released by cleanup_lowlevel() after the last one is gone. Code that keeps
// several engines alive at once counts its uses through acquire_lowlevel() and release_lowlevel()
// instead, so that no table is rebuilt or freed under an engine that still reads it.
#pragma once

#include "platform/types.h"

// A 64-bit key held as a high and a low 32-bit word; keys combine only by exclusive-or.
class CGHashkey {
public:
    constexpr CGHashkey() = default;
    constexpr CGHashkey(U32 high, U32 low) : mKey((U64(high) << 32) | low) {}

    constexpr U32 high() const { return U32(mKey >> 32); }
    constexpr U32 low() const { return U32(mKey); }
    constexpr U64 value() const { return mKey; }

    CGHashkey& operator^=(const CGHashkey& o) {
        mKey ^= o.mKey;
        return *this;
    }
    constexpr CGHashkey operator^(const CGHashkey& o) const { return fromValue(mKey ^ o.mKey); }
    constexpr bool operator==(const CGHashkey& o) const { return mKey == o.mKey; }

    // Bit 0 of the low word carries the side to move.
    void setSide(int black) { mKey = (mKey & ~U64(1)) | U64(black & 1); }

    static constexpr CGHashkey fromValue(U64 v) {
        CGHashkey k;
        k.mKey = v;
        return k;
    }

private:
    U64 mKey = 0;
};

extern U8* byFirstbittab;       // lowest set bit of a 16-bit value; 127 for 0
extern U8* byLastbittab;        // highest set bit; 127 for 0
extern U8* byBitnumtab;         // number of set bits
extern CGHashkey* oRandomtable; // 1024 keys
extern U32* tCanRun;            // pawn-race table, 6144 words
extern U8* cfCastlemask;        // castling rights kept by a move from or to each 0x88 index
extern U64* bbBitmask;          // one bit per on-board index: bit file * 8 + rank

extern const U16 pmPiecemask[32];  // 1 << (i & 15)
extern const U16 pmNPiecemask[32]; // complement of pmPiecemask

// Key-table slots (Part of the key layout shared by the board and every cache).
inline const CGHashkey& pieceKey(U8 code, U8 square) {
    return oRandomtable[(square | (code & 8)) * 8 + (code & 7)];
}
inline const CGHashkey& epKey(U8 square) {
    return oRandomtable[square * 8 + 7];
}
inline const CGHashkey& castleKey(U8 rights) {
    return oRandomtable[rights * 8 + 6];
}
inline U32 materialTerm(int count, U8 code) {
    return oRandomtable[count * 16 + code].high();
}

void init_lowlevel();
void cleanup_lowlevel();
// The first use builds the tables (fresh keys, as init_lowlevel), the last release frees them.
// Main thread only; the number of uses is returned for tests.
int acquire_lowlevel();
int release_lowlevel();

// Pawn race with kings and one pawn alone, squares in race orientation (row * 16 + column, row 0
// the promotion row, the pawn moving 16 lower).
int CanPawnRun(int pawnSideToMove, int defendingKing, int pawn, int ownKing);
int CanPawnRunWTM(int defendingKing, int pawn, int ownKing);
void FillPawnRaceTable();
