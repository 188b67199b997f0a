// The profile record and its file: the default file against a golden built from the record's
// table, field offsets and byte order, round trips, damaged files, the field rules, the manager's
// puzzle choice, and saving and loading through the flash store in a temporary directory.
#include "zarod/game/CBraskProfilesKio.h"

#include "platform/flash/flashStream.h"
#include "sdk/os/hostConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<U8>;
using P = CBraskProfiles;
constexpr U32 kFile = CBraskProfilesKio::kFileSize;

// The default profile file, built from the table of defaults: header, then the record at 4.
Bytes goldenDefaultFile() {
    // Starting from zeros makes each offset not listed below an expectation too: it must be zero
    // in the file. The version 5 sits in the first header byte, while the numbers inside the
    // record have their high byte first.
    Bytes g(kFile, 0);
    g[0] = 5;
    const U32 r = 4;
    g[r + 66] = 0x03; // Elo 1000, big-endian at 64
    g[r + 67] = 0xE8;
    // Offsets count from the start of the record, so r is added when they are applied. The last
    // one, 30110, lies right behind the ten save slots: 5110 + 10 * 2500.
    struct Default {
        U32 offset;
        U8 value;
    } defaults[] = {{92, 1},   {93, 1},   {94, 1},  {95, 1},    {96, 1},  {97, 1},  {98, 1},  {101, 1},
                    {102, 10}, {103, 10}, {104, 1}, {105, 255}, {106, 7}, {107, 1}, {108, 1}, {30110, 1}};
    for (const Default& d : defaults)
        g[r + d.offset] = d.value;
    return g;
}

Bytes buildFile(const P::SProfile& p) {
    Bytes b(kFile);
    // BuildFile fills a buffer the caller owns, which must already hold kFileSize bytes.
    CBraskProfilesKio::BuildFile(p, b.data());
    return b;
}

U32 be32(const Bytes& b, U32 at) {
    // The bytes are widened to U32 before the shift; as plain int, a first byte of 0x80 or more
    // would be shifted into the sign bit.
    return (U32(b[at]) << 24) | (U32(b[at + 1]) << 16) | (U32(b[at + 2]) << 8) | b[at + 3];
}
U16 be16(const Bytes& b, U32 at) {
    return U16((b[at] << 8) | b[at + 1]);
}

// The profiles are static and outlive a test, so they are reset on both sides of each one. Some
// tests call ResetAll midway and go on using mgr, so a reset must leave the object that Ref
// returned usable.
class ProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        P::ResetAll();
        mgr = P::Ref();
    }
    void TearDown() override { P::ResetAll(); }
    CBraskProfiles* mgr = nullptr;
};

TEST_F(ProfilesTest, DefaultFileIsTheGoldenBuiltFromTheTable) {
    const Bytes file = buildFile(P::SProfile());
    const Bytes golden = goldenDefaultFile();
    ASSERT_EQ(file.size(), golden.size());
    // Comparing byte by byte stops at the first difference and names its offset.
    for (U32 i = 0; i < kFile; ++i)
        ASSERT_EQ(file[i], golden[i]) << "file offset " << i;
    // The offsets the record's description names.
    EXPECT_EQ(be32(file, 4 + 64), 1000u);
    EXPECT_EQ(file[4 + 105], 0xFF);
    EXPECT_EQ(file[4 + 30110], 1);
}

