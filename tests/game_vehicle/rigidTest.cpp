// The rigid-body integrator against closed forms and against Eigen's quaternions.
#include "game/vehicles/rigid.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>

namespace {

Rigid body(F32 mass) {
    Rigid r;
    r.mass = mass;
    r.inverseMass = 1.0f / mass;
    r.setObjectInertia();
    return r;
}

Eigen::Quaternionf toEigen(const QuatF& q) {
    return {q.w, q.x, q.y, q.z};
}

Eigen::Matrix3f rotationOf(const MatrixF& m) {
    Eigen::Matrix3f r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r(i, j) = m(i, j);
    return r;
}

TEST(Rigid, StartsDefinedWithIdentityTensors) {
    const Rigid r;
    EXPECT_TRUE(r.objectInertia.isIdentity());
    EXPECT_TRUE(r.objectInertiaInverse.isIdentity());
    EXPECT_TRUE(r.worldInertiaInverse.isIdentity());
    EXPECT_EQ(r.worldCenterOfMass, r.position);
    EXPECT_EQ(r.mass, 1.0f);
    EXPECT_EQ(r.restitution, 0.3f);
    EXPECT_EQ(r.friction, 0.5f);
    EXPECT_FALSE(r.atRest);
}

// Dyadic step, gravity and mass make every step exact in single precision, so the discrete
// positions (the old velocity moves the body, the force changes it afterwards) come out bit for
// bit: z_n = v0·n·dt + g·dt²·n(n−1)/2. The semi-implicit order would be off by g·dt²·n.
TEST(Rigid, FreeFallGivesTheExactDiscretePositions) {
    const F32 dt = 1.0f / 512.0f, g = -16.0f, v0 = 2.0f;
    Rigid r = body(4.0f);
    r.linearMomentum.set(0, 0, v0 * r.mass);
    r.updateVelocity();
    for (int n = 1; n <= 200; n++) {
        r.clearForces();
        r.force.set(0, 0, g * r.mass);
        r.integrate(dt);
        const double expect = double(v0) * n * dt + double(g) * dt * dt * n * (n - 1) / 2.0;
        ASSERT_EQ(double(r.position.z), expect) << "step " << n;
        ASSERT_EQ(double(r.linearVelocity.z), double(v0) + double(g) * dt * n) << "step " << n;
        ASSERT_EQ(r.position.x, 0.0f);
    }
    // Without rotation the orientation is untouched to the bit.
    EXPECT_TRUE(r.orientation.isIdentity());
}

// A constant torque about a principal axis: L_k = k·τ·dt, and each step turns by the angular
// velocity from before it, so θ_n = τ·dt²/I · n(n−1)/2.
TEST(Rigid, ConstantTorqueGivesTheClosedFormAngle) {
    const F32 dt = 0.002f, tau = 3.0f;
    Rigid r = body(2.0f);
    const double inertia = 0.4 * 2.0;
    const int steps = 400;
    for (int n = 0; n < steps; n++) {
        r.clearForces();
        r.torque.set(0, 0, tau);
        r.integrate(dt);
    }
    const double theta = double(tau) * dt * dt / inertia * steps * (steps - 1) / 2.0;
    MatrixF m;
    r.getTransform(&m);
    Point3F x;
    m.mulV(Point3F(1, 0, 0), &x);
    EXPECT_NEAR(x.x, std::cos(theta), 2e-5);
    EXPECT_NEAR(x.y, std::sin(theta), 2e-5); // positive torque about z turns x towards y
    EXPECT_NEAR(r.angularVelocity.z, tau * dt * steps / inertia, 1e-4);
}

TEST(Rigid, BoxAndSphereInertia) {
    Rigid r;
    r.mass = 12.0f;
    r.inverseMass = 1.0f / 12.0f;
    r.setObjectInertia(Point3F(1, 2, 3));
    EXPECT_FLOAT_EQ(r.objectInertia(0, 0), 13.0f);
    EXPECT_FLOAT_EQ(r.objectInertia(1, 1), 10.0f);
    EXPECT_FLOAT_EQ(r.objectInertia(2, 2), 5.0f);
    EXPECT_EQ(r.objectInertia(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(r.objectInertiaInverse(0, 0), 1.0f / 13.0f);
    EXPECT_FLOAT_EQ(r.objectInertiaInverse(1, 1), 1.0f / 10.0f);
    EXPECT_FLOAT_EQ(r.objectInertiaInverse(2, 2), 1.0f / 5.0f);

    // The world tensor follows the orientation: a quarter turn about z swaps x and y.
    r.setTransform(MatrixF(Point3F(0, 0, F32(M_PI / 2))));
    r.updateInertialTensor();
    EXPECT_NEAR(r.worldInertiaInverse(0, 0), 1.0f / 10.0f, 1e-6);
    EXPECT_NEAR(r.worldInertiaInverse(1, 1), 1.0f / 13.0f, 1e-6);

    // The sphere form ignores size: 0.4 · mass on the diagonal.
    for (F32 mass : {1.0f, 7.5f, 300.0f}) {
        Rigid s = body(mass);
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(s.objectInertia(i, i), 0.4f * mass);
            EXPECT_FLOAT_EQ(s.objectInertiaInverse(i, i), 1.0f / (0.4f * mass));
        }
    }
}

TEST(Rigid, SpinEnergyIsHalfOfPointFourMassOmegaSquared) {
    for (const auto& [mass, w] : {std::pair{1.0f, 3.0f}, {5.0f, -2.0f}, {40.0f, 0.25f}}) {
        Rigid r = body(mass);
        // Turned, so that the energy really goes through object space.
        r.setTransform(MatrixF(Point3F(0.3f, -0.7f, 1.1f)));
        r.updateInertialTensor();
        r.angularMomentum.set(0, 0, 0.4f * mass * w);
        r.updateVelocity();
        EXPECT_NEAR(r.getKineticEnergy(), 0.5 * 0.4 * mass * w * w, 1e-4 * mass) << mass;
        r.linearMomentum.set(mass * 2.0f, 0, 0);
        r.updateVelocity();
        EXPECT_NEAR(r.getKineticEnergy(), 0.5 * 0.4 * mass * w * w + 0.5 * mass * 4.0, 1e-4 * mass) << mass;
    }
}

// Head-on contacts of a non-rotating body: restitution 0 ends with no normal velocity at the
// contact point, 1 reverses it; an off-centre contact too, since the impulse accounts for the
// lever arm.
TEST(Rigid, HeadOnContactWithRestitutionZeroAndOne) {
    struct Case {
        F32 restitution;
        Point3F lever;
    };
    for (const Case& c : {Case{0.0f, {0, 0, 0}}, Case{1.0f, {0, 0, 0}}, Case{0.0f, {0.5f, 0.2f, -1}},
                          Case{1.0f, {0.5f, 0.2f, -1}}, Case{0.5f, {0, 0, -1}}}) {
        Rigid r = body(3.0f);
        r.setObjectInertia(Point3F(1, 2, 2));
        r.restitution = c.restitution;
        r.friction = 0.0f;
        r.linearMomentum.set(0, 0, -5.0f * r.mass);
        r.updateVelocity();
        r.atRest = true;
        const Point3F p = r.worldCenterOfMass + c.lever;
        EXPECT_TRUE(r.resolveCollision(p, Point3F(0, 0, 1)));
        EXPECT_FALSE(r.atRest);
        Point3F v;
        r.getVelocity(c.lever, &v);
        EXPECT_NEAR(v.z, 5.0f * c.restitution, 1e-4) << c.restitution << " " << c.lever.x;
    }
}

TEST(Rigid, ContactMovingAwayChangesNothingButTheRestFlag) {
    Rigid r = body(2.0f);
    r.linearMomentum.set(1, 0, 4);
    r.updateVelocity();
    r.atRest = true;
    const Rigid before = r;
    EXPECT_TRUE(r.resolveCollision(Point3F(0, 0, -1), Point3F(0, 0, 1)));
    EXPECT_FALSE(r.atRest);
    EXPECT_EQ(r.linearMomentum, before.linearMomentum);
    EXPECT_EQ(r.angularMomentum, before.angularMomentum);
}

// A slide is cut by at most friction × the normal impulse; a large friction stops the contact
// point; friction 0 leaves the slide alone; no tangential velocity means a normal impulse only.
TEST(Rigid, SlideIsCappedAtFrictionTimesNormalImpulse) {
    struct Case {
        F32 friction;
        F32 slide;
        F32 expectVx; // centre-of-mass slide speed after the contact at the centre
    };
    const F32 mass = 2.0f, vz = -1.0f, e = 0.5f;
    const F32 j = mass * -vz * (1.0f + e);
    for (const Case& c : {Case{0.2f, 10.0f, 10.0f - 0.2f * j / mass}, Case{100.0f, 10.0f, 0.0f},
                          Case{0.0f, 10.0f, 10.0f}, Case{0.7f, 0.0f, 0.0f}}) {
        Rigid r = body(mass);
        r.restitution = e;
        r.friction = c.friction;
        r.linearMomentum.set(c.slide * mass, 0, vz * mass);
        r.updateVelocity();
        r.resolveCollision(r.worldCenterOfMass, Point3F(0, 0, 1));
        EXPECT_NEAR(r.linearVelocity.x, c.expectVx, 1e-5) << c.friction;
        EXPECT_NEAR(r.linearVelocity.z, -vz * e, 1e-5) << c.friction;
        EXPECT_EQ(r.linearVelocity.y, 0.0f);
        EXPECT_LE(std::fabs(r.linearMomentum.x - c.slide * mass), c.friction * j * 1.0001f);
    }
}

TEST(Rigid, TwoBodyContactConservesLinearMomentum) {
    Rigid a = body(2.0f), b = body(5.0f);
    a.setObjectInertia(Point3F(1, 1, 2));
    a.restitution = 0.8f;
    b.restitution = 0.6f;
    b.setTransform(MatrixF(Point3F(0, 0, 0), Point3F(2, 0.3f, 0)));
    a.linearMomentum.set(6, 1, 0);
    b.linearMomentum.set(-5, 0, 2);
    a.angularMomentum.set(0, 0, 1);
    a.updateVelocity();
    b.updateVelocity();
    const Point3F total = a.linearMomentum + b.linearMomentum;
    ASSERT_TRUE(a.resolveCollision(Point3F(1, 0.2f, 0), Point3F(-1, 0, 0), &b));
    const Point3F after = a.linearMomentum + b.linearMomentum;
    EXPECT_NEAR(after.x, total.x, 1e-5);
    EXPECT_NEAR(after.y, total.y, 1e-5);
    EXPECT_NEAR(after.z, total.z, 1e-5);
    // Separating now, so a second resolution declines.
    EXPECT_FALSE(a.resolveCollision(Point3F(1, 0.2f, 0), Point3F(-1, 0, 0), &b));

    // Equal masses, centre to centre, restitution 1: the velocities swap.
    Rigid c = body(1.0f), d = body(1.0f);
    c.restitution = d.restitution = 1.0f;
    d.setTransform(MatrixF(Point3F(0, 0, 0), Point3F(2, 0, 0)));
    c.linearMomentum.set(3, 0, 0);
    c.updateVelocity();
    ASSERT_TRUE(c.resolveCollision(Point3F(1, 0, 0), Point3F(-1, 0, 0), &d));
    EXPECT_NEAR(c.linearVelocity.x, 0.0f, 1e-6);
    EXPECT_NEAR(d.linearVelocity.x, 3.0f, 1e-6);
}

// Every step's quaternion equals Eigen's orientation × AngleAxis(−|w|·dt, w/|w|), normalised, for
// a box whose angular velocity wanders as it turns; the matrix is Eigen's transposed (the
// engine's quaternions rotate by the conjugate).
TEST(Rigid, QuaternionStepsAgreeWithEigen) {
    Rigid r = body(3.0f);
    r.setObjectInertia(Point3F(1, 2, 4));
    r.angularMomentum.set(2.0f, -1.0f, 3.0f);
    r.updateVelocity();
    Eigen::Quaternionf ref = Eigen::Quaternionf::Identity();
    const F32 dt = 0.002f;
    for (int n = 0; n < 2000; n++) {
        const Eigen::Vector3f w(r.angularVelocity.x, r.angularVelocity.y, r.angularVelocity.z);
        ref = ref * Eigen::Quaternionf(Eigen::AngleAxisf(-w.norm() * dt, w.normalized()));
        ref.normalize();
        r.clearForces();
        r.integrate(dt);
        const Eigen::Quaternionf got = toEigen(r.orientation);
        ASSERT_NEAR(std::fabs(got.dot(ref)), 1.0f, 1e-5) << "step " << n;
    }
    MatrixF m;
    r.getTransform(&m);
    EXPECT_TRUE(rotationOf(m).isApprox(ref.toRotationMatrix().transpose(), 1e-4f));
    // Torque-free: the angular momentum is unchanged and the energy nearly so.
    EXPECT_EQ(r.angularMomentum, Point3F(2.0f, -1.0f, 3.0f));
}

// A spin about an offset centre of mass swings the origin round it; the centre stays put.
TEST(Rigid, SpinSwingsTheOriginAboutTheCentreOfMass) {
    Rigid r = body(1.0f);
    r.setCenterOfMass(Point3F(1, 0, 0));
    EXPECT_EQ(r.worldCenterOfMass, Point3F(1, 0, 0));
    r.angularMomentum.set(0, 0, 0.4f * F32(M_PI)); // half a turn a second
    r.updateVelocity();
    for (int n = 0; n < 500; n++)
        r.integrate(0.002f);
    EXPECT_NEAR(r.worldCenterOfMass.x, 1.0f, 1e-4);
    EXPECT_NEAR(r.worldCenterOfMass.y, 0.0f, 1e-4);
    EXPECT_NEAR(r.position.x, 2.0f, 1e-3); // half a turn: the origin is across the centre
    EXPECT_NEAR(r.position.y, 0.0f, 1e-3);
}

TEST(Rigid, RestKeepsForcesAndAnImpulseWakesIt) {
    Rigid r = body(2.0f);
    r.force.set(0, 0, -40);
    r.linearMomentum.set(1, 2, 3);
    r.angularMomentum.set(1, 0, 0);
    r.updateVelocity();
    r.setAtRest();
    EXPECT_TRUE(r.checkRestCondition());
    EXPECT_TRUE(r.linearVelocity.isZero() && r.linearMomentum.isZero());
    EXPECT_TRUE(r.angularVelocity.isZero() && r.angularMomentum.isZero());
    EXPECT_EQ(r.force, Point3F(0, 0, -40));
    r.applyImpulse(Point3F(0, 1, 0), Point3F(0, 0, 2));
    EXPECT_FALSE(r.atRest);
    EXPECT_EQ(r.linearVelocity, Point3F(0, 0, 1));
    EXPECT_EQ(r.angularMomentum, Point3F(2, 0, 0)); // r × impulse
}

TEST(Rigid, ZeroImpulseChangesThePointVelocityByOne) {
    Rigid r = body(4.0f);
    r.setObjectInertia(Point3F(2, 1, 1));
    const Point3F lever(0.3f, -0.8f, 0.5f), n(0, 0, 1);
    const F32 j = r.getZeroImpulse(lever, n);
    r.applyImpulse(lever, n * j);
    Point3F v;
    r.getVelocity(lever, &v);
    EXPECT_NEAR(mDot(v, n), 1.0f, 1e-5);
}

TEST(Rigid, TranslateCenterOfMassChangesOnlyTheProducts) {
    Rigid r = body(2.0f);
    r.setObjectInertia(Point3F(1, 2, 3));
    const MatrixF before = r.objectInertia;
    const MatrixF inverseBefore = r.objectInertiaInverse;
    const Point3F oldOffset(1, 2, 3), newOffset(0.5f, 1, 1);
    r.translateCenterOfMass(oldOffset, newOffset);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(r.objectInertia(i, i), before(i, i));
    EXPECT_FLOAT_EQ(r.objectInertia(0, 1), 2.0f * (9 - 1));
    EXPECT_FLOAT_EQ(r.objectInertia(1, 0), 2.0f * (9 - 1));
    EXPECT_FLOAT_EQ(r.objectInertia(0, 2), 2.0f * (4 - 1));
    EXPECT_FLOAT_EQ(r.objectInertia(1, 2), 2.0f * (1 - 0.25f));
    EXPECT_EQ(r.objectInertiaInverse, inverseBefore);

    MatrixF c;
    setCrossProduct(&c, Point3F(1, 2, 3));
    Point3F out;
    c.mulV(Point3F(-2, 0.5f, 4), &out);
    EXPECT_EQ(out, mCross(Point3F(1, 2, 3), Point3F(-2, 0.5f, 4)));
}

} // namespace
