/*
 * Checks the table that keeps one stored copy per text and answers with its pointer, so equal
 * names can be compared by address. insert and insertAll add what is absent, lookup and lookupn
 * only search, and a flag chooses between ignoring ASCII case and matching it exactly. The tests
 * compare pointers to prove that two calls met in one entry, and count entries to prove that
 * nothing was added. Later ones cover growth, refused allocations and threads.
 */
#include "core/stringTable.h"
#include "platform/loadScope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The table is one global object. Creating and destroying it around each test gives it 29 buckets
// and no entries at the start, which the exact counts below rely on.
struct StringTableTest : ::testing::Test {
    void SetUp() override { _StringTable::create(); }
    void TearDown() override { _StringTable::destroy(); }
};

TEST(StringTableHash, FoldsAsciiCaseOnly) {
    EXPECT_EQ(_StringTable::hashString("ab"), 262u);
    EXPECT_EQ(_StringTable::hashString("AB"), 262u);
    EXPECT_EQ(_StringTable::hashString("main"), 42u);
    EXPECT_EQ(_StringTable::hashString("Main"), 42u);
    EXPECT_EQ(_StringTable::hashString(""), 0u);
    EXPECT_EQ(_StringTable::hashString("\xC3"), 137u) << "byte 195 uses entry 137";
    // 0xC3 and 0xE3 differ by 0x20, as an ASCII capital and its small letter do, yet they must not
    // be folded together.
    EXPECT_NE(_StringTable::hashString("\xC3"), _StringTable::hashString("\xE3"));
}

TEST_F(StringTableTest, CaseRules) {
    const char* foo = StringTable->insert("Foo");
    EXPECT_EQ(StringTable->insert("FOO"), foo);
    EXPECT_STREQ(foo, "Foo") << "the first form stored wins";
    // An exact match is asked for and only "Foo" is stored, so a second entry is made. From here
    // "Foo" and "foo" both fit a search that ignores case, and the order of entry decides.
    const char* lower = StringTable->insert("foo", true);
    EXPECT_NE(lower, foo);
    EXPECT_STREQ(lower, "foo");
    EXPECT_EQ(StringTable->lookup("FOO"), foo) << "insensitive lookup finds the earlier entry";
    EXPECT_EQ(StringTable->lookup("foo", true), lower);
    EXPECT_EQ(StringTable->lookup("FOO", true), nullptr);
    EXPECT_EQ(StringTable->getItemCount(), 2u);
    EXPECT_EQ(StringTable->lookup("never"), nullptr);
    EXPECT_EQ(StringTable->getItemCount(), 2u);
    const char* high = StringTable->insert("caf\xC3\xA9");
    EXPECT_EQ(StringTable->lookup("CAF\xC3\xA9"), high);
    EXPECT_EQ(StringTable->lookup("caf\xE3\xA9"), nullptr) << "bytes above 127 match exactly";
}

// "al" and "at" share a hash and so a bucket: each must still find only itself.
TEST_F(StringTableTest, EntriesWithOneHashStayApart) {
    // The rest proves something only while these two hashes agree; if the hash changes, another
    // colliding pair is needed.
    ASSERT_EQ(_StringTable::hashString("al"), _StringTable::hashString("at"));
    const char* al = StringTable->insert("al");
    const char* at = StringTable->insert("AT");
    EXPECT_NE(al, at);
    EXPECT_EQ(StringTable->insert("AL"), al);
    EXPECT_EQ(StringTable->lookup("at"), at);
    EXPECT_EQ(StringTable->lookup("at", true), nullptr);
    EXPECT_EQ(StringTable->lookupn("atx", 2), at);
    EXPECT_EQ(StringTable->lookupn("alx", 2, true), al);
    EXPECT_EQ(StringTable->getItemCount(), 2u);
}

TEST_F(StringTableTest, GrowingKeepsTheEarlierFormFirst) {
    const char* first = StringTable->insert("Foo");
    const char* later = StringTable->insert("foo", true);
    // "Foo" and "foo" have one hash and share a bucket at each table size, so moving entries to
    // new buckets must keep their order, or the search that ignores case would start answering
    // "foo".
    for (int i = 0; i < 300; ++i)
        StringTable->insert(("grow" + std::to_string(i)).c_str());
    ASSERT_GT(StringTable->getBucketCount(), 29u);
    EXPECT_EQ(StringTable->lookup("FOO"), first);
    EXPECT_EQ(StringTable->lookup("foo", true), later);
}

