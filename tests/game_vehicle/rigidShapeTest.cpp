// The rigid shape's simulation: a generated cube dropped on generated ground bounces, slides and
// rests; sub-steps, freezing, reset and the contact tolerance; scripts on the shape.
#include "rigidShapeTestSupport.h"

#include "console/console.h"
#include "game/items/item.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>

using namespace rigidtest;
using shapetest::log;
using shapetest::logHas;

namespace {

class RigidShapeSimTest : public RigidShapeTest {};

// One tick of the shape's state as the tests follow it.
struct Sample {
    F32 z, vz, vx;
    S32 contacts;
    S32 restCount;
    bool atRest;
};

Sample sample(const RigidShape* s) {
    const Rigid& r = s->getRigid();
    return {r.position.z, r.linearVelocity.z, r.linearVelocity.x, s->getCollisionList().count, s->getRestCount(),
            r.atRest};
}

TEST_F(RigidShapeSimTest, DroppedCubeBouncesByItsRestitutionAndRestsInTheEleventhQuietSubStep) {
    makeGround(0.0f);
    RigidShapeData* d = makeRigidData("Drop", "dragForce = 0.01; bodyRestitution = 0.5; bodyFriction = 0;");
    ASSERT_NE(d, nullptr);
    RigidShape* s = makeRigid(d, Point3F(0, 0, 1.0f));
    ASSERT_NE(s, nullptr);

    std::vector<Sample> run;
    for (int i = 0; i < 3000 && !(run.size() && run.back().atRest); i++) {
        tick(s);
        run.push_back(sample(s));
    }
    // First impact: the falling speed turns into an upward one of about half.
    size_t hit = 0;
    while (hit < run.size() && run[hit].vz < 0)
        hit++;
    ASSERT_LT(hit, run.size());
    const F32 impact = -run[hit - 1].vz;
    EXPECT_GT(impact, 2.5f);
    EXPECT_NEAR(run[hit].vz / impact, 0.5f, 0.1f) << "impact " << impact;
    // It comes to rest on its face, within the collision tolerance of the ground.
    ASSERT_TRUE(run.back().atRest);
    EXPECT_NEAR(run.back().z, 0.55f, 0.05f);
    // Rest comes in the sub-step that counts the 11th quiet contact, never earlier.
    EXPECT_EQ(run.back().restCount, RigidShape::sRestCount + 1);
    for (size_t i = 0; i + 1 < run.size(); i++)
        EXPECT_FALSE(run[i].atRest) << i;
    // The count only grows through colliding sub-steps and a contact-free one clears it.
    for (size_t i = 1; i < run.size(); i++) {
        if (run[i].contacts == 0)
            EXPECT_EQ(run[i].restCount, 0) << i;
        else
            EXPECT_TRUE(run[i].restCount == run[i - 1].restCount || run[i].restCount == run[i - 1].restCount + 1) << i;
    }
    // Resting, it is stopped anew in every further quiet sub-step and stays put.
    const F32 z = s->getRigid().position.z;
    tick(s, 50);
    EXPECT_TRUE(s->getRigid().atRest);
    EXPECT_NEAR(s->getRigid().position.z, z, 1e-4f);
}

TEST_F(RigidShapeSimTest, SlideIsStoppedByFrictionAndKeptWithoutIt) {
    makeGround(0.0f);
    for (const F32 friction : {0.0f, 0.5f}) {
        SCOPED_TRACE(friction);
        const std::string name = "Slide" + std::to_string(int(friction * 10));
        RigidShapeData* d = makeRigidData(
            name.c_str(),
            "dragForce = 0.01; drag = 0; bodyRestitution = 0; bodyFriction = " + std::to_string(friction) + ";");
        ASSERT_NE(d, nullptr);
        RigidShape* s = makeRigid(d, Point3F(0, 0, 0.55f));
        ASSERT_NE(s, nullptr);
        tick(s, 200); // settle on the ground
        s->applyImpulse(s->getRigid().worldCenterOfMass, Point3F(4, 0, 0));
        tick(s, 500); // a second of sliding
        const F32 vx = s->getRigid().linearVelocity.x;
        if (friction == 0.0f)
            EXPECT_GT(vx, 3.9f); // only the slight drag
        else
            EXPECT_NEAR(vx, 0.0f, 0.15f);
        s->deleteObject();
    }
}

// With friction a cube landing flat or on a corner comes to rest on its face and stays there: the
// contacts of its resting face hold it up, and it never creeps into the ground.
TEST_F(RigidShapeSimTest, CubeWithFrictionRestsFlatOrTiltedAndStaysAboveTheGround) {
    makeGround(0.0f);
    RigidShapeData* d = makeRigidData("Rough", "dragForce = 0.01; bodyRestitution = 0.3; bodyFriction = 0.5;");
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* name;
        Point3F axis;
        F32 angle;
        F32 height;
    };
    for (const Case& c : {Case{"flat", Point3F(0, 0, 1), 0.0f, 1.0f}, Case{"turned", Point3F(0, 0, 1), 0.4f, 1.0f},
                          Case{"tilted", Point3F(1, 0.5f, 0), 0.5f, 1.5f},
                          Case{"corner", Point3F(1, -1, 0.2f), 0.9f, 2.0f}}) {
        SCOPED_TRACE(c.name);
        RigidShape* s = makeRigid(d, Point3F(0, 0, c.height));
        ASSERT_NE(s, nullptr);
        Point3F axis = c.axis;
        axis.normalize();
        MatrixF m;
        AngAxisF(axis, c.angle).setMatrix(&m);
        m.setPosition(Point3F(0, 0, c.height));
        s->setTransform(m);
        int restedAt = -1;
        F32 lowest = 1e9f;
        for (int i = 0; i < 20000; i++) {
            tick(s);
            // The lowest corner of the unit cube.
            MatrixF t;
            s->getRigid().getTransform(&t);
            for (int k = 0; k < 8; k++) {
                Point3F p((k & 1) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 0.5f : -0.5f);
                t.mulP(p);
                lowest = std::min(lowest, p.z);
            }
            if (restedAt < 0 && s->getRigid().atRest)
                restedAt = i;
        }
        EXPECT_GE(restedAt, 0);
        EXPECT_LT(restedAt, 2000);
        EXPECT_GT(lowest, -0.02f);
        EXPECT_TRUE(s->getRigid().atRest);
        // Resting on a face, level, at the collision tolerance over the ground.
        MatrixF t;
        s->getRigid().getTransform(&t);
        F32 level = 0.0f; // one body axis stands upright
        for (int axis = 0; axis < 3; axis++) {
            Point3F col;
            t.getColumn(axis, &col);
            level = std::max(level, std::fabs(col.z));
        }
        EXPECT_GT(level, 0.999f);
        EXPECT_NEAR(s->getRigid().position.z, 0.55f, 0.06f);
        s->deleteObject();
    }
}

