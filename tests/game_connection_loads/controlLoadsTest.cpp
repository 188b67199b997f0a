// Control and camera objects handed over inside a load: a refusal leaves the connection and the
// shapes as they were and gives back every byte the hand-over took.
#include "../game_connection/gameConnTestSupport.h"

#include "freeListDrain.h"
#include "platform/loadScope.h"

// The demo-watching connection is the demo tests' own; this binary has none.
void registerDemoWatchConnection() {}

namespace {

class ControlLoadsTest : public GameConnTest {
protected:
    void SetUp() override {
        GameConnTest::SetUp();
        ASSERT_EQ(connectLocal(), "");
    }
};

TEST_F(ControlLoadsTest, ARefusedHandOverLeavesTheObjectsAndTheHeapsAsTheyWere) {
    struct Case {
        const char* role;
        bool camera;
    } cases[] = {{"control", false}, {"camera", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        TestShape* old = makeShape();
        TestShape* fresh = makeShape();
        // What the drain points at: neither of the two.
        TestShape* bystander = makeShape();
        auto hand = [&](ShapeBase* shape) {
            if (c.camera)
                mServer->setCameraObject(shape);
            else
                mServer->setControlObject(shape);
        };
        auto held = [&] { return c.camera ? mServer->getCameraObject() : mServer->getControlObject(); };
        hand(old);
        U64 refused = 0;
        for (U64 k = 1; k < 64; k++) {
            FreeListDrain drain(bystander);
            const Memory::HeapFigures before = Memory::heapFigures();
            Memory::failScopedAllocation(k);
            const bool accepted = Memory::tryLoad([&] { hand(fresh); });
            const U64 made = Memory::scopedAllocations();
            Memory::failScopedAllocation(0);
            if (accepted) {
                EXPECT_LT(made, k);
                EXPECT_EQ(held(), fresh);
                EXPECT_EQ(fresh->getControllingClient(), mServer);
                EXPECT_EQ(old->getControllingClient(), nullptr);
                EXPECT_EQ(mServer->getScopeObject(), fresh);
                break;
            }
            refused++;
            EXPECT_EQ(held(), old) << "run " << k;
            EXPECT_EQ(old->getControllingClient(), mServer) << "run " << k;
            EXPECT_EQ(fresh->getControllingClient(), nullptr) << "run " << k;
            EXPECT_EQ(mServer->getScopeObject(), old) << "run " << k;
            EXPECT_EQ(Memory::heapFigures(), before) << "run " << k;
        }
        EXPECT_GT(refused, 0u);
        hand(nullptr);
        old->deleteObject();
        fresh->deleteObject();
        bystander->deleteObject();
    }
}

} // namespace
