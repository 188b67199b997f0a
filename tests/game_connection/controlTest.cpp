// Control and camera objects, the camera transform and chase queue, field of view and black-out.
#include "gameConnTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

// Starts each test with a connected local pair, mServer being the server's end and mClient the
// client's. Scripts reach the server's end as LocalClientConnection. The clock moves only through
// advance, so timed effects can be checked to the millisecond.
class ControlTest : public GameConnTest {
protected:
    void SetUp() override {
        GameConnTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests below may use
        // both ends without checking them for null.
        ASSERT_EQ(connectLocal(), "");
    }
    // Moves the simulation clock alone.
    void advance(U32 ms) { Sim::advanceTime(ms); }
};

// Follows the two-way link between connection and shape: the connection names its control object
// and the shape names its controlling client. Both sides must change together when the object is
// replaced, handed over as camera or deleted. The scope object is the camera object if there is
// one, otherwise the control object.
TEST_F(ControlTest, SettingTheControlObject) {
    TestShape* a = makeShape();
    TestShape* b = makeShape();
    mServer->setControlObject(a);
    EXPECT_EQ(mServer->getControlObject(), a);
    EXPECT_EQ(a->getControllingClient(), mServer);
    EXPECT_EQ(mServer->getScopeObject(), a);
    // The same object again changes nothing and keeps it controlled.
    mServer->setControlObject(a);
    EXPECT_EQ(a->getControllingClient(), mServer);
    // A new one releases the old.
    mServer->setControlObject(b);
    EXPECT_EQ(a->getControllingClient(), nullptr);
    EXPECT_EQ(b->getControllingClient(), mServer);
    EXPECT_EQ(mServer->getScopeObject(), b);
    // A camera object takes the scope; the control object stays controlled.
    mServer->setCameraObject(a);
    EXPECT_EQ(mServer->getScopeObject(), a);
    EXPECT_EQ(a->getControllingClient(), mServer);
    mServer->setCameraObject(nullptr);
    EXPECT_EQ(mServer->getScopeObject(), b);
    // The shape was held as camera only, so clearing the camera must also clear its controlling
    // client.
    EXPECT_EQ(a->getControllingClient(), nullptr);
    // Deleting the control object leaves the connection without one.
    b->deleteObject();
    EXPECT_EQ(mServer->getControlObject(), nullptr);
}

// A shape answers to one connection at a time. The roles are crossed on purpose: a control object
// is taken as camera and a camera object as control, so taking a shape has to clear whichever role
// it had on the other connection.
TEST_F(ControlTest, AnotherConnectionLosesWhatThisOneTakes) {
    GameConnection* other = new GameConnection;
    ASSERT_TRUE(other->registerObject());
    TestShape* a = makeShape();
    TestShape* b = makeShape();
    other->setControlObject(a);
    other->setCameraObject(b);
    // Taken as camera: it was the other's control object.
    mServer->setCameraObject(a);
    EXPECT_EQ(other->getControlObject(), nullptr);
    EXPECT_EQ(a->getControllingClient(), mServer);
    // Taken as control: it was the other's camera object.
    mServer->setControlObject(b);
    EXPECT_EQ(other->getCameraObject(), nullptr);
    EXPECT_EQ(b->getControllingClient(), mServer);
    other->deleteObject();
}

// Both halves of the link are set by hand: the horse knows its rider and the rider its horse. When
// the connection takes the horse for itself, the rider must let go, or two controllers would claim
// it.
TEST_F(ControlTest, ShapeControllingTheObjectReleasesIt) {
    TestShape* rider = makeShape();
    TestShape* horse = makeShape();
    horse->setControllingObject(rider);
    rider->setControlObject(horse);
    mServer->setControlObject(horse);
    EXPECT_EQ(rider->getControlObject(), nullptr);
}

