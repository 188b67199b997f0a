// Triggers and physical zones: the polyhedron text and network forms, the check cadence, leave
// order and deletion, the inside test against scipy's convex hull, and the zones' clamps and
// combined effect.
#include "shapeTestSupport.h"

#include "collision/abstractPolyList.h"
#include "core/bitStream.h"
#include "game/mission/physicalZone.h"
#include "game/mission/trigger.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace shapetest;

namespace {

// Builds triggers and physical zones from script text, looks them up by name and drives them by
// hand. A shape must first stand inside the volume and then be offered with potentialEnterObject;
// leaving is noticed by later processTick calls, once enough of them have made a check due. Script
// callbacks echo into the shared log or count in a script variable, and the tests compare these
// with the expected sequence, so the log is cleared just before the calls that matter. Polyhedra
// are also fed in as text and as a raw bit stream, and zones are sampled at a shape's position.
class TriggerTest : public ShapeTest {
protected:
    void SetUp() override { ShapeTest::SetUp(); }

    // Creates the trigger through the script path, so the fields go through the same text parsing
    // as in a mission. The result is null when no object of that name exists afterwards, which is
    // how a refused datablock shows. A null polyhedron leaves the field out altogether.
    Trigger* trigger(const char* name, const char* data, const char* polyhedron) {
        std::string script = std::string("new Trigger(") + name + ") { dataBlock = " + data + ";";
        if (polyhedron)
            script += std::string(" polyhedron = \"") + polyhedron + "\";";
        script += " };";
        Con::evaluate(script.c_str(), false, nullptr);
        return dynamic_cast<Trigger*>(Sim::findObject(name));
    }

    // The first call in a test creates the datablock "Body" and later calls find it by name, so
    // several shapes share one. The name given must be unique within the test, since scripts and
    // callbacks identify the shape by it.
    ShapeBase* shapeAt(const char* name, const Point3F& p) {
        ShapeBaseData* body = dynamic_cast<ShapeBaseData*>(Sim::findObject("Body"));
        if (!body)
            body = makeData("Body", "shapeFile = \"sbody.dts\";");
        ShapeBase* s = makeShape(body);
        s->assignName(name);
        s->addToScene();
        moveTo(s, p);
        return s;
    }

    // Replaces the whole transform, so an earlier rotation is dropped too. Moving a shape out of a
    // trigger this way produces no leave call by itself; the leave comes with the trigger's next
    // check.
    static void moveTo(SceneObject* s, const Point3F& p) {
        MatrixF mat(true);
        mat.setPosition(p);
        s->setTransform(mat);
    }

