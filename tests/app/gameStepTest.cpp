// The game's part of the time step: each side's network step follows its game step only when
// that ran a tick.
#include "appTestSupport.h"

#include "app/appGame.h"
#include "app/appHooks.h"
#include "game/gameProcess.h"
#include "platform/event.h"

#include <gtest/gtest.h>

namespace {

struct NetworkProbe {
    static inline int servers = 0;
    static inline int clients = 0;
};

class GameStepTest : public ::testing::Test {
protected:
    AppStartup::GameNetworkSteps saved;
    void SetUp() override {
        saved = AppStartup::gameNetworkSteps();
        AppStartup::gameNetworkSteps() = {[] { ++NetworkProbe::servers; }, [] { ++NetworkProbe::clients; }};
        NetworkProbe::servers = NetworkProbe::clients = 0;
        resetGameProcess();
        // Other tests of this binary clear the hooks; the time event must reach the game's steps alone.
        AppHooks::clear();
        AppHooks::add(AppHooks::TimeServer, "server step", AppStartup::gameServerStep);
        AppHooks::add(AppHooks::TimeClient, "client step", AppStartup::gameClientStep);
    }
    void TearDown() override {
        AppHooks::clear();
        AppStartup::gameNetworkSteps() = saved;
        resetGameProcess();
    }
};

TEST_F(GameStepTest, NetworkStepsFollowOnlyStepsThatTicked) {
    struct Row {
        U32 elapsed;
        int servers;
        int clients;
    };
    // The server runs whole ticks; the client ticks up to the boundary at or after its time.
    const Row rows[] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {3, 2, 2}, {16, 3, 3}};
    for (const Row& row : rows) {
        AppStartup::gameServerStep(row.elapsed);
        AppStartup::gameClientStep(row.elapsed);
        EXPECT_EQ(NetworkProbe::servers, row.servers) << "after " << row.elapsed << " ms";
        EXPECT_EQ(NetworkProbe::clients, row.clients) << "after " << row.elapsed << " ms";
    }
}

TEST_F(GameStepTest, ZeroMillisecondTimeEventSkipsTheServersNetworkStep) {
    TestGame game;
    TimeEvent event;
    event.elapsedMs = 0;
    game.processTimeEvent(&event);
    EXPECT_EQ(NetworkProbe::servers, 0);
    EXPECT_EQ(NetworkProbe::clients, 0);
    event.elapsedMs = 16;
    game.processTimeEvent(&event);
    EXPECT_EQ(NetworkProbe::servers, 1);
    EXPECT_EQ(NetworkProbe::clients, 1);
}

} // namespace
