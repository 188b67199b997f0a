/*
 * Exercises the string table from two sides: first the global table by itself (reference counts,
 * growth, bad ids, expansion of arguments), then strings as connections send them (argument codes,
 * the 32 slots, confirmation by the peer, the demo start block). The table tests need no peer,
 * while the slot tests join a local pair and call exchange() so that mappings and their
 * confirmations can travel. Bit-level tests write into mBuffer through one stream and read it back
 * through another. Each test drops the references it adds by hand, since the global table outlives
 * the test.
 */
#include "netTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "net/netInterface.h"
#include "net/netStringTable.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text form of a tag: the prefix byte, then the id in decimal, so tagged(7) is the prefix
// followed by "7".
std::string tagged(U32 id) {
    return std::string(1, StringTagPrefixByte) + std::to_string(id);
}

class NetStringTableTest : public LocalPairTest {
protected:
    // Scratch space for packing. Each stream opened on it starts at the first bit, so a new write
    // replaces the previous one and must be read before the next.
    U8 mBuffer[2048] = {};
};

} // namespace

TEST_F(NetStringTableTest, ReferenceCountsKeepAndFreeEntries) {
    NetStringTable& table = *gNetStringTable;
    const U32 id = table.addString("knight to f3");
    EXPECT_EQ(table.addString("knight to f3"), id);
    EXPECT_EQ(table.getRefCount(id), 2u);
    // The count goes from 2 to 1, so the text must stay; only the second removal frees the entry.
    table.removeString(id);
    EXPECT_STREQ(table.lookupString(id), "knight to f3");
    table.removeString(id);
    EXPECT_EQ(table.lookupString(id), nullptr);
    // The freed entry is the first handed out again.
    const U32 reused = table.addString("bishop to c4");
    EXPECT_EQ(reused, id);
    table.removeString(reused);

    // Script references: removing one that is not there is reported and changes nothing.
    const U32 held = table.addString("queen");
    // The true asks for a script reference to be removed. This entry has one ordinary reference
    // and no script one, so the call is reported and the count stays 1.
    table.removeString(held, true);
    EXPECT_TRUE(netTestConsoleHas("removeTaggedString failed!  Ref count is already 0 for string: queen"));
    EXPECT_EQ(table.getRefCount(held), 1u);
    table.removeString(held);
}

TEST_F(NetStringTableTest, TableDoublesWhenItsLastFreeEntryIsTaken) {
    // A fresh table of its own: the global one already holds strings.
    NetStringTable* global = gNetStringTable;
    // The global pointer is parked in a local and cleared, so create() starts from nothing. It
    // goes back only after destroy() has dealt with the fresh table.
    gNetStringTable = nullptr;
    NetStringTable::create();
    std::vector<U32> ids;
    for (int i = 0; i < 16; i++)
        ids.push_back(gNetStringTable->addString(("s" + std::to_string(i)).c_str()));
    // Ids rise from 1, which leaves 0 free to mean "no string". The sixteenth string gets id 16,
    // and the table then has room for 32.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(ids[size_t(i)], U32(i + 1));
    EXPECT_EQ(gNetStringTable->getTableSize(), 32u);
    NetStringTable::destroy();
    gNetStringTable = global;
    // The console's hook for tagging strings is set again by hand after the create and destroy
    // calls, so that later tests in the same program still have it.
    Con::setAddTaggedString(GameAddTaggedString);
}

TEST_F(NetStringTableTest, IdsFromOutsideAreCheckedAgainstTheTable) {
    NetStringTable& table = *gNetStringTable;
    const U32 id = table.addString("rook");
    table.removeString(id);
    // Three kinds of bad id: the reserved 0, one that was valid until its entry was freed, and one
    // far past the end. Removing or adding a reference through them must change nothing, which the
    // count of 0 at the end confirms for the freed entry.
    for (U32 bad : {0u, id, 999999u}) {
        EXPECT_EQ(table.lookupString(bad), nullptr) << bad;
        table.removeString(bad, true);
        table.incStringRef(bad);
        EXPECT_FALSE(StringHandle::fromId(bad).isValidString()) << bad;
    }
    EXPECT_EQ(table.getRefCount(id), 0u);
}