    // The mission-file box: corner (-5, 5, 0), ten wide, ten deep, ten high.
    static constexpr const char* kBox = "-5 5 0 10 0 0 0 -10 0 0 0 10";
};

TEST_F(TriggerTest, DecidedDeviationPolyhedronTextReadsBackInTheOrderSet) {
    Polyhedron p;
    ConsoleBaseType* type = ConsoleBaseType::getType(TypeTriggerPolyhedron);
    ASSERT_NE(type, nullptr);
    // Twelve numbers: a corner followed by three edge vectors, here (1,0,0), (0,-1,0) and (0,0,1).
    // Reading back must give the vectors in this same order, because a swapped pair would turn the
    // faces of the box when the text is set again.
    const char* text = "0 0 0 1 0 0 0 -1 0 0 0 1";
    type->setData(&p, 1, &text, nullptr, 0);
    ASSERT_EQ(p.pointList.size(), 8u);
    const std::string back = type->getData(&p, nullptr, 0);
    EXPECT_EQ(back, "0.0000000 0.0000000 0.0000000 1.0000000 0.0000000 0.0000000 0.0000000 -1.0000000 0.0000000 "
                    "0.0000000 0.0000000 1.0000000");
    // Set again from what was read, the box keeps every plane.
    Polyhedron again;
    const char* backText = back.c_str();
    type->setData(&again, 1, &backText, nullptr, 0);
    for (U32 i = 0; i < 6; ++i) {
        EXPECT_NEAR(again.planeList[i].x, p.planeList[i].x, 1e-6f) << i;
        EXPECT_NEAR(again.planeList[i].y, p.planeList[i].y, 1e-6f) << i;
        EXPECT_NEAR(again.planeList[i].z, p.planeList[i].z, 1e-6f) << i;
        EXPECT_NEAR(again.planeList[i].d, p.planeList[i].d, 1e-6f) << i;
    }
}

// The target starts with a valid box, and its text form is compared after each bad input. The same
// polyhedron is reused for the whole table, so even a partial write by one case would show.
TEST_F(TriggerTest, BadPolyhedronTextChangesNothing) {
    Polyhedron p;
    ConsoleBaseType* type = ConsoleBaseType::getType(TypeTriggerPolyhedron);
    const char* good = "1 2 3 1 0 0 0 -1 0 0 0 1";
    type->setData(&p, 1, &good, nullptr, 0);
    const std::string before = type->getData(&p, nullptr, 0);
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    // Eleven numbers are one short of the twelve needed, so a parser that stored values as it went
    // would already have changed the box. The last case holds twelve numbers in total, but split
    // over two arguments, and is refused for that split with its own message.
    const Case cases[] = {
        {{"1 2 3 4 5 6 7 8 9 10 11"}, "Bad polyhedron!"},
        {{"junk"}, "Bad polyhedron!"},
        {{""}, "Bad polyhedron!"},
        {{"0 0 0 1 0 0", "0 1 0 0 0 1"}, "(TypeTriggerPolyhedron) multiple args not supported for polyhedra"},
    };
    for (const Case& c : cases) {
        log().clear();
        // The cast is needed because the table is const and setData takes a plain const char**.
        type->setData(&p, S32(c.args.size()), const_cast<const char**>(c.args.data()), nullptr, 0);
        EXPECT_TRUE(logHas(c.message)) << c.args[0];
        EXPECT_EQ(type->getData(&p, nullptr, 0), before);
    }
    // A polyhedron with no points reads as zeros.
    Polyhedron empty;
    // With an empty point list there is no corner to read, so the getter has to answer with twelve
    // zeros instead of indexing the list.
    EXPECT_EQ(std::string(type->getData(&empty, nullptr, 0)),
              "0.0000000 0.0000000 0.0000000 0.0000000 0.0000000 0.0000000 0.0000000 0.0000000 0.0000000 0.0000000 "
              "0.0000000 0.0000000");
}

TEST_F(TriggerTest, InsideTestAgreesWithScipyConvexHull) {
    // tests/data/game/triggerHull.txt, from: /usr/bin/python3 tools/hullref/hullref.py --seed 52
    std::ifstream in(BRASK_TEST_DATA "/game/triggerHull.txt");
    ASSERT_TRUE(in.good());
    Con::evaluate("datablock TriggerData(HullWatch) { tickPeriodMS = 100; };", false, nullptr);
    // One probe serves for all the boxes; its position is set through the at member before each
    // test, so no shape has to be moved through the scene.
    Probe* probe = new Probe;
    probe->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("HullWatch")));
    ASSERT_TRUE(probe->registerObject());
    Trigger* t = nullptr;
    std::string line;
    U32 boxes = 0, points = 0, insides = 0;
    // A "box" line gives the twelve polyhedron numbers, and the "p" lines after it give x, y, z
    // and a 0 or 1 for the expected answer. A point is tested against the latest box, so the order
    // of lines in the file matters.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "box") {
            // The old trigger goes first because the new one gets the same name, and the helper
            // finds its result by that name.
            if (t)
                t->deleteObject();
            std::string rest;
            std::getline(words, rest);
            // getline leaves the blank after the word "box" at the front of the rest, and the + 1
            // steps over it.
            t = trigger("Hull", "HullWatch", rest.c_str() + 1);
            ASSERT_NE(t, nullptr) << line;
            ASSERT_EQ(t->getTriggerPolyhedron().pointList.size(), 8u);
            ++boxes;
        } else if (kind == "p") {
            ASSERT_NE(t, nullptr);
            Point3F p;
            int inside = 0;
            words >> p.x >> p.y >> p.z >> inside;
            probe->at = p;
            EXPECT_EQ(t->testObject(probe), inside != 0) << "box " << boxes << ": " << line;
            ++points;
            insides += U32(inside);
        }
    }
    // The totals guard against a truncated or misread file, where the loop would pass with few or
    // no comparisons: 24 boxes of 60 points make 1440. The last check makes sure that a test
    // answering "outside" throughout could not pass.
    EXPECT_EQ(boxes, 24u);
    EXPECT_EQ(points, 24u * 60u);
    EXPECT_GT(insides, 100u);
}

