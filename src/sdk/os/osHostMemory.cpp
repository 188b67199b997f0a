#include "sdk/os/osHostMemory.h"

namespace {
thread_local int tHostOwned = 0;
} // namespace

OSHostOwned::OSHostOwned(const char*) {
    ++tHostOwned;
}
OSHostOwned::~OSHostOwned() {
    --tHostOwned;
}
bool OSHostOwnedNow() {
    return tHostOwned != 0;
}