// getCameraObject answers with the object looked through, not simply the one last set. The control
// object wins in first person, the camera object in third person, and where only one of them
// exists it is used in either mode.
TEST_F(ControlTest, ViewObjectTable) {
    TestShape* control = makeShape();
    TestShape* camera = makeShape();
    struct Case {
        bool control, camera, firstPerson;
        TestShape* view;
    } cases[] = {
        {false, false, true, nullptr}, {true, false, true, control}, {true, false, false, control},
        {true, true, true, control},   {true, true, false, camera},  {false, true, true, camera},
    };
    for (const Case& c : cases) {
        // Both objects and the mode are set in each round, so no row depends on what the one
        // before it left.
        mServer->setControlObject(c.control ? control : nullptr);
        mServer->setCameraObject(c.camera ? camera : nullptr);
        mServer->setFirstPerson(c.firstPerson);
        EXPECT_EQ(mServer->getCameraObject(), c.view) << c.control << c.camera << c.firstPerson;
    }
}

// The rider controls the horse, so the setting must land on the horse and be limited by the
// horse's range of 10 to 120. The rider's own 90 stays untouched.
TEST_F(ControlTest, FieldOfViewGoesToTheEndOfTheControlChain) {
    F32 fov = -1;
    EXPECT_FALSE(mServer->getControlCameraFov(&fov));
    EXPECT_FALSE(mServer->setControlCameraFov(50));
    EXPECT_FALSE(mServer->isValidControlCameraFov(50));
    TestShape* rider = makeShape();
    TestShape* horse = makeShape();
    rider->setControlObject(horse);
    horse->fovMin = 10;
    horse->fovMax = 120;
    mServer->setControlObject(rider);
    struct Case {
        F32 asked;
        F32 stored;
        bool changed;
    } cases[] = {{500, 120, true}, {0, 10, true}, {10.7f, 10.7f, false}, {60, 60, true}, {60.9f, 60.9f, false}};
    for (const Case& c : cases) {
        EXPECT_TRUE(mServer->setControlCameraFov(c.asked));
        EXPECT_EQ(horse->fov, c.stored) << c.asked;
        EXPECT_EQ(rider->fov, 90.0f);
        EXPECT_EQ(mServer->getCameraFovSetting(), c.stored);
        EXPECT_EQ(mServer->isCameraFovChanged(), c.changed) << c.asked;
        ASSERT_TRUE(mServer->getControlCameraFov(&fov));
        EXPECT_EQ(fov, c.stored);
        // The flag is taken by the next packet; clear it as a packet would.
        U8 buffer[64];
        BitStream stream(buffer, sizeof(buffer));
        NetConnection::PacketNotify* notify = mServer->allocNotify();
        mServer->writePacket(&stream, notify);
        // The qualified call runs the base class's handling alone. The notify was allocated for
        // this test and goes into no packet queue, so the test deletes it itself.
        mServer->NetConnection::packetDropped(notify);
        delete notify;
    }
    EXPECT_TRUE(mServer->isValidControlCameraFov(120));
    EXPECT_FALSE(mServer->isValidControlCameraFov(121));
}

// Here the shape's own limits are left as they are, and the connection's range of 1 to 179 shows.
// A request of 179.5 is cut to 179 because that is the upper limit, not because fractions are
// dropped.
TEST_F(ControlTest, FieldOfViewIsClampedBeforeTheObjectSeesIt) {
    TestShape* shape = makeShape();
    mServer->setControlObject(shape);
    struct Case {
        F32 asked, stored;
    } cases[] = {{500, 179}, {0, 1}, {-40, 1}, {179.5f, 179}, {90, 90}};
    for (const Case& c : cases) {
        mServer->setControlCameraFov(c.asked);
        EXPECT_EQ(shape->fov, c.stored) << c.asked;
    }
}

