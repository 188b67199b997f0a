// Scene objects: boxes, the default box cast, collision counting and the script methods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "math/mQuat.h"
#include "sceneTestSupport.h"

using scenetest::SceneTest;

// Checks a TestBoxObject alone, in a container and from script. The first tests call the C++
// methods on objects that never enter a scene. The SceneObjectScript tests register one object
// under the name box, run script text through eval() and compare the strings that come back, with
// the console transcript showing which calls were refused. That transcript builds up during a
// test, so it is cleared where only newer messages may count.
TEST(SceneObjectBox, CollideBoxSlabs) {
    TestBoxObject box(Box3F(-1, -1, -1, 1, 1, 1), 1);
    struct Case {
        const char* name;
        Point3F s, e;
        bool hit;
        F32 t;
        Point3F normal;
    };
    // t is the fraction of the segment at the entry face: from -3 to 3 the face at -1 comes after
    // 2 of 6 units, 1/3, and from 5 to -5 the face at 1 comes after 4 of 10. The end point counts,
    // so t = 1 is a hit, but a start inside or on a face is not.
    const Case cases[] = {
        {"from -x through", {-3, 0, 0}, {3, 0, 0}, true, 1.0f / 3, {-1, 0, 0}},
        {"from +x through", {3, 0, 0}, {-3, 0, 0}, true, 1.0f / 3, {1, 0, 0}},
        {"from above", {0, 0, 5}, {0, 0, -5}, true, 0.4f, {0, 0, 1}},
        {"from -y reaching the face at t 1", {0, -3, 0}, {0, -1, 0}, true, 1.0f, {0, -1, 0}},
        {"starts inside", {0, 0, 0}, {5, 0, 0}, false, 0, {}},
        {"starts on a face", {1, 0, 0}, {5, 0, 0}, false, 0, {}},
        {"misses beside", {-3, 2, 0}, {3, 2, 0}, false, 0, {}},
        {"stops short", {-3, 0, 0}, {-2, 0, 0}, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RayInfo info;
        ASSERT_EQ(box.collideBox(c.s, c.e, &info), c.hit);
        if (!c.hit)
            continue;
        EXPECT_NEAR(info.t, c.t, 1e-6f);
        EXPECT_EQ(info.normal, c.normal);
        EXPECT_EQ(info.object, &box);
        EXPECT_EQ(info.material, 0u);
    }
}

TEST(SceneObjectBox, WorldBoxesFollowTransformAndScaleWithOrderedCorners) {
    TestBoxObject obj(Box3F(-1, -2, -3, 1, 2, 3), 1);
    EXPECT_EQ(TestBoxObject().getWorldBox(), Box3F()); // a fresh object's box is all zeros
    obj.place(at(Point3F(10, 20, 30)), Point3F(2, 1, 1));
    EXPECT_EQ(obj.getWorldBox(), Box3F(8, 18, 27, 12, 22, 33));
    EXPECT_EQ(obj.getWorldSphere().center, Point3F(10, 20, 30));
    // A mirroring scale still gives a box with min below max.
    obj.place(at(Point3F(0, 0, 0)), Point3F(-2, 1, -1));
    // Scaling x by -2 turns -1 .. 1 into 2 .. -2, so the corners have to be put back in order on
    // each axis.
    EXPECT_EQ(obj.getWorldBox(), Box3F(-2, -2, -3, 2, 2, 3));
    // The render placement moves alone.
    obj.setRenderTransform(at(Point3F(100, 0, 0)));
    EXPECT_EQ(obj.getRenderWorldBox().getCenter(), Point3F(100, 0, 0));
    EXPECT_EQ(obj.getWorldBox().getCenter(), Point3F(0, 0, 0));
}

TEST(SceneObjectBox, SetTransformOutsideASceneKeepsTheBins) {
    Container c;
    TestBoxObject obj(Box3F(-1, -1, -1, 1, 1, 1), 1);
    c.addObject(&obj);
    const SceneObjectRef* before = obj.getBinRefHead();
    obj.setPosition(Point3F(500, 500, 0));
    EXPECT_EQ(obj.getWorldBox().getCenter(), Point3F(500, 500, 0));
    // The box has moved, but the container still files the object at its old place until
    // checkBins() is called.
    EXPECT_EQ(obj.getBinRefHead(), before);
    c.checkBins(&obj);
    U32 x0, x1, y0, y1;
    obj.getBinRange(x0, x1, y0, y1);
    EXPECT_EQ(x0, 7u);
    EXPECT_EQ(y0, 7u);
    // obj is destroyed before c, so it has to leave the container first.
    c.removeObject(&obj);
}

class SceneObjectScript : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        obj = new TestBoxObject(Box3F(-1, -1, -1, 1, 1, 1), 1);
        ASSERT_TRUE(obj->registerObject("box"));
    }
    void TearDown() override {
        obj->deleteObject();
        SceneTest::TearDown();
    }
    // Copied into a std::string at once, so a result can be kept and compared after later calls.
    std::string eval(const char* script) { return Con::evaluate(script); }
    TestBoxObject* obj = nullptr;
};