TEST_F(NetStringTableTest, ExpandStringReplacesArguments) {
    // The format ends in %3 and a lone percent sign, but only two arguments are passed. Both come
    // out as nothing, so the expected text ends in the space after "pawn".
    const StringHandle format("%1 takes %2 %3%");
    const StringHandle knight("knight");
    // An argument that is itself tagged: prefix, id, a space, then the text. Only the text after
    // the space may show up in the expansion.
    const std::string taggedArg = std::string(1, StringTagPrefixByte) + std::to_string(knight.getIndex()) + " knight";
    const char* argv[] = {taggedArg.c_str(), "pawn"};
    char out[256];
    gNetStringTable->expandString(format.getIndex(), out, sizeof(out), 2, argv);
    EXPECT_EQ(std::string(out), tagged(format.getIndex()) + " knight takes pawn ");
    gNetStringTable->expandString(0, out, sizeof(out), 0, nullptr);
    EXPECT_EQ(std::string(out), tagged(0) + " <NULL>");
    // Eight bytes hold seven characters and the terminator, so the longer result must be cut to
    // length 7.
    char small[8];
    gNetStringTable->expandString(format.getIndex(), small, sizeof(small), 2, argv);
    EXPECT_EQ(std::strlen(small), 7u);
}

TEST_F(NetStringTableTest, ArgumentCodesFollowTheTextKind) {
    NetConnection connection;
    struct Case {
        std::string text;
        U32 code;
        // The sums follow the layout: 2 bits of code, 1 of sign, 1 or 2 that choose the width,
        // then 7, 15 or 31 bits of magnitude. So "12" takes 11 bits, "200" is past 127 and takes
        // 20, and "40000" is past 32767 and takes 36. A tag takes 2 + 5.
        S32 bits; // -1: not checked
        std::string arrives;
    };
    // A number is sent as one only if it prints back as the same text, so "012", "+12" and "-0" go
    // as strings. So does "-2147483648", whose magnitude does not fit in 31 bits.
    const Case cases[] = {
        {"", 0, 2, ""},
        {"12", 3, 2 + 1 + 1 + 7, "12"},
        {"012", 1, -1, "012"},
        {"+12", 1, -1, "+12"},
        {"-5", 3, 2 + 1 + 1 + 7, "-5"},
        {"200", 3, 2 + 1 + 2 + 15, "200"},
        {"40000", 3, 2 + 1 + 2 + 31, "40000"},
        {"-0", 1, -1, "-0"},
        {"2147483647", 3, 2 + 1 + 2 + 31, "2147483647"},
        {"-2147483648", 1, -1, "-2147483648"},
        {"e4 e5", 1, -1, "e4 e5"},
        {tagged(7), 2, 2 + 5, tagged(7)},
    };
    for (const Case& c : cases) {
        BitStream out(mBuffer, sizeof(mBuffer));
        connection.packString(&out, c.text.c_str());
        // The same bytes are read twice: here just the two code bits, below the whole argument
        // from the start.
        BitStream codeIn(mBuffer, sizeof(mBuffer));
        EXPECT_EQ(U32(codeIn.readInt(2)), c.code) << c.text;
        if (c.bits >= 0) {
            EXPECT_EQ(out.getCurPos(), c.bits) << c.text;
        }
        char text[1024];
        BitStream in(mBuffer, sizeof(mBuffer));
        connection.unpackString(&in, text);
        EXPECT_EQ(std::string(text), c.arrives) << c.text;
    }
}