// The blend moves at ten per second and stops at 0 and 1. From 0, a step of 0.05 s gives 0.5, and
// a further 0.2 s would give 2.5 but stops at 1. On the way back 0.03 s takes off 0.3 and leaves
// 0.7. The view counts as first person again once the blend has returned.
TEST_F(ControlTest, ThirdPersonBlendFollowsTheSetting) {
    TestShape* shape = makeShape();
    mClient->setControlObject(shape);
    MatrixF mat;
    EXPECT_TRUE(mClient->isFirstPerson());
    mClient->setFirstPerson(false);
    ASSERT_TRUE(mClient->getControlCameraTransform(0.05f, &mat));
    EXPECT_FLOAT_EQ(mClient->getThirdPersonBlend(), 0.5f);
    EXPECT_FALSE(mClient->isFirstPerson());
    EXPECT_FLOAT_EQ(mat.getPosition().z, shape->getPosition().z + 0.5f);
    mClient->getControlCameraTransform(0.2f, &mat);
    EXPECT_FLOAT_EQ(mClient->getThirdPersonBlend(), 1.0f);
    // dt 0 moves nothing.
    mClient->setFirstPerson(true);
    mClient->getControlCameraTransform(0, &mat);
    EXPECT_FLOAT_EQ(mClient->getThirdPersonBlend(), 1.0f);
    mClient->getControlCameraTransform(0.03f, &mat);
    EXPECT_FLOAT_EQ(mClient->getThirdPersonBlend(), 0.7f);
    mClient->getControlCameraTransform(1.0f, &mat);
    EXPECT_TRUE(mClient->isFirstPerson());
    mClient->setControlObject(nullptr);
    // Without a control object there is nothing to look from, so the call reports failure.
    EXPECT_FALSE(mClient->getControlCameraTransform(0.1f, &mat));
}

// The queue's algorithm writes the head, shows the tail and moves the tail on when the head
// catches it, so a queue of four shows the transform written three frames before.
TEST_F(ControlTest, ChaseQueueOfFourShowsTheTransformWrittenThreeFramesBefore) {
    Con::evaluate("$c = LocalClientConnection;");
    // The result is 1 only when the call switches to a new size above zero, so asking for 4 a
    // second time gives 0. The queue size is static: it is set here through the server's end and
    // used by the client's.
    Con::evaluate("$off = $c.chaseCam(0); $on = $c.chaseCam(4); $again = $c.chaseCam(4);");
    EXPECT_STREQ(Con::getVariable("$off"), "0");
    EXPECT_STREQ(Con::getVariable("$on"), "1");
    EXPECT_STREQ(Con::getVariable("$again"), "0");
    TestShape* shape = makeShape();
    mClient->setControlObject(shape);
    mClient->setFirstPerson(false);
    MatrixF mat;
    for (S32 frame = 0; frame < 12; frame++) {
        TestShape::frame = frame;
        // A step of 0.1 s completes the blend in the first frame, so the frames are in full third
        // person and only the queue's delay shows in x.
        ASSERT_TRUE(mClient->getControlCameraTransform(0.1f, &mat));
        const F32 shown = mat.getPosition().x - shape->getPosition().x;
        // Frames 0 to 3 show frame 0. Frame 4 then shows 1, and frame 11 shows 8.
        EXPECT_FLOAT_EQ(shown, F32(frame < 4 ? 0 : frame - 3)) << frame;
    }
    // First person bypasses the queue.
    mClient->setFirstPerson(true);
    // Ten seconds bring the blend back to 0 in one step. The shape is still at frame 11, so the
    // offset is the current 11 and not the queue's 8.
    mClient->getControlCameraTransform(10, &mat);
    EXPECT_FLOAT_EQ(mat.getPosition().x - shape->getPosition().x, 11.0f);
}

// Each row starts from the size the one before it left, so the order matters. 257 is refused and
// the 4 stays; 256 is the largest size taken; -5 empties the queue yet returns 0, as switching off
// does; the huge size leaves the 1 in place.
TEST_F(ControlTest, ChaseQueueSizesFromScripts_OversizeRefusedNegativeAsZero) {
    struct Case {
        const char* size;
        const char* result;
        U32 queue;
    } cases[] = {{"4", "1", 4},  {"257", "0", 4}, {"256", "1", 256},     {"-5", "0", 0},
                 {"-5", "0", 0}, {"1", "1", 1},   {"100000000", "0", 1}, {"0", "0", 0}};
    for (const Case& c : cases) {
        Con::evaluate((std::string("$r = LocalClientConnection.chaseCam(") + c.size + ");").c_str());
        EXPECT_STREQ(Con::getVariable("$r"), c.result) << c.size;
        EXPECT_EQ(GameConnection::getChaseQueueSize(), c.queue) << c.size;
    }
}

