// Shared helpers of the giveaway engine tests.
#pragma once

#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayClock.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// An engine as the controller sets it up, with a small hash table.
inline std::unique_ptr<BraskGiveaway> makeEngine(const char* fen = nullptr) {
    auto e = std::make_unique<BraskGiveaway>();
    e->Init(64);
    e->NewGame();
    e->ClearHashtables();
    if (fen)
        e->SetPosition(fen);
    return e;
}

inline int sq(const char* name) {
    return 8 * (name[0] - 'a') + (name[1] - '1');
}

inline std::string moveText(const BraskGiveaway& e, U32 m) {
    char buf[6];
    e.ExtractMove(buf, &m);
    return buf;
}

// The root list as text, in list order.
inline std::vector<std::string> rootMoves(BraskGiveaway& e) {
    e.InitSearch();
    std::vector<std::string> out;
    for (U32 i = 0; i < e.m_rootCount; ++i)
        out.push_back(moveText(e, e.m_rootMoves[i]));
    return out;
}

inline std::string fenOf(const BraskGiveaway& e) {
    char buf[100];
    e.GetFEN(buf, sizeof buf);
    return buf;
}

// A clock that only moves when told to; sleeps are counted, not taken.
class FakeClock : public GiveawayClock {
public:
    U32 now() override { return time; }
    void sleep(U32 ms) override {
        ++sleeps;
        time += ms * advancePerSleep;
    }
    U32 time = 1000;
    U32 advancePerSleep = 0;
    std::atomic<int> sleeps{0}; // read by the thread that stops a search
};
