#include "game/tools/showTSShape.h"

#include "toolsTestSupport.h"

#include "console/console.h"
#include "core/res/resManager.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"
#include "ts/tsShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using toolstest::eval;
using toolstest::lines;

namespace {

bool hasLineContaining(const std::string& needle) {
    for (const std::string& line : lines())
        if (line.find(needle) != std::string::npos)
            return true;
    return false;
}

class ShowTSShapeTest : public toolstest::ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        static bool mounted = false;
        if (!mounted) {
            mounted = true;
            ASSERT_TRUE(DVDHostMount(BRASK_TEST_DATA "/game"));
            if (!ResourceManager)
                ResManager::create();
            ResourceManager->registerExtension(".dts", constructTSShape);
        }
        ShowInit();
        eval("$showForwardAction = 0; $showBackwardAction = 0; $showUpAction = 0; $showDownAction = 0;"
             "$showLeftAction = 0; $showRightAction = 0; $showMovementSpeed = 1;"
             "showSetKeyboard(false); showTurnLeft(0); showTurnRight(0);");
    }
    ShowTSShape* load(const char* name) {
        std::string escaped(std::strlen(name) * 4 + 1, '\0');
        expandEscape(escaped.data(), name);
        eval(std::string("showShapeLoad(\"") + escaped.c_str() + "\");");
        return ShowTSShape::currentShow;
    }
};

TEST_F(ShowTSShapeTest, LoadsAShapeWithOneThreadAndPlaysIt) {
    ShowTSShape* shape = load("sbody.dts");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->getThreadCount(), 1);
    EXPECT_EQ(shape->getSequenceCount(), 4);
    EXPECT_TRUE(shape->getPlay(0));
    EXPECT_EQ(eval("return showSet.getCount();"), "1");
    // In front of the camera, which starts at (10, 10, 10) looking along y.
    EXPECT_NEAR(shape->getFeetPosition().y, 30.0f, 1e-4f);
    // Sequence 0 lasts a second: a quarter second moves it a quarter.
    ShowTSShape::advanceTime(250);
    EXPECT_NEAR(shape->getPos(0), 0.25f, 1e-4f);
    eval("showSetScale(0, 2);");
    ShowTSShape::advanceTime(100);
    EXPECT_NEAR(shape->getPos(0), 0.45f, 1e-4f);
}

TEST_F(ShowTSShapeTest, ThreadsPositionsAndBadIndexes) {
    ShowTSShape* shape = load("sbody.dts");
    ASSERT_NE(shape, nullptr);
    eval("showNewThread(); showStop();");
    ASSERT_EQ(shape->getThreadCount(), 2);
    eval("showSetPos(0, 0.5);");
    EXPECT_NEAR(shape->getPos(0), 0.5f, 1e-5f);
    EXPECT_NEAR(shape->getPos(1), 0.0f, 1e-5f);
    // Thread 5 does not exist: nothing plays.
    eval("showPlay(\"5\"); showSetPos(7, 0.9); showSetScale(-1, 3); showDeleteThread(9);");
    ShowTSShape::advanceTime(300);
    EXPECT_NEAR(shape->getPos(0), 0.5f, 1e-5f);
    EXPECT_NEAR(shape->getPos(1), 0.0f, 1e-5f);
    EXPECT_EQ(shape->getThreadCount(), 2);
    eval("showPlay(1);");
    ShowTSShape::advanceTime(300);
    EXPECT_NEAR(shape->getPos(0), 0.5f, 1e-5f);
    EXPECT_NEAR(shape->getPos(1), 0.3f, 1e-4f);
    eval("showDeleteThread(0);");
    ASSERT_EQ(shape->getThreadCount(), 1);
    EXPECT_NEAR(shape->getPos(0), 0.3f, 1e-4f);
    EXPECT_TRUE(shape->getPlay(0));
}

// Numbers that are not finite are refused, and huge speeds leave positions inside the sequence.
TEST_F(ShowTSShapeTest, HugeAndNonFiniteNumbersKeepPositionsInRange) {
    ShowTSShape* shape = load("sbody.dts");
    ASSERT_NE(shape, nullptr);
    eval("showStop(); showSetPos(0, 0.25); showSetPos(0, \"1e39\"); showSetPos(0, \"-1e39\"); showSetPos(0, \"nan\");"
         "showSetScale(0, \"1e39\"); showTurnLeft(\"1e39\");");
    EXPECT_NEAR(shape->getPos(0), 0.25f, 1e-5f);
    EXPECT_EQ(shape->getThreadScale(0), 1.0f);
    const Point3F feet = shape->getFeetPosition();
    ShowTSShape::advanceTime(16);
    EXPECT_EQ(shape->getFeetPosition(), feet);
    eval("showSetScale(0, 1e30); showPlay(0); showTurnLeft(1e30);");
    for (int frame = 0; frame < 5; ++frame) {
        ShowTSShape::advanceTime(16);
        EXPECT_GE(shape->getPos(0), 0.0f);
        EXPECT_LE(shape->getPos(0), 1.0f);
        EXPECT_TRUE(std::isfinite(shape->getFeetPosition().x));
    }
    // A cyclic sequence keeps its place within the loop.
    eval("showStop(); showNewThread(); showSetScale(1, 1e30);");
    ASSERT_EQ(shape->getThreadCount(), 2);
    shape->setSequence(1, 3);
    eval("showPlay(1);");
    ShowTSShape::advanceTime(16);
    EXPECT_GE(shape->getPos(1), 0.0f);
    EXPECT_LT(shape->getPos(1), 1.0f);
}