// A time of zero or less switches at once. Otherwise the level runs in a straight line: clearing
// over 1000 ms stands at 0.75 after 250 ms and reaches 0 at exactly 1000.
TEST_F(ControlTest, BlackOutOnTheSimulationClock) {
    mClient->setBlackOut(true, 0);
    EXPECT_EQ(mClient->getBlackOut(), 1.0f);
    mClient->setBlackOut(false, -3);
    EXPECT_EQ(mClient->getBlackOut(), 0.0f);
    mClient->setBlackOut(false, 1000);
    EXPECT_EQ(mClient->getBlackOut(), 1.0f);
    advance(250);
    EXPECT_FLOAT_EQ(mClient->getBlackOut(), 0.75f);
    advance(749);
    EXPECT_NEAR(mClient->getBlackOut(), 0.001f, 1e-6);
    advance(1);
    EXPECT_EQ(mClient->getBlackOut(), 0.0f);
    Con::evaluate("LocalClientConnection.setBlackOut(true, 400);");
    EXPECT_EQ(mServer->getBlackOut(), 0.0f);
    advance(100);
    EXPECT_FLOAT_EQ(mServer->getBlackOut(), 0.25f);
    // 1100 ms into a fade of 400 ms the level must stay at 1 rather than run past it.
    advance(1000);
    EXPECT_EQ(mServer->getBlackOut(), 1.0f);
}

// Unknown names, an empty name and objects that are no shape, such as the connection itself, must
// return 0 and leave the current objects alone. $r8 gives the shape even though the camera was
// refused, because the view falls back on the control object.
TEST_F(ControlTest, ScriptMethodsRefuseWhatIsNoShape) {
    TestShape* shape = makeShape("Knightly");
    Con::evaluate(R"(
        $c = LocalClientConnection;
        $r1 = $c.setControlObject(NoSuchThing);
        $r2 = $c.setControlObject($c);
        $r3 = $c.getControlObject();
        $r4 = $c.setCameraObject("");
        $r5 = $c.setControlObject(Knightly);
        $r6 = $c.getControlObject();
        $r7 = $c.setCameraObject($c);
        $r8 = $c.getCameraObject();
        $c.setFirstPerson(false);
        $r9 = $c.setCameraObject(Knightly);
        $r10 = $c.getCameraObject();
        $c.clearCameraObject();
        $r11 = $c.getControlCameraFov();
        $c.setControlCameraFov(500);
        $r12 = $c.getControlCameraFov();
        $r13 = $c.isAIControlled();
    )");
    const std::string id = std::to_string(shape->getId());
    EXPECT_STREQ(Con::getVariable("$r1"), "0");
    EXPECT_STREQ(Con::getVariable("$r2"), "0");
    EXPECT_STREQ(Con::getVariable("$r3"), "0");
    EXPECT_STREQ(Con::getVariable("$r4"), "0");
    EXPECT_STREQ(Con::getVariable("$r5"), "1");
    EXPECT_EQ(Con::getVariable("$r6"), id);
    EXPECT_STREQ(Con::getVariable("$r7"), "0");
    EXPECT_EQ(Con::getVariable("$r8"), id);
    EXPECT_STREQ(Con::getVariable("$r9"), "1");
    EXPECT_EQ(Con::getVariable("$r10"), id);
    EXPECT_STREQ(Con::getVariable("$r11"), "90");
    EXPECT_STREQ(Con::getVariable("$r12"), "179");
    EXPECT_STREQ(Con::getVariable("$r13"), "0");
    EXPECT_EQ(mServer->getCameraObject(), shape);
}