// The same buffer interned with other contents each time: every answer is the one for the text it
// holds at the call, under the rule asked for.
TEST_F(StringTableTest, AReusedBufferIsInternedByItsCurrentText) {
    char buffer[16] = "Alpha";
    const char* alpha = StringTable->insert(buffer);
    EXPECT_EQ(StringTable->insert(buffer), alpha);
    std::strcpy(buffer, "ALPHA");
    EXPECT_EQ(StringTable->insert(buffer), alpha);
    const char* upper = StringTable->insert(buffer, true);
    EXPECT_NE(upper, alpha);
    EXPECT_STREQ(upper, "ALPHA");
    EXPECT_EQ(StringTable->insert(buffer), alpha) << "the insensitive rule still answers the first form";
    std::strcpy(buffer, "beta");
    const char* beta = StringTable->insert(buffer);
    EXPECT_STREQ(beta, "beta");
    std::strcpy(buffer, "Alpha");
    EXPECT_EQ(StringTable->insert(buffer, true), alpha);
    EXPECT_EQ(StringTable->insert(buffer), alpha);
    EXPECT_EQ(StringTable->getItemCount(), 3u);
}

char gWritableText[] = "writableStatic";

// Text in the program's read-only data is an entry as it stands; any other text (writable static
// data, the heap, the stack) is copied, so changing it later leaves the entry as it was.
TEST_F(StringTableTest, OnlyReadOnlyProgramTextIsKeptWithoutACopy) {
    static const char kLiteral[] = "readOnlyLiteral";
    EXPECT_EQ(StringTable->insert(kLiteral), kLiteral);
    EXPECT_EQ(StringTable->insert("READONLYLITERAL"), kLiteral);
    EXPECT_EQ(StringTable->lookup(std::string(kLiteral).c_str()), kLiteral);

    std::string heap = "heapText";
    char stack[16] = "stackText";
    for (char* text : {gWritableText, heap.data(), static_cast<char*>(stack)}) {
        std::string before = text;
        const char* entry = StringTable->insert(text);
        EXPECT_NE(entry, text) << before;
        // Overwrites the caller's text only: "heapText" becomes "XeapText", while the entry keeps
        // the old form and the new one is not in the table.
        text[0] = 'X';
        EXPECT_EQ(std::string(entry), before);
        EXPECT_EQ(StringTable->lookup(before.c_str()), entry) << before;
        EXPECT_EQ(StringTable->lookup(text), nullptr) << before;
    }
    EXPECT_EQ(StringTable->getItemCount(), 4u);
}

TEST_F(StringTableTest, LookupnMatchesExactlyLenCharacters) {
    const char* abc = StringTable->insert("ABC");
    StringTable->insert("abcx", true);
    // Only "abc" is compared. The longer entry "abcx" does not match, although it begins the same
    // way.
    EXPECT_EQ(StringTable->lookupn("abcdef", 3), abc);
    EXPECT_EQ(StringTable->lookupn("abcdef", 3, true), nullptr);
    EXPECT_EQ(StringTable->lookupn("abcdef", 2), nullptr);
}

TEST_F(StringTableTest, GrowsAtThe59thEntryAndKeepsPointers) {
    std::vector<const char*> kept;
    // The table holds two entries per bucket: 2 x 29 = 58 still fit. Entry 59 makes it grow to 4 x
    // 29 - 1 = 115 buckets, which carry 230, and entry 231 to 4 x 115 - 1 = 459.
    for (int i = 0; i < 58; ++i)
        kept.push_back(StringTable->insert(("name" + std::to_string(i)).c_str()));
    EXPECT_EQ(StringTable->getBucketCount(), 29u);
    StringTable->insert("NAME0");
    EXPECT_EQ(StringTable->getBucketCount(), 29u) << "a present string never grows the table";
    StringTable->insert("name58");
    EXPECT_EQ(StringTable->getBucketCount(), 115u);
    for (int i = 0; i < 58; ++i) {
        // Growth links the entries anew but does not move their text, so pointers handed out
        // before stay valid.
        EXPECT_STREQ(kept[i], ("name" + std::to_string(i)).c_str());
        EXPECT_EQ(StringTable->lookup(("NAME" + std::to_string(i)).c_str()), kept[i]);
    }
    for (int i = 59; i < 231; ++i)
        StringTable->insert(("name" + std::to_string(i)).c_str());
    EXPECT_EQ(StringTable->getBucketCount(), 459u);
}

