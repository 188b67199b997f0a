// Profiling scopes. No profiler is installed in this system: gProfiler stays null, so a scope
// costs one first-time construction of its root and two null tests. The timer pair works.
#pragma once

#include "platform/platformThread.h"
#include "platform/types.h"

// Keeps nothing of the name it is given; its objects serve only as distinct addresses to hand to
// hashPush.
class ProfilerRoot {
public:
    explicit ProfilerRoot(const char*) {}
};

class ProfilerRootData {
public:
    // Resets the installed profiler when there is one; with gProfiler null, only the field
    // defaults below apply.
    ProfilerRootData();
    bool mEnabled = true;
    F64 mTotalTime = 0.0;
    F64 mSubTime = 0.0;
    U32 mTotalInvokeCount = 0;
};

class ProfilerInstance {
public:
    void hashPush(ProfilerRoot*) {}
    void hashPop() {}
    void validate() {}
    void dump() {}
    void enable(bool) {}
    void dumpToConsole() {}
    void growRoots() {}
    void printFunc() {}
    void printSortedRootData() {}
    void profilerDataDumpRecurse() {}
    void resetStat() {}
};

// The calls have empty bodies, so installing an object of this class would still measure nothing.
class Profiler {
public:
    void hashPush(ProfilerRoot*) {}
    void hashPop() {}
    void enable(bool) {}
    void dumpToConsole() {}
    void reset() {}
    void resetStat() {}
    void addFrame() {}
    // Both lookups answer null, so a caller must test the result before using it.
    static ProfilerInstance* getCurrentInstance() { return nullptr; }
    static ProfilerInstance* getInstanceByID(U32) { return nullptr; }

private:
    // Its constructor takes a number from TlsIndex, so building a Profiler shifts the index of
    // every ThreadStorage made after it.
    ThreadStorage mInstance;
};

extern Profiler* gProfiler;

ProfilerRoot* profilerGetRoot(const char* name);

// Stores the real milliseconds in time[0].
void startHighResolutionTimer(U32 time[2]);
// The real milliseconds since startHighResolutionTimer.
U32 endHighResolutionTimer(U32 time[2]);

// The name is pasted into a variable name, so it must be valid inside an identifier and can appear
// once per block. The static root is built the first time control passes here. The macro expands
// to several statements and needs braces under an if.
#define PROFILE_START(name)                                                                                            \
    static ProfilerRoot pdata##name##obj(#name);                                                                       \
    if (gProfiler)                                                                                                     \
        gProfiler->hashPush(&pdata##name##obj);

// Takes no name, so pairs must nest, and every path out of the section needs its own PROFILE_END.
#define PROFILE_END()                                                                                                  \
    if (gProfiler)                                                                                                     \
        gProfiler->hashPop();

// Ties the pop to the end of a block, so early returns and exceptions are covered too. gProfiler
// is tested again on destruction; it must not change between null and set while a scope is open,
// or pushes and pops no longer match.
class ScopedProfiler {
public:
    explicit ScopedProfiler(ProfilerRoot* root) {
        if (gProfiler)
            gProfiler->hashPush(root);
    }
    ~ScopedProfiler() {
        if (gProfiler)
            gProfiler->hashPop();
    }
};

#define PROFILE_SCOPE(name)                                                                                            \
    static ProfilerRoot pdata##name##obj(#name);                                                                       \
    ScopedProfiler scopedProfiler##name##obj(&pdata##name##obj);
