/*
 * Pins the output of the two random generators, the chain of default seeds, the ranged draws and
 * the seed journal. Sequence tests mostly use local generators, while others change the shared
 * msSeed, gRandGen or journal pointer. msSeed and the pointer are put back afterwards; gRandGen
 * stays reseeded, so a test that depends on its values must seed it first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "math/mRandom.h"
#include "math/mathUtils.h"

TEST(MRandom, ParkMillerSequence) {
    MRandomLCG g(1);
    // The first draw from seed 1 is the multiplier itself and the second is its square. The last
    // value drawn is also the new seed.
    EXPECT_EQ(g.randI(), 16807u);
    EXPECT_EQ(g.randI(), 282475249u);
    EXPECT_EQ(g.randI(), 1622650073u);
    EXPECT_EQ(g.getSeed(), 1622650073);

    // One past 127773, the quotient of 2^31 - 1 by 16807 (remainder 2836). Quotient and remainder
    // of the seed are both 1, giving 16807 - 2836 = 13971.
    MRandomLCG schrage(127774);
    EXPECT_EQ(schrage.randI(), 13971u);

    // The 10,000th value of the minimal standard from seed 1.
    MRandomLCG longRun(1);
    U32 v = 0;
    for (int i = 0; i < 10000; ++i)
        v = longRun.randI();
    EXPECT_EQ(v, 1043618065u);

    MRandomLCG zero(0);
    EXPECT_EQ(zero.randI(), 0u);

    // This seed is negative as an S32, yet its draws must come out positive.
    MRandomLCG negative(S32(0xDEADBEEF));
    EXPECT_EQ(negative.randI(), 1624390889u);
    EXPECT_GT(S32(negative.randI()), 0);
}

TEST(MRandom, RandFScalesByTwoToMinus31) {
    MRandomLCG g(1);
    EXPECT_FLOAT_EQ(g.randF(), F32(16807 * 4.656612873077393e-10));
}

// 2^31 - 2 times 2^-31 rounds to 1 as a float: the draw stays the largest float below 1.
TEST(MRandom, RandFOfTheLargestDrawStaysBelowOne) {
    // 739806647 * 16807 is -1 modulo 2^31 - 1, so the first draw is already the largest, 2^31 - 2.
    MRandomLCG g(739806647);
    const F32 f = g.randF();
    EXPECT_LT(f, 1.0f);
    // 0.9999999f is stored as about 0.99999988, so the two bounds leave room for 0.99999994 alone.
    EXPECT_GT(f, 0.9999999f);
}

TEST(MRandom, DefaultSeedSequence) {
    // gRandGen took the first value at start-up.
    S32 saved = msSeed;
    msSeed = 0x5208DD0D;
    EXPECT_EQ(mNextDefaultSeed(), 29377);
    EXPECT_EQ(mNextDefaultSeed(), 15336);
    EXPECT_EQ(mNextDefaultSeed(), 2525);
    // Default construction of either class takes the next value of the same chain, so the order of
    // these declarations matters.
    MRandomLCG fourth;
    EXPECT_EQ(fourth.getSeed(), 22453);
    MRandomR250 fifth;
    EXPECT_EQ(fifth.getSeed(), 9581);
    msSeed = saved;
}

namespace {
#include "randomReference.inc"
} // namespace

TEST(MRandom, R250MatchesIndependentSequence) {
    for (const auto& ref : kR250) {
        MRandomR250 g(ref.seed);
        for (U32 v : ref.values)
            EXPECT_EQ(g.randI(), v) << "seed " << ref.seed;
        U32 last = 0;
        // Carries on after eight stored values, so the last pass makes draw 1000. The start must
        // match the length of ref.values.
        for (int i = 8; i < 1000; ++i)
            last = g.randI();
        EXPECT_EQ(last, ref.value1000) << "seed " << ref.seed;
    }
}

TEST(MRandom, R250StaysInRangeAndIsDeterministic) {
    MRandomR250 a(12345), b(12345), c(54321);
    bool differs = false;
    for (int i = 0; i < 2000; ++i) {
        const U32 va = a.randI();
        EXPECT_LE(va, 2147483647u);
        EXPECT_EQ(va, b.randI());
        // Different seeds may agree on a single draw, so one difference anywhere is enough.
        differs |= va != c.randI();
    }
    EXPECT_TRUE(differs);
}

TEST(MRandom, RangedDrawsIncludeBothEnds) {
    gRandGen.setSeed(42);
    bool sawLo = false, sawHi = false;
    for (int i = 0; i < 500; ++i) {
        // The bounds are given in reverse on purpose; the draw must still cover 2 to 5 inclusive.
        const S32 v = mRandI(5, 2);
        EXPECT_GE(v, 2);
        EXPECT_LE(v, 5);
        sawLo |= v == 2;
        sawHi |= v == 5;
        EXPECT_EQ(mRandI(3, 3), 3);
        const F32 f = mRandF(1.0f, 0.0f);
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);
    }
    EXPECT_TRUE(sawLo && sawHi);
    // The full 32-bit span must not divide by zero.
    (void)mRandI(S32(0x80000000), 0x7FFFFFFF);
}

namespace {

class FakeJournal : public RandomSeedJournal {
public:
    bool playing = false;
    bool recording = false;
    std::vector<U32> records;
    size_t readPos = 0;

    bool isPlaying() const override { return playing; }
    bool isRecording() const override { return recording; }
    bool readSeed(U32& seed) override {
        // A spent journal leaves seed untouched and returns false.
        if (readPos >= records.size())
            return false;
        seed = records[readPos++];
        return true;
    }
    void writeSeed(U32 seed) override { records.push_back(seed); }
};

} // namespace

TEST(MRandom, GlobalSeedGoesThroughJournal) {
    FakeJournal journal;
    MRandomLCG::setJournal(&journal);

    journal.recording = true;
    MRandomLCG::setGlobalRandSeed(777);
    ASSERT_EQ(journal.records.size(), 1u);
    EXPECT_EQ(journal.records[0], 777u);
    EXPECT_EQ(gRandGen.getSeed(), 777);
    const U32 recordedFirst = gRandGen.randI();

    journal.recording = false;
    journal.playing = true;
    MRandomLCG::setGlobalRandSeed(5); // ignored in playback
    EXPECT_EQ(journal.readPos, 1u);
    EXPECT_EQ(gRandGenSeed, 777);
    EXPECT_EQ(gRandGen.randI(), recordedFirst);

    // The journal is a local object, so it must be detached before it goes out of scope.
    MRandomLCG::setJournal(nullptr);
    MRandomLCG::setGlobalRandSeed(9);
    EXPECT_EQ(gRandGen.getSeed(), 9);
}

TEST(MRandom, UtilityGeneratorSeed) {
    MRandomLCG fresh(S32(0xDEADBEEF));
    EXPECT_EQ(fresh.randI(), 1624390889u);
}
