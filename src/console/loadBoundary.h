// The boundary of a load: where outside data becomes memory, the load runs inside a load scope
// (platform/loadScope.h) and a load the heaps cannot hold is refused by name.
#pragma once

#include "console/console.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"

#include <utility>

namespace Con {

// Runs `load` inside a load scope. When an allocation inside it fails, everything the load owned
// has been given back when this reports "<name>: not enough memory for a block of N bytes" (or,
// when a reader refused a cost it computed, "<name>: not enough memory for <its cost> (N bytes)")
// and answers false; the caller then answers as it does for bad data.
template <class F> bool loadOrRefuse(const char* name, F&& load) {
    U64 bytes = 0;
    const char* cost = nullptr;
    if (Memory::tryLoad(std::forward<F>(load), &bytes, &cost))
        return true;
    if (cost)
        errorf("%s: not enough memory for %s (%llu bytes)", name ? name : "load", cost,
               static_cast<unsigned long long>(bytes));
    else
        errorf("%s: not enough memory for a block of %llu bytes", name ? name : "load",
               static_cast<unsigned long long>(bytes));
    return false;
}

// As above, for a load of `file` whose cost the reader computed from the data: a cost the heaps
// cannot hold is refused before anything is allocated, and a refusal at any point of the load
// reports "<file>: not enough memory for <what> (<cost> bytes)", not the last small request.
template <class F> bool loadOrRefuse(const char* file, const char* what, U64 cost, F&& load) {
    if (Memory::fits(cost) && Memory::tryLoad(std::forward<F>(load)))
        return true;
    errorf("%s: not enough memory for %s (%llu bytes)", file ? file : "load", what,
           static_cast<unsigned long long>(cost));
    return false;
}

// A return buffer for text that a native hands back from outside data (a file's line): taken with
// the room the interpreter needs to take the text over, inside a load scope. Null, with nothing
// taken, when the heaps cannot hold them; the native then refuses the text by name.
char* tryGetReturnBuffer(U32 size);

} // namespace Con