// Two sub-steps of 0.001 s a tick: free fall moves by the old velocity each half.
TEST_F(RigidShapeSimTest, IntegrationTwoMakesTwoHalfSteps) {
    RigidShapeData* one = makeRigidData("One", "dragForce = 0.01; drag = 0; vertFactor = 0; integration = 1;");
    RigidShapeData* two = makeRigidData("Two", "dragForce = 0.01; drag = 0; vertFactor = 0; integration = 2;");
    ASSERT_TRUE(one && two);
    RigidShape* a = makeRigid(one, Point3F(0, 0, 10));
    RigidShape* b = makeRigid(two, Point3F(10, 0, 10));
    tick(a, 10);
    tick(b, 10);
    // Vertical drag is off (vertFactor 0): z_n = 100 + g·h²·k(k−1)/2 over k sub-steps of h.
    const double g = -20.0;
    EXPECT_NEAR(a->getRigid().position.z, 10 + g * 0.002 * 0.002 * 10 * 9 / 2, 5e-6);
    EXPECT_NEAR(b->getRigid().position.z, 10 + g * 0.001 * 0.001 * 20 * 19 / 2, 5e-6);
    EXPECT_FLOAT_EQ(a->getRigid().linearVelocity.z, b->getRigid().linearVelocity.z);
}

