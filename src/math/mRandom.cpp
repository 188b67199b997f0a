#include "math/mRandom.h"

S32 msSeed = 0x5208DD0D;
S32 gRandGenSeed = 0x5208DD0D;
MRandomLCG gRandGen;

namespace {

RandomSeedJournal* sJournal = nullptr;

constexpr S32 kModulus = 2147483647;
constexpr S32 kMultiplier = 16807;
constexpr S32 kQuotient = 127773; // modulus div multiplier
constexpr S32 kRemainder = 2836;  // modulus mod multiplier

} // namespace

S32 mNextDefaultSeed() {
    msSeed = S32(((U32(msSeed) * 22695477u + 1u) >> 16) & 0x7FFF);
    return msSeed;
}

F32 MRandomGenerator::randF() {
    const F64 exact = F64(randI()) * 4.656612873077393e-10;
    const F32 f = F32(exact);
    // The nearest float to a value just under 1 is 1 itself: a draw below 1 stays below it, so
    // the generator's draws keep their range [0, 1).
    return exact < 1.0 && f >= 1.0f ? 0x1.fffffep-1f : f;
}

MRandomLCG::MRandomLCG() {
    setSeed(mNextDefaultSeed());
}

U32 MRandomLCG::randI() {
    S32 v;
    if (mSeed > kQuotient) {
        // Schrage's decomposition keeps every product inside 32 bits.
        v = (mSeed % kQuotient) * kMultiplier - (mSeed / kQuotient) * kRemainder;
        if (v <= 0)
            v += kModulus;
    } else {
        v = S32(U32(mSeed) * U32(kMultiplier)) % kModulus;
    }
    mSeed = v;
    return U32(v);
}

void MRandomLCG::setJournal(RandomSeedJournal* journal) {
    sJournal = journal;
}

RandomSeedJournal* MRandomLCG::getJournal() {
    return sJournal;
}

void MRandomLCG::setGlobalRandSeed(U32 seed) {
    if (sJournal && sJournal->isPlaying()) {
        U32 recorded = 0;
        if (sJournal->readSeed(recorded))
            gRandGenSeed = S32(recorded);
    } else {
        gRandGenSeed = S32(seed);
        if (sJournal && sJournal->isRecording())
            sJournal->writeSeed(seed);
    }
    gRandGen.setSeed(gRandGenSeed);
}

MRandomR250::MRandomR250() {
    setSeed(mNextDefaultSeed());
}

void MRandomR250::setSeed(S32 s) {
    mSeed = s;
    mIndex = 0;
    MRandomLCG lcg(s);
    for (U32& word : mBuffer)
        word = lcg.randI();
    for (U32& word : mBuffer)
        if (lcg.randI() > 0x40000000u)
            word |= 0x80000000u;
    // Forces 32 linearly independent words so the sequence cannot collapse.
    for (U32 k = 0; k < 32; ++k) {
        U32& word = mBuffer[7 * k + 3];
        word = (word & (0xFFFFFFFFu >> k)) | (0x80000000u >> k);
    }
}

U32 MRandomR250::randI() {
    const S32 i = mIndex;
    const S32 j = i < 147 ? i + 103 : i - 147;
    mBuffer[i] ^= mBuffer[j];
    mIndex = i == 249 ? 0 : i + 1;
    return mBuffer[i] >> 1;
}

S32 mRandI(S32 i, S32 n) {
    const S32 lo = i < n ? i : n;
    const S32 hi = i < n ? n : i;
    const U32 span = U32(hi) - U32(lo) + 1u;
    const U32 r = gRandGen.randI();
    // A span covering all 32-bit values wraps to 0; every draw is then in range.
    return S32(U32(lo) + (span == 0 ? r : r % span));
}

F32 mRandF(F32 i, F32 n) {
    const F32 lo = i < n ? i : n;
    const F32 hi = i < n ? n : i;
    return lo + gRandGen.randF() * (hi - lo);
}
