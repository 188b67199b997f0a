// Pseudo-random generators: the Park-Miller minimal standard (MRandomLCG) and the R250
// shift-register generator (MRandomR250). gRandGen serves mRandI/mRandF and the scripts.
#pragma once

#include "platform/types.h"

class MRandomGenerator {
protected:
    S32 mSeed = 0;

public:
    virtual ~MRandomGenerator() = default;
    virtual void setSeed(S32 s) = 0;
    virtual U32 randI() = 0;
    // randI() as unsigned times 2^-31.
    virtual F32 randF();
    S32 getSeed() const { return mSeed; }
};

// Where a recorded run keeps the global seed; the application journal installs one.
class RandomSeedJournal {
public:
    virtual ~RandomSeedJournal() = default;
    virtual bool isPlaying() const = 0;
    virtual bool isRecording() const = 0;
    // Reads the recorded seed; false when the journal has none left.
    virtual bool readSeed(U32& seed) = 0;
    virtual void writeSeed(U32 seed) = 0;
};

class MRandomLCG : public MRandomGenerator {
public:
    // Seeds from the shared default-seed sequence.
    MRandomLCG();
    explicit MRandomLCG(S32 s) { setSeed(s); }
    void setSeed(S32 s) override { mSeed = s; }
    U32 randI() override;

    // Seeds gRandGen, through the journal when one is recording or playing back.
    static void setGlobalRandSeed(U32 seed);
    static void setJournal(RandomSeedJournal* journal);
    static RandomSeedJournal* getJournal();
};

class MRandomR250 : public MRandomGenerator {
    U32 mBuffer[250];
    S32 mIndex = 0;

public:
    MRandomR250();
    explicit MRandomR250(S32 s) { setSeed(s); }
    void setSeed(S32 s) override;
    U32 randI() override;
};

// The default-seed sequence and the last seed given to the global generator.
extern S32 msSeed;
extern S32 gRandGenSeed;
extern MRandomLCG gRandGen;

// Draws the next default seed (0..32767).
S32 mNextDefaultSeed();

// lo + (r mod (hi - lo + 1)) with both ends included, whichever order i and n come in.
S32 mRandI(S32 i, S32 n);
// lo + randF * (hi - lo).
F32 mRandF(F32 i, F32 n);
