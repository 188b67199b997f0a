// The path camera: its knot window, state, targets and "onNode" calls under injected ticks, the
// reset, its ghost update and the bounds on a received window.
#include "pathTestSupport.h"

#include "console/console.h"
#include "game/mission/pathCamera.h"
#include "sim/sim.h"

#include <cmath>
#include <cstdio>

using namespace pathtest;
using Knot = CameraSpline::Knot;

namespace {

class PathCameraTest : public PathTest {
protected:
    void SetUp() override {
        PathTest::SetUp();
        eval("function Flyer::onNode(%this, %cam, %node) { echo(\"onNode\" SPC %node); }");
        data = dynamic_cast<PathCameraData*>(makeData("PathCameraData", "Flyer"));
        ASSERT_NE(data, nullptr);
    }
    PathCamera* makeCamera(bool ghost = false) {
        PathCamera* cam = new Side<PathCamera>(ghost);
        cam->setDataBlock(data);
        EXPECT_TRUE(add(cam));
        return cam;
    }
    // Knots at (10 i, 0, 0) for i in [first, first + count), speed 10: one node a second.
    static void pushLine(PathCamera* cam, S32 first, S32 count, bool front = false) {
        for (S32 i = 0; i < count; ++i) {
            const S32 n = front ? first - i : first + i;
            char transform[64];
            std::snprintf(transform, sizeof(transform), "%d 0 0 0 0 1 0", n * 10);
            Knot* k = PathCamera::buildKnot(transform, "10", "Normal", "Linear");
            if (front)
                cam->pushFront(k);
            else
                cam->pushBack(k);
        }
    }
    std::vector<std::string> nodes() {
        std::vector<std::string> out;
        for (const std::string& line : log())
            if (line.rfind("onNode", 0) == 0)
                out.push_back(line);
        return out;
    }
    PathCameraData* data = nullptr;
};

} // namespace

TEST_F(PathCameraTest, ConstructionAndTheFirstKnot) {
    PathCamera* cam = makeCamera();
    EXPECT_FALSE(cam->isGhostable());
    Point3F pos;
    cam->getTransform().getColumn(3, &pos);
    EXPECT_EQ(pos, Point3F(0, 0, 700));
    EXPECT_EQ(cam->getNodeCount(), 1);
    EXPECT_EQ(cam->getSpline().front()->mPosition, Point3F(0, 0, 700));
    EXPECT_EQ(cam->getSpline().front()->mPath, Knot::Spline);
    EXPECT_EQ(cam->getState(), PathCamera::Forward);
    // A datablock of another class is refused.
    SimObject* other = makeData("ShapeBaseData", "NotACamera");
    PathCamera* wrong = new PathCamera;
    wrong->setDataBlock(dynamic_cast<GameBaseData*>(other));
    EXPECT_FALSE(wrong->registerObject());
    delete wrong;
}

// Knots at nodes 0..3, the camera at 0.5 moving forward with a target of 2: it stops exactly at
// 2.0, state Stop, and "onNode" ran with 1 and 2.
TEST_F(PathCameraTest, StopsExactlyAtTheTarget) {
    PathCamera* cam = makeCamera();
    cam->getSpline().front()->mPosition.set(0, 0, 0);
    cam->getSpline().front()->mSpeed = 10;
    cam->getSpline().front()->mPath = Knot::Linear;
    pushLine(cam, 1, 3);
    ASSERT_EQ(cam->getNodeBase(), 0);
    ASSERT_EQ(cam->getNodeCount(), 4);
    cam->setPosition(0.5f);
    cam->setTarget(2.0f);
    EXPECT_EQ(cam->getState(), PathCamera::Forward);
    log().clear();
    for (int tick = 0; tick < 1000 && cam->getState() != PathCamera::Stop; ++tick)
        cam->processTick(nullptr);
    EXPECT_EQ(cam->getState(), PathCamera::Stop);
    EXPECT_EQ(cam->getPosition(), 2.0f);
    EXPECT_FALSE(cam->isTargetSet());
    EXPECT_EQ(nodes(), (std::vector<std::string>{"onNode 1", "onNode 2"}));
    Point3F pos;
    cam->getTransform().getColumn(3, &pos);
    EXPECT_NEAR(pos.x, 20.0f, 1e-4f);
    // A target at the position stops at once and leaves none pending.
    cam->setState(PathCamera::Forward);
    cam->setTarget(2.0f);
    EXPECT_EQ(cam->getState(), PathCamera::Stop);
    EXPECT_FALSE(cam->isTargetSet());
}