TEST_F(SceneObjectScript, MethodsReadAndWriteThePlacement) {
    EXPECT_EQ(eval("return box.getPosition();"), "0 0 0");
    eval("box.setTransform(\"1 2 3\");");
    EXPECT_EQ(eval("return box.getPosition();"), "1 2 3");
    EXPECT_EQ(eval("return box.getWorldBox();"), "0 1 2 2 3 4");
    EXPECT_EQ(eval("return box.getWorldBoxCenter();"), "1 2 3");
    EXPECT_EQ(eval("return box.getObjectBox();"), "-1 -1 -1 1 1 1");
    // A quarter turn about z keeps the position given.
    eval("box.setTransform(\"4 5 6 0 0 1 1.5707963\");");
    EXPECT_EQ(eval("return box.getPosition();"), "4 5 6");
    const std::string fwd = eval("return box.getForwardVector();");
    Point3F f;
    ASSERT_EQ(std::sscanf(fwd.c_str(), "%g %g %g", &f.x, &f.y, &f.z), 3);
    // A quarter turn takes the forward axis from y to x; either sign of x is accepted.
    EXPECT_NEAR(std::fabs(f.x), 1.0f, 1e-5f);
    EXPECT_NEAR(f.y, 0.0f, 1e-5f);
    // Three numbers alone move the object and keep its rotation.
    eval("box.setTransform(\"7 8 9\");");
    EXPECT_EQ(eval("return box.getPosition();"), "7 8 9");
    EXPECT_EQ(eval("return box.getForwardVector();"), fwd);
    eval("box.setScale(\"2 3\");");
    // The missing third number is read as 0, not kept from the old scale.
    EXPECT_EQ(eval("return box.getScale();"), "2 3 0");
    const std::string t = eval("return box.getTransform();");
    EXPECT_EQ(t.substr(0, 6), "7 8 9 ");
}

TEST_F(SceneObjectScript, NonFiniteValuesAreRefusedWithAnError) {
    eval("box.setTransform(\"1 2 3\");");
    scenetest::lines().clear();
    eval("box.setTransform(\"nan 2 3\");");
    eval("box.setScale(\"inf 1 1\");");
    EXPECT_EQ(eval("return box.getPosition();"), "1 2 3");
    EXPECT_EQ(eval("return box.getScale();"), "1 1 1");
    const std::string out = scenetest::transcript();
    EXPECT_NE(out.find("SceneObject::setTransform transform must be finite, not"), std::string::npos) << out;
    EXPECT_NE(out.find("SceneObject::setScale scale must be finite, not"), std::string::npos) << out;
}

