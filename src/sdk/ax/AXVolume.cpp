/*
 * Keeps one master volume and three auxiliary return volumes as independent atomics that need no
 * lock, and appends master settings to a vector whose growth and clearing are serialised by a
 * mutex.
 */
#include "sdk/ax/AXVolume.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<U16> gMaster{0x8000};
std::atomic<U16> gAux[3] = {0x8000, 0x8000, 0x8000};
std::mutex gLogLock;
std::vector<U16> gLog;

} // namespace

U16 AXGetMasterVolume() {
    return gMaster.load();
}

void AXSetMasterVolume(U16 volume) {
    gMaster.store(volume);
    std::lock_guard lock(gLogLock);
    // A call that repeats the current volume is logged too.
    gLog.push_back(volume);
}

U16 AXGetAuxAReturnVolume() {
    return gAux[0].load();
}
U16 AXGetAuxBReturnVolume() {
    return gAux[1].load();
}
U16 AXGetAuxCReturnVolume() {
    return gAux[2].load();
}
void AXSetAuxAReturnVolume(U16 volume) {
    gAux[0].store(volume);
}
void AXSetAuxBReturnVolume(U16 volume) {
    gAux[1].store(volume);
}
void AXSetAuxCReturnVolume(U16 volume) {
    gAux[2].store(volume);
}

const std::vector<U16>& AXHostMasterVolumeLog() {
    return gLog;
}

void AXHostClearVolumeLog() {
    std::lock_guard lock(gLogLock);
    gLog.clear();
}