TEST_F(ProfilesTest, EveryFieldLandsAtItsOffsetBigEndian) {
    mgr->SetPlayerName(reinterpret_cast<const unsigned char*>("Ann"));
    mgr->SetPlayerImage("pic7");
    // A negative rating is stored in two's complement, so -2 is read back as 0xFFFFFFFE.
    mgr->SetElo(-2);
    mgr->SetAdventureProgress(0x01020304);
    mgr->SetAdventureTilesetUnlock(0xAB);
    mgr->SetPlayedTime(0x11223344);
    mgr->SetGamesWon(5);
    mgr->SetGamesTied(6);
    mgr->SetGamesLost(7);
    mgr->SetNotationType(9);
    mgr->SetFriendlyLevel(3);
    // Puzzles 0 and 4999 are the two ends of the status table, one byte each at 110 to 5109. The
    // slots begin right behind it at 5110. A status of 1 means solved, 2 failed.
    mgr->SetPuzzleSolved(0);
    mgr->SetPuzzleFailed(4999);
    mgr->SetSaveGameName(3, "slot3");
    mgr->SetSaveGameDate(3, "today");
    mgr->SetSaveGameColor(3, 1);
    mgr->SetSaveGameBraskMode(3, 0x0102);
    mgr->SetSaveGameZarodMode(3, 2);
    mgr->SetSaveGameTimeMode(3, 1);
    mgr->SetSaveGameTimeStart(3, 0xA1B2C3D4);
    mgr->SetSaveGameTimeMoves(3, 40);
    mgr->SetSaveGameTimeGain(3, 12);
    mgr->SetSaveGameLevel(3, 0xFFFE);
    mgr->SetSaveGameFEN(3, "8/8/8/8/8/8/8/K6k w - -");
    // Zero bytes are ordinary data in a move list; only 0xFF ends it. A copy that stopped at a
    // zero would lose the last five bytes here.
    const unsigned char moves[] = {0x14, 0x34, 0, 0, 1, 2, 0xFF};
    mgr->SetSaveGameMoves(3, moves);
    const Bytes f = buildFile(P::m_Profiles[0]);
    // Slot 3 starts at 4 + 5110 + 7500 = 12614 in the file.
    const U32 r = 4, slot = r + 5110 + 3 * 2500;
    // The explicit length 4 brings the terminator into the comparison, so a name without its zero
    // byte would fail.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[r]), 4), std::string("Ann\0", 4));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[r + 32])), "pic7");
    EXPECT_EQ(be32(f, r + 64), 0xFFFFFFFEu);
    EXPECT_EQ(be32(f, r + 68), 0x01020304u);
    EXPECT_EQ(f[r + 72], 0xAB);
    EXPECT_EQ(be32(f, r + 76), 0x11223344u);
    EXPECT_EQ(be32(f, r + 80), 5u);
    EXPECT_EQ(be32(f, r + 84), 6u);
    EXPECT_EQ(be32(f, r + 88), 7u);
    EXPECT_EQ(f[r + 109], 9);
    EXPECT_EQ(f[r + 110], 1);
    EXPECT_EQ(f[r + 110 + 4999], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[slot])), "slot3");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[slot + 16])), "today");
    EXPECT_EQ(f[slot + 32], 1);
    EXPECT_EQ(be16(f, slot + 34), 0x0102);
    EXPECT_EQ(be16(f, slot + 36), 2);
    EXPECT_EQ(be16(f, slot + 38), 1);
    // Within the record the slot starts at 12610, which is 4 * 3152 + 2, and adding 40 keeps the
    // remainder of 2. A struct with ordinary alignment would place this 32-bit field elsewhere, so
    // the file offset cannot be taken from such a layout.
    EXPECT_EQ((slot - 4) % 4, 2u) << "TimeStart is not naturally aligned";
    EXPECT_EQ(be32(f, slot + 40), 0xA1B2C3D4u);
    EXPECT_EQ(be16(f, slot + 44), 40);
    EXPECT_EQ(be16(f, slot + 46), 12);
    EXPECT_EQ(be16(f, slot + 48), 0xFFFE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[slot + 50])), "8/8/8/8/8/8/8/K6k w - -");
    EXPECT_EQ(Bytes(f.begin() + slot + 501, f.begin() + slot + 508), Bytes(moves, moves + 7));
    EXPECT_EQ(f[r + 30110], 3);
    // The record ends at 30112; what follows up to the file size is zero padding.
    EXPECT_TRUE(std::all_of(f.begin() + 4 + 30112, f.end(), [](U8 b) { return b == 0; }));
}

