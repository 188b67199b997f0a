// The player profiles: ten records, one of them active, with a setter and a getter for every
// field of the active profile and of its ten saved-game slots, the puzzle results, the random
// puzzle choice and the flag that says whether profiles may be loaded and saved at all. Storing
// the records is the platform subclass's job (CBraskProfilesKio).
//
// Profile record, 30,112 bytes, multi-byte integers big-endian. It is read and written field by
// field (never as a memory image); text fields are NUL-terminated inside their arrays.
//
//   offset  width  type     field
//        0     32  text     PlayerName (at most 31 bytes kept)
//       32     32  text     PlayerImage (at most 31 bytes kept)
//       64      4  S32      Elo (default 1000)
//       68      4  S32      AdventureProgress
//       72      1  U8       AdventureTilesetUnlock
//       73      3  padding
//       76      4  S32      PlayedTime
//       80      4  S32      GamesWon
//       84      4  S32      GamesTied
//       88      4  S32      GamesLost
//       92     18  U8 each  TrainerEnabled, OpeningTips, ShowLegalMoves, ShowThreats, Spy,
//                           ShowLastMove, DynamicTips, BraskGiveup, AcceptDraw, PieceMovement,
//                           MusicVolume, SoundVolume, IngameVoices, Language, Skin, BoardMode,
//                           NotationEnabled, NotationType (offsets 92 to 109)
//      110  5,000  U8[]     PuzzleStatus: 0 not played, 1 solved, 2 failed
//    5,110 25,000  slot[10] SaveGames, slot k at 5,110 + 2,500 k
//   30,110      1  U8       FriendlyLevel
//   30,111      1  padding
//
// Saved-game slot, 2,500 bytes (offsets within the slot):
//
//   offset  width  type     field
//        0     16  text     Name (empty: no game in the slot)
//       16     16  text     Date
//       32      1  U8       Color
//       33      1  padding
//       34      2  U16      BraskMode
//       36      2  U16      ZarodMode
//       38      2  U16      TimeMode
//       40      4  U32      TimeStart (not 4-aligned within the record)
//       44      2  U16      TimeMoves
//       46      2  U16      TimeGain
//       48      2  U16      Level
//       50    100  text     FEN (at most 99 bytes kept)
//      150    351  reserved
//      501  1,999  bytes    Moves: 6-byte ply records ended by 0xFF
#pragma once

#include "platform/types.h"

#include <cstddef>

class CBraskProfiles {
public:
    static constexpr int kNumProfiles = 10;
    static constexpr int kNumSlots = 10;
    static constexpr int kNumPuzzles = 5000;
    static constexpr U32 kRecordSize = 30112;
    static constexpr U32 kSlotSize = 2500;
    static constexpr U32 kSlotMovesSize = 1999;
    // Move bytes before the 0xFF end byte.
    static constexpr U32 kMaxMoveBytes = 1998;

    struct SSaveGame {
        char Name[16]{};
        char Date[16]{};
        U8 Color = 0;
        U8 Pad = 0;
        U16 BraskMode = 0;
        U16 ZarodMode = 0;
        U16 TimeMode = 0;
        U32 TimeStart = 0;
        U16 TimeMoves = 0;
        U16 TimeGain = 0;
        U16 Level = 0;
        char FEN[100]{};
        U8 Reserved[351]{};
        U8 Moves[kSlotMovesSize]{};
    };

    // The defaults: every byte zero but those given here. Built at compile time, so the records
    // cost a run nothing until it touches them.
    struct SProfile {
        char PlayerName[32]{};
        char PlayerImage[32]{};
        S32 Elo = 1000;
        S32 AdventureProgress = 0;
        U8 AdventureTilesetUnlock = 0;
        U8 Pad1[3]{};
        S32 PlayedTime = 0;
        S32 GamesWon = 0;
        S32 GamesTied = 0;
        S32 GamesLost = 0;
        U8 TrainerEnabled = 1;
        U8 OpeningTips = 1;
        U8 ShowLegalMoves = 1;
        U8 ShowThreats = 1;
        U8 Spy = 1;
        U8 ShowLastMove = 1;
        U8 DynamicTips = 1;
        U8 BraskGiveup = 0;
        U8 AcceptDraw = 0;
        U8 PieceMovement = 1;
        U8 MusicVolume = 10;
        U8 SoundVolume = 10;
        U8 IngameVoices = 1;
        U8 Language = 255;
        U8 Skin = 7;
        U8 BoardMode = 1;
        U8 NotationEnabled = 1;
        U8 NotationType = 0;
        U8 PuzzleStatus[kNumPuzzles]{};
        SSaveGame SaveGames[kNumSlots]{};
        U8 FriendlyLevel = 1;
        U8 Pad2 = 0;

