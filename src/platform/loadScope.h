// A load is a transaction. Whatever turns outside data into memory (a resource's creator, a
// compiled script, a sound, a shape's instance, a packet, an object's registration) runs inside a
// LoadScope opened at its boundary. Inside a scope the ordinary entry points of the allocator do
// not halt when the heaps cannot hold a request: they throw Memory::OutOfMemory, the boundary
// catches it (Memory::tryLoad), reports "<file or object>: not enough memory for ..." and answers
// as it does for bad data. Outside every scope they halt as before.
//
// What this asks of the code between a boundary and the allocator:
// - it owns what it allocates (containers, owning pointers), so unwinding frees it;
// - it holds no lock by hand (a std::lock_guard is fine);
// - no C library frame lies between (decoders called with callbacks keep their own fallible
//   allocation: dTryMalloc and friends, which answer null and never throw);
// - a name is interned, and anything else made visible to script, only once the load is accepted.
//
// Script code that a load calls back into (an object's onAdd in script, exec running what it
// compiled) runs under a ScopeSuspend: a script's own allocations halt as they always did, and no
// exception ever crosses the interpreter.
//
// The reserve: inside a scope, and for the fallible entry points everywhere, a request that would
// leave fewer than kReserve bytes free in the console heaps is refused. What stays free lets the
// engine finish the frame, show the message box that says what was refused, and write a save.
#pragma once

#include "platform/types.h"

#include <new>
#include <utility>

// Blocks aligned beyond 16 bytes (the aligned forms of new), from the console heaps like any other.
// Free them with dAlignedFree and the same alignment.
void* dAlignedMalloc_r(dsize_t size, dsize_t align, const char* file, U32 line);
void* dTryAlignedMalloc_r(dsize_t size, dsize_t align, const char* file, U32 line);
void dAlignedFree(void* p, dsize_t align);

namespace Memory {

// Thrown inside a load scope by the engine's allocator when a request cannot be met, and by a
// reader whose cost, computed from the data's counts, the heaps cannot hold.
class OutOfMemory : public std::bad_alloc {
public:
    // `cost` names what a reader's computed cost is for (static text, "its names"); null for a
    // request of the allocator.
    explicit OutOfMemory(U64 bytes, const char* cost = nullptr) : mBytes(bytes), mCost(cost) {}
    // The size of the request that failed, or the cost the reader computed.
    U64 bytes() const { return mBytes; }
    const char* cost() const { return mCost; }
    const char* what() const noexcept override { return "not enough memory"; }

private:
    U64 mBytes;
    const char* mCost;
};

// Bytes that refused loads and fallible requests leave free in the console heaps. A frame of the
// game at its largest allocates well under a megabyte from the heaps (the frame allocator has its
// own block), a message box with its text and controls some tens of kilobytes, and a profile save
// a record of a few kilobytes plus the flash store's buffers; 2 MiB holds all three with room.
constexpr U64 kReserve = U64(2) << 20;

// Opens a load scope on this thread for its lifetime. Scopes nest, also inside a suspension (a
// script's `new` inside a load's callback opens its own); the innermost boundary that catches the
// failure decides what is refused.
class LoadScope {
public:
    LoadScope();
    ~LoadScope();
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

private:
    bool mOuter;
};

// Suspends this thread's load scopes for its lifetime: used where the engine calls script.
class ScopeSuspend {
public:
    ScopeSuspend();
    ~ScopeSuspend();
    ScopeSuspend(const ScopeSuspend&) = delete;
    ScopeSuspend& operator=(const ScopeSuspend&) = delete;

private:
    bool mOuter;
};

// Whether allocations on this thread are inside a load scope now.
bool inLoadScope();
// Whether a load scope is open on this thread, suspended or not: a load is under way below.
bool loadUnderWay();

// Runs `load` inside a scope. True when it returned; false when an allocation inside it failed,
// after everything its frames owned has been given back. `failedBytes` gets the request's size
// and `cost` what a refused computed cost was for (null for an allocation).
template <class F> bool tryLoad(F&& load, U64* failedBytes = nullptr, const char** cost = nullptr) {
    try {
        LoadScope scope;
        std::forward<F>(load)();
        return true;
    } catch (const OutOfMemory& e) {
        if (failedBytes)
            *failedBytes = e.bytes();
        if (cost)
            *cost = e.cost();
        return false;
    }
}

// ---- figures and the failure hook, for tests and reports ----

// Free memory of each heap: the two console heaps in bytes, the unit heaps in free blocks. With
// the host's allocator (sanitizer builds), `hostLive` holds the bytes the entry points have live.
struct HeapFigures {
    U64 mem1Free = 0;
    U64 mem2Free = 0;
    U32 unitFree[4] = {};
    U64 hostLive = 0;
    bool operator==(const HeapFigures&) const = default;
};
HeapFigures heapFigures();

// Test hook: the k-th allocation made inside a load scope from now on fails (k = 1 is the next
// one); 0 turns it off. Counting starts again at each call.
void failScopedAllocation(U64 k);
// Allocations made inside load scopes since the last failScopedAllocation call.
U64 scopedAllocations();
// Which load the failing allocation fell in: loads are numbered from 1 as their outermost scopes
// open (a scope opened inside a suspension is a load of its own); 0 while none has failed.
U64 failedLoad();

} // namespace Memory