TEST_F(SceneObjectScript, ContainerFunctionsThroughTheInterpreter) {
    obj->setTransform(at(Point3F(10, 0, 0)));
    // Added after it is moved, because a move outside a scene does not refile it in the bins. The
    // box now covers x 9 to 11.
    gServerContainer.addObject(obj);
    // Ray casts: a hit answers the id, point and normal; a miss "0"; the exempt object is skipped
    // and keeps its count.
    const std::string hit = eval("return containerRayCast(\"0 0 0\", \"20 0 0\", 1);");
    EXPECT_EQ(hit, std::to_string(obj->getId()) + " 9 0 0 -1 0 0");
    EXPECT_EQ(eval("return containerRayCast(\"0 5 0\", \"20 5 0\", 1);"), "0");
    EXPECT_EQ(eval("return containerRayCast(\"0 0 0\", \"20 0 0\", 1, box);"), "0");
    EXPECT_EQ(obj->getCollisionCount(), 0u);
    // A refused cast answers 0 just like a miss, so the transcript has to show the difference.
    EXPECT_EQ(eval("return containerRayCast(\"0 0 0\", \"nan 0 0\", 1);"), "0");
    EXPECT_NE(scenetest::transcript().find("containerRayCast coordinates must be finite, not"), std::string::npos);
    // Coordinates read as the console reads them: what is missing or unreadable is 0; only values
    // that are not finite numbers refuse the cast.
    struct Case {
        const char *start, *end;
        bool hits, refused;
    } cases[] = {{"", "20 0 0", true, false},
                 {"   ", "20", true, false},
                 {"abc", "20 x 5", true, false},
                 {"0 0 0", "20 0", true, false},
                 {"", "", false, false},
                 {"0 0 0", "1e999 0 0", false, true},
                 {"-inf 0 0", "20 0 0", false, true},
                 {"0 0 0", "20 0 nan", false, true}};
    for (const Case& c : cases) {
        scenetest::lines().clear();
        const std::string call = std::string("return containerRayCast(\"") + c.start + "\", \"" + c.end + "\", 1);";
        const std::string got = eval(call.c_str());
        // Reading stops at the first unreadable word: "20 x 5" gives 20 0 0, since an end with z =
        // 5 would pass the near face at height 2.25 and miss. Two empty strings give a ray of no
        // length at the origin, which misses without an error, while 1e999 overflows to infinity
        // and is refused.
        EXPECT_EQ(got, c.hits ? hit : std::string("0")) << '"' << c.start << "\" \"" << c.end << '"';
        EXPECT_EQ(scenetest::transcript().find("containerRayCast coordinates must be finite, not") != std::string::npos,
                  c.refused)
            << '"' << c.start << "\" \"" << c.end << '"';
    }
    // Box emptiness.
    EXPECT_EQ(eval("return containerBoxEmpty(1, \"0 0 0\", 2);"), "1");
    // Only polygons count: a box wholly inside the solid meets none of its faces.
    EXPECT_EQ(eval("return containerBoxEmpty(1, \"10 0 0\", 0.5);"), "1");
    // This box spans x 8.5 to 9.5 and cuts the face at 9; mask 2 in the next call does not match
    // the object's type, 1.
    EXPECT_EQ(eval("return containerBoxEmpty(1, \"9 0 0\", 0.5);"), "0");
    EXPECT_EQ(eval("return containerBoxEmpty(2, \"9 0 0\", 0.5);"), "1");
    EXPECT_EQ(eval("return containerBoxEmpty(1, \"8 0 0\", 0.5, 0.5, 0.5);"), "1");
    // Three sizes set each axis apart: with 0.5 in x the box ends at 8.5, with 1.5 at 9.5, past
    // the face.
    EXPECT_EQ(eval("return containerBoxEmpty(1, \"8 0 0\", 1.5, 0.5, 0.5);"), "0");
    // Radius search.
    EXPECT_EQ(eval("return containerSearchCurrDist();"), "0");
    eval("initContainerRadiusSearch(\"0 0 0\", 20, 1);");
    EXPECT_EQ(eval("return containerSearchNext();"), std::to_string(obj->getId()));
    EXPECT_EQ(eval("return containerSearchCurrDist();"), "10");
    // Two less than the distance to the centre, and not the distance to the near face, which is 9.
    EXPECT_EQ(eval("return containerSearchCurrRadiusDist();"), "8");
    EXPECT_EQ(eval("return containerSearchNext();"), "0");
    // Asking again past the end keeps answering 0.
    EXPECT_EQ(eval("return containerSearchNext();"), "0");
    // An object deleted after the search is skipped.
    eval("initContainerRadiusSearch(\"0 0 0\", 20, 1);");
    gServerContainer.removeObject(obj);
}
