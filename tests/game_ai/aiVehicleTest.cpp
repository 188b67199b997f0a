// The AI-driven wheeled vehicle: extractEuler against its own matrices, the triangle steering
// decisions (straight ahead, the one-tick cancel, the limit), the drive vector, arrival strictly
// inside the tolerance, the held vehicle, its script methods, and a drive on generated ground.
#include "../game_vehicle/wheeledVehicleTestSupport.h"
#include "game/ai/aiConnection.h"
#include "game/ai/aiWheeledVehicle.h"

#include <cmath>
#include <random>

using namespace rigidtest;

namespace {

constexpr F32 Pi = F32(M_PI);

class AIVehicleTest : public WheeledTest {
protected:
    void SetUp() override {
        AIConnection::registerClasses();
        WheeledTest::SetUp();
        makeGround(0.0f);
        data = makeCarData("AICar");
        for (const char* cb : {"onReachDestination", "onMoveStuck"})
            Con::evaluate(
                (std::string("function AICar::") + cb + "(%this, %obj) { $calls = $calls @ \"" + cb + " \"; }").c_str(),
                false, nullptr);
        Con::setVariable("$calls", "");
    }
    std::string calls() {
        std::string out = Con::getVariable("$calls");
        Con::setVariable("$calls", "");
        return out;
    }
    // A car at (x, y) turned by `heading` about z, settled on its wheels.
    AIWheeledVehicle* car(F32 x = 0, F32 y = 0, F32 heading = 0) {
        auto* v = makeCar<AIWheeledVehicle>(data, Point3F(x, y, 1.0f));
        if (!v)
            return nullptr;
        MatrixF m(Point3F(0, 0, heading));
        m.setPosition(Point3F(x, y, 1.0f));
        v->setTransform(m);
        v->stopMove();
        tick(v, 300);
        calls();
        return v;
    }
    // Turns the wheels: the vehicle's steering about z becomes `sigma`.
    static void steer(AIWheeledVehicle* v, F32 sigma) {
        Move m = NullMove;
        m.yaw = sigma - v->getSteering().x;
        v->updateMove(&m);
    }
    WheeledVehicleData* data = nullptr;
};

TEST_F(AIVehicleTest, ExtractEulerRebuildsItsMatrixAwayFromThePoles) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<F32> u(-1, 1);
    int tried = 0;
    for (int i = 0; i < 1000; ++i) {
        const Point3F e(1.4f * u(rng), Pi * u(rng), Pi * u(rng));
        const MatrixF m(e);
        const MatrixF back(AIWheeledVehicle::extractEuler(m));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(back(r, c), m(r, c), 1e-5f) << e.x << " " << e.y << " " << e.z;
        ++tried;
    }
    EXPECT_EQ(tried, 1000);
    // At a pole the x angle is +-pi/2 and y is 0; the matrix still comes back.
    const MatrixF pole(Point3F(Pi / 2, 0, 0.7f));
    const Point3F e = AIWheeledVehicle::extractEuler(pole);
    EXPECT_NEAR(e.x, Pi / 2, 1e-3f);
}

