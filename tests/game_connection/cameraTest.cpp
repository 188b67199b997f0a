// The observer camera: its matrix against Eigen, the tick in each mode, the eye ray against a wall,
// the orbit object's deletion, the packet data and ghost update on a local pair, the script
// methods, and the camera as a connection's camera object.
#include "gameConnTestSupport.h"

#include "collision/collision.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/mission/camera.h"
#include "game/moveManager.h"
#include "game/processList.h"
#include "game/view/gameTSCtrl.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"

#include <Eigen/Geometry>

#include <cmath>
#include <cstdio>

namespace {

// A plane through `origin` with normal `normal` (unit), two-sided, of the given type.
class TestWall : public SceneObject {
    typedef SceneObject Parent;

public:
    // The type bits are what a ray mask is matched against, so the caller's choice decides whether
    // the eye ray can see the wall. A plane has no natural bounds, so the box is a cube of 1000
    // units each way about the object's origin, far longer than the orbit distances used here.
    TestWall(const Point3F& origin, const Point3F& normal, U32 type) : mOrigin(origin), mNormal(normal) {
        mTypeMask |= type;
        mObjBox = Box3F(-1000, -1000, -1000, 1000, 1000, 1000);
        resetWorldBox();
    }
    // Works from the signed distances of both ends to the plane. A ray that starts 4 in front and
    // ends 21 behind has ds = 4 and de = -21, so t = 4 / 25 = 0.16 of the way along.
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        const F32 ds = mDot(start - mOrigin, mNormal);
        const F32 de = mDot(end - mOrigin, mNormal);
        // Both ends on one side means no crossing. An end exactly on the plane counts as behind
        // it, so a ray from 4 in front to the plane hits at t = 1. Passing this test also keeps
        // the divisor below from being zero.
        if ((ds > 0) == (de > 0) || ds == de)
            return false;
        info->t = ds / (ds - de);
        // The reported normal is turned towards the start of the ray, which makes the plane
        // two-sided: a ray from behind gets a normal that faces it too.
        info->normal = ds > 0 ? mNormal : -mNormal;
        info->object = this;
        return true;
    }

private:
    Point3F mOrigin, mNormal;
};

// The right-hand factor acts first, so pitch tilts about the camera's own x axis and yaw then
// turns the result about the world's z. With yaw 1 and no pitch the forward axis (0, 1, 0) becomes
// (sin 1, cos 1, 0), about (0.84, 0.54, 0).
Eigen::Matrix3f eigenCamera(F32 pitch, F32 yaw) {
    // Positive yaw turns clockwise seen from above, positive pitch looks down.
    return (Eigen::AngleAxisf(-yaw, Eigen::Vector3f::UnitZ()) * Eigen::AngleAxisf(-pitch, Eigen::Vector3f::UnitX()))
        .toRotationMatrix();
}

// The defaults give a pure translation, so a test names just the inputs it is about. Pitch and yaw
// are changes in radians for one tick, not absolute angles.
Move moveOf(F32 x, F32 y, F32 z, F32 pitch = 0, F32 yaw = 0, bool t0 = false, bool t1 = false) {
    Move m;
    m.x = x, m.y = y, m.z = z, m.pitch = pitch, m.yaw = yaw;
    m.trigger[0] = t0;
    m.trigger[1] = t1;
    return m;
}

