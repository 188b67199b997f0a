// Saved games: what a slot receives, clocks as hours, minutes and seconds, resuming in every
// chess mode, the length limit and damaged slots.
#include "ControllerFixture.h"

#include "zarod/game/CBraskProfiles.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using P = CBraskProfiles;

// Works on the class-wide settings and the profile store, both of which outlive a test, so the
// store is reset before and after each one. SetUp resets it only once the base fixture is ready,
// and TearDown does so before the base is taken down.
class SaveGameTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        P::ResetAll();
        profiles = P::Ref();
        // Set after the base SetUp; a test that needs a clock mode overrides it before its own
        // Init, because Init reads the mode when it fills the clock of record 0.
        CBrask::m_TimeMode = CBrask::TimeDepth;
    }
    void TearDown() override {
        P::ResetAll();
        ControllerTest::TearDown();
    }
    // Gives the same clock to all the moves. A refused move ends only this helper: the failure is
    // recorded and the calling test goes on.
    void play(std::initializer_list<const char*> moves, int time = 0) {
        for (const char* m : moves)
            ASSERT_TRUE(brask->EnterMove(m, time)) << m;
    }
    // Flattens each record, the start position at index 0 included, to move, FEN and clock, so
    // that one comparison of two lists covers a whole game.
    std::vector<std::string> history() const {
        std::vector<std::string> h;
        for (int i = 0; i < brask->GetNumPlys(); ++i)
            h.push_back(std::string(brask->GetPlyMove(i)) + "|" + brask->GetPlyFEN(i) + "|" +
                        std::to_string(brask->GetPlyTime(i)));
        return h;
    }
    // Copies exactly n bytes and does not look for the end byte, so the caller counts it in: six
    // bytes a move plus one, 25 for four moves.
    std::vector<U8> moveBytes(U32 slot, size_t n) const {
        const U8* m = profiles->GetSaveGameMoves(slot);
        return {m, m + n};
    }
    // Something else on the board, and other settings, before a saved game is resumed.
    void startSomethingElse() {
        CBrask::ResetDefaults();
        // Emptied before Init so that a position set earlier does not become the start again; d2d4
        // has to be legal in what Init sets up.
        brask->m_szFEN[0] = 0;
        CBrask::m_TimeMode = CBrask::TimeDepth;
        brask->Init();
        play({"d2d4"});
    }
    CBraskProfiles* profiles = nullptr;
};