TEST_F(PathCameraTest, BackwardNodesAndTheEnds) {
    PathCamera* cam = makeCamera();
    cam->getSpline().front()->mPosition.set(0, 0, 0);
    cam->getSpline().front()->mSpeed = 10;
    cam->getSpline().front()->mPath = Knot::Linear;
    pushLine(cam, 1, 3);
    struct Case {
        F32 from, to;
        std::vector<std::string> calls;
    } cases[] = {
        {1.2f, 0.9f, {"onNode 0"}},
        {0.3f, 0.0f, {}},
        {2.5f, 1.5f, {"onNode 1"}},
    };
    for (const Case& c : cases) {
        cam->setPosition(c.from);
        cam->setTarget(c.to);
        EXPECT_EQ(cam->getState(), PathCamera::Backward);
        log().clear();
        for (int tick = 0; tick < 1000 && cam->getState() != PathCamera::Stop; ++tick)
            cam->advancePosition(2);
        EXPECT_EQ(cam->getPosition(), c.to);
        EXPECT_EQ(nodes(), c.calls) << c.from;
    }
    // Without a target the camera waits at the ends and keeps its state.
    cam->setState(PathCamera::Backward);
    for (int tick = 0; tick < 1000; ++tick)
        cam->advancePosition(2);
    EXPECT_EQ(cam->getPosition(), 0.0f);
    EXPECT_EQ(cam->getState(), PathCamera::Backward);
    cam->setState(PathCamera::Forward);
    for (int tick = 0; tick < 2000; ++tick)
        cam->advancePosition(2);
    EXPECT_EQ(cam->getPosition(), 3.0f);
    EXPECT_EQ(cam->getState(), PathCamera::Forward);
    pushLine(cam, 4, 1); // moves on when knots arrive
    cam->advancePosition(20);
    EXPECT_GT(cam->getPosition(), 3.0f);
}

// A 21st knot at the back drops the first and raises the base; at the front it drops the last
// and lowers the base, pulling a position beyond the new last node back to it.
TEST_F(PathCameraTest, WindowOfTwentyKnotsAtBothEnds) {
    PathCamera* cam = makeCamera();
    pushLine(cam, 1, 19);
    ASSERT_EQ(cam->getNodeCount(), 20);
    cam->setPosition(0.5f);
    pushLine(cam, 20, 1);
    EXPECT_EQ(cam->getNodeCount(), 20);
    EXPECT_EQ(cam->getNodeBase(), 1);
    EXPECT_EQ(cam->getPosition(), 1.0f);
    EXPECT_EQ(cam->getSpline().front()->mPosition.x, 10.0f);

    cam->setPosition(20.0f);
    pushLine(cam, 0, 1, true);
    EXPECT_EQ(cam->getNodeCount(), 20);
    EXPECT_EQ(cam->getNodeBase(), 0);
    EXPECT_EQ(cam->getPosition(), 19.0f);
    EXPECT_EQ(cam->getSpline().back()->mPosition.x, 190.0f);

    // popFront keeps node numbers; setPosition clamps to the window.
    cam->popFront();
    EXPECT_EQ(cam->getNodeBase(), 1);
    EXPECT_EQ(cam->getNodeCount(), 19);
    cam->setPosition(-4.0f);
    EXPECT_EQ(cam->getPosition(), 1.0f);
    cam->setPosition(400.0f);
    EXPECT_EQ(cam->getPosition(), 19.0f);
}

// reset keeps the camera where it was: one knot at the old interpolated point, position 0.
TEST_F(PathCameraTest, ResetKeepsThePoint) {
    PathCamera* cam = makeCamera();
    cam->getSpline().front()->mPosition.set(0, 0, 0);
    cam->getSpline().front()->mPath = Knot::Linear;
    pushLine(cam, 1, 2);
    cam->setPosition(1.5f);
    cam->setTarget(2.0f);
    eval(std::string(cam->getIdString()) + ".reset(4);");
    EXPECT_EQ(cam->getNodeCount(), 1);
    EXPECT_EQ(cam->getNodeBase(), 0);
    EXPECT_EQ(cam->getPosition(), 0.0f);
    EXPECT_FALSE(cam->isTargetSet());
    EXPECT_EQ(cam->getState(), PathCamera::Forward);
    EXPECT_NEAR(cam->getSpline().front()->mPosition.x, 15.0f, 1e-4f);
    EXPECT_EQ(cam->getSpline().front()->mSpeed, 4.0f);
    eval(std::string(cam->getIdString()) + ".reset(0);"); // 0 keeps the spline's speed
    EXPECT_EQ(cam->getSpline().front()->mSpeed, 4.0f);
}

