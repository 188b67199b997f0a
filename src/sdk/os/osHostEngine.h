// What the console's system layer tells the engine's accounting above it, and takes from it:
// outside bytes it reads for the engine, a halt about to end the process, and the engine's
// fallible allocation for what outside data sizes. The platform layer fills the hooks.
#pragma once

#include "platform/types.h"

#include <memory>

struct OSHostEngineHooks {
    // The system layer hands `bytes` outside bytes to the engine (a movie's frame table and frames,
    // the input script); `source` names the kind of source.
    void (*noteRead)(const char* source, U64 bytes) = nullptr;
    // A halt is about to end the process ("file:line: message"): the last word of what watches
    // the run. Called once, however many threads halt.
    void (*halting)(const char* message) = nullptr;
    // The engine's fallible allocation: null when the heaps cannot hold `bytes` beside their
    // reserve; `release` gives a block back.
    void* (*tryAlloc)(U64 bytes) = nullptr;
    void (*release)(void* block) = nullptr;
};
OSHostEngineHooks& OSHostEngine();

// Tells the engine of outside bytes the system layer reads (nothing while no hook is filled).
// Inlined, so that the engine's record names the reader, not this.
[[gnu::always_inline]] inline void OSHostNoteRead(const char* source, U64 bytes) {
    if (auto note = OSHostEngine().noteRead)
        note(source, bytes);
}

// A block of the engine's fallible allocation (of the host's while the hooks are empty), given
// back by its deleter to where it came from.
struct OSHostBlockRelease {
    using Release = void (*)(void*);
    Release release = nullptr;
    void operator()(U8* p) const {
        if (p)
            release(p);
    }
};
using OSHostBlock = std::unique_ptr<U8[], OSHostBlockRelease>;
// Null when the heaps cannot hold `bytes`: the caller refuses what needed it.
OSHostBlock OSHostTryAlloc(U64 bytes);