TEST_F(StringTableTest, LongerThanABlockIsStoredWhole) {
    std::string big(40000, 'x');
    big.back() = 'y';
    const char* p = StringTable->insert(big.c_str());
    EXPECT_EQ(std::string(p), big);
    const char* after = StringTable->insert("after");
    EXPECT_STREQ(after, "after");
    EXPECT_EQ(StringTable->lookup(big.c_str()), p);
}

TEST_F(StringTableTest, RecreatedTableIsEmpty) {
    StringTable->insert("gone");
    _StringTable::destroy();
    EXPECT_EQ(StringTable, nullptr);
    // This also leaves a table for TearDown to destroy.
    _StringTable::create();
    EXPECT_EQ(StringTable->getBucketCount(), 29u);
    EXPECT_EQ(StringTable->getItemCount(), 0u);
    EXPECT_EQ(StringTable->lookup("gone"), nullptr);
}

TEST_F(StringTableTest, TwoThreadsInternConcurrently) {
    auto work = [](int id, std::vector<const char*>* out) {
        // i % 500 repeats but the trailing i does not, so the 3000 texts differ; both threads
        // insert the same ones in the same order.
        for (int i = 0; i < 3000; ++i)
            out->push_back(StringTable->insert(("shared" + std::to_string(i % 500) + "_" + std::to_string(i)).c_str()));
        (void)id;
    };
    std::vector<const char*> a, b;
    std::thread ta(work, 0, &a), tb(work, 1, &b);
    ta.join();
    tb.join();
    EXPECT_EQ(a, b) << "both threads see the same interned pointers";
    EXPECT_EQ(StringTable->getItemCount(), 3000u);
}

// A batch answers what inserting its texts one after the other would: the first form stored wins,
// case-sensitive texts stay apart, texts already there and repeated in the batch give one entry.
TEST_F(StringTableTest, ABatchAnswersAsInsertsOneAfterTheOther) {
    const char* foo = StringTable->insert("Foo");
    // The flag asks for an exact match. With "Foo" stored before, the batch adds "Bar", "bar",
    // "foo" and the empty text, which makes the five entries counted at the end.
    const _StringTable::Text texts[] = {{"FOO", false}, {"Bar", false}, {"BAR", false}, {"bar", true},
                                        {"Foo", true},  {"foo", true},  {"", false},    {nullptr, false}};
    const char* out[std::size(texts)] = {};
    StringTable->insertAll(texts, std::size(texts), out);
    EXPECT_EQ(out[0], foo);
    EXPECT_STREQ(out[1], "Bar");
    EXPECT_EQ(out[2], out[1]);
    EXPECT_STREQ(out[3], "bar");
    EXPECT_NE(out[3], out[1]);
    EXPECT_EQ(out[4], foo);
    EXPECT_STREQ(out[5], "foo");
    EXPECT_EQ(out[6], StringTable->insert(""));
    EXPECT_EQ(out[7], out[6]) << "no text is the empty name, as for insert";
    EXPECT_EQ(StringTable->lookup("bAR"), out[1]);
    EXPECT_EQ(StringTable->lookup("foo", true), out[5]);
    EXPECT_EQ(StringTable->getItemCount(), 5u);
}

