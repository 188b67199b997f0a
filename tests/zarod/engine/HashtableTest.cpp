#include "zarod/engine/CGHashtable.h"

#include <gtest/gtest.h>

namespace {

CGHashentry entry(U32 high, U32 low, S16 depth, U8 flags, S32 score) {
    CGHashentry e;
    e.keyHigh = high;
    e.keyLow = low;
    e.depth = depth;
    e.flags = flags;
    e.score = score;
    e.move = CGMove(0x41, WPAWN, 0x43, 0x07);
    return e;
}

} // namespace

TEST(Hashtable, EmptyTableFindsNothing) {
    CGHashtable t;
    CGHashentry out;
    EXPECT_FALSE(t.Get(CGHashkey(0, 0), out)); // no array yet
    t.Allocate(16);
    EXPECT_FALSE(t.Get(CGHashkey(0, 0), out));
    EXPECT_FALSE(t.Get(CGHashkey(5, 3), out));
    EXPECT_EQ(t.age(), 127);
}

TEST(Hashtable, ReplacementRule) {
    CGHashtable t;
    t.Allocate(16);
    CGHashentry out;

    CGHashentry deep = entry(1, 0x13, 5, 4, 50);
    t.Put(deep);
    ASSERT_TRUE(t.Get(CGHashkey(1, 0x13), out));
    EXPECT_EQ(out.age, 127);
    EXPECT_EQ(deep.age, 127); // the caller's copy is stamped too

    // Another position in the same bucket, shallower, same search: dropped.
    CGHashentry shallow = entry(2, 0x23, 3, 4, 10);
    t.Put(shallow);
    EXPECT_FALSE(t.Get(CGHashkey(2, 0x23), out));
    // The same position shallower: always replaces.
    CGHashentry same = entry(1, 0x13, 2, 1, 7);
    t.Put(same);
    ASSERT_TRUE(t.Get(CGHashkey(1, 0x13), out));
    EXPECT_EQ(out.score, 7);

    // Equal depth, other position: replaces unless the old is exact and the new a bound.
    CGHashentry exact = entry(3, 0x33, 2, 4, 1);
    t.Put(exact); // replaces the bound at equal depth
    ASSERT_TRUE(t.Get(CGHashkey(3, 0x33), out));
    CGHashentry bound = entry(4, 0x43, 2, 2, 9);
    t.Put(bound);
    EXPECT_FALSE(t.Get(CGHashkey(4, 0x43), out));
    CGHashentry exact2 = entry(4, 0x43, 2, 4, 9);
    t.Put(exact2);
    EXPECT_TRUE(t.Get(CGHashkey(4, 0x43), out));

    // A new search gives way to anything.
    t.increaseAge();
    CGHashentry young = entry(5, 0x53, 0, 1, 3);
    t.Put(young);
    EXPECT_TRUE(t.Get(CGHashkey(5, 0x53), out));
    EXPECT_EQ(out.age, 126);

    t.Clear();
    EXPECT_FALSE(t.Get(CGHashkey(5, 0x53), out));
    EXPECT_EQ(t.age(), 127);
}

TEST(Hashtable, AgeWraps) {
    CGHashtable t;
    t.Allocate(2);
    for (int i = 0; i < 127; ++i)
        t.increaseAge();
    EXPECT_EQ(t.age(), 0);
    t.increaseAge();
    EXPECT_EQ(t.age(), 127);
}
