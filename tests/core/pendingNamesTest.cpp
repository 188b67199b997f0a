#include "core/pendingNames.h"

#include "platform/loadScope.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct PendingNamesTest : ::testing::Test {
    void SetUp() override { _StringTable::create(); }
    void TearDown() override { _StringTable::destroy(); }
};

// Inside a set a new name is held, not interned: one copy per text under the table's case rule,
// the table's own entry for a text it has, and nothing in the table until the load is accepted.
TEST_F(PendingNamesTest, NamesAreHeldUntilTheLoadIsAccepted) {
    const char* known = StringTable->insert("Known");
    StringTableEntry field = nullptr;
    StringTableEntry sensitive = nullptr;
    {
        PendingNames names;
        EXPECT_EQ(PendingNames::current(), &names);
        EXPECT_EQ(PendingNames::name("KNOWN"), known);
        StringTableEntry held = PendingNames::name("Fresh");
        EXPECT_STREQ(held, "Fresh");
        EXPECT_TRUE(names.holds(held));
        EXPECT_EQ(PendingNames::name("FRESH"), held) << "one held copy for every form of a text";
        sensitive = PendingNames::name("FRESH", true);
        EXPECT_NE(sensitive, held);
        PendingNames::assign(field, "fresh");
        EXPECT_EQ(field, held);
        EXPECT_EQ(StringTable->lookup("fresh"), nullptr);
        EXPECT_EQ(StringTable->getItemCount(), 1u);

        names.intern();
        const char* entry = StringTable->lookup("fresh");
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry, "Fresh") << "the first form held is the one stored";
        EXPECT_EQ(field, entry);
        EXPECT_EQ(names.resolve(held), entry);
        EXPECT_EQ(names.resolve(known), known);
        EXPECT_EQ(names.resolve(sensitive), StringTable->lookup("FRESH", true));
        EXPECT_EQ(PendingNames::name("fresh"), entry) << "after the intern the set answers entries";
        sensitive = names.resolve(sensitive);
    }
    EXPECT_EQ(PendingNames::current(), nullptr);
    EXPECT_STREQ(sensitive, "FRESH");
    EXPECT_EQ(StringTable->getItemCount(), 3u);
    StringTableEntry outside = PendingNames::name("Outside");
    EXPECT_EQ(outside, StringTable->lookup("outside")) << "outside a set, interned at once";
}

// A set that ends without intern gives the table nothing and the heaps back what it held.
TEST_F(PendingNamesTest, ASetEndedWithoutInternLeavesNoTrace) {
    StringTable->insert("warm");
    const Memory::HeapFigures before = Memory::heapFigures();
    {
        PendingNames names;
        for (int i = 0; i < 500; ++i)
            PendingNames::name(("dropped" + std::to_string(i) + std::string(40, 'd')).c_str());
        EXPECT_EQ(names.heldCount(), 500u);
    }
    EXPECT_EQ(StringTable->getItemCount(), 1u);
    EXPECT_EQ(StringTable->lookup("dropped0"), nullptr);
    EXPECT_EQ(Memory::heapFigures(), before);
}

// Sets nest: the innermost takes the names, and its intern enters only its own.
TEST_F(PendingNamesTest, TheInnermostSetTakesTheNames) {
    PendingNames outer;
    StringTableEntry a = PendingNames::name("outerName");
    {
        PendingNames inner;
        StringTableEntry b = PendingNames::name("innerName");
        EXPECT_FALSE(outer.holds(b));
        EXPECT_TRUE(inner.holds(b));
        inner.intern();
    }
    EXPECT_NE(StringTable->lookup("innerName"), nullptr);
    EXPECT_EQ(StringTable->lookup("outerName"), nullptr);
    EXPECT_EQ(PendingNames::current(), &outer);
    outer.intern();
    EXPECT_EQ(outer.resolve(a), StringTable->lookup("outerName"));
}

// A load accepted after another thread interned one of its held names gets that very entry, so
// names stay one pointer per text whoever interned them first.
TEST_F(PendingNamesTest, AnotherThreadsEntryForAHeldNameIsTheOneTheLoadGets) {
    PendingNames names;
    std::vector<StringTableEntry> held;
    for (int i = 0; i < 200; ++i)
        held.push_back(PendingNames::name(("race" + std::to_string(i)).c_str()));
    std::vector<const char*> theirs(held.size());
    std::thread other([&] {
        for (size_t i = 0; i < held.size(); i += 2)
            theirs[i] = StringTable->insert(("RACE" + std::to_string(i)).c_str());
    });
    other.join();
    names.intern();
    for (size_t i = 0; i < held.size(); ++i) {
        const char* entry = names.resolve(held[i]);
        EXPECT_EQ(entry, StringTable->lookup(("race" + std::to_string(i)).c_str()));
        if (i % 2 == 0) {
            EXPECT_EQ(entry, theirs[i]);
        }
    }
}

// An intern refused inside a load scope leaves the table as it was and the names still held, so
// the refused load takes them down with it.
TEST_F(PendingNamesTest, ARefusedInternEntersNone) {
    const Memory::HeapFigures before = Memory::heapFigures();
    for (U64 k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        StringTableEntry field = nullptr;
        Memory::failScopedAllocation(k);
        const bool accepted = Memory::tryLoad([&] {
            PendingNames names;
            for (int i = 0; i < 300; ++i)
                PendingNames::name(("refused" + std::to_string(i)).c_str());
            PendingNames::assign(field, std::string(20000, 'r').c_str());
            names.intern();
        });
        Memory::failScopedAllocation(0);
        EXPECT_FALSE(accepted);
        EXPECT_EQ(StringTable->getItemCount(), 0u);
        EXPECT_EQ(StringTable->lookup("refused0"), nullptr);
        EXPECT_EQ(Memory::heapFigures(), before);
    }
}

} // namespace
