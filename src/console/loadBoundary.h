// The boundary of a load: where outside data becomes memory, the load runs inside a load scope
// (platform/loadScope.h) and a load the heaps cannot hold is refused by name.
#pragma once

#include "console/console.h"
#include "platform/loadScope.h"

#include <utility>

namespace Con {

// Runs `load` inside a load scope. When an allocation inside it fails, everything the load owned
// has been given back when this reports "<name>: not enough memory for a block of N bytes" and
// answers false; the caller then answers as it does for bad data.
template <class F> bool loadOrRefuse(const char* name, F&& load) {
    U64 bytes = 0;
    if (Memory::tryLoad(std::forward<F>(load), &bytes))
        return true;
    errorf("%s: not enough memory for a block of %llu bytes", name ? name : "load",
           static_cast<unsigned long long>(bytes));
    return false;
}

} // namespace Con