// The rest threshold is half the energy of a one-sub-step fall, so halving the sub-step divides it
// by four: a body creeping with an energy between the two counts towards rest only with one step.
TEST_F(RigidShapeSimTest, RestThresholdFollowsTheSubStep) {
    makeGround(0.0f);
    RigidShapeData* one = makeRigidData("Q1", "dragForce = 0.01; bodyRestitution = 0; integration = 1;");
    RigidShapeData* two = makeRigidData("Q2", "dragForce = 0.01; bodyRestitution = 0; integration = 2;");
    ASSERT_TRUE(one && two);
    for (RigidShapeData* d : {one, two}) {
        RigidShape* s = makeRigid(d, Point3F(0, 0, 0.55f));
        tick(s, 300);
        ASSERT_TRUE(s->getRigid().atRest) << d->integration;
        // Energy between the two thresholds, 0.5 · 0.5 · m · (20 · dt)²: 0.0001 m and 0.0004 m.
        const F32 mass = s->getRigid().mass;
        const F32 e = 0.00025f * mass;
        Rigid& r = s->getRigid();
        r.linearMomentum.set(0, mass * std::sqrt(2 * e / mass), 0);
        r.updateVelocity();
        r.atRest = false;
        const S32 before = s->getRestCount();
        s->updatePos(0.002f / F32(d->integration));
        if (d->integration == 1)
            EXPECT_EQ(s->getRestCount(), before + 1);
        else
            EXPECT_EQ(s->getRestCount(), before);
        s->deleteObject(); // the next cube takes its place
    }
}

TEST_F(RigidShapeSimTest, FrozenShapeStaysAndUnfreezingContinuesFromItsMomenta) {
    RigidShapeData* d = makeRigidData("Ice", "dragForce = 0.01;");
    RigidShape* s = makeRigid(d, Point3F(0, 0, 10));
    s->applyImpulse(s->getRigid().worldCenterOfMass, Point3F(3, 0, 0));
    s->freezeSim(true);
    const Point3F p = s->getRigid().position;
    const Point3F m = s->getRigid().linearMomentum;
    tick(s, 20);
    EXPECT_EQ(s->getRigid().position, p);
    EXPECT_EQ(s->getRigid().linearMomentum, m);
    EXPECT_EQ(s->getPosition(), p);
    s->freezeSim(false);
    tick(s);
    EXPECT_NEAR(s->getRigid().position.x, p.x + 3 * 0.002f, 1e-6);
}

TEST_F(RigidShapeSimTest, ResetStopsTheShapeAndGravityActsAgainNextSubStep) {
    RigidShapeData* d = makeRigidData("Stop", "dragForce = 0.01;");
    RigidShape* s = makeRigid(d, Point3F(0, 0, 10));
    s->applyImpulse(s->getRigid().worldCenterOfMass, Point3F(3, 1, 2));
    tick(s, 5);
    s->reset();
    EXPECT_TRUE(s->getRigid().atRest);
    EXPECT_TRUE(s->getRigid().linearVelocity.isZero());
    const Point3F p = s->getRigid().position;
    tick(s);
    EXPECT_EQ(s->getRigid().position, p); // the old velocity, zero, moved it
    EXPECT_FLOAT_EQ(s->getRigid().linearVelocity.z, -20.0f * 0.002f);
    EXPECT_EQ(s->getRigid().linearVelocity.x, 0.0f);
}

// A contact whose normal speed is exactly contactTol is neither an impact nor a resting contact.
TEST_F(RigidShapeSimTest, ContactAtExactlyContactTolIsNeitherImpactNorRest) {
    RigidShapeData* d = makeRigidData("Edge", "dragForce = 0.01; contactTol = 0.125; collisionTol = 0.25;");
    RigidShape* s = makeRigid(d, Point3F(0, 0, 10));
    struct Case {
        F32 vn;
        bool impact;
        bool rests; // a contact force acts
    };
    for (const Case& c : {Case{-0.125f, false, false}, Case{0.125f, false, false}, Case{-0.25f, true, false},
                          Case{-0.0625f, false, true}}) {
        SCOPED_TRACE(c.vn);
        Rigid& r = s->getRigid();
        r.angularMomentum.set(0, 0, 0);
        r.linearMomentum = Point3F(0, 0, c.vn) * r.mass;
        r.updateVelocity();
        CollisionList list;
        list.count = 1;
        list.collision[0].point = r.worldCenterOfMass;
        list.collision[0].normal.set(0, 0, 1);
        list.collision[0].distance = 0.0625f;
        Rigid copy = r;
        EXPECT_EQ(s->resolveCollision(copy, list), c.impact);
        copy = r;
        s->resolveContacts(copy, list, 0.002f);
        EXPECT_EQ(copy.linearMomentum != r.linearMomentum, c.rests);
    }
}

