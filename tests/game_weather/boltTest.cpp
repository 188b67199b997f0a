// Lightning bolt geometry over many seeds: paths that end exactly at their end point and turn no
// more than their angle, straight paths without an angle, bolts of no length, split branches and
// their widths, and the bolt's clock.
#include "weatherTestSupport.h"

#include "math/mathUtils.h"

#include <cmath>

using weathertest::WeatherTest;

namespace {

// Checks lightning bolts by properties that must hold for whatever the random generators produce,
// not by stored shapes. A path runs from start to end through nodes; a bolt builds one major path
// and a minor path for each of its steps, then adds split branches to one flat list. The tests
// seed the generators, so a failing seed can be repeated. The last test leaves geometry aside and
// steps a bolt's clock through delay, display and fade.
class BoltTest : public WeatherTest {};

// Angle in degrees. The points are taken by value, so normalising them leaves the caller's alone.
// The clamp is needed because rounding can push the product just past 1, where acos gives NaN.
F32 angleBetween(Point3F a, Point3F b) {
    a.normalize();
    b.normalize();
    const F32 c = std::clamp(mDot(a, b), -1.0f, 1.0f);
    return std::acos(c) * 180.0f / 3.14159265f;
}

TEST_F(BoltTest, PathsEndAtTheirEndAndTurnWithinTheirAngle) {
    for (S32 seed = 1; seed <= 400; ++seed) {
        gRandGen.setSeed(seed);
        // Both generators are seeded, so each pass repeats exactly.
        MathUtils::lkRandom.setSeed(seed * 7 + 3);
        LightningBolt::NodeManager path;
        // The inputs come from remainders of the seed, which mixes them differently in each pass.
        // Seed 20 gives start (-5, 0, 150), end (27, -6, 2), 4 nodes and 20 degrees.
        path.startPoint.set(F32(seed % 17) - 8, F32(seed % 5), 150);
        path.endPoint.set(F32(seed % 11) * 3, -F32(seed % 7), F32(seed % 3));
        // From 2 to 10 nodes; two is the least that gives both ends a node of their own.
        path.nodeCount = 2 + U32(seed) % 9;
        path.maxAngle = F32(seed % 46);
        path.generateNodes();
        ASSERT_EQ(path.nodes[0].point, path.startPoint);
        // Compared exactly: the last node has to be the end point itself, not a point close to it.
        ASSERT_EQ(path.nodes[path.nodeCount - 1].point, path.endPoint) << seed;
        for (U32 i = 1; i < path.nodeCount; ++i) {
            const Point3F step = path.nodes[i].point - path.nodes[i - 1].point;
            // The step out of a node is measured against the direction stored in the node before
            // it. The 0.05 degrees allow for rounding.
            ASSERT_LE(angleBetween(step, path.nodes[i - 1].direction), path.maxAngle + 0.05f) << seed << " " << i;
            ASSERT_TRUE(std::isfinite(path.nodes[i].point.x + path.nodes[i].point.y + path.nodes[i].point.z));
        }
    }
}

TEST_F(BoltTest, NoAngleGivesEqualStraightSteps) {
    for (S32 seed = 1; seed <= 50; ++seed) {
        gRandGen.setSeed(seed);
        LightningBolt::NodeManager path;
        path.startPoint.set(0, 0, 90);
        path.endPoint.set(F32(seed), 0, 0);
        path.nodeCount = 10;
        path.maxAngle = 0;
        path.generateNodes();
        const Point3F whole = path.endPoint - path.startPoint;
        for (U32 i = 0; i < 10; ++i) {
            // Ten nodes make nine equal steps. Node 3 stands a third of the way along, so its
            // height is 60 of the original 90.
            const Point3F expected = path.startPoint + whole * (F32(i) / 9.0f);
            EXPECT_NEAR((path.nodes[i].point - expected).len(), 0.0f, 1e-3f) << seed << " " << i;
        }
    }
}

TEST_F(BoltTest, ABoltOfNoLengthStaysOnItsStart) {
    LightningBolt bolt;
    // Start and end coincide, so there is no direction to normalise. Dividing by the zero length
    // would spread NaN through the nodes.
    bolt.startPoint = bolt.endPoint = Point3F(4, 5, 6);
    bolt.majorNodeCount = 10;
    bolt.majorAngle = 30;
    bolt.minorNodeCount = 4;
    bolt.minorAngle = 15;
    bolt.generate();
    for (U32 i = 0; i < 10; ++i) {
        EXPECT_EQ(bolt.majorNodes.nodes[i].point, Point3F(4, 5, 6));
        EXPECT_EQ(bolt.majorNodes.nodes[i].direction, Point3F(0, 0, 0)) << "nothing is normalised";
    }
    // One minor path for each step between the ten major nodes.
    ASSERT_EQ(bolt.minorNodes.size(), 9u);
    for (const LightningBolt::NodeManager& minor : bolt.minorNodes)
        for (U32 i = 0; i < minor.nodeCount; ++i)
            EXPECT_EQ(minor.nodes[i].point, Point3F(4, 5, 6));
}

TEST_F(BoltTest, SplitsGrowToDepthFourWithWidthsOfAtLeastThreeQuarters) {
    size_t most = 0;
    for (S32 seed = 1; seed <= 300; ++seed) {
        gRandGen.setSeed(seed);
        LightningBolt chain;
        chain.createSplit(Point3F(0, 0, 100), Point3F(10, 0, 80), 4, 0.225f);
        // A full tree of depth 4 holds 1 + 2 + 4 + 8 = 15 branches.
        ASSERT_LE(chain.splits.size(), 15u);
        most = std::max(most, chain.splits.size());
        for (const LightningBolt& split : chain.splits) {
            EXPECT_EQ(split.width, 0.75f) << "0.225 and narrower are raised to 0.75";
            EXPECT_TRUE(split.visible);
            EXPECT_EQ(split.majorNodes.nodeCount, 3u);
            EXPECT_EQ(split.minorNodes.size(), 2u);
            EXPECT_TRUE(split.splits.empty()) << "all branches sit flat in the bolt's list";
        }
        LightningBolt main;
        main.startPoint.set(0, 0, 150);
        main.endPoint.set(0, 0, 0);
        main.width = 2.5f;
        main.majorNodeCount = 10;
        main.majorAngle = 30;
        main.minorNodeCount = 4;
        main.minorAngle = 15;
        main.generate();
        main.startSplits();
        // Nine times 15: room for a full chain on each of the nine steps between the major nodes.
        ASSERT_LE(main.splits.size(), 135u);
    }
    // Without this the upper limits would also pass if no branch were ever made.
    EXPECT_GT(most, 3u) << "chains do fork over 300 seeds";

    LightningBolt none;
    // Depth 0 ends the branching before anything is added.
    none.createSplit(Point3F(0, 0, 0), Point3F(1, 0, 0), 0, 1.0f);
    EXPECT_TRUE(none.splits.empty());
    // A surviving branch of depth 1 has no children.
    for (S32 seed = 1; seed <= 20; ++seed) {
        gRandGen.setSeed(seed);
        LightningBolt one;
        one.createSplit(Point3F(0, 0, 0), Point3F(1, 0, 0), 1, 2.0f);
        // The branch may die out by chance, so none or one is right. A width of 2 lies above the
        // 0.75 minimum and is kept.
        EXPECT_LE(one.splits.size(), 1u);
        if (!one.splits.empty()) {
            EXPECT_EQ(one.splits[0].width, 2.0f);
        }
    }
}

TEST_F(BoltTest, TheClockShowsThenFades) {
    LightningBolt bolt;
    bolt.lifetime = 1.0f;
    bolt.fadeTime = 0.2f;
    bolt.startDelay = 0.1f;
    // The rows build on each other, since one bolt runs through them all. In row two the clock
    // reaches 0.25, passes the 0.1 delay and restarts at 0, not at the 0.15 left over. In the
    // fading rows the expected amount is the elapsed time plus 0.2.
    struct Step {
        F32 dt;
        bool visible, fading;
        F32 elapsed, fadeAmount;
    } steps[] = {
        {0.05f, false, false, 0.05f, 0.0f},
        // Past the delay: shown, the clock restarts (a fade started while waiting is cleared).
        {0.2f, true, false, 0.0f, 0.45f},
        {0.1f, true, false, 0.1f, 0.45f},
        {0.15f, true, true, 0.25f, 0.45f},
        {0.55f, true, true, 0.8f, 1.0f},
    };
    for (const Step& s : steps) {
        bolt.update(s.dt);
        EXPECT_EQ(bolt.visible, s.visible);
        EXPECT_EQ(bolt.fading, s.fading);
        EXPECT_NEAR(bolt.elapsed, s.elapsed, 1e-6f);
        // The first row's fade amount is left unchecked, since the bolt is still waiting.
        if (s.fading || s.fadeAmount != 0) {
            EXPECT_NEAR(bolt.fadeAmount, s.fadeAmount, 1e-6f);
        }
    }
}

} // namespace
