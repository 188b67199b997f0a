/*
 * Checks Vector<int> and two power-of-two helpers against worked values; the size test runs its
 * table on one vector, so each row starts from the state the row before left.
 */
#include "core/bitOps.h"
#include "core/tVector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> items(const Vector<int>& v) {
    return std::vector<int>(v.begin(), v.end());
}

TEST(Vector, GrowsInStepsOf16) {
    Vector<int> v;
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.address(), nullptr);
    for (int i = 0; i < 16; ++i)
        v.push_back(i);
    EXPECT_EQ(v.capacity(), 16u);
    v.push_back(16);
    EXPECT_EQ(v.capacity(), 32u);
    EXPECT_EQ(v.size(), 17u);
    EXPECT_EQ(v.last(), 16);
}

TEST(Vector, SizeChangesFollowTheCapacityRules) {
    // Capacity goes in multiples of 16, so 40 elements need 48. setSize, clear and reserve keep a
    // larger array, while compact and resize shrink it: resize(3) takes 48 down to 16.
    // decrement(5) with 3 elements stops at 0.
    struct Step {
        const char* op;
        U32 arg;
        U32 count;
        U32 capacity;
    } steps[] = {
        {"setSize", 40, 40, 48},   {"setSize", 10, 10, 48}, {"compact", 0, 10, 16}, {"clear", 0, 0, 16},
        {"reserve", 5, 0, 16},     {"reserve", 33, 0, 48},  {"resize", 3, 3, 16},   {"decrement", 5, 0, 16},
        {"increment", 20, 20, 32}, {"resize", 0, 0, 0},
    };
    Vector<int> v;
    for (const Step& s : steps) {
        std::string op = s.op;
        if (op == "setSize")
            v.setSize(s.arg);
        else if (op == "compact")
            v.compact();
        else if (op == "clear")
            v.clear();
        else if (op == "reserve")
            v.reserve(s.arg);
        else if (op == "resize")
            v.resize(s.arg);
        else if (op == "decrement")
            v.decrement(s.arg);
        else if (op == "increment")
            v.increment(s.arg);
        EXPECT_EQ(v.size(), s.count) << op << " " << s.arg;
        EXPECT_EQ(v.capacity(), s.capacity) << op << " " << s.arg;
    }
    EXPECT_EQ(v.address(), nullptr) << "resize(0) frees the array";
}

TEST(Vector, InsertEraseAndMergeMoveElements) {
    Vector<int> v;
    for (int x : {1, 2, 3})
        v.push_back(x);
    // The last element fills the gap, so 1, 2, 3 becomes 3, 2; erase(2) below keeps the order
    // instead.
    v.erase_fast(0);
    EXPECT_EQ(items(v), (std::vector<int>{3, 2}));
    v.push_front(9);
    v.insert(1);
    v[1] = 7;
    EXPECT_EQ(items(v), (std::vector<int>{9, 7, 3, 2}));
    v.erase(2);
    v.pop_front();
    EXPECT_EQ(items(v), (std::vector<int>{7, 2}));
    Vector<int> w(v);
    w.merge(v);
    w.merge(Vector<int>());
    EXPECT_EQ(items(w), (std::vector<int>{7, 2, 7, 2}));
    w.push_back(w[0]); // an element of the array itself survives the move
    EXPECT_EQ(w.last(), 7);
    v.pop_back();
    v.pop_back();
    // Only two elements were left, so this call meets an empty vector and must leave it empty.
    v.pop_back();
    EXPECT_TRUE(v.empty());
}

// getBinLog2 rounds down, so 5 gives 2, and zero gives -1. Above 0x80000000 the next power of two,
// 2^32, does not fit in U32, and getNextPow2 gives 0.
TEST(BitOps, NextPow2AndBinLog2) {
    struct {
        U32 v, pow2;
        S32 log2;
    } cases[] = {{0, 0, -1},          {1, 1, 0}, {3, 4, 1},  {4, 4, 2},
                 {5, 8, 2},           {8, 8, 3}, {9, 16, 3}, {0x80000000u, 0x80000000u, 31},
                 {0x80000001u, 0, 31}};
    for (auto& c : cases) {
        EXPECT_EQ(getNextPow2(c.v), c.pow2) << c.v;
        EXPECT_EQ(getBinLog2(c.v), c.log2) << c.v;
    }
}

} // namespace