TEST_F(ProfilesTest, ReadingAndWritingAgainIsByteStable) {
    // Every byte of the record carries a value, bytes behind text terminators included.
    Bytes f(kFile, 0);
    f[0] = 5;
    // As 7 is odd, any 256 neighbouring bytes have different values, so a field read from or
    // written to a slightly wrong offset shows up.
    for (U32 i = 4; i < 4 + P::kRecordSize; ++i)
        f[i] = U8(i * 7 + 3);
    // ParseFile refuses text without a terminator, so each text field needs one zero. In the
    // slots, 16 + 15 and 50 + 99 are the last bytes of the date and the position: a terminator in
    // the very last place is still valid.
    for (U32 at : {4u + 10, 4u + 32 + 5})
        f[at] = 0;
    for (int k = 0; k < 10; ++k)
        for (U32 off : {3u, 16u + 15, 50u + 99})
            f[4 + 5110 + k * 2500 + off] = 0;
    P::SProfile p;
    const char* error = nullptr;
    ASSERT_TRUE(CBraskProfilesKio::ParseFile(f.data(), kFile, p, &error)) << error;
    // Parsing has to carry whole fields rather than strings: bytes 11 to 31 of the name lie behind
    // its zero and must still come back.
    EXPECT_EQ(buildFile(p), f);
}

TEST_F(ProfilesTest, DamagedFilesAreRefusedAndTheRecordStaysAsItWas) {
    const Bytes good = buildFile(P::SProfile());
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // Each case changes its own copy of the good file, so a refusal can come only from the one
    // damage named.
    auto with = [&](const char* name, auto change) {
        Bytes b = good;
        change(b);
        cases.push_back({name, b});
    };
    // The header becomes 00 00 00 05 instead of 05 00 00 00.
    with("version written big-endian", [](Bytes& b) { b[0] = 0, b[3] = 5; });
    with("version 4", [](Bytes& b) { b[0] = 4; });
    with("short file", [](Bytes& b) { b.resize(kFile - 1); });
    with("header only", [](Bytes& b) { b.resize(4); });
    with("long file", [](Bytes& b) { b.push_back(0); });
    with("name without terminator", [](Bytes& b) { std::memset(&b[4], 'n', 32); });
    with("image without terminator", [](Bytes& b) { std::memset(&b[4 + 32], 'i', 32); });
    // Each of these fills the full width of its field: 16 bytes for a slot's name and date, 100
    // for its position. Slots 9, 0 and 4 are used, so checking just the first slot would not be
    // enough.
    with("slot name without terminator", [](Bytes& b) { std::memset(&b[4 + 5110 + 9 * 2500], 's', 16); });
    with("slot date without terminator", [](Bytes& b) { std::memset(&b[4 + 5110 + 16], 'd', 16); });
    with("slot position without terminator", [](Bytes& b) { std::memset(&b[4 + 5110 + 4 * 2500 + 50], 'f', 100); });
    for (const Case& c : cases) {
        P::SProfile p;
        // The rating is a marker, neither the default 1000 nor a value from the file. It survives
        // only if a refused file leaves the caller's record alone.
        p.Elo = 1234;
        const char* error = nullptr;
        EXPECT_FALSE(CBraskProfilesKio::ParseFile(c.bytes.data(), U32(c.bytes.size()), p, &error)) << c.name;
        EXPECT_NE(error, nullptr) << c.name;
        EXPECT_EQ(p.Elo, 1234) << c.name;
    }
}