        // Back to the defaults.
        void Reset();

        // The record's bytes in file order.
        void Write(U8 out[kRecordSize]) const;
        // Checks the bytes first: every text field must end inside its array. On failure the
        // record is left as it was and `error` (when given) says which field failed.
        bool Read(const U8 in[kRecordSize], const char** error = nullptr);
    };

    static const char* const FILENAMES[kNumProfiles];
    static constexpr U32 FILEVERSION = 5;

    enum ELogro : int {};

    CBraskProfiles();
    virtual ~CBraskProfiles();

    // The single instance; the first call creates it and runs its OnCreate.
    static CBraskProfiles* Ref();

    // --- Platform hooks (nothing to sign in to on this console) ---
    bool PlatformXbox() const { return false; }
    bool PlatformPS3() const { return false; }
    void SetMessagesXbox(const char*, const char*, const char*, const char*, const char*, const char*) {}
    void SetMessagesPS3(const char*, const char*, const char*, const char*, const char*, const char*, const char*,
                        const char*, const char*) {}
    void SetPlayerName(const char*) {}
    void StartSignIn(int) {}
    void StopSignIn() {}
    bool ProfileSignedIn() const { return true; }
    int GetSignInCounter() const { return 0; }
    int SelectProfile() const { return 1; }
    virtual bool ControllerConnected() const { return true; }
    void MsgDialog(const char*, int) {}
    void Logro(ELogro) {}
    void InitTrophy() {}

    // --- Fields of the active profile ---
    void SetPlayerName(const unsigned char* name);
    void SetPlayerImage(const char* image);
    void SetElo(int v) { active().Elo = v; }
    void SetAdventureProgress(int v) { active().AdventureProgress = v; }
    void SetAdventureTilesetUnlock(U8 v) { active().AdventureTilesetUnlock = v; }
    void SetPlayedTime(int v) { active().PlayedTime = v; }
    void SetGamesWon(int v) { active().GamesWon = v; }
    void SetGamesTied(int v) { active().GamesTied = v; }
    void SetGamesLost(int v) { active().GamesLost = v; }
    void SetPuzzleFailed(int n);
    void SetPuzzleSolved(int n);
    void SetTrainerEnabled(U8 v) { active().TrainerEnabled = v; }
    void SetOpeningTips(U8 v) { active().OpeningTips = v; }
    void SetShowLegalMoves(U8 v) { active().ShowLegalMoves = v; }
    void SetShowThreats(U8 v) { active().ShowThreats = v; }
    void SetSpy(U8 v) { active().Spy = v; }
    void SetShowLastMove(U8 v) { active().ShowLastMove = v; }
    void SetDynamicTips(U8 v) { active().DynamicTips = v; }
    void SetBraskGiveup(U8 v) { active().BraskGiveup = v; }
    void SetAcceptDraw(U8 v) { active().AcceptDraw = v; }
    void SetPieceMovement(U8 v) { active().PieceMovement = v; }
    void SetMusicVolume(U8 v) { active().MusicVolume = v; }
    void SetSoundVolume(U8 v) { active().SoundVolume = v; }
    void SetIngameVoices(U8 v) { active().IngameVoices = v; }
    void SetLanguage(U8 v) { active().Language = v; }
    void SetSkin(U8 v) { active().Skin = v; }
    void SetBoardMode(U8 v) { active().BoardMode = v; }
    void SetNotationEnabled(U8 v) { active().NotationEnabled = v; }
    void SetNotationType(U8 v) { active().NotationType = v; }
    void SetFriendlyLevel(U8 v) { active().FriendlyLevel = v; }

