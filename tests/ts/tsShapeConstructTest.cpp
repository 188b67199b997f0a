// The shape constructor datablock: preload imports every entry once, pack and unpack.
#include "shapeTestUtil.h"

#include "core/bitStream.h"
#include "core/stringTable.h"
#include "ts/tsShapeConstruct.h"

using namespace shapetest;

namespace {

// Constructors from make() stay in owned until the fixture is destroyed, so a shape taken from one
// remains in use while others preload the same base shape. The expected counts rest on
// sample-v25.dts starting with two sequences and each import of sample.dsq adding two.
class ShapeConstructor : public ::testing::Test {
protected:
    void SetUp() override { mountFixtures(); }
    static StringTableEntry st(const char* s) { return StringTable->insert(s, true); }
    TSShapeConstructor* make(std::initializer_list<std::pair<int, const char*>> entries) {
        auto* c = new TSShapeConstructor;
        c->baseShape = st("sample-v25.dts");
        for (auto& [slot, text] : entries)
            c->sequence[slot] = st(text);
        owned.emplace_back(c);
        return c;
    }
    std::vector<std::unique_ptr<TSShapeConstructor>> owned;
    char error[256] = {};
};

TEST_F(ShapeConstructor, PreloadStopsAtTheFirstEmptyEntryAndImportsOnce) {
    TSShapeConstructor* c = make({{0, "sample.dsq"}, {2, "sample.dsq\trun"}});
    ASSERT_TRUE(c->preload(false, error));
    TSShape* shape = c->shape.getObject();
    // Slot 1 is empty, so slot 2 is not reached: 2 + 2 sequences, where importing both entries
    // would give 6.
    EXPECT_EQ(shape->sequences.size(), 4u);
    EXPECT_TRUE(shape->getSequencesConstructed());
    ASSERT_TRUE(c->preload(false, error));
    EXPECT_EQ(shape->sequences.size(), 4u);
    // A second constructor of the same shape adds nothing either.
    TSShapeConstructor* other = make({{0, "sample.dsq"}});
    ASSERT_TRUE(other->preload(false, error));
    EXPECT_EQ(shape->sequences.size(), 4u);
}

TEST_F(ShapeConstructor, PackedEntriesCloseUpAndTheLastSequenceIsRenamed) {
    TSShapeConstructor* sender = make({{0, "sample.dsq"}, {2, "sample.dsq\t run"}});
    U8 buf[1024];
    BitStream out(buf, sizeof(buf));
    sender->packData(&out);
    BitStream in(buf, sizeof(buf));
    TSShapeConstructor receiver;
    receiver.unpackData(&in);
    EXPECT_STREQ(receiver.baseShape, "sample-v25.dts");
    EXPECT_STREQ(receiver.sequence[0], "sample.dsq");
    // The entry of slot 2 arrives in slot 1 with its text unchanged. Had the gap been kept, the
    // receiver's preload would stop before it.
    EXPECT_STREQ(receiver.sequence[1], "sample.dsq\t run");
    EXPECT_EQ(receiver.sequence[2], nullptr);
    ASSERT_TRUE(receiver.preload(false, error));
    TSShape* shape = receiver.shape.getObject();
    // Both imports run, 2 + 2 + 2. The text after the tab, without its leading space, names the
    // last sequence, index 5.
    ASSERT_EQ(shape->sequences.size(), 6u);
    EXPECT_STREQ(shape->getName(shape->sequences.back().nameIndex), "run");
    EXPECT_EQ(shape->findSequence("run"), 5);
}

TEST_F(ShapeConstructor, MissingAndBrokenEntries) {
    TSShapeConstructor* c = make({{0, "sample.dsq"}, {1, "missing.dsq"}});
    EXPECT_FALSE(c->preload(false, error));
    EXPECT_STREQ(error, "Missing sequence missing.dsq for sample-v25.dts");
    TSShape* shape = c->shape.getObject();
    // The first entry's sequences stay in the shape after the second entry fails, but the shape is
    // not marked as constructed.
    EXPECT_EQ(shape->sequences.size(), 4u);
    EXPECT_FALSE(shape->getSequencesConstructed());
    // A second preload does not import the first entry again.
    EXPECT_FALSE(c->preload(false, error));
    EXPECT_EQ(shape->sequences.size(), 4u);

    // A shape file in a sequence slot is found but fails to load, so the message differs from that
    // of a missing file.
    TSShapeConstructor* broken = make({{0, "sample-v22.dts"}});
    EXPECT_FALSE(broken->preload(false, error));
    EXPECT_STREQ(error, "Load sequence sample-v22.dts failed for sample-v25.dts");
    EXPECT_EQ(shape->sequences.size(), 4u);

    TSShapeConstructor* escaping = make({{0, "../ts/sample.dsq"}});
    EXPECT_FALSE(escaping->preload(false, error));
    EXPECT_STREQ(error, "Missing sequence ../ts/sample.dsq for sample-v25.dts");

    TSShapeConstructor* noShape = make({});
    noShape->baseShape = st("../ts/sample-v25.dts");
    EXPECT_FALSE(noShape->preload(false, error));
}

} // namespace