TEST_F(PathCameraTest, ScriptMethodsAndLabels) {
    PathCamera* cam = makeCamera();
    const std::string id = cam->getIdString();
    struct Case {
        const char* label;
        PathCamera::State state;
    } states[] = {{"FoRwArD", PathCamera::Forward}, {"backward", PathCamera::Backward}, {"sideways", PathCamera::Stop}};
    for (const Case& c : states) {
        eval(id + ".setState(\"" + c.label + "\");");
        EXPECT_EQ(cam->getState(), c.state) << c.label;
    }
    eval(id + ".pushBack(\"1 2 3 0 0 1 1.5\", 7, \"position only\", \"LINEAR\");");
    eval(id + ".pushFront(\"4 5 6\", \"2.5\", \"KINK\", \"whatever\");");
    Knot* front = cam->getSpline().front();
    Knot* back = cam->getSpline().back();
    EXPECT_EQ(back->mType, Knot::PositionOnly);
    EXPECT_EQ(back->mPath, Knot::Linear);
    EXPECT_EQ(back->mSpeed, 7.0f);
    EXPECT_NEAR(back->mRotation.z, std::sin(0.75f), 1e-6f);
    EXPECT_EQ(front->mType, Knot::Kink);
    EXPECT_EQ(front->mPath, Knot::Spline);
    EXPECT_EQ(cam->getNodeBase(), -1);
    // Decided: a short transform text fills in position 0, axis (0, 0, 1), angle 0.
    Knot* k = PathCamera::buildKnot("8", "1", "", "");
    EXPECT_EQ(k->mPosition, Point3F(8, 0, 0));
    EXPECT_TRUE(k->mRotation.isIdentity());
    EXPECT_EQ(k->mType, Knot::Normal);
    delete k;
    k = PathCamera::buildKnot("", "", "", "");
    EXPECT_EQ(k->mPosition, Point3F(0, 0, 0));
    delete k;
    // Wrong objects are refused with a message, not run.
    log().clear();
    eval("new ScriptObject(Plain); Plain.setState(\"forward\");");
    EXPECT_FALSE(log().empty());
    eval(id + ".popFront(); " + id + ".popFront(); " + id + ".popFront(); " + id + ".popFront();");
    EXPECT_EQ(cam->getNodeCount(), 1);
}

// Every update carries the whole window; the ghost follows the server's position; a received
// window outside 1..20 knots invalidates the packet.
TEST_F(PathCameraTest, GhostUpdatesAndDecidedWindowBounds) {
    makeConnections();
    PathCamera* cam = makeCamera();
    pushLine(cam, 1, 4);
    cam->setPosition(2.25f);
    cam->setTarget(3.0f);
    PathCamera* ghost = new Side<PathCamera>(true);
    // Every mask value holds bit 25, so even the window alone brings the state and position.
    sendUpdate(cam, ghost, PathCamera::WindowMask);
    EXPECT_EQ(ghost->getNodeCount(), 5);
    EXPECT_EQ(ghost->getPosition(), 2.25f);
    sendUpdate(cam, ghost, PathCamera::StateMask);
    EXPECT_EQ(ghost->getNodeCount(), 5);
    EXPECT_EQ(ghost->getPosition(), 2.25f);
    EXPECT_TRUE(ghost->isTargetSet());
    EXPECT_EQ(ghost->getTarget(), 3.0f);
    EXPECT_EQ(ghost->getState(), PathCamera::Forward);
    for (int i = 0; i < 100; ++i) {
        cam->advancePosition(2);
        ghost->advancePosition(2);
    }
    EXPECT_EQ(ghost->getPosition(), cam->getPosition());
    EXPECT_EQ(ghost->getSpline().back()->mPosition, cam->getSpline().back()->mPosition);

    // Counts of 0, 21 and -1 on the wire.
    for (S32 count : {0, 21, -1}) {
        NetConnection::setLastError("%s", "");
        BitStream out(buffer, sizeof(buffer));
        ShapeBase* plain = cam;
        plain->ShapeBase::packUpdate(server, 0, &out);
        out.writeFlag(false);
        out.writeFlag(false);
        out.writeFlag(false);
        out.writeFlag(true);
        out.write(S32(0));
        out.write(count);
        BitStream in(buffer, S32(out.getPosition()));
        ghost->unpackUpdate(client, &in);
        EXPECT_NE(std::string(NetConnection::getLastError()).find("Invalid packet"), std::string::npos) << count;
        EXPECT_EQ(ghost->getNodeCount(), 5) << count;
    }
    NetConnection::setLastError("%s", "");
    delete ghost;
}

