#include "zarod/giveaway/GiveawayClock.h"

#include <chrono>
#include <thread>

namespace {

class HostClock final : public GiveawayClock {
public:
    HostClock() : mStart(std::chrono::steady_clock::now()) {}
    U32 now() override {
        auto elapsed = std::chrono::steady_clock::now() - mStart;
        return U32(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    void sleep(U32 ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    std::chrono::steady_clock::time_point mStart;
};

} // namespace

GiveawayClock* GiveawayClock::host() {
    static HostClock clock;
    return &clock;
}