TEST_F(TriggerTest, CadenceFollowsTickPeriod) {
    Con::evaluate("$ticks = 0; datablock TriggerData(Fast) { tickPeriodMS = 0; };"
                  "datablock TriggerData(Slow) { tickPeriodMS = 100; };"
                  "function Fast::onTickTrigger(%this, %t) { $ticks++; }"
                  "function Slow::onTickTrigger(%this, %t) { $ticks++; }",
                  false, nullptr);
    struct Case {
        const char* data;
        U32 ticksPerCheck;
    };
    // The number of processTick calls from one check to the next. Even a period of 0 takes two
    // calls, as the first only advances the counter.
    const Case cases[] = {{"Fast", 2}, {"Slow", 52}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        Trigger* t = trigger((std::string("T") + c.data).c_str(), c.data, kBox);
        ASSERT_NE(t, nullptr);
        ShapeBase* s = shapeAt((std::string("S") + c.data).c_str(), Point3F(0, 0, 1));
        // Empty, the counter stands still.
        for (int i = 0; i < 10; ++i)
            t->processTick(nullptr);
        EXPECT_EQ(t->getCurrTick(), 0u);
        t->potentialEnterObject(s);
        ASSERT_EQ(t->getNumTriggeringObjects(), 1u);
        Con::setIntVariable("$ticks", 0);
        // Three full cycles must give three callbacks: 6 calls for Fast, 156 for Slow. The loop
        // ends exactly on a check, so the next stretch starts with a fresh counter.
        for (U32 i = 0; i < c.ticksPerCheck * 3; ++i)
            t->processTick(nullptr);
        EXPECT_EQ(Con::getIntVariable("$ticks"), 3);
        Con::setIntVariable("$ticks", 0);
        // One call short of a cycle, 1 for Fast and 51 for Slow, must stay silent. Together with
        // the loop above this pins the period from both sides.
        for (U32 i = 0; i < c.ticksPerCheck - 1; ++i)
            t->processTick(nullptr);
        EXPECT_EQ(Con::getIntVariable("$ticks"), 0);
    }
}

TEST_F(TriggerTest, EnterLeaveOrderAndDeletion) {
    // The callbacks print the object count as they see it. An entering object is already counted
    // when its callback runs, and a leaving one is already gone from the count. Index 5 is past
    // the end on purpose and must yield -1.
    Con::evaluate("datablock TriggerData(Watch) { tickPeriodMS = 0; };"
                  "function Watch::onEnterTrigger(%this, %t, %o) { echo(\"enter\" SPC %o.getName() SPC "
                  "%t.getNumObjects()); }"
                  "function Watch::onLeaveTrigger(%this, %t, %o) { echo(\"leave\" SPC %o.getName() SPC "
                  "%t.getNumObjects()); }"
                  "function Watch::onTickTrigger(%this, %t) { echo(\"tick\" SPC %t.getNumObjects() SPC "
                  "%t.getObject(0).getName() SPC %t.getObject(5)); }",
                  false, nullptr);
    Trigger* t = trigger("Door", "Watch", kBox);
    ASSERT_NE(t, nullptr);
    ShapeBase* a = shapeAt("A", Point3F(0, 0, 1));
    ShapeBase* b = shapeAt("B", Point3F(2, 0, 1));
    ShapeBase* outside = shapeAt("Out", Point3F(20, 0, 1));
    log().clear();
    t->potentialEnterObject(a);
    t->potentialEnterObject(a); // already inside: ignored
    t->potentialEnterObject(outside);
    t->potentialEnterObject(b);
    // With a period of 0 a check takes two calls, so this pair gives one tick line for the two
    // shapes inside.
    t->processTick(nullptr);
    t->processTick(nullptr);
    // Both leave in one check: the later-entered first, and no tick call after.
    moveTo(a, Point3F(30, 0, 0));
    moveTo(b, Point3F(-30, 0, 0));
    t->processTick(nullptr);
    t->processTick(nullptr);
    // Deleted while inside: the leave call comes at once.
    t->potentialEnterObject(outside);
    // The offer just before this found the shape still at x = 20, outside the box, and was
    // ignored. Only after this move can the next offer let it in.
    moveTo(outside, Point3F(0, 0, 1));
    t->potentialEnterObject(outside);
    outside->deleteObject();
    const std::vector<std::string> expected = {"enter A 1", "enter B 2",   "tick 2 A -1", "leave B 1",
                                               "leave A 0", "enter Out 1", "leave Out 0"};
    // The whole log is compared, so an extra or repeated callback fails the test just as a missing
    // one does.
    EXPECT_EQ(log(), expected);
}