// A batch grows the table once to the size the entries one by one would have grown it to, keeps
// every earlier pointer, and stores texts longer than a pool block whole.
TEST_F(StringTableTest, ABatchGrowsTheTableAsInsertsWould) {
    std::vector<const char*> kept;
    // 50 names here, 181 in the batch and one long text make 232 entries. That passes the 230 that
    // 115 buckets carry, so the batch goes from 29 buckets straight to 459.
    for (int i = 0; i < 50; ++i)
        kept.push_back(StringTable->insert(("name" + std::to_string(i)).c_str()));
    std::vector<std::string> more;
    for (int i = 50; i < 231; ++i)
        more.push_back("name" + std::to_string(i));
    more.push_back(std::string(40000, 'x') + "y");
    // Pointers are taken only after more is complete: a growing vector moves its strings, and a
    // short string's characters can move with it.
    std::vector<_StringTable::Text> texts;
    for (const std::string& t : more)
        texts.push_back({t.c_str(), false});
    std::vector<const char*> out(texts.size());
    StringTable->insertAll(texts.data(), U32(texts.size()), out.data());
    EXPECT_EQ(StringTable->getBucketCount(), 459u);
    EXPECT_EQ(StringTable->getItemCount(), 232u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(StringTable->lookup(("NAME" + std::to_string(i)).c_str()), kept[i]);
    for (size_t i = 0; i < more.size(); ++i) {
        EXPECT_EQ(std::string(out[i]), more[i]);
        EXPECT_EQ(StringTable->lookup(more[i].c_str()), out[i]);
    }
}

// Whichever allocation of a batch a load scope refuses, the table and the heaps stay as they were:
// no text of the batch is found, and the batch after the refusals enters all of them.
TEST_F(StringTableTest, ABatchRefusedAtAnyAllocationEntersNothing) {
    // 57 entries are one short of the 58 that fit in 29 buckets, so the batch has to allocate a
    // larger bucket array as well as its entries, and that step is refused in its turn too.
    for (int i = 0; i < 57; ++i)
        StringTable->insert(("early" + std::to_string(i)).c_str());
    std::vector<std::string> batch;
    for (int i = 0; i < 300; ++i)
        batch.push_back("batch" + std::to_string(i) + std::string(size_t(i % 7) * 9, 'b'));
    batch.push_back(std::string(20000, 'z'));
    std::vector<_StringTable::Text> texts;
    for (const std::string& t : batch)
        texts.push_back({t.c_str(), false});
    std::vector<const char*> out(texts.size());
    const U32 buckets = StringTable->getBucketCount();
    // Refuses the first allocation, then the second and so on. When the batch makes fewer than k
    // allocations none is refused, it enters, and the loop ends.
    for (U64 k = 1;; ++k) {
        SCOPED_TRACE(k);
        const Memory::HeapFigures before = Memory::heapFigures();
        Memory::failScopedAllocation(k);
        const bool entered =
            Memory::tryLoad([&] { StringTable->insertAll(texts.data(), U32(texts.size()), out.data()); });
        // 0 switches the refusal off before the checks run.
        Memory::failScopedAllocation(0);
        if (entered) {
            // At least one round must have been refused, or nothing was tested.
            EXPECT_GT(k, 1u);
            break;
        }
        EXPECT_EQ(Memory::heapFigures(), before);
        EXPECT_EQ(StringTable->getItemCount(), 57u);
        EXPECT_EQ(StringTable->getBucketCount(), buckets);
        for (const std::string& t : batch)
            EXPECT_EQ(StringTable->lookup(t.c_str()), nullptr);
        // Stops the loop if the batch is never accepted.
        ASSERT_LT(k, 100u);
    }
    EXPECT_EQ(StringTable->getItemCount(), 57u + batch.size());
    for (size_t i = 0; i < batch.size(); ++i)
        EXPECT_EQ(StringTable->lookup(batch[i].c_str()), out[i]);
}

// One thread enters texts as a batch while another inserts the same texts one by one: each text
// has one entry, and both threads hold it.
TEST_F(StringTableTest, ABatchAndSingleInsertsOfOneTextMeetInOneEntry) {
    // Names carry the round number, so both sides start each round with texts that are not in the
    // table, and repeating gives their steps other chances to interleave.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> texts;
        for (int i = 0; i < 400; ++i)
            texts.push_back("meet" + std::to_string(round) + "_" + std::to_string(i));
        std::vector<const char*> single(texts.size()), batched(texts.size());
        std::thread one([&] {
            for (size_t i = 0; i < texts.size(); ++i)
                single[i] = StringTable->insert(texts[i].c_str());
        });
        std::vector<_StringTable::Text> batch;
        for (const std::string& t : texts)
            batch.push_back({t.c_str(), false});
        StringTable->insertAll(batch.data(), U32(batch.size()), batched.data());
        // The thread uses this round's vectors by reference, so it has to finish before they are
        // compared or go out of scope.
        one.join();
        EXPECT_EQ(single, batched) << "round " << round;
    }
    EXPECT_EQ(StringTable->getItemCount(), 20u * 400u);
}

} // namespace