// A knot, speed or target that is not a finite number is refused where it comes in, from script
// or the wire: a "nan" speed would take the camera to a position that is no number, and "onNode"
// would then run every tick with node -2147483648.
TEST_F(PathCameraTest, NonFiniteKnotsSpeedsAndTargetsAreRefused) {
    PathCamera* cam = makeCamera();
    const std::string id = cam->getIdString();
    cam->getSpline().front()->mPosition.set(0, 0, 0);
    cam->getSpline().front()->mSpeed = 10;
    cam->getSpline().front()->mPath = Knot::Linear;
    pushLine(cam, 1, 2);
    const S32 count = cam->getNodeCount();
    log().clear();
    eval(id + ".pushBack(\"30 0 0 0 0 1 0\", \"nan\", \"Normal\", \"Linear\");");
    eval(id + ".pushBack(\"nan 0 0 0 0 1 0\", 10, \"Normal\", \"Linear\");");
    eval(id + ".pushFront(\"0 0 0 0 0 1 inf\", 10, \"Normal\", \"Linear\");");
    eval(id + ".reset(\"-inf\");");
    eval(id + ".setTarget(\"nan\");");
    EXPECT_EQ(cam->getNodeCount(), count);
    EXPECT_FALSE(cam->isTargetSet());
    EXPECT_TRUE(logHas("PathCamera knot speed must be finite, not \"nan\""));
    EXPECT_TRUE(logHas("PathCamera knot transform must be finite, not \"nan 0 0 0 0 1 0\""));
    EXPECT_TRUE(logHas("PathCamera knot transform must be finite, not \"0 0 0 0 0 1 inf\""));
    EXPECT_TRUE(logHas("PathCamera::reset speed must be finite, not \"-inf\""));
    EXPECT_TRUE(logHas("PathCamera::setTarget position must be finite, not \"nan\""));
    EXPECT_EQ(PathCamera::buildKnot("1 2 3", "nan", "", ""), nullptr);

    // The camera runs its good knots and names only nodes it has.
    log().clear();
    eval(id + ".setState(\"forward\");");
    for (int i = 0; i < 2000; ++i)
        cam->advancePosition(2);
    EXPECT_EQ(nodes(), (std::vector<std::string>{"onNode 1", "onNode 2"}));

    // A knot speed that is no number on the wire invalidates the packet.
    makeConnections();
    PathCamera* ghost = new Side<PathCamera>(true);
    cam->getSpline().back()->mSpeed = std::nanf("");
    NetConnection::setLastError("%s", "");
    BitStream out(buffer, sizeof(buffer));
    static_cast<NetObject*>(cam)->packUpdate(server, PathCamera::WindowMask, &out);
    BitStream in(buffer, S32(out.getPosition()));
    ghost->unpackUpdate(client, &in);
    EXPECT_FALSE(in.isValid());
    delete ghost;
    NetConnection::setLastError("%s", "");
}

// A camera deleted from its own "onNode" callback stops there.
TEST_F(PathCameraTest, DeletedFromItsOwnCallback) {
    eval("function Flyer::onNode(%this, %cam, %node) { echo(\"onNode\" SPC %node); %cam.delete(); }");
    PathCamera* cam = makeCamera();
    cam->getSpline().front()->mPosition.set(0, 0, 0);
    cam->getSpline().front()->mSpeed = 10;
    cam->getSpline().front()->mPath = Knot::Linear;
    pushLine(cam, 1, 2);
    SimObjectPtr<PathCamera> alive(cam);
    for (int tick = 0; tick < 1000 && alive; ++tick)
        alive->processTick(nullptr);
    EXPECT_FALSE(alive);
    EXPECT_EQ(nodes(), (std::vector<std::string>{"onNode 1"}));
}
