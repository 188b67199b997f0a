/*
 * Supplies the real clock: steady milliseconds counted from the first reading, wrapping after
 * about 49.7 days in 32 bits, and a sleep that blocks the calling thread.
 */
#include "zarod/engine/EngineClock.h"

#include <chrono>
#include <thread>

namespace {

U32 systemMilliseconds() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return U32(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

void systemSleep(U32 ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

EngineClock EngineClock::system() {
    return EngineClock{systemMilliseconds, systemSleep};
}