// A body wedged between two opposite faces bounces between them forever with restitution 1:
// the impact passes stop after sixteen instead of holding the tick.
TEST_F(RigidShapeSimTest, DecidedDeviationImpactPassesStopAfterSixteen) {
    RigidShapeData* d = makeRigidData("Wedge", "dragForce = 0.01; bodyRestitution = 1;");
    RigidShape* s = makeRigid(d, Point3F(0, 0, 10));
    Rigid& r = s->getRigid();
    r.linearMomentum = Point3F(-1, 0, 0) * r.mass;
    r.updateVelocity();
    CollisionList list;
    list.count = 2;
    for (int k = 0; k < 2; k++) {
        list.collision[k].point = r.worldCenterOfMass;
        list.collision[k].distance = 0.0f;
    }
    list.collision[0].normal.set(1, 0, 0);
    list.collision[1].normal.set(-1, 0, 0);
    EXPECT_TRUE(s->resolveCollision(r, list));
    // 32 reflections of the unit speed: back where it started.
    EXPECT_NEAR(r.linearVelocity.x, -1.0f, 1e-5f);
}

// Touching an item queues a collision with it, unless the item ignores this shape for a while (the
// shape threw it).
TEST_F(RigidShapeSimTest, ItemWhoseTimeoutObjectIsTheShapeRaisesNoCollision) {
    Con::evaluate("function Toss::onCollision(%db, %obj, %col, %vec, %len) { echo(\"hit\" SPC %col.getClassName()); }"
                  "datablock ItemData(Coin) { category = \"test\"; shapeFile = \"rbox.dts\"; };",
                  false, nullptr);
    RigidShapeData* d = makeRigidData("Toss", "dragForce = 0.01;");
    RigidShape* s = makeRigid(d, Point3F(0, 0, 10));
    Item* item = new Item;
    item->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Coin")));
    ASSERT_TRUE(item->registerObject());
    Sim::getRootGroup()->addObject(item);
    for (const bool thrown : {true, false}) {
        SCOPED_TRACE(thrown);
        item->setCollisionTimeout(thrown ? s : nullptr);
        log().clear();
        RigidShape::findCallback(item, s);
        s->notifyCollision();
        EXPECT_EQ(logHas("hit Item"), !thrown);
    }
}

// Script-made shapes: onImpact from a hard landing, reset and freezeSim from script, a shape that
// deletes itself from its own callback, and methods handed the wrong objects.
TEST_F(RigidShapeSimTest, ScriptsSeeImpactsAndMayDeleteTheShapeInTheirCallback) {
    makeGround(0.0f);
    Con::evaluate(
        "function Faller::onImpact(%db, %obj, %col, %vec, %len) { echo(\"impact\" SPC %len); %obj.delete(); }", false,
        nullptr);
    RigidShapeData* d = makeRigidData("Faller", "dragForce = 0.01; minImpactSpeed = 5; bodyRestitution = 0.5;");
    RigidShape* s = makeRigid(d, Point3F(0, 0, 6));
    SimObjectPtr<RigidShape> guard(s);
    tick(s, 1000);
    EXPECT_FALSE(guard);
    EXPECT_TRUE(logHas("impact "));

    RigidShape* t = makeRigid(d, Point3F(0, 0, 30));
    const std::string id = std::to_string(t->getId());
    Con::evaluate((id + ".freezeSim(true);").c_str(), false, nullptr);
    EXPECT_TRUE(t->isFrozen());
    Con::evaluate((id + ".freezeSim(\"false\");" + id + ".reset();").c_str(), false, nullptr);
    EXPECT_FALSE(t->isFrozen());
    EXPECT_TRUE(t->getRigid().atRest);
    // Wrong objects: a datablock and a missing id take the method quietly or with the console's
    // own message, and nothing breaks.
    Con::evaluate("Faller.reset(); Faller.freezeSim(1); 999999.reset();", false, nullptr);
    EXPECT_FALSE(t->isFrozen());
}

} // namespace