TEST_F(ProfilesTest, TextFieldsKeepTheirCapacityLessOne) {
    const std::string forty(40, 'x');
    mgr->SetPlayerName(reinterpret_cast<const unsigned char*>(forty.c_str()));
    EXPECT_EQ(std::string(mgr->GetPlayerName()), std::string(31, 'x'));
    mgr->SetPlayerName(reinterpret_cast<const unsigned char*>("Bo"));
    EXPECT_STREQ(mgr->GetPlayerName(), "Bo");
    EXPECT_EQ(P::m_Profiles[0].PlayerName[3], 'x') << "bytes behind the terminator keep their contents";
    // Null leaves the player name as it was. The setters differ here: further down null also keeps
    // a slot's position, but empties its name and date.
    mgr->SetPlayerName(static_cast<const unsigned char*>(nullptr));
    mgr->SetPlayerImage(nullptr);
    EXPECT_STREQ(mgr->GetPlayerName(), "Bo");

    mgr->SetSaveGameName(0, "a name longer than fifteen");
    EXPECT_STREQ(mgr->GetSaveGameName(0), "a name longer t");

    // A cut never splits a character: 30 bytes, then a two-byte letter, stops before the letter;
    // 29 bytes and the letter keep it whole.
    mgr->SetPlayerName(reinterpret_cast<const unsigned char*>((std::string(30, 'a') + "\xC3\xBC").c_str()));
    EXPECT_EQ(std::string(mgr->GetPlayerName()), std::string(30, 'a'));
    mgr->SetPlayerName(reinterpret_cast<const unsigned char*>((std::string(29, 'a') + "\xC3\xBCz").c_str()));
    EXPECT_EQ(std::string(mgr->GetPlayerName()), std::string(29, 'a') + "\xC3\xBC");
    // Fourteen letters and a two-byte one need 16 bytes, one more than the field can hold beside
    // its terminator, so the last letter is dropped whole.
    mgr->SetSaveGameName(0, "Abcdefghijklmn\xC3\xBC");
    EXPECT_STREQ(mgr->GetSaveGameName(0), "Abcdefghijklmn");
    mgr->SetSaveGameFEN(0, "8/8/8/8/8/8/8/K6k w - -");
    mgr->SetSaveGameFEN(0, nullptr);
    EXPECT_STREQ(mgr->GetSaveGameFEN(0), "8/8/8/8/8/8/8/K6k w - -");
    mgr->SetSaveGameName(0, nullptr);
    mgr->SetSaveGameDate(0, nullptr);
    EXPECT_STREQ(mgr->GetSaveGameName(0), "");
    EXPECT_STREQ(mgr->GetSaveGameDate(0), "");
    const std::string fen(150, 'r');
    mgr->SetSaveGameFEN(1, fen.c_str());
    EXPECT_EQ(std::string(mgr->GetSaveGameFEN(1)), std::string(99, 'r'));
}

TEST_F(ProfilesTest, MoveListsEndWithTheEndByteAndHoldAtMost1998Bytes) {
    // This list has no end byte at all, so the setter must stop by itself after 1998 bytes and add
    // 0xFF at index 1998. That is the last byte of the slot: 501 + 1998 = 2499.
    std::vector<unsigned char> long_(2500, 0x11);
    mgr->SetSaveGameMoves(2, long_.data());
    // The pointer leads into the live record, so the later calls are seen through it without
    // fetching it again.
    const unsigned char* m = mgr->GetSaveGameMoves(2);
    EXPECT_EQ(m[1997], 0x11);
    EXPECT_EQ(m[1998], 0xFF);
    const unsigned char shortList[] = {1, 2, 3, 0xFF, 9};
    mgr->SetSaveGameMoves(2, shortList);
    // Copying ends with 0xFF: the 9 behind it is not taken over, and index 4 still holds 0x11 from
    // the longer list.
    EXPECT_EQ(std::vector<unsigned char>(m, m + 5), (std::vector<unsigned char>{1, 2, 3, 0xFF, 0x11}));
    mgr->SetSaveGameMoves(2, nullptr);
    EXPECT_EQ(m[0], 1);
}

TEST_F(ProfilesTest, SlotsOutsideZeroToNineAreIgnored) {
    mgr->SetSaveGameName(10, "x");
    mgr->SetSaveGameLevel(12, 3);
    // For a slot out of range the name and position come back as empty strings, but the date and
    // moves as null, so callers of those two must check before reading.
    EXPECT_STREQ(mgr->GetSaveGameName(12), "");
    EXPECT_STREQ(mgr->GetSaveGameFEN(12), "");
    EXPECT_EQ(mgr->GetSaveGameDate(12), nullptr);
    EXPECT_EQ(mgr->GetSaveGameMoves(12), nullptr);
    EXPECT_EQ(mgr->GetSaveGameLevel(12), 0);
    EXPECT_EQ(mgr->GetSaveGameTimeStart(10), 0u);
    mgr->ResetSaveGame(10);
    // A slot 10 would start at record offset 5110 + 25000 = 30110, on top of the friendly level.
    // Comparing the whole file shows that no such write got through.
    EXPECT_EQ(buildFile(P::m_Profiles[0]), goldenDefaultFile());
}

