/*
 * Keeps a per-thread chain of living claims: construction makes a marker innermost and destruction
 * restores the outer one, so markers must end in reverse order.
 */
#include "sdk/os/osHostMemory.h"

namespace {
thread_local OSHostOwned* tInnermost = nullptr;
} // namespace

OSHostOwned::OSHostOwned(const char* reason, U64 bound) : mReason(reason), mBound(bound), mOuter(tInnermost) {
    tInnermost = this;
}
OSHostOwned::~OSHostOwned() {
    tInnermost = mOuter;
}
bool OSHostOwnedNow() {
    return tInnermost != nullptr;
}
OSHostOwned* OSHostOwnedInnermost() {
    return tInnermost;
}