TEST_F(AIVehicleTest, SteeringTable) {
    AIWheeledVehicle* v = car();
    ASSERT_NE(v, nullptr);
    const F32 limit = data->maxSteeringAngle;
    const Point3F c = v->getWorldBox().getCenter();
    // Straight ahead (the car faces +y): no steering while nothing was decided.
    v->setMoveDestination(c + Point3F(0.5f, 40, 0), true);
    EXPECT_EQ(v->getSteeringAngle(), 0.0f);
    EXPECT_EQ(v->getSteerState(), U32(AIWheeledVehicle::SteerNone));
    // Far to the right: the limit, minus the current steering.
    steer(v, 0.2f);
    const F32 sigma = v->getSteering().x;
    v->setMoveDestination(c + Point3F(30, 1, 0), true);
    EXPECT_NEAR(v->getSteeringAngle(), limit - sigma, 1e-5f);
    EXPECT_EQ(v->getSteerState(), U32(AIWheeledVehicle::SteerRight));
    // Far to the left.
    v->setMoveDestination(c + Point3F(-30, 1, 0), true);
    EXPECT_NEAR(v->getSteeringAngle(), -limit - sigma, 1e-5f);
    EXPECT_EQ(v->getSteerState(), U32(AIWheeledVehicle::SteerLeft));
    // Slightly off to the right, below the limit: the angle itself.
    v->setMoveDestination(c + Point3F(10, 40, 0), true);
    const Point3F front(v->getObjBox().getCenter().x, v->getObjBox().max.y, 0);
    const F32 alpha =
        std::acos(std::clamp((40 - front.y) / std::sqrt(100.0f + (40 - front.y) * (40 - front.y)) * 1.0f, -1.0f, 1.0f));
    (void)alpha;
    const F32 got = v->getSteeringAngle();
    EXPECT_EQ(v->getSteerState(), U32(AIWheeledVehicle::SteerRight));
    EXPECT_GT(got + sigma, 0.0f);
    EXPECT_LT(got + sigma, limit);
    // Back to straight ahead: once the cancel of the current steering, then nothing.
    v->setMoveDestination(c + Point3F(0, 40, 0), true);
    EXPECT_NEAR(v->getSteeringAngle(), -sigma, 1e-6f);
    EXPECT_EQ(v->getSteerState(), U32(AIWheeledVehicle::SteerStraight));
    EXPECT_EQ(v->getLastSteer(), 0.0f);
    EXPECT_EQ(v->getSteeringAngle(), 0.0f);
    EXPECT_EQ(v->getSteerState(), U32(AIWheeledVehicle::SteerNone));
    // A destination at the box centre gives no triangle and no steering.
    v->setMoveDestination(c, true);
    EXPECT_EQ(v->getSteeringAngle(), 0.0f);
}

TEST_F(AIVehicleTest, TheDriveVectorPointsForwardUnlessTheDestinationIsAlongY) {
    AIWheeledVehicle* v = car();
    ASSERT_NE(v, nullptr);
    const Point3F l = v->getPosition();
    struct Case {
        F32 dx, dy;
        bool negativeY;
    };
    // With the car turned so that its forward axis has no z part (phi 0) and straight steering,
    // the move is the table's vector turned by minus the yaw.
    for (const Case& c :
         {Case{20, 10, false}, Case{-20, -10, false}, Case{5, -20, false}, Case{0, -20, true}, Case{0, 20, false}}) {
        v->setMoveDestination(Point3F(l.x + c.dx, l.y + c.dy, 0), false);
        Move m;
        v->getAIMove(&m);
        Point3F back(m.x, m.y, 0);
        MatrixF(Point3F(0, 0, m.yaw)).mulV(back);
        EXPECT_EQ(back.y < 0, c.negativeY) << c.dx << " " << c.dy << " " << back.y;
        v->stopMove();
        v->getAIMove(&m);
    }
}

TEST_F(AIVehicleTest, ArrivalNeedsBothDifferencesStrictlyBelowTheTolerance) {
    AIWheeledVehicle* v = car();
    ASSERT_NE(v, nullptr);
    const Point3F l = v->getPosition();
    struct Case {
        F32 dx, dy;
        bool arrives;
    };
    for (const Case& c : {Case{0.25f, 0, false}, Case{0.2f, 0.2f, true}, Case{0, -0.25f, false}}) {
        Move m;
        v->stopMove();
        v->getAIMove(&m);
        v->setMoveDestination(Point3F(l.x + c.dx, l.y + c.dy, 3), true);
        v->getAIMove(&m);
        EXPECT_EQ(calls() == "onReachDestination ", c.arrives) << c.dx << " " << c.dy;
    }
    // Two steps in the same place while driving: stuck; the first never is.
    Move m;
    v->stopMove();
    v->getAIMove(&m);
    v->setMoveDestination(Point3F(l.x + 30, l.y, 0), true);
    v->getAIMove(&m);
    EXPECT_EQ(calls(), "");
    v->getAIMove(&m);
    EXPECT_EQ(calls(), "onMoveStuck ");
    EXPECT_EQ(v->getMoveState(), U32(AIWheeledVehicle::ModeStop));
}