TEST_F(ProfilesTest, PuzzleResultsAndTheirCounts) {
    mgr->SetPuzzleSolved(3);
    mgr->SetPuzzleFailed(3); // a solved puzzle stays solved
    mgr->SetPuzzleFailed(4);
    mgr->SetPuzzleSolved(4); // a failed one can still be solved
    mgr->SetPuzzleFailed(5);
    // Puzzle 5000 is one past the table: in the record its status byte would be the first byte of
    // slot 0's name.
    for (int bad : {-1, 5000, 100000}) {
        mgr->SetPuzzleSolved(bad);
        mgr->SetPuzzleFailed(bad);
    }
    EXPECT_TRUE(mgr->GetPuzzleSolved(3));
    EXPECT_TRUE(mgr->GetPuzzleSolved(4));
    EXPECT_FALSE(mgr->GetPuzzleSolved(5));
    EXPECT_FALSE(mgr->GetPuzzleSolved(5000));
    // Played counts solved and failed puzzles together: 3 and 4 are solved and 5 failed, which
    // makes three played and two solved.
    EXPECT_EQ(mgr->GetPuzzlesPlayed(), 3);
    EXPECT_EQ(mgr->GetPuzzlesSolved(), 2);
}

TEST_F(ProfilesTest, ActiveProfileRefusesIndicesOutsideZeroToNine) {
    ASSERT_TRUE(mgr->SetActiveProfile(9));
    mgr->SetElo(1500);
    // A refused index keeps the current profile active instead of falling back to the first.
    for (int bad : {-1, 10, 1000000}) {
        EXPECT_FALSE(mgr->SetActiveProfile(bad));
        EXPECT_EQ(mgr->GetActiveProfile(), 9);
    }
    EXPECT_EQ(P::m_Profiles[9].Elo, 1500);
    EXPECT_EQ(P::m_Profiles[0].Elo, 1000);
    mgr->ResetProfile(9);
    mgr->ResetProfile(10);
    EXPECT_EQ(mgr->GetElo(), 1000);
    EXPECT_EQ(P::Ref(), mgr);
}

