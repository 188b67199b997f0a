// Saved games: the history written into a slot of the active profile and rebuilt from it.
//
// Slot move list: one 6-byte record per move of the history, then the byte 0xFF.
//
//   byte  meaning
//      0  from-square, 0x88 index: file * 16 + rank, both from 0 (a1 = 0x00, e2 = 0x41)
//      1  to-square, the same
//      2  promotion letter (the move text's fifth character), 0 for none
//      3  hours of the move's clock value (at most 99)
//      4  minutes (at most 59)
//      5  seconds (at most 59)
#include "zarod/game/CBrask.h"

#include "console/console.h"
#include "console/loadBoundary.h"
#include "zarod/engine/Encodings.h"
#include "zarod/game/CBraskProfiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr U32 kRecord = 6;
constexpr U32 kMaxMoves = CBraskProfiles::kMaxMoveBytes / kRecord; // 333
constexpr U8 kEnd = 0xFF;

// Hours, minutes and seconds of a clock value, each lowered to its limit only after division, so
// a value beyond 99 hours keeps its own minutes and seconds. A negative clock counts as 0.
void encodeClock(int seconds, U8* out) {
    const int t = std::max(seconds, 0);
    out[0] = U8(std::min(t / 3600, 99));
    out[1] = U8(std::min(t % 3600 / 60, 59));
    out[2] = U8(std::min(t % 60, 59));
}

int decodeClock(const U8* in) {
    return in[0] * 3600 + in[1] * 60 + in[2];
}

bool promotionLetter(U8 c) {
    return c != 0 && std::strchr("nbrqkNBRQK", c) != nullptr;
}

} // namespace

bool CBrask::ProfileSaveGame(U32 slot, const char* name, int colour) {
    CBraskProfiles* profiles = CBraskProfiles::Ref();
    const int n = m_Game.NumPositions();
    if (!profiles->GetSaveable() || slot >= U32(CBraskProfiles::kNumSlots) || n == 0)
        return false;
    if (U32(n - 1) > kMaxMoves) {
        Con::errorf("CBrask::ProfileSaveGame: the game has %d moves, a saved game holds at most %u; not saved", n - 1,
                    kMaxMoves);
        return false;
    }
    U8 moves[CBraskProfiles::kSlotMovesSize];
    U32 len = 0;
    for (int i = 1; i < n; ++i) {
        const char* move = m_Game.GetMove(i);
        if (!CGBoardindex::isSquareText(move) || !CGBoardindex::isSquareText(move + 2)) {
            Con::errorf("CBrask::ProfileSaveGame: move %d (\"%s\") is not a move; not saved", i, move);
            return false;
        }
        moves[len++] = CGBoardindex::stringToBoardindex(move);
        moves[len++] = CGBoardindex::stringToBoardindex(move + 2);
        moves[len++] = U8(move[4]);
        encodeClock(m_Game.GetTime(i), moves + len);
        len += 3;
    }
    moves[len] = kEnd;
    profiles->ResetSaveGame(slot);
    profiles->SetSaveGameName(slot, name ? name : "");
    profiles->SetSaveGameDate(slot, "");
    profiles->SetSaveGameColor(slot, U8(colour));
    profiles->SetSaveGameBraskMode(slot, U16(m_BraskMode));
    profiles->SetSaveGameZarodMode(slot, U16(m_nEngineMode));
    profiles->SetSaveGameTimeMode(slot, U16(m_TimeMode));
    profiles->SetSaveGameTimeStart(slot, U32(m_Game.GetTime(0)));
    profiles->SetSaveGameTimeMoves(slot, U16(m_nTimeMoves));
    profiles->SetSaveGameTimeGain(slot, U16(m_nTimeGain));
    profiles->SetSaveGameLevel(slot, U16(m_nLevel));
    profiles->SetSaveGameFEN(slot, m_Game.GetFEN(0));
    profiles->SetSaveGameMoves(slot, moves);
    return true;
}

bool CBrask::ProfileLoadGame(U32 slot) {
    CBraskProfiles* profiles = CBraskProfiles::Ref();
    if (!profiles->GetSaveable() || slot >= U32(CBraskProfiles::kNumSlots) || !profiles->GetSaveGameName(slot)[0])
        return false;
    m_BraskMode = profiles->GetSaveGameBraskMode(slot);
    m_ZarodMode = profiles->GetSaveGameZarodMode(slot);
    m_TimeMode = profiles->GetSaveGameTimeMode(slot);
    m_nTimeLeft = int(profiles->GetSaveGameTimeStart(slot));
    m_nTimeMoves = profiles->GetSaveGameTimeMoves(slot);
    m_nTimeGain = profiles->GetSaveGameTimeGain(slot);
    m_nLevel = profiles->GetSaveGameLevel(slot);
    stopAndForget();
    resetHistory(profiles->GetSaveGameFEN(slot), m_nTimeLeft);
    Init();

    const U8* moves = profiles->GetSaveGameMoves(slot);
    // The moves are replayed inside a load scope: a game the heaps cannot hold is refused by name
    // and leaves the game at its start.
    const auto replay = [&]() -> bool {
        for (U32 k = 0;; ++k) {
            const U32 at = k * kRecord;
            if (at < CBraskProfiles::kSlotMovesSize && moves[at] == kEnd)
                return true;
            const char* damage = nullptr;
            if (k >= kMaxMoves)
                damage = "the move list has no end";
            else if (!onBoard(moves[at]) || !onBoard(moves[at + 1]))
                damage = "a square off the board";
            else if (moves[at + 2] && !promotionLetter(moves[at + 2]))
                damage = "an unknown promotion letter";
            char text[6] = {};
            if (!damage) {
                text[0] = char('a' + moves[at] / 16);
                text[1] = char('1' + moves[at] % 8);
                text[2] = char('a' + moves[at + 1] / 16);
                text[3] = char('1' + moves[at + 1] % 8);
                text[4] = char(moves[at + 2]);
                if (!IsLegalMove(text) || !EnterMove(text, decodeClock(moves + at + 3)))
                    damage = "a move that is not legal";
            }
            if (damage) {
                Con::errorf("CBrask::ProfileLoadGame: saved game %u is damaged (%s at move %u); the game stops there",
                            slot, damage, k + 1);
                return false;
            }
        }
    };
    char name[48];
    std::snprintf(name, sizeof name, "CBrask::ProfileLoadGame: saved game %u", slot);
    bool whole = false;
    if (Con::loadOrRefuse(name, [&] { whole = replay(); }))
        return whole;
    stopAndForget();
    resetHistory(m_Game.GetFEN(0), m_Game.GetTime(0));
    engineSetPosition(m_szFEN);
    return false;
}