::testing::AssertionResult near(const Point3F& a, const Point3F& b, F32 tol = 1e-4f) {
    // Compares the length of the difference, not each component, so errors on several axes add up.
    // A NaN distance compares false and therefore fails as well.
    if ((a - b).len() <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

} // namespace

// Two kinds of ownership meet in this fixture: cameras and grouped shapes are handed to the root
// group, while walls are never registered and must be freed by the fixture itself.
class CameraTest : public GameConnTest {
protected:
    void SetUp() override {
        GameConnTest::SetUp();
        // The speed is static, so a value set by one test would carry over to the next. The fly
        // mode test leaves it at 10, and the expected steps of 0.08 need 40.
        Camera::mMovementSpeed = 40;
        Con::evaluate("datablock CameraData(Observer) { category = \"test\"; };", false, nullptr);
        // The cast gives null both when the name is not found and when it belongs to another type,
        // so the assertion catches a datablock that failed to compile or register.
        data = dynamic_cast<CameraData*>(Sim::findObject("Observer"));
        ASSERT_NE(data, nullptr);
    }
    // The walls are taken out of the global container before the base fixture dismantles its own
    // state.
    void TearDown() override {
        removeWalls();
        GameConnTest::TearDown();
    }
    // A wall leaves the container before it is deleted, or the container would keep a pointer to
    // freed memory. Clearing the list lets a test call this midway and TearDown call it again
    // without a double delete.
    void removeWalls() {
        for (SceneObject* wall : walls) {
            gServerContainer.removeObject(wall);
            delete wall;
        }
        walls.clear();
    }
    // The datablock is set before registration, so the camera already has its settings when it is
    // added to the simulation. A name is needed just by tests that reach the camera from script.
    // The root group takes over its deletion.
    Camera* makeCamera(const char* name = nullptr) {
        Camera* camera = new Camera;
        camera->setDataBlock(data);
        EXPECT_TRUE(name ? camera->registerObject(name) : camera->registerObject());
        Sim::getRootGroup()->addObject(camera);
        return camera;
    }
    // The default type is one the eye ray stops at. The returned pointer is borrowed: it dies with
    // the next removeWalls.
    TestWall* addWall(const Point3F& origin, const Point3F& normal, U32 type = StaticShapeObjectType) {
        TestWall* wall = new TestWall(origin, normal, type);
        gServerContainer.addObject(wall);
        walls.push_back(wall);
        return wall;
    }
    // A local pair with ghosting, the camera the client's control object.
    Camera* controlledCamera() {
        // The callback must exist before connecting, since it is what turns ghosting on. Without
        // ghosting the client would get no copy of the camera to control.
        Con::evaluate("function GameConnection::onConnect(%this) { %this.activateGhosting(); }", false, nullptr);
        // connectLocal reports failure as text, so an empty string means the pair is up.
        EXPECT_EQ(connectLocal(), "");
        Camera* camera = makeCamera();
        mServer->setControlObject(camera);
        // Several rounds are run so that the ghost and the control object assignment both reach
        // the client before the tests ask for mClient->getControlObject().
        exchange(20);
        return camera;
    }
    // A test shape the simulation deletes at its end.
    TestShape* groupedShape(const char* name = nullptr) {
        TestShape* shape = makeShape(name);
        Sim::getRootGroup()->addObject(shape);
        return shape;
    }
    CameraData* data = nullptr;
    // Owned raw pointers, in step with what addWall put into gServerContainer.
    std::vector<SceneObject*> walls;
};

// ---- the matrix ----

TEST_F(CameraTest, CameraMatrixColumnsAgreeWithEigenAndPositivePitchLooksDown) {
    // The pairs cover both signs, a pitch at the tick's limit of 1.3962, and yaws past half a turn
    // (3.5) and past a full turn (7.0).
    const F32 angles[][2] = {{0, 0}, {0.5f, 0}, {-0.5f, 0}, {0, 1}, {0.3f, -2.2f}, {1.3962f, 3.5f}, {-1.2f, 7.0f}};
    for (const auto& a : angles) {
        const MatrixF m = Camera::cameraMatrix(a[0], a[1], Point3F(1, 2, 3));
        const Eigen::Matrix3f e = eigenCamera(a[0], a[1]);
        // The index helper takes column then row while Eigen takes row then column, so the
        // arguments are swapped between the two. Mixing them up would compare against the
        // transpose, which is the inverse rotation.
        for (int c = 0; c < 3; c++)
            for (int r = 0; r < 3; r++)
                EXPECT_NEAR(m[MatrixF::idx(U32(c), U32(r))], e(r, c), 1e-5f) << a[0] << " " << a[1] << " " << c << r;
        // The right axis does not depend on pitch and has z = 0: a camera built from two angles
        // has no roll.
        EXPECT_TRUE(near(m.getColumn3F(0), Point3F(std::cos(a[1]), -std::sin(a[1]), 0)));
        EXPECT_TRUE(near(m.getColumn3F(1),
                         Point3F(std::sin(a[1]) * std::cos(a[0]), std::cos(a[1]) * std::cos(a[0]), -std::sin(a[0]))));
        EXPECT_TRUE(near(m.getPosition(), Point3F(1, 2, 3)));
        if (a[0] > 0) {
            EXPECT_LT(m.getColumn3F(1).z, 0) << "a positive pitch looks down";
        }
    }
}

TEST_F(CameraTest, ConstructedAtHeightHundredInFlyModeAndNotGhostable) {
    Camera* camera = makeCamera();
    EXPECT_TRUE(near(camera->getPosition(), Point3F(0, 0, 100)));
    EXPECT_EQ(camera->getMode(), Camera::FlyMode);
    EXPECT_TRUE(near(camera->getDelta().pos, Point3F(0, 0, 100)));
    EXPECT_TRUE(camera->getTypeMask() & CameraObjectType);
    EXPECT_FALSE(camera->isGhostable());
    // A camera is not sent to clients as a ghost by default; the editor callbacks switch that on
    // and off. GhostUpdateCarriesThePlacementToOtherClients relies on this switch.
    camera->onEditorEnable();
    EXPECT_TRUE(camera->isGhostable());
    camera->onEditorDisable();
    EXPECT_FALSE(camera->isGhostable());
    EXPECT_EQ(camera->getContainer(), &gServerContainer);
    EXPECT_EQ(Camera::MoveMask, 1u << 25);
    // The object box spans the scale either way.
    EXPECT_TRUE(near(camera->getObjBox().max, Point3F(1, 1, 1)));
    EXPECT_TRUE(near(camera->getObjBox().min, Point3F(-1, -1, -1)));
}

// ---- the tick ----

TEST_F(CameraTest, PitchStopsAtItsLimitAndYawDoesNotWrap) {
    Camera* camera = makeCamera();
    struct Case {
        F32 pitchPerTick;
        int ticks;
        F32 pitch;
    };
    // Pitch adds up tick by tick and stops at the limit: 5 x 0.5 = 2.5 ends at 1.3962, 3 x -0.7 =
    // -2.1 ends at -1.3962, and 4 x 0.3 = 1.2 stays below it.
    for (const Case& c : {Case{2.0f, 1, 1.3962f}, Case{-2.0f, 1, -1.3962f}, Case{0.5f, 5, 1.3962f}, Case{0.3f, 4, 1.2f},
                          Case{-0.7f, 3, -1.3962f}}) {
        // Resets the pitch to 0, otherwise a case would start from where the last one ended.
        camera->setTransform(Camera::cameraMatrix(0, 0, Point3F(0, 0, 0)));
        for (int i = 0; i < c.ticks; i++) {
            const Move m = moveOf(0, 0, 0, c.pitchPerTick);
            camera->processTick(&m);
        }
        // A clamped pitch is the limit itself and can be compared exactly. An unclamped one is a
        // sum of floats and needs a tolerance.
        if (std::fabs(c.pitch) == Camera::MaxPitch) {
            EXPECT_EQ(camera->getRotation().x, c.pitch) << c.pitchPerTick;
        } else {
            EXPECT_NEAR(camera->getRotation().x, c.pitch, 1e-5f) << c.pitchPerTick;
        }
    }
    camera->setTransform(Camera::cameraMatrix(0, 0, Point3F(0, 0, 0)));
    for (int i = 0; i < 7; i++) {
        const Move m = moveOf(0, 0, 0, 0, 1.0f);
        camera->processTick(&m);
    }
    // Seven ticks of 1 radian give 7.0, which is past a full turn of about 6.283. A wrapped yaw
    // would read about 0.717.
    EXPECT_NEAR(camera->getRotation().z, 7.0f, 1e-5f);
    EXPECT_GT(camera->getRotation().z, 2 * M_PI);
}

TEST_F(CameraTest, FlyModeMovesFortyUnitsASecondAndTwiceWithATrigger) {
    Camera* camera = makeCamera();
    struct Case {
        Move move;
        Point3F delta; // in the camera's own frame: right, forward, up
    };
    // At speed 40 a full axis gives a step of 0.08, that is 0.002 times the speed, and half an
    // axis gives 0.04. Either trigger doubles the step to 0.16, and holding both does not double
    // it again.
    const Case cases[] = {
        {moveOf(1, 0, 0), Point3F(0.08f, 0, 0)},
        {moveOf(1, 0, 0, 0, 0, true), Point3F(0.16f, 0, 0)},
        {moveOf(1, 0, 0, 0, 0, false, true), Point3F(0.16f, 0, 0)},
        {moveOf(1, 0, 0, 0, 0, true, true), Point3F(0.16f, 0, 0)},
        {moveOf(0, -1, 0), Point3F(0, -0.08f, 0)},
        {moveOf(0, 0, 0.5f), Point3F(0, 0, 0.04f)},
    };
    // With pitch 0.4 and a yaw of 0.7 the camera's axes differ from the world's, so a step taken
    // along world axes would miss the expected point.
    for (F32 yaw : {0.0f, 0.7f}) {
        for (const Case& c : cases) {
            const MatrixF start = Camera::cameraMatrix(0.4f, yaw, Point3F(5, 6, 7));
            camera->setTransform(start);
            camera->processTick(&c.move);
            // The expected point uses the columns of the starting matrix. These moves do not turn
            // the camera, so its frame is the same before and after the tick.
            const Point3F expect = Point3F(5, 6, 7) + start.getColumn3F(0) * c.delta.x +
                                   start.getColumn3F(1) * c.delta.y + start.getColumn3F(2) * c.delta.z;
            EXPECT_TRUE(near(camera->getPosition(), expect, 1e-5f)) << yaw;
        }
    }
    // The class-wide speed is the script's.
    Con::setVariable("Camera::movementSpeed", "10");
    EXPECT_EQ(Camera::mMovementSpeed, 10);
    camera->setTransform(Camera::cameraMatrix(0, 0, Point3F(0, 0, 0)));
    const Move m = moveOf(1, 0, 0);
    camera->processTick(&m);
    EXPECT_TRUE(near(camera->getPosition(), Point3F(0.02f, 0, 0)));
    // Without a move nothing moves.
    camera->processTick(nullptr);
    EXPECT_TRUE(near(camera->getPosition(), Point3F(0.02f, 0, 0)));
}

TEST_F(CameraTest, SetTransformDropsRollAndKeepsTheForwardDirection) {
    Camera* camera = makeCamera();
    for (F32 roll : {0.0f, 0.6f, -2.0f}) {
        MatrixF rolled;
        // Pitch 0.3 down, yaw 1.1, then a roll about the view axis.
        MatrixF rollM(Point3F(0, roll, 0));
        // With the roll on the right it acts in the camera's own frame, about its y axis. The
        // forward column is therefore unchanged, and just the right and up columns turn.
        rolled.mul(Camera::cameraMatrix(0.3f, 1.1f, Point3F(0, 0, 0)), rollM);
        // Both factors sit at the origin, so the position is put in after the product.
        rolled.setPosition(Point3F(4, 5, 6));
        camera->setTransform(rolled);
        const MatrixF& m = camera->getTransform();
        EXPECT_TRUE(near(m.getColumn3F(1), rolled.getColumn3F(1))) << roll;
        // A right axis with no z component is level, which is what dropping the roll means.
        EXPECT_NEAR(m.getColumn3F(0).z, 0, 1e-6f) << "no roll";
        EXPECT_NEAR(camera->getRotation().x, 0.3f, 1e-5f);
        EXPECT_NEAR(camera->getRotation().z, 1.1f, 1e-5f);
        EXPECT_EQ(camera->getRotation().y, 0);
        EXPECT_TRUE(near(m.getPosition(), Point3F(4, 5, 6)));
        EXPECT_TRUE(near(camera->getRenderTransform().getColumn3F(1), rolled.getColumn3F(1)));
    }
    // The pitch is not clamped here.
    camera->setTransform(Camera::cameraMatrix(1.5f, 0, Point3F(0, 0, 0)));
    // 1.5 lies past the 1.3962 that processTick enforces, so a transform set from outside can hold
    // a steeper pitch until a tick clamps it.
    EXPECT_NEAR(camera->getRotation().x, 1.5f, 1e-5f);
}

// ---- orbiting ----

TEST_F(CameraTest, OrbitPointPutsTheEyeBehindThePointAndMinEqualMaxKeepsItThere) {
    Camera* camera = makeCamera();
    struct Case {
        F32 min, max;
        F32 back;
    };
    // The eye ends up max minus min behind the point: 10 - 2 = 8 in the second case. Equal
    // distances give 0 and leave the eye on the point itself.
    for (const Case& c : {Case{0, 10, 10}, Case{2, 10, 8}, Case{5, 5, 0}, Case{3, 3, 0}}) {
        // A null object selects the point mode. The last three numbers are the minimum, maximum
        // and current distance.
        camera->setOrbitMode(nullptr, Point3F(10, 20, 5), AngAxisF(Point3F(1, 0, 0), -0.5f), c.min, c.max, 7);
        EXPECT_EQ(camera->getMode(), Camera::OrbitPointMode);
        const Move m = moveOf(0, 0, 0);
        camera->processTick(&m);
        // The forward axis is read back from the camera, so this checks the distance along the
        // view and leaves the sign of the pitch to other tests.
        const Point3F f = camera->getTransform().getColumn3F(1);
        EXPECT_TRUE(near(camera->getPosition(), Point3F(10, 20, 5) - f * c.back)) << c.min << " " << c.max;
        // The render transform stays at the orbit point, where the next ray starts.
        EXPECT_TRUE(near(camera->getRenderPosition(), Point3F(10, 20, 5)));
        // The current distance keeps the value it was given; the tick does not write the distance
        // it used back into it.
        EXPECT_EQ(camera->getCurOrbitDist(), 7);
    }
}

TEST_F(CameraTest, WallPullsTheEyeInFrontOfItAndEdgeOnSurfacesAreIgnored) {
    Camera* camera = makeCamera();
    // Looking along +y from (0, 0, 10): the eye wants to be at y = -10.
    const Point3F centre(0, 0, 10);
    // A turn of 0 leaves the forward axis at +y, and distances of 0 and 10 ask for the eye 10
    // units back.
    camera->setOrbitMode(nullptr, centre, AngAxisF(Point3F(0, 0, 1), 0), 0, 10, 0);
    const Move m = moveOf(0, 0, 0);
    camera->processTick(&m);
    EXPECT_TRUE(near(camera->getPosition(), Point3F(0, -10, 10)));

    // A wall at y = -4 facing the point: the eye stops 0.05 in front of it.
    addWall(Point3F(0, -4, 0), Point3F(0, 1, 0));
    camera->processTick(&m);
    EXPECT_TRUE(near(camera->getPosition(), Point3F(0, -3.95f, 10)));

    // A tilted wall: 0.05 along its normal, that is 0.05 / (f . n) along the view axis.
    removeWalls();
    // Here f . n is about 0.707, so the retreat along the view axis is 0.05 / 0.707, about 0.071,
    // and the eye stops at about y = -3.929. Its distance measured along the normal is still 0.05.
    const Point3F n = Point3F(0, 1, 1) * (1 / std::sqrt(2.0f));
    addWall(Point3F(0, -4, 10), n);
    camera->processTick(&m);
    EXPECT_TRUE(near(camera->getPosition(), Point3F(0, -4 + 0.05f * std::sqrt(2.0f), 10)));
    EXPECT_NEAR(mDot(camera->getPosition() - Point3F(0, -4, 10), n), 0.05f, 1e-5f);
    removeWalls();

    // Seen edge-on (f . n = 0.005) the surface does not stop the eye.
    const F32 s = 0.005f;
    // The same division would ask for a retreat of 0.05 / 0.005 = 10 units, more than the 4
    // between the point and the wall, and would throw the eye past the point it orbits.
    addWall(Point3F(0, -4, 10), Point3F(0, s, std::sqrt(1 - s * s)));
    camera->processTick(&m);
    EXPECT_TRUE(near(camera->getPosition(), Point3F(0, -10, 10)));

    removeWalls();

    // Objects of a type not in the mask do not stop it.
    addWall(Point3F(0, -2, 0), Point3F(0, 1, 0), CameraObjectType);
    camera->processTick(&m);
    EXPECT_TRUE(near(camera->getPosition(), Point3F(0, -10, 10)));

    // A wall behind the start at 2.5 x the distance and beyond is out of the ray's reach.
    addWall(Point3F(0, -30, 0), Point3F(0, 1, 0));
    camera->processTick(&m);
    EXPECT_TRUE(near(camera->getPosition(), Point3F(0, -10, 10)));
    removeWalls();
    // Within it but past the eye, the eye keeps its full distance.
    addWall(Point3F(0, -20, 0), Point3F(0, 1, 0));
    camera->processTick(&m);
    EXPECT_TRUE(near(camera->getPosition(), Point3F(0, -10, 10)));
}

TEST_F(CameraTest, OrbitObjectFollowsItsEyeAndFallsBackToThePointWhenItIsDeleted) {
    Camera* camera = makeCamera();
    TestShape* target = groupedShape();
    target->setTransform(MatrixF(Point3F(0, 0, 0), Point3F(3, 4, 5)));
    // The point (99, 99, 99) is a decoy: with an object given, the orbit point comes from the
    // object. All distances are 0, so the eye lands exactly on the orbit point and can be compared
    // with it.
    camera->setOrbitMode(target, Point3F(99, 99, 99), AngAxisF(Point3F(0, 0, 1), 0), 0, 0, 0);
    EXPECT_EQ(camera->getMode(), Camera::OrbitObjectMode);
    EXPECT_EQ(camera->getOrbitObject(), target);
    // The camera is ordered to tick after its target, so that it follows where the target is in
    // this tick and not where it was in the last.
    EXPECT_EQ(camera->getProcessAfter(), target);
    // Set from the world box centre first, then from the shape's render eye on each tick.
    EXPECT_TRUE(near(camera->getOrbitPoint(), target->getWorldBox().getCenter()));
    const Move m = moveOf(0, 0, 0);
    camera->processTick(&m);
    EXPECT_TRUE(near(camera->getOrbitPoint(), Point3F(3, 4, 5)));
    target->setTransform(MatrixF(Point3F(0, 0, 0), Point3F(7, 8, 9)));
    camera->processTick(&m);
    EXPECT_TRUE(near(camera->getPosition(), Point3F(7, 8, 9)));

    // Deleting the target must clear both the orbit pointer and the processing order, or the next
    // tick would use a dead object. The last point followed, (7, 8, 9), stays as the point to
    // orbit.
    target->deleteObject();
    EXPECT_EQ(camera->getOrbitObject(), nullptr);
    EXPECT_EQ(camera->getMode(), Camera::OrbitPointMode);
    EXPECT_EQ(camera->getProcessAfter(), nullptr);
    camera->processTick(&m);
    EXPECT_TRUE(near(camera->getOrbitPoint(), Point3F(7, 8, 9)));
    EXPECT_TRUE(near(camera->getPosition(), Point3F(7, 8, 9)));

    // Fly mode drops the object and its order.
    TestShape* other = groupedShape();
    camera->setOrbitMode(other, Point3F(0, 0, 0), AngAxisF(Point3F(0, 0, 1), 0), 0, 0, 0);
    camera->setFlyMode();
    EXPECT_EQ(camera->getOrbitObject(), nullptr);
    EXPECT_EQ(camera->getProcessAfter(), nullptr);
    // The deletion must not reach a camera that has let go of the object. If it did, the mode
    // would change to orbiting a point.
    other->deleteObject();
    EXPECT_EQ(camera->getMode(), Camera::FlyMode);
}

// Decided deviation: the view angles come from the rotation's forward axis, as setTransform
// derives them, not from the forward vector's components taken as angles.
TEST_F(CameraTest, ScriptSetOrbitModeDerivesPitchAndYawFromTheForwardVector_DecidedDeviation) {
    Camera* camera = makeCamera("Cam");
    TestShape* target = groupedShape("Target");
    (void)target;
    // A turn of 1 about z: the forward vector is about (0.84, 0.54, 0), which taken as angles
    // would give pitch 0.84 and yaw 0; derived, it is yaw 1 and no pitch.
    MatrixF rot;
    QuatF(AngAxisF(Point3F(0, 0, 1), 1.0f)).setMatrix(&rot);
    // The rotation goes through a matrix and back to an axis and angle, so the text carries the
    // turn in the same convention as the matrix the expected angles are taken from.
    AngAxisF turned(rot);
    const Point3F expect = Camera::anglesOf(rot.getColumn3F(1));
    char text[200];
    // The transform text is seven numbers: a position, an axis and an angle. The arguments after
    // it are the minimum, maximum and current distance and the observing flag.
    std::snprintf(text, sizeof(text), "Cam.setOrbitMode(Target, \"1 2 3 %g %g %g %g\", 1, 6, 4, true);", turned.axis.x,
                  turned.axis.y, turned.axis.z, turned.angle);
    Con::evaluate(text, false, nullptr);
    EXPECT_EQ(camera->getMode(), Camera::OrbitObjectMode);
    EXPECT_NEAR(camera->getRotation().x, expect.x, 1e-5f);
    EXPECT_NEAR(camera->getRotation().z, expect.z, 1e-5f);
    EXPECT_NEAR(camera->getRotation().z, 1.0f, 1e-5f);
    EXPECT_NEAR(camera->getRotation().x, 0, 1e-5f);
    EXPECT_TRUE(near(camera->getTransform().getColumn3F(1), rot.getColumn3F(1)));
    EXPECT_EQ(camera->getMinOrbitDist(), 1);
    EXPECT_EQ(camera->getMaxOrbitDist(), 6);
    EXPECT_EQ(camera->getCurOrbitDist(), 4);
    EXPECT_TRUE(camera->isObservingClientObject());

    // Tipped about x: pitch from the forward axis.
    Con::evaluate("Cam.setOrbitMode(Target, \"0 0 0 1 0 0 0.5\", 0, 1, 1);", false, nullptr);
    EXPECT_NEAR(camera->getRotation().x, 0.5f, 1e-5f);
    EXPECT_NEAR(camera->getRotation().z, 0, 1e-5f);
    EXPECT_FALSE(camera->isObservingClientObject());
}

TEST_F(CameraTest, ScriptMethodsTakeWrongObjectsAndShortTransforms) {
    Camera* camera = makeCamera("Cam");
    groupedShape("Target");
    Con::evaluate("Cam.setOrbitMode(Target, \"0 0 0 0 0 1 0\", 0, 1, 1);", false, nullptr);
    ASSERT_EQ(camera->getMode(), Camera::OrbitObjectMode);
    struct Case {
        const char* script;
        bool warns;
    };
    // A name that finds nothing, or a datablock, or the connection-less group: fly mode.
    for (const char* target : {"NoSuchThing", "Observer", "RootGroup", "\"\"", "0"}) {
        // Old lines are cleared so that the warning found below belongs to this round.
        gameConnConsoleLines().clear();
        // Puts the camera back into orbit first, so that fly mode afterwards is proof of the
        // refused call and not left over from the last round.
        Con::evaluate("Cam.setOrbitMode(Target, \"0 0 0 0 0 1 0\", 0, 1, 1);", false, nullptr);
        ASSERT_EQ(camera->getMode(), Camera::OrbitObjectMode);
        Con::evaluate((std::string("Cam.setOrbitMode(") + target + ", \"0 0 0 0 0 1 0\", 0, 1, 1);").c_str(), false,
                      nullptr);
        EXPECT_TRUE(gameConnConsoleHas("Cannot orbit non-existing object.")) << target;
        EXPECT_EQ(camera->getMode(), Camera::FlyMode) << target;
        EXPECT_EQ(camera->getOrbitObject(), nullptr) << target;
    }
    // Fewer than seven numbers: position 0, axis (0, 0, 1), angle 0.
    for (const char* text : {"", "5", "1 2 3", "1 2 3 1 0"}) {
        Con::evaluate((std::string("Cam.setOrbitMode(Target, \"") + text + "\", 0, 1, 1);").c_str(), false, nullptr);
        EXPECT_EQ(camera->getMode(), Camera::OrbitObjectMode) << text;
        EXPECT_TRUE(near(camera->getRotation(), Point3F(0, 0, 0))) << text;
        EXPECT_TRUE(std::isfinite(camera->getTransform()[0])) << text;
    }
    // Wrong argument counts are refused by the console; the camera orbiting itself is allowed.
    Con::evaluate("Cam.setOrbitMode(Cam, \"\", 0, 1, 1); Cam.setFlyMode();", false, nullptr);
    EXPECT_EQ(camera->getMode(), Camera::FlyMode);
    // The last coordinate shows the number format of the returned text: a million comes back as
    // 1e+06.
    camera->setTransform(Camera::cameraMatrix(0, 0, Point3F(1.5f, -2, 1e6f)));
    const char* pos = Con::evaluate("return Cam.getPosition();", false, nullptr);
    EXPECT_STREQ(pos, "1.5 -2 1e+06");
}

TEST_F(CameraTest, ObservingThroughAnotherCameraFollowsItsViewAndACycleEnds) {
    Con::evaluate("datablock CameraData(Through) { category = \"test\"; observeThroughObject = true; "
                  "cameraDefaultFov = 70; cameraMinFov = 10; cameraMaxFov = 100; };",
                  false, nullptr);
    CameraData* through = dynamic_cast<CameraData*>(Sim::findObject("Through"));
    ASSERT_NE(through, nullptr);
    Camera* a = makeCamera();
    Camera* b = makeCamera();
    // It is the orbited object's datablock that asks to be looked through: a still has the plain
    // Observer block, yet it takes b's view, its default field of view of 70 and its upper limit
    // of 100.
    b->setDataBlock(through);
    b->setTransform(Camera::cameraMatrix(0.2f, 0.3f, Point3F(1, 2, 3)));
    a->setOrbitMode(b, Point3F(0, 0, 0), AngAxisF(Point3F(0, 0, 1), 0), 0, 0, 0);
    F32 pos = 0;
    MatrixF view;
    a->getCameraTransform(&pos, &view);
    EXPECT_TRUE(near(view.getPosition(), Point3F(1, 2, 3)));
    EXPECT_EQ(a->getDefaultCameraFov(), 70);
    EXPECT_FALSE(a->isValidCameraFov(120));
    // Each looks through the other: the chain stops instead of recursing for ever.
    a->setDataBlock(through);
    b->setOrbitMode(a, Point3F(0, 0, 0), AngAxisF(Point3F(0, 0, 1), 0), 0, 0, 0);
    a->getCameraTransform(&pos, &view);
    EXPECT_TRUE(std::isfinite(view[3]));
    EXPECT_EQ(a->getDefaultCameraFov(), 70);
    (void)a->getDamageFlash();
    (void)a->getWhiteOut();
}

TEST_F(CameraTest, FlashAndWhiteOutComeFromTheOrbitedShapeOnTheServer) {
    Camera* camera = makeCamera();
    TestShape* target = groupedShape();
    target->flash = 0.6f;
    target->whiteOut = 0.3f;
    // Before it orbits anything the camera has no flash of its own, so the values below can come
    // just from the target.
    EXPECT_EQ(camera->getDamageFlash(), 0);
    camera->setOrbitMode(target, Point3F(0, 0, 0), AngAxisF(Point3F(0, 0, 1), 0), 0, 1, 1);
    EXPECT_EQ(camera->getDamageFlash(), 0.6f);
    EXPECT_EQ(camera->getWhiteOut(), 0.3f);
    // Orbiting a point, the camera answers for itself.
    camera->setOrbitMode(nullptr, Point3F(0, 0, 0), AngAxisF(Point3F(0, 0, 1), 0), 0, 1, 1);
    EXPECT_EQ(camera->getDamageFlash(), 0);
    EXPECT_EQ(camera->getWhiteOut(), 0);
}

// ---- the network ----

TEST_F(CameraTest, PacketDataRoundTripsInEachMode) {
    Camera* camera = controlledCamera();
    auto* ghost = dynamic_cast<Camera*>(mClient->getControlObject());
    ASSERT_NE(ghost, nullptr);
    TestShape* target = groupedShape();
    target->setTransform(MatrixF(Point3F(0, 0, 0), Point3F(10, 0, 0)));
    // Scoping the shape to every client gives it a ghost without any visibility test, and the
    // rounds below let that ghost arrive. The orbit object case needs its index.
    target->setScopeAlways();
    exchange(10);
    auto* targetGhost = dynamic_cast<TestShape*>(mClient->resolveGhost(mServer->getGhostIndex(target)));
    ASSERT_NE(targetGhost, nullptr);

    // Writes the server camera's state through the server's connection, reads it into the client's
    // copy, and returns the size in bits so that a case can pin the layout.
    auto roundTrip = [&](const char* what) {
        U8 buffer[256] = {};
        BitStream out(buffer, sizeof(buffer));
        camera->writePacketData(mServer, &out);
        const S32 bits = out.getCurPos();
        BitStream in(buffer, sizeof(buffer));
        ghost->readPacketData(mClient, &in);
        // The reader must stop exactly where the writer did. One bit too many or too few would
        // shift whatever follows in a real packet.
        EXPECT_EQ(in.getCurPos(), bits) << what;
        EXPECT_TRUE(in.isValid()) << what;
        EXPECT_TRUE(near(ghost->getPosition(), camera->getPosition())) << what;
        // The angles travel as whole floats, so they are compared exactly.
        EXPECT_EQ(ghost->getRotation().x, camera->getRotation().x) << what;
        EXPECT_EQ(ghost->getRotation().z, camera->getRotation().z) << what;
        EXPECT_TRUE(near(ghost->getDelta().pos, camera->getPosition())) << what;
        // A zero vector means the camera is placed at once, with no slide from its old position.
        EXPECT_TRUE(near(ghost->getDelta().posVec, Point3F(0, 0, 0))) << what;
        return bits;
    };

    // Fly: ShapeBase's two floats, position, angles, mode.
    camera->setTransform(Camera::cameraMatrix(0.25f, -1.5f, Point3F(1, 2, 3)));
    // Two floats from ShapeBase, three for the position, two for pitch and yaw, then 3 bits of
    // mode: 227 bits, with nothing about orbiting.
    EXPECT_EQ(roundTrip("fly"), 64 + 96 + 64 + 3);
    EXPECT_EQ(ghost->getMode(), Camera::FlyMode);

    // Orbit point: distances and the compressed point.
    camera->setOrbitMode(nullptr, Point3F(4, 5, 6), AngAxisF(Point3F(0, 0, 1), 0.5f), 1, 8, 3);
    const Move m = moveOf(0, 0, 0);
    // The tick moves the eye to its place behind the point, so the position that is sent is an
    // orbiting one.
    camera->processTick(&m);
    roundTrip("point");
    EXPECT_EQ(ghost->getMode(), Camera::OrbitPointMode);
    EXPECT_TRUE(near(ghost->getOrbitPoint(), Point3F(4, 5, 6), 0.01f));
    EXPECT_EQ(ghost->getMinOrbitDist(), 1);
    EXPECT_EQ(ghost->getMaxOrbitDist(), 8);
    EXPECT_EQ(ghost->getCurOrbitDist(), 3);

    // Orbit object with a ghost: the ghost index and the flag.
    camera->setOrbitMode(target, Point3F(0, 0, 0), AngAxisF(Point3F(0, 0, 1), 0), 2, 9, 4, true);
    camera->processTick(&m);
    roundTrip("object");
    EXPECT_EQ(ghost->getMode(), Camera::OrbitObjectMode);
    EXPECT_EQ(ghost->getOrbitObject(), targetGhost);
    EXPECT_EQ(ghost->getProcessAfter(), targetGhost);
    EXPECT_TRUE(ghost->isObservingClientObject());
    EXPECT_TRUE(near(ghost->getOrbitPoint(), Point3F(4, 5, 6), 0.01f)) << "not sent in this mode";

    // Back to fly: the old orbit object is released.
    camera->setFlyMode();
    roundTrip("fly again");
    EXPECT_EQ(ghost->getOrbitObject(), nullptr);
    EXPECT_EQ(ghost->getProcessAfter(), nullptr);
    EXPECT_EQ(ghost->getMaxOrbitDist(), 9) << "kept";

    // An orbit object without a ghost on this connection goes as its box centre.
    TestShape* unghosted = groupedShape();
    unghosted->setTransform(MatrixF(Point3F(0, 0, 0), Point3F(-3, 2, 1)));
    camera->setOrbitMode(unghosted, Point3F(0, 0, 0), AngAxisF(Point3F(0, 0, 1), 0), 0, 5, 5);
    // No rounds have run since this shape was made, so the client cannot have a ghost of it. The
    // server camera stays in object mode while its copy is told to orbit a point.
    roundTrip("unghosted");
    EXPECT_EQ(ghost->getMode(), Camera::OrbitPointMode);
    EXPECT_TRUE(near(ghost->getOrbitPoint(), unghosted->getWorldBox().getCenter(), 0.01f));
}

TEST_F(CameraTest, PacketDataNamingAMissingGhostOrbitsNothingAndBadDataChangesNothing) {
    Camera* camera = controlledCamera();
    auto* ghost = dynamic_cast<Camera*>(mClient->getControlObject());
    ASSERT_NE(ghost, nullptr);
    (void)camera;
    // Lays out by hand the stream that readPacketData expects, so that tests can send values the
    // real writer would not. Modes 3 and 4 add three distances; mode 3 then has a flag and a ghost
    // index, mode 4 a compressed point.
    auto write = [](BitStream* s, const Point3F& pos, F32 pitch, S32 mode, S32 index) {
        s->write(F32(0));
        s->write(F32(0));
        s->write(pos.x);
        s->write(pos.y);
        s->write(pos.z);
        s->write(pitch);
        s->write(F32(0.5f));
        // Three bits hold 0 to 7, so a mode outside the named ones can arrive and has to be
        // handled.
        s->writeInt(mode, 3);
        if (mode == 3 || mode == 4) {
            s->write(F32(1));
            s->write(F32(2));
            s->write(F32(3));
        }
        if (mode == 3) {
            s->writeFlag(false);
            s->writeInt(index, 12);
        }
        if (mode == 4)
            s->writeCompressedPoint(Point3F(1, 1, 1));
    };
    U8 buffer[256] = {};
    {
        BitStream out(buffer, sizeof(buffer));
        // 4000 fits the 12 bits of the index, whose top is 4095, but no ghost of this client has
        // it. The packet is well formed, so it is accepted with a null object.
        write(&out, Point3F(1, 2, 3), 0.1f, 3, 4000);
        BitStream in(buffer, sizeof(buffer));
        ghost->readPacketData(mClient, &in);
        EXPECT_TRUE(in.isValid());
        EXPECT_EQ(ghost->getMode(), Camera::OrbitObjectMode);
        EXPECT_EQ(ghost->getOrbitObject(), nullptr);
        // Without its object it orbits its point.
        ghost->interpolateTick(0);
        EXPECT_TRUE(std::isfinite(ghost->getPosition().x));
    }
    // Modes 0, 1, 5 to 7 move as fly mode does.
    for (S32 mode : {0, 1, 5, 7}) {
        BitStream out(buffer, sizeof(buffer));
        write(&out, Point3F(1, 2, 3), 0.1f, mode, 0);
        BitStream in(buffer, sizeof(buffer));
        ghost->readPacketData(mClient, &in);
        EXPECT_EQ(ghost->getMode(), mode);
        const Move m = moveOf(1, 0, 0);
        // Each packet puts the camera back at (1, 2, 3), so one full step of 0.08 along its right
        // axis is expected for each mode.
        ghost->processTick(&m);
        EXPECT_TRUE(near(ghost->getPosition(), Point3F(1, 2, 3) + ghost->getTransform().getColumn3F(0) * 0.08f))
            << mode;
    }
    // A packet cut short or holding a non-number is refused and changes nothing.
    const Point3F before = ghost->getPosition();
    BitStream whole(buffer, sizeof(buffer));
    write(&whole, Point3F(7, 7, 7), 0.1f, 4, 0);
    const S32 bytes = S32(whole.getPosition());
    // The cuts fall at different fields: before anything, inside the second float, right after the
    // position, inside the first distance, and at the very end.
    for (S32 cut : {0, 5, 20, 30, bytes - 1}) {
        BitStream in(buffer, cut);
        ghost->readPacketData(mClient, &in);
        EXPECT_FALSE(in.isValid()) << cut;
        // With 20 or more bytes the whole position has been received and is still not applied, so
        // the reader must take in everything before it changes the camera.
        EXPECT_TRUE(near(ghost->getPosition(), before)) << cut;
    }
    {
        BitStream out(buffer, sizeof(buffer));
        // This packet has its full length, so the refusal comes from the NaN and not from running
        // out of data.
        write(&out, Point3F(std::nanf(""), 0, 0), 0.1f, 2, 0);
        BitStream in(buffer, sizeof(buffer));
        ghost->readPacketData(mClient, &in);
        EXPECT_FALSE(in.isValid());
        EXPECT_TRUE(near(ghost->getPosition(), before));
    }
}

TEST_F(CameraTest, GhostUpdateForTheControllingClientIsASingleSetBit) {
    Camera* camera = controlledCamera();
    ASSERT_EQ(camera->getControllingClient(), mServer);
    for (bool first : {false, true}) {
        const U32 mask = Camera::MoveMask | (first ? U32(ShapeBase::FirstUpdateMask) : 0u);
        U8 full[512] = {}, base[512] = {};
        BitStream a(full, sizeof(full)), b(base, sizeof(base));
        camera->packUpdate(mServer, mask, &a);
        // The qualified call writes the base class part alone. Its length is subtracted to find
        // which bits are the camera's own.
        camera->ShapeBase::packUpdate(mServer, mask, &b);
        const S32 shapeBits = b.getCurPos();
        BitStream read(full, sizeof(full));
        read.setCurPos(U32(shapeBits));
        if (!first) {
            // One set flag ends the camera's part: the controlling client moves this camera itself
            // and gets its state through the packet data.
            EXPECT_EQ(a.getCurPos(), shapeBits + 1);
            EXPECT_TRUE(read.readFlag());
        } else {
            // The first update carries the placement even to the controlling client.
            EXPECT_EQ(a.getCurPos(), shapeBits + 2 + 5 * 32);
            EXPECT_FALSE(read.readFlag());
            EXPECT_TRUE(read.readFlag());
        }
    }
    // Any other connection gets the placement.
    U8 buffer[512] = {};
    BitStream other(buffer, sizeof(buffer));
    // The same camera and the same mask, but a connection that does not control it, so the short
    // form does not apply even without the first update bit.
    camera->packUpdate(mClient, Camera::MoveMask, &other);
    BitStream base(buffer, sizeof(buffer));
    U8 scratch[512] = {};
    BitStream shapeOnly(scratch, sizeof(scratch));
    camera->ShapeBase::packUpdate(mClient, Camera::MoveMask, &shapeOnly);
    EXPECT_EQ(other.getCurPos(), shapeOnly.getCurPos() + 2 + 5 * 32);
}

TEST_F(CameraTest, GhostUpdateCarriesThePlacementToOtherClients) {
    Camera* camera = controlledCamera();
    // Another camera, scoped to the client, that the client does not control.
    Camera* watched = makeCamera();
    // Both steps are needed: a camera is not ghostable until the editor callback, and this one is
    // not tied to the connection in any other way.
    watched->onEditorEnable();
    watched->setScopeAlways();
    exchange(10);
    auto* ghost = dynamic_cast<Camera*>(mClient->resolveGhost(mServer->getGhostIndex(watched)));
    ASSERT_NE(ghost, nullptr);
    watched->setTransform(Camera::cameraMatrix(0.3f, 2.0f, Point3F(5, 6, 7)));
    const Move m = moveOf(0.5f, 0, 0);
    // The move comes after the transform, so the client must show where the tick left the camera
    // and not just where it was set.
    watched->processTick(&m);
    exchange(3);
    EXPECT_TRUE(near(ghost->getPosition(), watched->getPosition()));
    EXPECT_EQ(ghost->getRotation().z, watched->getRotation().z);
    // The copy is put straight at the new place. It keeps no leftover movement to interpolate.
    EXPECT_TRUE(near(ghost->getDelta().posVec, Point3F(0, 0, 0)));
    (void)camera;
}

TEST_F(CameraTest, ClientPredictionInterpolatesBetweenTicks) {
    Camera* camera = controlledCamera();
    auto* ghost = dynamic_cast<Camera*>(mClient->getControlObject());
    ASSERT_NE(ghost, nullptr);
    (void)camera;
    ghost->setTransform(Camera::cameraMatrix(0, 0, Point3F(0, 0, 0)));
    const Move m = moveOf(1, 0, 0, 0.1f, 0.2f);
    ghost->processTick(&m);
    // The step is along x although the same move turns the camera by 0.2, so the translation uses
    // the frame from before the turn.
    EXPECT_TRUE(near(ghost->getDelta().pos, Point3F(0.08f, 0, 0)));
    // The delta holds the end of the tick and a vector back to its start, which is why the signs
    // are opposite to the move.
    EXPECT_TRUE(near(ghost->getDelta().posVec, Point3F(-0.08f, 0, 0)));
    EXPECT_TRUE(near(ghost->getDelta().rotVec, Point3F(-0.1f, 0, -0.2f)));
    // The argument is the part of the tick still to go: 0 gives the end state, 0.5 gives 0.08 -
    // 0.5 x 0.08 = 0.04. Yaw goes the same way, 0.2 - 0.5 x 0.2 = 0.1.
    ghost->interpolateTick(0.5f);
    EXPECT_TRUE(near(ghost->getRenderPosition(), Point3F(0.04f, 0, 0)));
    EXPECT_TRUE(near(ghost->getRotation(), Point3F(0.05f, 0, 0.1f)));
    ghost->interpolateTick(0);
    EXPECT_TRUE(near(ghost->getRenderPosition(), Point3F(0.08f, 0, 0)));
    EXPECT_TRUE(near(ghost->getRotation(), Point3F(0.1f, 0, 0.2f)));
}

TEST_F(CameraTest, RealCameraAsTheConnectionsCameraObject) {
    Con::evaluate("function GameConnection::onConnect(%this) { %this.activateGhosting(); }", false, nullptr);
    ASSERT_EQ(connectLocal(), "");
    TestShape* control = groupedShape();
    // The client controls a separate shape, so the camera can reach it just by being the
    // connection's camera object.
    mServer->setControlObject(control);
    exchange(10);
    Con::evaluate("datablock CameraData(WideObserver) { category = \"test\"; cameraDefaultFov = 66; };", false,
                  nullptr);
    Camera* camera = makeCamera();
    camera->setDataBlock(dynamic_cast<CameraData*>(Sim::findObject("WideObserver")));
    camera->setTransform(Camera::cameraMatrix(0.4f, 1.0f, Point3F(2, 3, 4)));
    // A starting value unlike the datablock's 66, so the check below cannot pass unless the camera
    // object really changed it.
    GameSetCameraFov(33.0f);
    mServer->setCameraObject(camera);
    mClient->setFirstPerson(false);
    exchange(20);
    auto* ghost = dynamic_cast<Camera*>(mClient->getCameraObject());
    // This camera was neither made ghostable by the editor callback nor scoped, so being the
    // camera object is enough for the client to receive it.
    ASSERT_NE(ghost, nullptr);
    EXPECT_NE(static_cast<ShapeBase*>(ghost), mClient->getControlObject());
    EXPECT_EQ(GameGetCameraFov(), 66.0f);
    EXPECT_TRUE(near(ghost->getPosition(), Point3F(2, 3, 4)));
    // The view follows what the server does with the camera.
    camera->setTransform(Camera::cameraMatrix(0.1f, -1.0f, Point3F(8, 9, 10)));
    exchange(3);
    F32 pos = 0;
    MatrixF view;
    ghost->getCameraTransform(&pos, &view);
    EXPECT_TRUE(near(view.getPosition(), Point3F(8, 9, 10)));
    // The forward axis does not depend on the position, so the matrix to compare with is built at
    // the origin.
    EXPECT_TRUE(near(view.getColumn3F(1), Camera::cameraMatrix(0.1f, -1.0f, Point3F()).getColumn3F(1)));
}