TEST_F(ProfilesTest, RandomPuzzleChoice) {
    // The arguments are a first number and a count. A first number beyond the table gives 0.
    // Within the range, unplayed puzzles are preferred, then failed ones, then solved ones, and
    // the one played last is avoided while there is another to choose.
    EXPECT_EQ(mgr->GetRandomPuzzle(5000, 10), 0);
    EXPECT_EQ(mgr->GetRandomPuzzle(7, 1), 7);
    EXPECT_EQ(P::m_LastPuzzlePlayed, 7);
    EXPECT_EQ(mgr->GetRandomPuzzle(30, 0), 30) << "an empty range gives its first number";

    // All unplayed, 3 played last: never 3.
    P::m_LastPuzzlePlayed = 3;
    std::srand(1);
    for (int i = 0; i < 50; ++i) {
        // Each choice records itself as the last puzzle, so 3 has to be put back before every try.
        P::m_LastPuzzlePlayed = 3;
        EXPECT_NE(mgr->GetRandomPuzzle(0, 10), 3);
    }
    // Only 5 unplayed.
    for (int n = 0; n < 10; ++n)
        if (n != 5)
            mgr->SetPuzzleSolved(n);
    P::m_LastPuzzlePlayed = 2;
    EXPECT_EQ(mgr->GetRandomPuzzle(0, 10), 5);
    // All solved but 2 and 8, which failed; 8 played last.
    P::ResetAll();
    for (int n = 0; n < 10; ++n)
        mgr->SetPuzzleSolved(n);
    // The status is written directly because SetPuzzleFailed would not turn a solved puzzle back
    // into a failed one.
    P::m_Profiles[0].PuzzleStatus[2] = P::m_Profiles[0].PuzzleStatus[8] = 2;
    P::m_LastPuzzlePlayed = 8;
    EXPECT_EQ(mgr->GetRandomPuzzle(0, 10), 2);
    // All solved, 4 last: never the same number twice in a row, and all come round.
    P::m_Profiles[0].PuzzleStatus[2] = P::m_Profiles[0].PuzzleStatus[8] = 1;
    P::m_LastPuzzlePlayed = 4;
    std::set<int> seen;
    int previous = 4;
    for (int i = 0; i < 200; ++i) {
        const int n = mgr->GetRandomPuzzle(0, 10);
        ASSERT_NE(n, previous);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 9);
        seen.insert(n);
        previous = n;
    }
    EXPECT_EQ(seen.size(), 10u);
    // A new active profile forgets the last puzzle.
    mgr->SetActiveProfile(1);
    // The last puzzle is one value shared by the profiles, not part of a record, so it must not
    // carry over. It goes back to -1, which matches no puzzle.
    EXPECT_EQ(P::m_LastPuzzlePlayed, -1);
    // The range ends at 4,999.
    EXPECT_EQ(mgr->GetRandomPuzzle(4999, 10), 4999);
}

// --- Profile files in the flash store ---

