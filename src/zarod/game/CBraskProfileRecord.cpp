// The profile record's bytes, field by field in the order and byte order of the table in
// CBraskProfiles.h.
#include "zarod/game/CBraskProfiles.h"

#include <cstring>

namespace {

// Walks the record's bytes; `Put` writes the fields into a buffer, `Get` reads them out of one.
// One field list (visitProfile) serves both directions, so the two can never disagree.
struct Put {
    // The write position, moved past each field as it is stored. Nothing checks it against an end,
    // so the buffer must hold all kRecordSize bytes.
    U8* p;
    void bytes(const void* src, size_t n) {
        std::memcpy(p, src, n);
        p += n;
    }
    void u8(const U8& v) { *p++ = v; }
    void u16(const U16& v) {
        *p++ = U8(v >> 8);
        *p++ = U8(v);
    }
    void u32(const U32& v) {
        // The highest byte goes first: 1000 is 0x000003E8 and is stored as 00 00 03 E8.
        for (int shift = 24; shift >= 0; shift -= 8)
            *p++ = U8(v >> shift);
    }
    void s32(const S32& v) { u32(U32(v)); }
};

struct Get {
    const U8* p;
    void bytes(void* dst, size_t n) {
        std::memcpy(dst, p, n);
        p += n;
    }
    void u8(U8& v) { v = *p++; }
    void u16(U16& v) {
        v = U16((p[0] << 8) | p[1]);
        p += 2;
    }
    void u32(U32& v) {
        // Each byte is widened to U32 before its shift: a plain U8 would promote to int, and a top
        // byte of 0x80 or more would reach the sign bit.
        v = (U32(p[0]) << 24) | (U32(p[1]) << 16) | (U32(p[2]) << 8) | U32(p[3]);
        p += 4;
    }
    void s32(S32& v) {
        U32 u;
        u32(u);
        v = S32(u);
    }
};

// The widths visited here, padding and reserved bytes included, must add up to kSlotSize, because
// Read finds the texts of slot k by multiplying.
template <class IO, class Slot> void visitSlot(IO& io, Slot& s) {
    io.bytes(s.Name, sizeof s.Name);
    io.bytes(s.Date, sizeof s.Date);
    io.u8(s.Color);
    io.u8(s.Pad);
    io.u16(s.BraskMode);
    io.u16(s.ZarodMode);
    io.u16(s.TimeMode);
    io.u32(s.TimeStart);
    io.u16(s.TimeMoves);
    io.u16(s.TimeGain);
    io.u16(s.Level);
    io.bytes(s.FEN, sizeof s.FEN);
    io.bytes(s.Reserved, sizeof s.Reserved);
    io.bytes(s.Moves, sizeof s.Moves);
}

// `Profile` is deduced as const when Write calls and as mutable when Read does. The order of these
// lines is the file layout: moving a field or changing a width shifts everything after it, and the
// literal offsets in Read must then change too.
template <class IO, class Profile> void visitProfile(IO& io, Profile& r) {
    io.bytes(r.PlayerName, sizeof r.PlayerName);
    io.bytes(r.PlayerImage, sizeof r.PlayerImage);
    io.s32(r.Elo);
    io.s32(r.AdventureProgress);
    io.u8(r.AdventureTilesetUnlock);
    io.bytes(r.Pad1, sizeof r.Pad1);
    io.s32(r.PlayedTime);
    io.s32(r.GamesWon);
    io.s32(r.GamesTied);
    io.s32(r.GamesLost);
    io.u8(r.TrainerEnabled);
    io.u8(r.OpeningTips);
    io.u8(r.ShowLegalMoves);
    io.u8(r.ShowThreats);
    io.u8(r.Spy);
    io.u8(r.ShowLastMove);
    io.u8(r.DynamicTips);
    io.u8(r.BraskGiveup);
    io.u8(r.AcceptDraw);
    io.u8(r.PieceMovement);
    io.u8(r.MusicVolume);
    io.u8(r.SoundVolume);
    io.u8(r.IngameVoices);
    io.u8(r.Language);
    io.u8(r.Skin);
    io.u8(r.BoardMode);
    io.u8(r.NotationEnabled);
    io.u8(r.NotationType);
    io.bytes(r.PuzzleStatus, sizeof r.PuzzleStatus);
    for (auto& slot : r.SaveGames)
        visitSlot(io, slot);
    io.u8(r.FriendlyLevel);
    io.u8(r.Pad2);
}

// A NUL in the field's last byte still counts; the search stops at the field's end.
bool terminated(const char* text, size_t size) {
    return std::memchr(text, 0, size) != nullptr;
}

// Offsets of the record's text fields, for the check before a record is taken.
struct TextField {
    U32 offset;
    U32 size;
    const char* name;
};

} // namespace

// Assigning a fresh record keeps the member initialisers in the header as the one list of
// defaults.
void CBraskProfiles::SProfile::Reset() {
    *this = SProfile();
}

void CBraskProfiles::SProfile::Write(U8 out[kRecordSize]) const {
    Put io{out};
    visitProfile(io, *this);
}

bool CBraskProfiles::SProfile::Read(const U8 in[kRecordSize], const char** error) {
    static const TextField kProfileTexts[] = {{0, 32, "player name"}, {32, 32, "player image"}};
    static const TextField kSlotTexts[] = {
        {0, 16, "saved-game name"}, {16, 16, "saved-game date"}, {50, 100, "saved-game position"}};
    // Both checks look at the raw bytes before anything is stored, which is how a refusal leaves
    // this record unchanged.
    for (const TextField& f : kProfileTexts)
        if (!terminated(reinterpret_cast<const char*>(in + f.offset), f.size)) {
            if (error)
                *error = f.name;
            return false;
        }
    // The position text of slot 3, for example, starts at 5110 + 3 * 2500 + 50 = 12660.
    for (int k = 0; k < kNumSlots; ++k)
        for (const TextField& f : kSlotTexts)
            if (!terminated(reinterpret_cast<const char*>(in + 5110 + k * kSlotSize + f.offset), f.size)) {
                if (error)
                    *error = f.name;
                return false;
            }
    Get io{in};
    visitProfile(io, *this);
    return true;
}

// 501 is the total width of the slot fields before Moves, and 501 + 1999 = 2500.
static_assert(sizeof(CBraskProfiles::SSaveGame::Moves) + 501 == CBraskProfiles::kSlotSize);