    const char* GetPlayerName() const { return active().PlayerName; }
    const char* GetPlayerImage() const { return active().PlayerImage; }
    int GetElo() const { return active().Elo; }
    int GetAdventureProgress() const { return active().AdventureProgress; }
    U8 GetAdventureTilesetUnlock() const { return active().AdventureTilesetUnlock; }
    int GetPlayedTime() const { return active().PlayedTime; }
    int GetGamesWon() const { return active().GamesWon; }
    int GetGamesTied() const { return active().GamesTied; }
    int GetGamesLost() const { return active().GamesLost; }
    int GetPuzzlesPlayed() const;
    int GetPuzzlesSolved() const;
    U8 GetTrainerEnabled() const { return active().TrainerEnabled; }
    U8 GetOpeningTips() const { return active().OpeningTips; }
    U8 GetShowLegalMoves() const { return active().ShowLegalMoves; }
    U8 GetShowThreats() const { return active().ShowThreats; }
    U8 GetSpy() const { return active().Spy; }
    U8 GetShowLastMove() const { return active().ShowLastMove; }
    U8 GetDynamicTips() const { return active().DynamicTips; }
    U8 GetBraskGiveup() const { return active().BraskGiveup; }
    U8 GetAcceptDraw() const { return active().AcceptDraw; }
    U8 GetPieceMovement() const { return active().PieceMovement; }
    U8 GetMusicVolume() const { return active().MusicVolume; }
    U8 GetSoundVolume() const { return active().SoundVolume; }
    U8 GetIngameVoices() const { return active().IngameVoices; }
    U8 GetLanguage() const { return active().Language; }
    U8 GetSkin() const { return active().Skin; }
    U8 GetBoardMode() const { return active().BoardMode; }
    U8 GetNotationEnabled() const { return active().NotationEnabled; }
    U8 GetNotationType() const { return active().NotationType; }
    U8 GetFriendlyLevel() const { return active().FriendlyLevel; }
    bool GetPuzzleSolved(unsigned int n) const;

    // --- Saved-game slots of the active profile (slot 0 to 9; others ignored) ---
    void SetSaveGameName(unsigned int slot, const char* name);
    void SetSaveGameDate(unsigned int slot, const char* date);
    void SetSaveGameColor(unsigned int slot, U8 v);
    void SetSaveGameBraskMode(unsigned int slot, U16 v);
    void SetSaveGameZarodMode(unsigned int slot, U16 v);
    void SetSaveGameTimeMode(unsigned int slot, U16 v);
    void SetSaveGameTimeStart(unsigned int slot, U32 v);
    void SetSaveGameTimeMoves(unsigned int slot, U16 v);
    void SetSaveGameTimeGain(unsigned int slot, U16 v);
    void SetSaveGameLevel(unsigned int slot, U16 v);
    void SetSaveGameFEN(unsigned int slot, const char* fen);
    // Copies bytes up to a 0xFF or 1,998 bytes, then writes the 0xFF.
    void SetSaveGameMoves(unsigned int slot, const unsigned char* moves);

    const char* GetSaveGameName(unsigned int slot) const;
    // Null for a slot outside 0 to 9.
    const char* GetSaveGameDate(unsigned int slot) const;
    U8 GetSaveGameColor(unsigned int slot) const;
    U16 GetSaveGameBraskMode(unsigned int slot) const;
    U16 GetSaveGameZarodMode(unsigned int slot) const;
    U16 GetSaveGameTimeMode(unsigned int slot) const;
    U32 GetSaveGameTimeStart(unsigned int slot) const;
    U16 GetSaveGameTimeMoves(unsigned int slot) const;
    U16 GetSaveGameTimeGain(unsigned int slot) const;
    U16 GetSaveGameLevel(unsigned int slot) const;
    const char* GetSaveGameFEN(unsigned int slot) const;
    // The slot's move field (1,999 bytes); null for a slot outside 0 to 9.
    const unsigned char* GetSaveGameMoves(unsigned int slot) const;

    // --- The manager ---
    // Refuses an index outside 0 to 9 with a console error; the result says whether it changed.
    bool SetActiveProfile(int n);
    int GetActiveProfile() const { return m_nActiveProfile; }
    void ResetProfile(int n);
    void ResetSaveGame(unsigned int slot);
    int GetRandomPuzzle(int first, int count);
    virtual void OnCreate() = 0;
    void OnDestroy() {}
    void Update() {}
    virtual void LoadProfiles() = 0;
    bool GetSaveable() const { return m_bSaveable; }
    void SetSaveable(bool saveable) { m_bSaveable = saveable; }
    virtual bool SaveActiveProfile() = 0;

    // Every record back to its defaults and the manager's state as at program start (tests).
    static void ResetAll();

    static SProfile m_Profiles[kNumProfiles];
    static int m_nActiveProfile;
    static bool m_bSaveable;
    static int m_LastPuzzlePlayed;

protected:
    static SProfile& active() { return m_Profiles[m_nActiveProfile]; }
    static SSaveGame* slotOf(unsigned int slot) {
        return slot < unsigned(kNumSlots) ? &active().SaveGames[slot] : nullptr;
    }

private:
    static CBraskProfiles* m_pRef;
};