class ProfileFilesTest : public ProfilesTest {
protected:
    void SetUp() override {
        ProfilesTest::SetUp();
        static int serial = 0;
        // The process id keeps test programs running side by side apart, and the counter does so
        // for tests within one process. flashDir must be set before initStore opens the store.
        dir = fs::temp_directory_path() / ("brask-prof-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        fs::create_directories(dir);
        hostConfig().flashDir = dir.string();
        FlashStream::reset();
    }
    void TearDown() override {
        // The store lets go of its state before the directory under it is deleted, and the base
        // class is torn down last.
        FlashStream::reset();
        NANDHostReset();
        hostConfig().flashDir.clear();
        fs::remove_all(dir);
        ProfilesTest::TearDown();
    }
    // This is not part of SetUp, so that a test can also try a store that is not set up. Init
    // creates the missing files at full size, filled with zeros. A failed ASSERT here leaves only
    // this helper; the test body goes on.
    void initStore() {
        std::vector<FlashStreamEntry> table;
        for (const char* name : P::FILENAMES)
            table.push_back({name, kFile});
        ASSERT_TRUE(FlashStream::init(table));
    }
    Bytes file(const char* name) {
        // The file is read from the directory directly, past the store. A missing file gives an
        // empty result, which equals no full-size expectation.
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Bytes laid down from outside the store, without the check it keeps of what it wrote: taken
    // as they are.
    void put(const char* name, const Bytes& b) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
        // The store's check file describes the old contents, so it is removed along with them. It
        // is no error if there is none.
        fs::remove(dir / (std::string(".~check.") + name));
    }
    fs::path dir;
};

TEST_F(ProfileFilesTest, SavingAFreshProfileWritesTheDefaultFile) {
    initStore();
    ASSERT_TRUE(mgr->SetActiveProfile(2));
    EXPECT_TRUE(mgr->SaveActiveProfile());
    // File names count from 01 while profiles count from 0, so profile 2 is prof03.dat.
    EXPECT_EQ(file("prof03.dat"), goldenDefaultFile());
    EXPECT_EQ(file("prof01.dat"), Bytes(kFile, 0)) << "only the active profile is written";
}

TEST_F(ProfileFilesTest, SaveLoadAndSaveAgainIsByteStable) {
    initStore();
    mgr->SetActiveProfile(4);
    mgr->SetPlayerName(reinterpret_cast<const unsigned char*>("Zoe"));
    mgr->SetGamesWon(12);
    mgr->SetPuzzleSolved(1205);
    mgr->SetSaveGameName(9, "late");
    mgr->SetSaveGameTimeStart(9, 400000);
    ASSERT_TRUE(mgr->SaveActiveProfile());
    const Bytes first = file("prof05.dat");
    // Memory goes back to the defaults, so the values checked below can only have come from the
    // file.
    P::ResetAll();
    mgr->LoadProfiles();
    mgr->SetActiveProfile(4);
    EXPECT_STREQ(mgr->GetPlayerName(), "Zoe");
    EXPECT_EQ(mgr->GetGamesWon(), 12);
    EXPECT_TRUE(mgr->GetPuzzleSolved(1205));
    EXPECT_EQ(mgr->GetSaveGameTimeStart(9), 400000u);
    ASSERT_TRUE(mgr->SaveActiveProfile());
    EXPECT_EQ(file("prof05.dat"), first);
}

TEST_F(ProfileFilesTest, LoadingSkipsRefusedFilesAndKeepsThoseProfiles) {
    initStore();
    P::SProfile good;
    good.Elo = 2000;
    Bytes goodFile(kFile);
    CBraskProfilesKio::BuildFile(good, goodFile.data());
    put("prof01.dat", goodFile);
    Bytes wrongVersion = goodFile;
    wrongVersion[0] = 0, wrongVersion[3] = 5;
    put("prof02.dat", wrongVersion);
    Bytes noTerminator = goodFile;
    std::memset(&noTerminator[4], 'n', 32);
    put("prof03.dat", noTerminator);
    // The ratings 1111 and 2222 differ from both the default 1000 and the 2000 in the files. They
    // show that a refused file neither loads in part nor resets its profile.
    P::m_Profiles[1].Elo = 1111;
    P::m_Profiles[2].Elo = 2222;
    mgr->LoadProfiles();
    EXPECT_EQ(P::m_Profiles[0].Elo, 2000);
    EXPECT_EQ(P::m_Profiles[1].Elo, 1111);
    EXPECT_EQ(P::m_Profiles[2].Elo, 2222);
    // The fresh prof04.dat is all zeros, so its version is 0 instead of 5 and it is refused like a
    // damaged one.
    EXPECT_EQ(P::m_Profiles[3].Elo, 1000) << "a freshly created file leaves the defaults";
}

TEST_F(ProfileFilesTest, SavingOffTouchesNothing) {
    initStore();
    mgr->SetSaveable(false);
    mgr->SetElo(1);
    EXPECT_FALSE(mgr->SaveActiveProfile());
    EXPECT_EQ(file("prof01.dat"), Bytes(kFile, 0));
    // Switching saving off stops loading too: the file put down next is valid and holds 1000, yet
    // 77 stays.
    P::m_Profiles[0].Elo = 77;
    put("prof01.dat", goldenDefaultFile());
    mgr->LoadProfiles();
    EXPECT_EQ(P::m_Profiles[0].Elo, 77);
}

TEST_F(ProfileFilesTest, AFailedSaveReportsFalseAndKeepsTheOldFile) {
    EXPECT_FALSE(mgr->SaveActiveProfile()) << "the store is not set up yet";
    initStore();
    ASSERT_TRUE(mgr->SaveActiveProfile());
    const Bytes before = file("prof01.dat");
    mgr->SetElo(3);
    // A refused write, then a refused commit (a flash failure with no box of its own).
    for (NANDHostOp op : {NANDHostOp::Write, NANDHostOp::Close}) {
        // The fault is used up by the save it breaks: the save after the loop succeeds without
        // anything being cleared.
        NANDHostInjectFault(op, "prof01.dat", NAND_ERR_ACCESS);
        EXPECT_FALSE(mgr->SaveActiveProfile());
        EXPECT_EQ(file("prof01.dat"), before);
    }
    EXPECT_TRUE(mgr->SaveActiveProfile());
    // The rating set before the failures was kept in memory, so a later save still writes it.
    EXPECT_EQ(be32(file("prof01.dat"), 4 + 64), 3u);
}

} // namespace
