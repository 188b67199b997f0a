// The tripwire: proof that every door of outside data opens a load scope.
//
// Each source of outside bytes (a disc file, a written file, an archive member, the flash store,
// the journal, a packet, a remote console line) calls noteOutsideRead as it hands bytes to the
// engine. A read made while this thread is inside no load scope is recorded with its call stack,
// unless a BoundedReads marker is alive on the thread: such a read costs no memory sized by the
// data (a fixed buffer refilled as it plays), and the marker says why. Likewise every allocation
// of kLargeAllocation bytes or more made outside a scope is recorded, unless an EngineOwned marker
// says the block is the engine's own (or an OSHostOwned, sdk/os/osHostMemory.h, the system's). A fallible request (dTryMalloc and its kin) is a door of its
// own: its refusal is handled where it is made, so it is never recorded.
//
// A marker is a claim with a number: it states its bound in bytes, computed where it stands from
// the engine's own constants (table sizes, the video mode, fixed buffers, a count of the engine's
// objects times their size). Armed, the tripwire checks the claim against the innermost live
// marker of its kind: a read of more bytes than a BoundedReads bound, or large blocks made under
// an EngineOwned that together pass its bound, are recorded as sites like any other, naming the
// marker's reason. Only the large blocks the tripwire sees count against an EngineOwned bound. An
// OSHostOwned's bound is checked the same way; while one lives it answers before any EngineOwned.
//
// The tripwire is armed by the environment, read once per process:
//   BRASK_TRIPWIRE=fail         at exit, every recorded site is printed to stderr with its stack,
//                               and a process that recorded any ends with exit code 70; a site
//                               whose first frame past the allocator and the streams is a test's
//                               own code is left out (the test is the door there), but never
//                               a marker's bound passed (the claim is the engine's);
//   BRASK_TRIPWIRE=record:DIR   at exit, the sites go to DIR/<program>.<pid>.trip, and the exit
//                               code is left alone (tools/tripwire/summary.py groups them).
// Unarmed, each note and each marker costs one test of a flag.
#pragma once

#include "platform/types.h"

namespace Memory {

constexpr U64 kLargeAllocation = U64(64) << 10;

// A source of outside bytes hands `bytes` bytes to the engine; `source` names the kind of source.
void noteOutsideRead(const char* source, U64 bytes);

// Called by the allocator's entry points for every request of kLargeAllocation bytes or more;
// `fallible` for a request whose refusal the caller handles.
void noteLargeAllocation(U64 bytes, bool fallible = false);

// While one lives on a thread, the reads it makes are bounded by the engine, not by the data: no
// single read hands over more than `bound` bytes.
class BoundedReads {
public:
    BoundedReads(const char* reason, U64 bound);
    ~BoundedReads();
    BoundedReads(const BoundedReads&) = delete;
    BoundedReads& operator=(const BoundedReads&) = delete;

    const char* reason() const { return mReason; }
    U64 bound() const { return mBound; }

private:
    const char* mReason;
    U64 mBound;
    BoundedReads* mOuter = nullptr;
    bool mLinked = false;
};

// While one lives on a thread, its large allocations are the engine's own, not sized by outside
// data: together, the large blocks made while it is the innermost take at most `bound` bytes.
class EngineOwned {
public:
    EngineOwned(const char* reason, U64 bound);
    ~EngineOwned();
    EngineOwned(const EngineOwned&) = delete;
    EngineOwned& operator=(const EngineOwned&) = delete;

    const char* reason() const { return mReason; }
    U64 bound() const { return mBound; }
    // The bytes of the large blocks made under it so far.
    U64 taken() const { return mTaken; }

private:
    friend void noteLargeAllocation(U64, bool);
    const char* mReason;
    U64 mBound;
    U64 mTaken = 0;
    EngineOwned* mOuter = nullptr;
    bool mLinked = false;
};

// For tests of the tripwire itself: arms it for this process, recording only, or failing at exit
// as BRASK_TRIPWIRE=fail does (there also for sites in test code, which the armed run otherwise
// leaves to the test: a test is the door of what it reads and the owner of its fixtures);
// answers how many sites were recorded, and forgets them.
void armTripwireForTest(bool failAtExit = false);
U32 tripwireSites();
void clearTripwire();

} // namespace Memory
