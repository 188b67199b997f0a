// The application object's flags and the journal value operations over a memory stream.
#include "platform/game/gameInterface.h"

#include "core/memStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

// An application whose handlers note each press; the press with the box's code opens a box: a
// loop of its own that posts one press a round, as the remote gives them, and drains the queue
// until its rounds are over. A box opened from inside a box nests.
class BoxGame : public GameInterface {
public:
    std::vector<int> seen;
    std::vector<int> boxCodes;
    U32 boxRounds = 3;
    int nextPosted = 100;

    void press(int code) {
        InputEvent event;
        event.type = InputEventType;
        event.objectCode = U16(code);
        postEvent(event);
    }
    void processInputEvent(InputEvent* event) override {
        const int code = event->objectCode;
        seen.push_back(code);
        for (auto it = boxCodes.begin(); it != boxCodes.end(); ++it)
            if (*it == code) {
                boxCodes.erase(it);
                for (U32 round = 0; round < boxRounds; ++round) {
                    press(nextPosted++);
                    processEvents();
                }
                return;
            }
    }
};

std::string joined(const std::vector<int>& codes) {
    std::string out;
    for (int code : codes)
        out += (out.empty() ? "" : " ") + std::to_string(code);
    return out;
}

} // namespace

// The queue is dispatched once per event and in posting order however its handlers nest loops of
// their own; what a nested loop took, the outer drain does not see again.
TEST(GameInterface, BoxLoopsInsideHandlersDispatchEachEventOnceInOrder) {
    struct Case {
        const char* name;
        std::vector<int> boxes;
        std::vector<int> posted;
        const char* seen;
    };
    const Case cases[] = {
        {"no box", {}, {1, 2, 3}, "1 2 3"},
        {"box on the last event", {3}, {1, 2, 3}, "1 2 3 100 101 102"},
        {"box with events behind it", {2}, {1, 2, 3, 4}, "1 2 3 4 100 101 102"},
        {"box inside a box", {1, 100}, {1, 2}, "1 2 100 101 102 103 104 105"},
        {"box on the first event of the nested loop", {2, 3}, {1, 2, 3}, "1 2 3 100 101 102 103 104 105"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxGame game;
        game.boxCodes = c.boxes;
        for (int code : c.posted)
            game.press(code);
        game.processEvents();
        EXPECT_EQ(joined(game.seen), c.seen);
        // Nothing was left behind to be dispatched again.
        game.seen.clear();
        game.processEvents();
        EXPECT_EQ(joined(game.seen), "");
    }
}

// What is posted while the pass drains waits for the next pass, as before any box.
TEST(GameInterface, EventsPostedDuringTheDrainWaitForTheNextPass) {
    struct PostingGame : BoxGame {
        void processInputEvent(InputEvent* event) override {
            BoxGame::processInputEvent(event);
            if (event->objectCode < 10)
                press(event->objectCode + 10);
        }
    } game;
    game.press(1);
    game.press(2);
    game.processEvents();
    EXPECT_EQ(joined(game.seen), "1 2");
    game.processEvents();
    EXPECT_EQ(joined(game.seen), "1 2 11 12");
}

// A box that stays up for long, whose handlers post an answer to each press while the remote goes
// on posting: the queue never runs empty under the drain, and still each event comes once, in
// posting order.
TEST(GameInterface, LongBoxWithHandlersPostingDispatchesEachEventOnceInOrder) {
    struct AnsweringGame : BoxGame {
        std::vector<int> order;
        void processInputEvent(InputEvent* event) override {
            BoxGame::processInputEvent(event);
            if (event->objectCode >= 100 && event->objectCode < 30000)
                press(event->objectCode + 30000);
        }
    } game;
    game.boxCodes = {1};
    game.boxRounds = 5000;
    game.press(1);
    for (int i = 0; i < 100; ++i)
        game.press(2);
    game.processEvents();
    game.processEvents();
    std::vector<int> presses, answers;
    for (int code : game.seen)
        (code >= 30000 ? answers : presses).push_back(code);
    ASSERT_EQ(presses.size(), 5101u);
    ASSERT_EQ(answers.size(), 5000u);
    EXPECT_EQ(presses[100], 2);
    for (U32 i = 0; i < 5000; ++i) {
        EXPECT_EQ(presses[101 + i], int(100 + i));
        EXPECT_EQ(answers[i], int(30100 + i));
    }
}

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