TEST_F(ShowTSShapeTest, ShapeWithoutSequencesGetsNoThread) {
    ShowTSShape* shape = load("scap.dts");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->getThreadCount(), 0);
    eval("showNewThread(); showPlay(); showSetPos(0, 0.5);");
    EXPECT_EQ(shape->getThreadCount(), 0);
    // No terrain: the shape keeps the height it is given.
    EXPECT_NEAR(shape->getFeetPosition().z, 10.0f, 1e-5f);
}

// Zooming in never takes the orbit inside the shape's radius, and each frame turns the camera by
// at most asin(0.2).
TEST_F(ShowTSShapeTest, OrbitKeepsOutsideTheRadiusAndTurnsBoundedSteps) {
    ShowTSShape* shape = load("sbody.dts");
    ASSERT_NE(shape, nullptr);
    const F32 radius = shape->getRadius();
    ASSERT_GT(radius, 0.0f);
    EXPECT_EQ(showCamera().orbitPos, &shape->getCenterPos());
    EXPECT_FLOAT_EQ(showCamera().minOrbitDist, radius);

    eval("$showForwardAction = 1; $showUpAction = 1; $showLeftAction = 1; $showMovementSpeed = 100;");
    const F32 maxStep = std::asin(0.2f);
    for (int frame = 0; frame < 40; ++frame) {
        const ShowCamera before = showCamera();
        ShowTSShape::advanceTime(33);
        const ShowCamera after = showCamera();
        EXPECT_GE(after.orbitDist, radius);
        EXPECT_GE((after.pos - shape->getCenterPos()).len(), radius - 1e-3f);
        EXPECT_LE(std::fabs(after.rot.x - before.rot.x), maxStep + 1e-6f);
        EXPECT_LE(std::fabs(after.rot.z - before.rot.z), maxStep + 1e-6f);
        // Fast inputs hit the bound exactly.
        EXPECT_NEAR(after.rot.x - before.rot.x, maxStep, 1e-5f);
    }
    // Free flight moves the camera instead.
    eval("showSetCamera(false); $showUpAction = 0; $showLeftAction = 0; $showMovementSpeed = 1;");
    EXPECT_EQ(showCamera().orbitPos, nullptr);
    const Point3F start = showCamera().pos;
    ShowTSShape::advanceTime(1000);
    EXPECT_NEAR((showCamera().pos - start).len(), 25.0f, 1e-3f);
    eval("showSetCamera(\"True\");");
    EXPECT_EQ(showCamera().orbitPos, &shape->getCenterPos());
}

TEST_F(ShowTSShapeTest, DeletingTheShapeReturnsToFreeFlight) {
    ShowTSShape* shape = load("sbody.dts");
    ASSERT_NE(shape, nullptr);
    const std::string id = shape->getIdString();
    eval("showSet.getObject(0).delete();");
    EXPECT_EQ(ShowTSShape::currentShow, nullptr);
    EXPECT_EQ(showCamera().orbitPos, nullptr);
    EXPECT_EQ(eval("return isObject(" + id + ") SPC showSet.getCount();"), "0 0");
    // Every function copes with no current shape.
    eval("showPlay(); showStop(0); showSetPos(0, 1); showNewThread(); showDeleteThread(0); showToggleRoot();"
         "showToggleStick(); showSetCamera(true); showSelectSequence(); showUpdateThreadControl();"
         "showSetDetailSlider(); showSequenceLoad(\"x.dsq\");");
    ShowTSShape::advanceTime(16);
    EXPECT_EQ(showCamera().orbitPos, nullptr);
}

// Names reach the loader and the companion script as they stand: nothing is evaluated, so a
// quote loads nothing and runs nothing; a name of 256 characters or more is refused.
TEST_F(ShowTSShapeTest, NamesAreNeverEvaluatedDeviation) {
    EXPECT_EQ(load("x.dts\"); echo(\"INJECTED"), nullptr);
    EXPECT_EQ(load((std::string(300, 'a') + ".dts").c_str()), nullptr);
    EXPECT_EQ(eval("return isObject(showSet);"), "0");
    ShowTSShape* shape = load("sbody.dts");
    ASSERT_NE(shape, nullptr);
    eval("showSequenceLoad(\"y.dsq\\\"; }; echo(\\\"INJECTED\\\"); new ScriptObject() { a=\\\"\");");
    eval("showSequenceLoad(\"" + std::string(300, 'b') + "\");");
    // Messages may quote the names; only a line of its own would be the injected echo.
    for (const std::string& line : lines())
        EXPECT_NE(line, "INJECTED");
    EXPECT_TRUE(hasLineContaining("showSequenceLoad: name too long"));
}

} // namespace