TEST_F(SaveGameTest, RightAfterInitOnlyTheEndByteAndTheSettingsAreSaved) {
    CBrask::m_TimeMode = CBrask::TimeBlitz;
    CBrask::m_nTimeLeft = 600;
    CBrask::m_nTimeMoves = 40;
    CBrask::m_nTimeGain = 3;
    CBrask::m_nLevel = 2;
    CBrask::m_BraskMode = 4;
    // The settings above must be in place before Init, which takes the start record's clock from
    // them.
    brask->Init();
    ASSERT_TRUE(brask->ProfileSaveGame(0, "first", 1));
    EXPECT_STREQ(profiles->GetSaveGameName(0), "first");
    EXPECT_STREQ(profiles->GetSaveGameDate(0), "");
    EXPECT_EQ(profiles->GetSaveGameColor(0), 1);
    EXPECT_EQ(profiles->GetSaveGameBraskMode(0), 4);
    EXPECT_EQ(profiles->GetSaveGameZarodMode(0), 0);
    EXPECT_EQ(profiles->GetSaveGameTimeMode(0), 1);
    EXPECT_EQ(profiles->GetSaveGameTimeStart(0), 600u);
    EXPECT_EQ(profiles->GetSaveGameTimeMoves(0), 40);
    EXPECT_EQ(profiles->GetSaveGameTimeGain(0), 3);
    EXPECT_EQ(profiles->GetSaveGameLevel(0), 2);
    EXPECT_STREQ(profiles->GetSaveGameFEN(0), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(profiles->GetSaveGameMoves(0)[0], 0xFF);

    // The settings go back to their defaults and another move is played, so the values checked
    // after the load can only have come from the slot.
    CBrask::ResetDefaults();
    brask->m_szFEN[0] = 0;
    brask->Init();
    play({"e2e4"});
    ASSERT_TRUE(brask->ProfileLoadGame(0));
    // Loading replaces the game on the board: e2e4 is gone and only the start record remains, as
    // the slot held no move.
    EXPECT_EQ(brask->GetNumPlys(), 1);
    EXPECT_EQ(CBrask::m_TimeMode, 1);
    EXPECT_EQ(CBrask::m_nTimeLeft, 600);
    EXPECT_EQ(CBrask::m_nTimeMoves, 40);
    EXPECT_EQ(CBrask::m_nTimeGain, 3);
    EXPECT_EQ(CBrask::m_nLevel, 2);
    EXPECT_EQ(CBrask::m_BraskMode, 4);
    // The start clock is not among the move bytes; it follows from the restored blitz mode and its
    // 600 seconds.
    EXPECT_EQ(brask->GetPlyTime(0), 600);
}

// Entry accepts clocks that a slot cannot hold, so the values read back differ from those entered
// where hours pass 99 or the clock is negative.
TEST_F(SaveGameTest, ClocksAreStoredAsHoursMinutesSeconds) {
    brask->Init();
    ASSERT_TRUE(brask->EnterMove("e2e4", 3725));
    ASSERT_TRUE(brask->EnterMove("e7e5", 400000));
    ASSERT_TRUE(brask->EnterMove("g1f3", -5));
    ASSERT_TRUE(brask->EnterMove("b8c6", 59));
    ASSERT_TRUE(brask->ProfileSaveGame(1, "clocks", 0));
    // A move takes six bytes: from-square, to-square, promotion letter or 0, hours, minutes,
    // seconds. A square has the file in its high four bits and the rank in its low four, both from
    // 0, so e2 is 0x41 and g1 is 0x60. 0xFF follows the last move.
    EXPECT_EQ(moveBytes(1, 25), (std::vector<U8>{0x41, 0x43, 0, 1,  2, 5,  // e2e4, 1 h 2 min 5 s
                                                 0x46, 0x44, 0, 99, 6, 40, // 111 h 6 min 40 s
                                                 0x60, 0x52, 0, 0,  0, 0,  // a negative clock counts as 0
                                                 0x17, 0x25, 0, 0,  0, 59, // b8c6
                                                 0xFF}));
    startSomethingElse();
    ASSERT_TRUE(brask->ProfileLoadGame(1));
    // Record 0 is the start, so the first move's clock is at index 1. The second was entered as
    // 400000 s, or 111 h 6 min 40 s; with the hours held at 99 it returns as 99 * 3600 + 6 * 60 +
    // 40 = 356800.
    EXPECT_EQ(brask->GetPlyTime(1), 3725);
    EXPECT_EQ(brask->GetPlyTime(2), 356800);
    EXPECT_EQ(brask->GetPlyTime(3), 0);
    EXPECT_EQ(brask->GetPlyTime(4), 59);
}

TEST_F(SaveGameTest, ResumesMidGameInEveryChessMode) {
    // The moves are picked to fail under the wrong rules or start. In the giveaway line f1b5 and
    // b5c6 both capture. With Zarod960 start 0 a knight stands on d8, so d8e6 is legal, while the
    // queen of the usual start could not go there.
    struct Case {
        int mode;
        U32 start960; // Zarod960 start number, or ~0 for the default start
        std::vector<const char*> moves;
        const char* next; // a move that is legal after them
    } cases[] = {
        {CBrask::ZarodStandard, ~0u, {"e2e4", "c7c5", "g1f3", "d7d6"}, "b1c3"},
        {CBrask::ZarodGiveaway, ~0u, {"e2e3", "b7b5", "f1b5", "c7c6"}, "b5c6"},
        {CBrask::ZarodRandom, 0, {"d2d4", "g7g6", "c1d2"}, "d8e6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CBrask::ResetDefaults();
        brask->m_szFEN[0] = 0;
        CBrask::m_TimeMode = CBrask::TimeTournament;
        CBrask::m_nTimeLeft = 900;
        CBrask::m_ZarodMode = c.mode;
        brask->Init();
        // 0 is itself a start number, used by the last case, so the absence of one needs ~0u. The
        // position is set after Init, which would otherwise lay out its own start.
        if (c.start960 != ~0u)
            brask->SetPosition960(c.start960);
        // The clock drops by 7 before each entry, giving 893, 886 and so on. Distinct values make
        // a clock stored with the wrong move show up in the history.
        int clock = 900;
        for (const char* m : c.moves)
            ASSERT_TRUE(brask->EnterMove(m, clock -= 7)) << m;
        const std::vector<std::string> before = history();
        // The mode number serves as the slot number too, so that each mode keeps its game in a
        // slot of its own.
        ASSERT_TRUE(brask->ProfileSaveGame(U32(c.mode), "mid", 0));

        startSomethingElse();
        ASSERT_TRUE(brask->ProfileLoadGame(U32(c.mode)));
        EXPECT_EQ(CBrask::m_ZarodMode, c.mode);
        EXPECT_EQ(CBrask::m_TimeMode, CBrask::TimeTournament);
        EXPECT_EQ(history(), before);
        // A load ends on the last record. Numbering starts at 0 with the start position, hence one
        // less than the count.
        EXPECT_EQ(brask->GetPly(), brask->GetNumPlys() - 1);
        EXPECT_STREQ(brask->GetFEN(), before.empty() ? "" : brask->GetPlyFEN(brask->GetNumPlys() - 1));
        // The engine stands on the resumed position: the game goes on from there.
        EXPECT_TRUE(brask->IsLegalMove(c.next));
    }
}

TEST_F(SaveGameTest, PromotionLetterAndStepBackAreKept) {
    brask->SetPosition("k7/4P3/8/8/8/8/8/4K3 w - - 0 1", 0);
    brask->Init();
    play({"e7e8q", "a8a7", "e8e7"});
    // Steps back to the position after e7e8q while the two later records stay in the game. The
    // save must not cut them off.
    ASSERT_TRUE(brask->SetPly(1));
    ASSERT_TRUE(brask->ProfileSaveGame(2, "promo", 0));
    EXPECT_EQ(profiles->GetSaveGameMoves(2)[2], 'q');
    startSomethingElse();
    ASSERT_TRUE(brask->ProfileLoadGame(2));
    EXPECT_EQ(brask->GetNumPlys(), 4) << "every record is saved, also those after the current ply";
    EXPECT_EQ(brask->GetPly(), 3);
    EXPECT_STREQ(brask->GetPlyMove(1), "e7e8q");
    // GetPiece takes file and rank from 1, so this is e7. The queen is there only after the third
    // move; at the ply that was current on saving she stood on e8.
    EXPECT_EQ(brask->GetPiece(5, 7)[0], 'Q');
}

// IsLegalMove looks at the piece letter too, by decision, so that it and EnterMove answer alike:
// a letter exactly when a pawn reaches its last rank, a king only in giveaway (where a missing
// letter makes a queen). What is played is what a slot's promotion byte keeps.
TEST_F(SaveGameTest, MoveCheckAndEntryAgreeOnPieceLettersByDecision) {
    struct Case {
        int mode;
        const char* move;
        bool legal;
    } cases[] = {
        {CBrask::ZarodStandard, "e7e8k", false}, {CBrask::ZarodStandard, "e7e8K", false},
        {CBrask::ZarodStandard, "e7e8", false},  {CBrask::ZarodStandard, "e1d1q", false},
        {CBrask::ZarodStandard, "e1d1n", false}, {CBrask::ZarodStandard, "e7e8n", true},
        {CBrask::ZarodStandard, "e7e8Q", true},  {CBrask::ZarodStandard, "e1d1", true},
        {CBrask::ZarodRandom, "e7e8k", false},   {CBrask::ZarodRandom, "e7e8", false},
        {CBrask::ZarodRandom, "e1d1r", false},   {CBrask::ZarodRandom, "e7e8r", true},
        {CBrask::ZarodRandom, "e1d1", true},     {CBrask::ZarodGiveaway, "e1d1q", false},
        {CBrask::ZarodGiveaway, "e7e8k", true},  {CBrask::ZarodGiveaway, "e7e8", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.move);
        CBrask::m_ZarodMode = c.mode;
        // The mode is set first, so that the position is set up and the letter judged under the
        // rules of the case.
        ASSERT_TRUE(brask->SetPosition("k7/4P3/8/8/8/8/8/4K3 w - - 0 1", 0));
        brask->Init();
        EXPECT_EQ(brask->IsLegalMove(c.move), c.legal);
        EXPECT_EQ(brask->EnterMove(c.move, 0), c.legal);
        // The start record counts as one; a refused move must leave it alone.
        EXPECT_EQ(brask->GetNumPlys(), c.legal ? 2 : 1);
        if (!c.legal)
            continue;
        EXPECT_STREQ(brask->GetPlyMove(1), c.move);
        ASSERT_TRUE(brask->ProfileSaveGame(1, "letters", 0));
        // For a four-character move, index 4 is the string's terminating zero, which is also the
        // byte stored when there is no letter. Upper case is kept as typed: e7e8Q stores 'Q'.
        EXPECT_EQ(profiles->GetSaveGameMoves(1)[2], U8(c.move[4]));
        startSomethingElse();
        CBrask::m_ZarodMode = c.mode;
        ASSERT_TRUE(brask->ProfileLoadGame(1));
        EXPECT_STREQ(brask->GetPlyMove(1), c.move);
    }
}

// The limit is 333 moves: 333 * 6 = 1998 bytes, with the end byte at offset 1998. The knights go
// out and back, so the game can be made as long as needed without changing the pawns.
TEST_F(SaveGameTest, AGameLongerThanASlotHoldsIsRefused) {
    brask->Init();
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 333; ++i)
        ASSERT_TRUE(brask->EnterMove(cycle[i % 4], i));
    ASSERT_TRUE(brask->ProfileSaveGame(3, "full", 0));
    EXPECT_EQ(profiles->GetSaveGameMoves(3)[1998], 0xFF);
    // Move 334 is g8f6, the next in the cycle and legal on the board; only saving refuses the
    // longer game.
    ASSERT_TRUE(brask->EnterMove(cycle[333 % 4], 333));
    EXPECT_FALSE(brask->ProfileSaveGame(3, "too long", 0));
    EXPECT_STREQ(profiles->GetSaveGameName(3), "full") << "the slot keeps the game it held";
    EXPECT_FALSE(brask->ProfileSaveGame(4, "too long", 0));
    EXPECT_STREQ(profiles->GetSaveGameName(4), "");
    ASSERT_TRUE(brask->ProfileLoadGame(3));
    EXPECT_EQ(brask->GetNumPlys(), 334);
    // The move entered with clock i sits in record i + 1, so the last one, with 332, is in record
    // 333.
    EXPECT_EQ(brask->GetPlyTime(333), 332);
}

TEST_F(SaveGameTest, NothingHappensForEmptyOrMissingSlotsOrWithSavingOff) {
    brask->Init();
    play({"e2e4"});
    EXPECT_FALSE(brask->ProfileSaveGame(10, "x", 0));
    // A marker: a refused load that had already copied settings from a slot would change this
    // level.
    CBrask::m_nLevel = 3;
    EXPECT_FALSE(brask->ProfileLoadGame(5)); // empty name
    EXPECT_FALSE(brask->ProfileLoadGame(10));
    EXPECT_EQ(CBrask::m_nLevel, 3);
    EXPECT_EQ(brask->GetNumPlys(), 2);
    profiles->SetSaveable(false);
    EXPECT_FALSE(brask->ProfileSaveGame(0, "x", 0));
    EXPECT_STREQ(profiles->GetSaveGameName(0), "");
    profiles->SetSaveable(true);
    // The slot is filled successfully first, so the refusal of the load below is due to the saving
    // flag and not to an empty slot.
    ASSERT_TRUE(brask->ProfileSaveGame(0, "x", 0));
    profiles->SetSaveable(false);
    EXPECT_FALSE(brask->ProfileLoadGame(0));
}

// Moves are replayed one by one on loading. At the first that cannot be played the load returns
// false, and those before it stay on the board.
TEST_F(SaveGameTest, ADamagedSlotStopsWhereItBreaksAndLeavesTheOthers) {
    brask->Init();
    play({"e2e4", "e7e5", "g1f3"});
    for (U32 slot = 0; slot < 4; ++slot)
        ASSERT_TRUE(brask->ProfileSaveGame(slot, "game", 0));
    const std::vector<std::string> good = history();
    std::vector<U8> m = moveBytes(0, 19);
    // Offset 6 + 1 is the second move's to-square, and 0x08 means rank index 8 where 7 is the
    // last: start and first move remain, 2 records. Offset 12 is the third move's from-square, so
    // 3 remain. Offset 2 belongs to the first move, so only the start is left.
    struct Case {
        U32 slot;
        int byte;
        U8 value;
        int plysLeft; // records standing after the load
    } cases[] = {
        {1, 6 + 1, 0x08, 2}, // to-square off the board
        {2, 12, 0x40, 3},    // g1f3 becomes e1f3: not legal
        {3, 2, 'x', 1},      // unknown promotion letter on the first move
    };
    for (const Case& c : cases) {
        // Each case starts again from the intact bytes of slot 0, so a slot has exactly one wrong
        // byte.
        std::vector<U8> bad = m;
        bad[c.byte] = c.value;
        profiles->SetSaveGameMoves(c.slot, bad.data());
        EXPECT_FALSE(brask->ProfileLoadGame(c.slot)) << c.slot;
        EXPECT_EQ(brask->GetNumPlys(), c.plysLeft) << c.slot;
    }
    // A full list whose end byte is gone: the 333 moves are played, then the load reports it.
    brask->Init();
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 333; ++i)
        ASSERT_TRUE(brask->EnterMove(cycle[i % 4], 0));
    ASSERT_TRUE(brask->ProfileSaveGame(4, "endless", 0));
    // Offset 1998 is the place right after move 333. It is written directly in the stored profile,
    // so that the rest of the slot stays as saved.
    P::m_Profiles[0].SaveGames[4].Moves[1998] = 0x00;
    EXPECT_FALSE(brask->ProfileLoadGame(4));
    EXPECT_EQ(brask->GetNumPlys(), 334);

    // Slot 0 was never altered, and the failed loads of the other slots must not have touched it.
    ASSERT_TRUE(brask->ProfileLoadGame(0));
    EXPECT_EQ(history(), good);
}

} // namespace