TEST_F(NetStringTableTest, ThirtyThirdStringReusesTheLeastRecentlyUsedSlot) {
    makePair();
    std::vector<StringHandle> strings;
    // One string more than there are slots, so the last one has to push another out.
    for (int i = 0; i < 33; i++)
        strings.emplace_back(("piece " + std::to_string(i)).c_str());
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(mClient->checkString(strings[size_t(i)]), U32(i));
    // Slot 0 is used again, so slot 1 is now the least recently used.
    EXPECT_EQ(mClient->checkString(strings[0]), 0u);
    EXPECT_EQ(mClient->checkString(strings[32]), 1u);
    // strings[1] has lost its slot and gives 0, the same number strings[0] gives for its real slot
    // 0. A result of 0 therefore does not show by itself that a string has a slot.
    EXPECT_EQ(mClient->getNetSendId(strings[1]), 0u);
    EXPECT_EQ(mClient->getNetSendId(strings[0]), 0u);
    EXPECT_EQ(mClient->getNetSendId(strings[32]), 1u);

    // Slot 1 was mapped twice, to "piece 1" and then to "piece 32". The mappings must be applied
    // in that order for the newer one to remain.
    exchange(4);
    // The peer holds the newest string of each slot.
    EXPECT_EQ(mServer->translateRemoteStringId(1), strings[32]);
    EXPECT_EQ(mServer->translateRemoteStringId(0), strings[0]);
    EXPECT_TRUE(netTestConsoleHas("Mapping string: piece 32 to index: 1"));
}

TEST_F(NetStringTableTest, HandleTravelsAsTextUntilThePeerConfirmsIt) {
    makePair();
    const StringHandle skin("white marble");
    // Packs on the client and unpacks on the server directly, with no packet in between, and
    // returns the size in bits. Comparing sizes shows whether the text went along.
    auto sendHandle = [&]() {
        BitStream out(mBuffer, sizeof(mBuffer));
        mClient->packStringHandleU(&out, skin);
        const S32 bits = out.getCurPos();
        BitStream in(mBuffer, sizeof(mBuffer));
        const StringHandle got = mServer->unpackStringHandleU(&in);
        EXPECT_EQ(got, skin);
        return bits;
    };
    const S32 beforeAck = sendHandle();
    EXPECT_GT(beforeAck, 2 + 5);
    // The mapping has to reach the server and its confirmation has to come back before the client
    // may send the slot alone: two flag bits and five bits of slot.
    exchange(4);
    EXPECT_EQ(sendHandle(), 2 + 5);
    BitStream out(mBuffer, sizeof(mBuffer));
    mClient->packStringHandleU(&out, StringHandle());
    // An empty handle costs a single flag bit.
    EXPECT_EQ(out.getCurPos(), 1);
}

TEST_F(NetStringTableTest, DemoStartBlockKeepsThePeersSlots) {
    makePair();
    const StringHandle a("castle"), b("tower");
    mClient->checkString(a);
    mClient->checkString(b);
    exchange(4);
    ResizeBitStream block;
    // The server is the receiving end here, so its table writes the slots it learned from the
    // client: 0 for "castle" and 1 for "tower".
    mServer->getStringTable()->writeDemoStartBlock(&block);
    NetConnection restored;
    // Without translation the restored connection would not look remote ids up in its own slots,
    // so this is set before the block is read.
    restored.setTranslatesStrings(true);
    BitStream in(block.getBuffer(), S32(block.getPosition()));
    restored.getStringTable()->readDemoStartBlock(&in);
    EXPECT_EQ(restored.translateRemoteStringId(0), a);
    EXPECT_EQ(restored.translateRemoteStringId(1), b);
    EXPECT_FALSE(restored.translateRemoteStringId(2).isValidString());
}

// A connection being deleted (from a script callback in the middle of its packet, say) maps no
// more of its peer's strings: its table is about to go with it.
TEST_F(NetStringTableTest, AConnectionBeingDeletedMapsNoString) {
    auto* connection = new NetConnection;
    ASSERT_TRUE(connection->registerObject());
    connection->setTranslatesStrings(true);
    const StringHandle castle("castle"), tower("tower");
    connection->mapString(2, castle);
    EXPECT_EQ(connection->translateRemoteStringId(2), castle);
    // The object stays readable after this call, flagged as removed, so the calls below still
    // reach it.
    connection->deleteObject();
    ASSERT_TRUE(connection->isRemoved());
    // Tries both ways in: slot 3 was never filled and must stay empty, slot 2 is filled and must
    // keep "castle".
    connection->mapString(3, tower);
    connection->mapString(2, tower);
    EXPECT_FALSE(connection->translateRemoteStringId(3).isValidString());
    EXPECT_EQ(connection->translateRemoteStringId(2), castle);
}
