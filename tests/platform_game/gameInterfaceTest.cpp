// The application object's flags and the journal value operations over a memory stream.
#include "platform/game/gameInterface.h"

#include "core/memStream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An application whose journal is a memory block.
class JournalGame : public GameInterface {
public:
    U8 bytes[16] = {};
    MemStream stream{sizeof(bytes), bytes};
    void attach(JournalMode mode) {
        stream.setPosition(0);
        setJournal(mode, &stream);
    }
    void detach() { setJournal(JournalOff, nullptr); }
};

} // namespace

TEST(GameInterface, OneApplicationObjectWithItsFlags) {
    EXPECT_EQ(Game, nullptr);
    {
        GameInterface game;
        EXPECT_EQ(Game, &game);
        EXPECT_TRUE(game.isRunning());
        EXPECT_FALSE(game.getRestart());
        EXPECT_EQ(game.getJournalMode(), GameInterface::JournalOff);
        EXPECT_FALSE(game.isJournalRecording());
        EXPECT_FALSE(game.isJournalPlaying());
        EXPECT_EQ(game.getJournalStream(), nullptr);
        game.setRestart(true);
        game.setRunning(false);
        EXPECT_TRUE(game.getRestart());
        EXPECT_FALSE(game.isRunning());
    }
    EXPECT_EQ(Game, nullptr);
}

TEST(GameInterface, JournalValuesAreLittleEndianAndReadBackInOrder) {
    JournalGame game;
    game.attach(GameInterface::JournalSave);
    EXPECT_TRUE(game.isJournalRecording());
    game.journalWrite(0x01020304u);
    game.journalWrite(3, "abc");
    game.journalWrite(0xFFFFFFFEu);
    const U8 expected[] = {4, 3, 2, 1, 'a', 'b', 'c', 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(game.bytes, expected, sizeof(expected)), 0);

    game.attach(GameInterface::JournalPlay);
    EXPECT_TRUE(game.isJournalPlaying());
    U32 value = 0;
    char block[3];
    ASSERT_TRUE(game.journalRead(&value));
    EXPECT_EQ(value, 0x01020304u);
    ASSERT_TRUE(game.journalRead(3, block));
    EXPECT_EQ(std::memcmp(block, "abc", 3), 0);
    ASSERT_TRUE(game.journalRead(&value));
    EXPECT_EQ(value, 0xFFFFFFFEu);
}

TEST(GameInterface, ShortOrMissingJournalFailsReadsAndIgnoresWrites) {
    JournalGame game;
    game.attach(GameInterface::JournalPlay);
    U8 block[32];
    // More than the journal holds is refused before anything is read.
    EXPECT_FALSE(game.journalRead(17, block));
    EXPECT_EQ(game.stream.getPosition(), 0u);
    ASSERT_TRUE(game.journalRead(14, block));
    U32 value = 7;
    EXPECT_FALSE(game.journalRead(&value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(game.journalRead(0, block));

    game.detach();
    EXPECT_EQ(game.getJournalMode(), GameInterface::JournalOff);
    std::memset(game.bytes, 0x55, sizeof(game.bytes));
    game.journalWrite(1u);
    game.journalWrite(2, "xy");
    EXPECT_EQ(game.bytes[0], 0x55);
    EXPECT_FALSE(game.journalRead(&value));
    EXPECT_FALSE(game.journalRead(1, block));
}