// The leave callback deletes the trigger while its check is still going through the objects. Both
// shapes have left, and the later-entered one is reported first; the deletion must then end the
// check, with no leave call for the other.
TEST_F(TriggerTest, TriggerDeletedFromItsOwnCallback) {
    Con::evaluate("datablock TriggerData(Once) { tickPeriodMS = 0; };"
                  "function Once::onLeaveTrigger(%this, %t, %o) { echo(\"leave\" SPC %o.getName()); %t.delete(); }",
                  false, nullptr);
    Trigger* t = trigger("Gone", "Once", kBox);
    ASSERT_NE(t, nullptr);
    ShapeBase* a = shapeAt("First", Point3F(0, 0, 1));
    ShapeBase* b = shapeAt("Second", Point3F(1, 0, 1));
    t->potentialEnterObject(a);
    t->potentialEnterObject(b);
    moveTo(a, Point3F(30, 0, 0));
    moveTo(b, Point3F(30, 0, 0));
    log().clear();
    // The raw pointer dangles once the callback has run. This reference becomes null on deletion,
    // so it tells whether a further processTick call is allowed.
    SimObjectPtr<Trigger> ref(t);
    t->processTick(nullptr);
    if (ref)
        t->processTick(nullptr);
    EXPECT_FALSE(ref);
    const std::vector<std::string> expected = {"leave Second"};
    EXPECT_EQ(log(), expected);
    // The objects it held are free of its notifications.
    a->deleteObject();
    b->deleteObject();
}

