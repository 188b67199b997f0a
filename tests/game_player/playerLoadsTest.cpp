// A player's control object handed over inside a load (a packet names it): a refusal leaves the
// player and both objects as they were and gives back every byte the hand-over took.
#include "playerTestSupport.h"

#include "../game_connection_loads/freeListDrain.h"
#include "platform/loadScope.h"
#include "sim/sim.h"

using playertest::PlayerTest;

namespace {

TEST_F(PlayerTest, ARefusedControlHandOverLeavesThePlayersAndTheHeapsAsTheyWere) {
    connect();
    PlayerData* data = makeData("LoadCtl");
    // A hand-over that links no more records than it lets go needs none from the heaps: each
    // case takes more than it gives back.
    struct Case {
        const char* what;
        // The player holds another object first, and the client's connection controls it: the
        // objects' setControl scripts run between the steps of the hand-over.
        bool fromAnother;
        // The new object controls a rider, whose client pointer follows it down the chain.
        bool withRider;
    } cases[] = {{"from nothing", false, false}, {"from another, with a rider", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player* holder = makePlayer(data, Point3F(0, 0, 0));
        Player* old = makePlayer(data, Point3F(5, 0, 0));
        Player* fresh = makePlayer(data, Point3F(10, 0, 0));
        Player* rider = makePlayer(data, Point3F(12, 0, 0));
        // What the drain points at: none of the others.
        Player* bystander = makePlayer(data, Point3F(15, 0, 0));
        ASSERT_TRUE(holder && old && fresh && rider && bystander);
        ShapeBase* const first = c.fromAnother ? old : nullptr;
        if (c.fromAnother) {
            holder->setControllingClient(mClient);
            holder->setControlObject(old);
        }
        if (c.withRider)
            fresh->setControlObject(rider);
        U64 refused = 0;
        for (U64 k = 1; k < 64; k++) {
            FreeListDrain drain(bystander);
            const Memory::HeapFigures before = Memory::heapFigures();
            Memory::failScopedAllocation(k);
            const bool accepted = Memory::tryLoad([&] { holder->setControlObject(fresh); });
            const U64 made = Memory::scopedAllocations();
            Memory::failScopedAllocation(0);
            if (accepted) {
                EXPECT_LT(made, k);
                EXPECT_EQ(holder->getControlObject(), fresh);
                EXPECT_EQ(fresh->getControllingObject(), holder);
                EXPECT_EQ(fresh->getProcessAfter(), holder);
                EXPECT_EQ(fresh->getControllingClient(), holder->getControllingClient());
                EXPECT_EQ(rider->getControllingClient(), c.withRider ? holder->getControllingClient() : nullptr);
                EXPECT_EQ(old->getControllingObject(), nullptr);
                EXPECT_EQ(old->getControllingClient(), nullptr);
                break;
            }
            refused++;
            EXPECT_EQ(holder->getControlObject(), first) << "run " << k;
            if (c.fromAnother) {
                EXPECT_EQ(old->getControllingObject(), holder) << "run " << k;
                EXPECT_EQ(old->getProcessAfter(), holder) << "run " << k;
                EXPECT_EQ(old->getControllingClient(), mClient) << "run " << k;
            }
            EXPECT_EQ(fresh->getControllingObject(), nullptr) << "run " << k;
            EXPECT_EQ(fresh->getProcessAfter(), nullptr) << "run " << k;
            EXPECT_EQ(fresh->getControllingClient(), nullptr) << "run " << k;
            EXPECT_EQ(rider->getControllingClient(), nullptr) << "run " << k;
            EXPECT_EQ(Memory::heapFigures(), before) << "run " << k;
        }
        EXPECT_GT(refused, 0u);
        holder->setControlObject(nullptr);
        holder->setControllingClient(nullptr);
        fresh->setControlObject(nullptr);
        for (Player* player : {holder, old, fresh, rider, bystander})
            player->deleteObject();
    }
}

} // namespace