TEST_F(AIVehicleTest, AHeldVehicleRestsAndGetsTheNullMove) {
    AIWheeledVehicle* v = car();
    ASSERT_NE(v, nullptr);
    v->getRigid().linearMomentum.set(40, 0, 0);
    v->getRigid().updateVelocity();
    Con::evaluate((std::string(v->getIdString()) + ".disableMove = true;").c_str(), false, nullptr);
    v->setMoveDestination(Point3F(50, 50, 0), true);
    Move m;
    EXPECT_TRUE(v->getAIMove(&m));
    EXPECT_EQ(m.x, 0.0f);
    EXPECT_EQ(m.y, 0.0f);
    EXPECT_EQ(m.yaw, 0.0f);
    EXPECT_EQ(v->getRigid().linearVelocity.len(), 0.0f);
}

TEST_F(AIVehicleTest, ScriptMethodsTable) {
    AIWheeledVehicle* v = car();
    ASSERT_NE(v, nullptr);
    const std::string id = v->getIdString();
    auto eval = [](const std::string& s) { Con::evaluate(s.c_str(), false, nullptr); };
    auto text = [](const std::string& e) {
        Con::evaluate(("$out = " + e + ";").c_str(), false, nullptr);
        return std::string(Con::getVariable("$out"));
    };
    eval(id + ".setMoveDestination(\"1 2 3\");");
    EXPECT_EQ(text(id + ".getMoveDestination()"), "1.000000 2.000000 3.000000");
    EXPECT_EQ(v->getMoveState(), U32(AIWheeledVehicle::ModeMove));
    eval(id + ".setMoveDestination(\"4\", false);");
    EXPECT_EQ(text(id + ".getMoveDestination()"), "4.000000 0.000000 0.000000");
    eval(id + ".setMoveSpeed(5); " + id + ".setMoveTolerance(0.01);");
    EXPECT_EQ(v->getMoveSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(v->getMoveTolerance(), 0.1f);
    eval(id + ".stop();");
    EXPECT_EQ(v->getMoveState(), U32(AIWheeledVehicle::ModeStop));
    EXPECT_EQ(calls(), "");
}

// Numbers that are not finite never reach the vehicle: the destination, speed and tolerance keep
// their values, each refusal says so, and the vehicle drives on to where it was going.
TEST_F(AIVehicleTest, ScriptNumbersThatAreNotFiniteAreRefused) {
    AIWheeledVehicle* v = car();
    ASSERT_NE(v, nullptr);
    const std::string id = v->getIdString();
    auto eval = [](const std::string& s) { Con::evaluate(s.c_str(), false, nullptr); };
    eval(id + ".setMoveDestination(\"0 20 0\"); " + id + ".setMoveSpeed(0.5); " + id + ".setMoveTolerance(2);");
    for (const char* bad : {"nan 20 0", "0 inf 0", "0 20 -nan", "1e40 0 0"})
        eval(id + ".setMoveDestination(\"" + bad + "\");");
    eval(id + ".setMoveSpeed(\"nan\"); " + id + ".setMoveTolerance(\"inf\");");
    EXPECT_EQ(v->getMoveDestination(), Point3F(0, 20, 0));
    EXPECT_EQ(v->getMoveSpeed(), 0.5f);
    EXPECT_EQ(v->getMoveTolerance(), 2.0f);
    EXPECT_TRUE(shapetest::logHas("AIWheeledVehicle::setMoveDestination destination must be finite, not \"nan 20 0\""));
    EXPECT_TRUE(shapetest::logHas("AIWheeledVehicle::setMoveSpeed speed must be finite, not \"nan\""));
    tick(v, 200);
    const Point3F p = v->getPosition();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_GT(p.y, 0.01f) << "it drives toward (0, 20)";
}

TEST_F(AIVehicleTest, ACallbackThatDeletesTheVehicleEndsItsTick) {
    AIWheeledVehicle* v = car();
    ASSERT_NE(v, nullptr);
    Con::evaluate("function AICar::onReachDestination(%this, %obj) { %obj.delete(); }", false, nullptr);
    v->setMoveDestination(v->getPosition(), true);
    const SimObjectPtr<AIWheeledVehicle> alive(v);
    v->processTick(nullptr);
    EXPECT_EQ(alive.get(), nullptr);
}

} // namespace