TEST_F(TriggerTest, WithoutPolyhedronNothingIsInside) {
    Con::evaluate("datablock TriggerData(Blank) { tickPeriodMS = 100; };", false, nullptr);
    Trigger* t = trigger("Blank1", "Blank", nullptr);
    ASSERT_NE(t, nullptr);
    // The object box falls back to a unit cube around the origin, but that is not the volume: a
    // shape at its very centre is still outside.
    EXPECT_EQ(t->getObjBox().min, Point3F(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(t->getObjBox().max, Point3F(0.5f, 0.5f, 0.5f));
    ShapeBase* s = shapeAt("Here", Point3F(0, 0, 0));
    EXPECT_FALSE(t->testObject(s));
    t->potentialEnterObject(s);
    EXPECT_EQ(t->getNumTriggeringObjects(), 0u);
    // A datablock of another class is refused.
    log().clear();
    Con::evaluate("datablock ShapeBaseData(NotTrigger) { category = \"x\"; };", false, nullptr);
    EXPECT_EQ(trigger("Wrong", "NotTrigger", kBox), nullptr);
}

TEST_F(TriggerTest, DecidedDeviationReceivedPolyhedronCountsAndIndicesAreChecked) {
    struct Case {
        const char* name;
        U32 points, planes, edges;
        // Replaces the first vertex index of the sixth edge; -1 means no replacement. That is why
        // the negative case uses -3.
        S32 badVertex;
        bool ok;
    };
    // 64 points is the largest count accepted and 65 the first refused. With 8 points the valid
    // vertex indices are 0 to 7, so 8 is the first one past the end.
    const Case cases[] = {
        {"box", 8, 6, 12, -1, true},
        {"64 points", 64, 6, 12, -1, true},
        {"65 points", 65, 6, 12, -1, false},
        {"huge plane count", 8, 0x7fffffff, 0, -1, false},
        {"edge past the points", 8, 6, 12, 8, false},
        {"negative edge index", 8, 6, 12, -3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough that the 65-point case is refused for its count and not for running out of
        // data: at four bytes a value it takes 784 bytes of points, 100 of planes and 196 of
        // edges, 1080 in all.
        std::vector<U8> buffer(8192);
        BitStream w(buffer.data(), S32(buffer.size()));
        w.write(c.points);
        for (U32 i = 0; i < c.points; ++i)
            for (int k = 0; k < 3; ++k)
                w.write(F32(i));
        w.write(c.planes);
        // At most six planes are written whatever the count claims, so the huge count stands in
        // the stream without its data and the reader must refuse it from the number alone.
        for (U32 i = 0; i < std::min(c.planes, 6u); ++i)
            for (int k = 0; k < 4; ++k)
                w.write(F32(k));
        w.write(c.edges);
        for (U32 i = 0; i < c.edges; ++i) {
            w.write(S32(0));
            w.write(S32(1));
            w.write(S32(i == 5 && c.badVertex != -1 ? c.badVertex : 0));
            w.write(S32(1));
        }
        BitStream r(buffer.data(), S32(buffer.size()));
        Polyhedron p;
        EXPECT_EQ(TriggerVolume::read(&r, &p), c.ok);
    }
}

TEST_F(TriggerTest, ZoneClampsItsSettings) {
    struct Case {
        const char* fields;
        const char* message;
        F32 gravity, velocity;
        Point3F force;
    };
    // Each case sets one field and expects the others at their defaults, gravity 1, velocity 1 and
    // no force. Force is clamped by component: "-50000 1 2" becomes (-40000, 1, 2), with y and z
    // untouched.
    const Case cases[] = {
        {"gravityMod = 100;", "PhysicalZone: GravityMod out of range.  [-40, 40]", 40, 1, Point3F(0, 0, 0)},
        {"velocityMod = -50;", "PhysicalZone: velocity mod out of range.  [-40, 40]", 1, -40, Point3F(0, 0, 0)},
        {"appliedForce = \"0 0 50000\";", "PhysicalZone: applied force: z out of range.  [-40000, 40000]", 1, 1,
         Point3F(0, 0, 40000)},
        {"appliedForce = \"-50000 1 2\";", "PhysicalZone: applied force: x out of range.  [-40000, 40000]", 1, 1,
         Point3F(-40000, 1, 2)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        log().clear();
        const std::string name = "Zone" + std::to_string(n++);
        Con::evaluate(("new PhysicalZone(" + name + ") { " + c.fields + " };").c_str(), false, nullptr);
        PhysicalZone* z = dynamic_cast<PhysicalZone*>(Sim::findObject(name.c_str()));
        ASSERT_NE(z, nullptr);
        // Counts the log lines carrying the zone's prefix. Exactly one is wanted, so neither a
        // repeated warning nor one about an untouched field gets through.
        S32 messages = 0;
        for (const std::string& line : log())
            messages += line.find("PhysicalZone:") != std::string::npos;
        EXPECT_EQ(messages, 1);
        EXPECT_TRUE(logHas(c.message));
        EXPECT_EQ(z->getGravityMod(), c.gravity);
        EXPECT_EQ(z->getVelocityMod(), c.velocity);
        EXPECT_EQ(z->getAppliedForce(), c.force);
    }
}

// The range clamps are comparisons that a number that is not finite passes: such a value is
// refused where it comes in, with an error naming the field, and the zone keeps its setting.
TEST_F(TriggerTest, ZoneRefusesSettingsThatAreNoNumbers) {
    log().clear();
    Con::evaluate("new PhysicalZone(NanZone) { gravityMod = \"nan\"; velocityMod = \"inf\"; "
                  "appliedForce = \"0 nan 0\"; };",
                  false, nullptr);
    PhysicalZone* z = dynamic_cast<PhysicalZone*>(Sim::findObject("NanZone"));
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(logHas("PhysicalZone.gravityMod must be finite, not \"nan\""));
    EXPECT_TRUE(logHas("PhysicalZone.velocityMod must be finite, not \"inf\""));
    EXPECT_TRUE(logHas("PhysicalZone.appliedForce must be finite, not \"0 nan 0\""));
    EXPECT_EQ(z->getGravityMod(), 1.0f);
    EXPECT_EQ(z->getVelocityMod(), 1.0f);
    EXPECT_EQ(z->getAppliedForce(), Point3F(0, 0, 0));
    // Starting from 2 instead of the default 1 shows that a refused value leaves the current
    // setting in place and does not reset it.
    Con::evaluate("NanZone.gravityMod = 2; NanZone.gravityMod = \"-inf\";", false, nullptr);
    EXPECT_EQ(z->getGravityMod(), 2.0f);
}

TEST_F(TriggerTest, TwoZonesMultiplyGravityAndAddForces) {
    // Half and Double surround the shape. Far has the same box shifted to x from 95 to 105, and
    // Empty has no polyhedron; their factors 7 and 9 would show up in the product if either one
    // counted.
    Con::evaluate((std::string("new PhysicalZone(Half) { gravityMod = 0.5; appliedForce = \"1 2 3\"; polyhedron = \"") +
                   kBox + "\"; };" + "new PhysicalZone(Double) { gravityMod = 2; appliedForce = \"10 0 0\"; " +
                   "polyhedron = \"" + kBox + "\"; };" + "new PhysicalZone(Far) { gravityMod = 7; polyhedron = \"" +
                   kBox + "\"; position = \"100 0 0\"; };" + "new PhysicalZone(Empty) { gravityMod = 9; };")
                      .c_str(),
                  false, nullptr);
    ShapeBase* s = shapeAt("Floater", Point3F(0, 0, 1));
    F32 gravity = 0;
    Point3F force;
    // The outputs are overwritten, not accumulated: gravity goes in as 0 and still comes out as
    // 0.5 * 2 = 1. As 1 is also the value without zones, it is the force (1,2,3) + (10,0,0) that
    // shows both zones took part.
    samplePhysicalZones(true, s, &gravity, &force);
    EXPECT_FLOAT_EQ(gravity, 1.0f);
    EXPECT_EQ(force, Point3F(11, 2, 3));
    // An inactive zone still tests objects but changes nothing; "deactivate" only acts on the server.
    PhysicalZone* half = dynamic_cast<PhysicalZone*>(Sim::findObject("Half"));
    ASSERT_NE(half, nullptr);
    EXPECT_TRUE(half->testObject(s));
    Con::evaluate("Half.deactivate();", false, nullptr);
    samplePhysicalZones(true, s, &gravity, &force);
    EXPECT_FLOAT_EQ(gravity, 2.0f);
    EXPECT_EQ(force, Point3F(10, 0, 0));
    // The shape's own container update takes the same values.
    s->updateContainer();
    // x = 50 lies between the near boxes, which end at 5, and Far, which begins at 95, so the
    // sample returns to the neutral values.
    moveTo(s, Point3F(50, 0, 1));
    samplePhysicalZones(true, s, &gravity, &force);
    EXPECT_FLOAT_EQ(gravity, 1.0f);
    EXPECT_EQ(force, Point3F(0, 0, 0));
}

// The values sent differ from a new zone's defaults, and the zone is switched off before packing,
// so a field left out of the update would show in the copy.
TEST_F(TriggerTest, ZoneUpdateRoundTrips) {
    makePair();
    Con::evaluate((std::string("new PhysicalZone(Sent) { gravityMod = 0.25; velocityMod = 3; appliedForce = \"4 5 6\"; "
                               "polyhedron = \"") +
                   kBox + "\"; position = \"1 2 3\"; };")
                      .c_str(),
                  false, nullptr);
    PhysicalZone* z = dynamic_cast<PhysicalZone*>(Sim::findObject("Sent"));
    ASSERT_NE(z, nullptr);
    z->deactivate();
    U8 buffer[2048] = {};
    BitStream w(buffer, sizeof(buffer));
    z->packUpdate(server, 0xFFFFFFFF, &w);
    PhysicalZone copy;
    BitStream r(buffer, sizeof(buffer));
    copy.unpackUpdate(client, &r);
    // The reader must stop exactly where the writer did. A difference would shift whatever follows
    // this update in a shared stream, even if the zone's own fields looked right.
    EXPECT_EQ(r.getCurPos(), w.getCurPos());
    EXPECT_EQ(copy.getGravityMod(), 0.25f);
    EXPECT_EQ(copy.getVelocityMod(), 3.0f);
    EXPECT_EQ(copy.getAppliedForce(), Point3F(4, 5, 6));
    EXPECT_FALSE(copy.isActive());
    EXPECT_EQ(copy.getTransform().getPosition(), Point3F(1, 2, 3));
    EXPECT_EQ(copy.getObjBox().max, z->getObjBox().max);
}

} // namespace
