// Shape collision: the 250-ms report queue, scripts that delete the reporting shape, rays over the
// sight details against a brute-force search of their triangles, hull support points, and the
// third-person camera kept out of walls.
#include "shapeTestSupport.h"

#include "collision/clippedPolyList.h"
#include "collision/collision.h"
#include "collision/optimizedPolyList.h"
#include "math/mRandom.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"

#include <cmath>

using namespace shapetest;

namespace {

// Works by round trip: a test queues contacts or casts rays on real shapes, and script callbacks
// echo lines starting with "hit", which reports() reads back from the log. The counts are
// therefore running totals over the whole test, not per step.
class ShapeCollisionTest : public ShapeTest {
protected:
    // The callbacks are evaluated before the datablock and shape are made, so the script functions
    // already exist when the first collision is reported. If the datablock cannot be made, this
    // records a failure and returns null, which is why tests that name a shape file assert the
    // result before using it.
    ShapeBase* make(const std::string& fields, const char* callbacks = "") {
        Con::evaluate(callbacks, false, nullptr);
        ShapeBaseData* data = makeData("Blk", fields);
        EXPECT_NE(data, nullptr) << preloadError;
        return data ? makeShape(data) : nullptr;
    }
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        // rfind with position 0 matches only at the start of the line, so log lines that merely
        // contain "hit" further on are left out.
        for (const std::string& line : log())
            if (line.rfind("hit", 0) == 0)
                out.push_back(line);
        return out;
    }
};

// Echoes the vector and then its length, so a contact of (3, 4, 0) is logged as "hit 3 4 0 5".
const char* kReport = "function Blk::onCollision(%this, %obj, %other, %vec, %len) { echo(\"hit\" SPC %vec SPC %len); }";

// The same pair is queued at every step, but the window runs from the last report, not from the
// last queueing. The contacts at 100 and 249 are held back without pushing the next report later,
// so 300 reports again; 400 is only 100 ms after that, and 551 is 251 ms after it.
TEST_F(ShapeCollisionTest, OneReportPerPairEveryQuarterSecond) {
    ShapeBase* a = make("", kReport);
    ShapeBase* b = makeShape(a->getDataBlock());
    const U32 start = Sim::getCurrentTime();
    struct Step {
        U32 at;
        U32 reportsSoFar;
    };
    // Each report reaches both shapes' scripts.
    const Step steps[] = {{0, 2}, {100, 2}, {249, 2}, {300, 4}, {400, 4}, {551, 6}};
    for (const Step& s : steps) {
        Sim::advanceToTime(start + s.at);
        a->queueCollision(b, Point3F(3, 4, 0));
        a->notifyCollision();
        EXPECT_EQ(reports().size(), s.reportsSoFar) << "at " << s.at;
    }
    EXPECT_EQ(reports().front(), "hit 3 4 0 5");
}

// Rounds are 300 ms apart, longer than the 250 ms window, so each of the 40 records has expired
// before its pair is queued again. A record still counted as live would hold back a report and
// leave the total below 50 * 40 * 2 = 4000.
TEST_F(ShapeCollisionTest, ExpiredRecordsOfOtherShapesAreRecycled) {
    ShapeBase* a = make("", kReport);
    std::vector<ShapeBase*> others;
    for (int i = 0; i < 40; ++i)
        others.push_back(makeShape(a->getDataBlock()));
    const U32 start = Sim::getCurrentTime();
    for (int round = 0; round < 50; ++round) {
        Sim::advanceToTime(start + U32(round) * 300);
        for (ShapeBase* o : others)
            a->queueCollision(o, Point3F(0, 0, 1));
        a->notifyCollision();
    }
    // Fifty rounds a quarter second apart: every one is reported, to both sides.
    EXPECT_EQ(reports().size(), 50u * 40u * 2u);
}

// Two pairs are queued, and the first callback deletes the shape whose queue is being delivered.
// Delivery has to notice this after the script returns: neither the other side of the first pair
// nor the second pair may be reported.
TEST_F(ShapeCollisionTest, ScriptDeletingTheReportingShapeStopsTheDelivery) {
    ShapeBase* a = make("", "function Blk::onCollision(%this, %obj, %other, %vec, %len) {"
                            "  echo(\"hit\" SPC %obj); %obj.delete(); }");
    ShapeBase* b = makeShape(a->getDataBlock());
    ShapeBase* c = makeShape(a->getDataBlock());
    // The id is taken now because the pointer is no longer valid once notifyCollision() has run
    // the deleting script.
    const U32 aId = a->getId();
    a->queueCollision(b, Point3F(1, 0, 0));
    a->queueCollision(c, Point3F(1, 0, 0));
    a->notifyCollision();
    // Comparing the whole list checks both that the report came from the first shape and that
    // nothing followed it.
    EXPECT_EQ(reports(), std::vector<std::string>{"hit " + std::to_string(aId)});
    EXPECT_EQ(Sim::findObject(aId), nullptr);
    EXPECT_NE(Sim::findObject(b->getId()), nullptr);
}

TEST_F(ShapeCollisionTest, ShapeWithoutCollisionDetailsGivesNoPolygonsOrHulls) {
    Con::evaluate("datablock ShapeBaseData(Cap) { shapeFile = \"scap.dts\"; };", false, nullptr);
    ShapeBaseData* data = dynamic_cast<ShapeBaseData*>(Sim::findObject("Cap"));
    ASSERT_NE(data, nullptr);
    ShapeBase* s = makeShape(data);
    OptimizedPolyList list;
    EXPECT_FALSE(s->buildPolyList(&list, Box3F(Point3F(-5, -5, -5), Point3F(5, 5, 5)), SphereF()));
    Convex convex;
    s->buildConvex(Box3F(Point3F(-5, -5, -5), Point3F(5, 5, 5)), &convex);
    // The working list is circular, so a head whose next link points back to itself is empty.
    EXPECT_EQ(convex.getWorkingList().wLink.next, &convex.getWorkingList());
}

F32 range(MRandomLCG& rng, F32 lo, F32 hi) {
    return lo + rng.randF() * (hi - lo);
}

// Triangles of one detail in shape space (a list that keeps every point as given).
std::vector<Point3F> triangles(ShapeBase* s, S32 dl) {
    ClippedPolyList list;
    MatrixF identity(true);
    list.setTransform(&identity, Point3F(1, 1, 1));
    // The detail is posed before its polygons are collected, so the points come from the nodes'
    // current placement.
    s->getShapeInstance()->animate(dl);
    s->getShapeInstance()->buildPolyList(&list, dl);
    std::vector<Point3F> out;
    for (const ClippedPolyList::Poly& p : list.polyList)
        for (U32 k = 1; k + 1 < p.vertexCount; ++k) {
            // Splits each polygon into a fan around its first vertex: a quad gives 0,1,2 and
            // 0,2,3. Vertices are reached through indexList, starting at the polygon's own
            // vertexStart.
            out.push_back(list.vertexList[list.indexList[p.vertexStart]].point);
            out.push_back(list.vertexList[list.indexList[p.vertexStart + k]].point);
            out.push_back(list.vertexList[list.indexList[p.vertexStart + k + 1]].point);
        }
    return out;
}

// Nearest crossing of the segment with any triangle, as a fraction; 2 for none.
F32 bruteForce(const std::vector<Point3F>& tris, const Point3F& a, const Point3F& b) {
    // Fractions along the segment run from 0 to 1, so 2 can never be a real crossing and callers
    // can test for a hit with "<= 1".
    F32 best = 2;
    const Point3F d = b - a;
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
        const Point3F e1 = tris[i + 1] - tris[i], e2 = tris[i + 2] - tris[i];
        // Solves a + f * d = corner + u * e1 + v * e2 by Cramer's rule. The crossing is inside the
        // triangle when u and v are not negative and their sum is at most 1.
        const Point3F p = mCross(d, e2);
        const F32 det = mDot(e1, p);
        // A determinant near zero means the segment is parallel to the triangle or the triangle
        // has no area; skipping it avoids the division. Both signs are accepted otherwise, so
        // triangles count from either side.
        if (std::fabs(det) < 1e-9f)
            continue;
        const Point3F t = a - tris[i];
        const F32 u = mDot(t, p) / det;
        const Point3F q = mCross(t, e1);
        const F32 v = mDot(d, q) / det;
        const F32 f = mDot(e2, q) / det;
        if (u >= 0 && v >= 0 && u + v <= 1 && f >= 0 && f <= 1 && f < best)
            best = f;
    }
    return best;
}

TEST_F(ShapeCollisionTest, RaysOverBothSightDetailsFindTheNearestTriangle) {
    ShapeBase* s = make("shapeFile = \"sbody.dts\";");
    ASSERT_NE(s, nullptr);
    const std::vector<S32>& los = s->getDataBlock()->LOSDetails;
    ASSERT_EQ(los.size(), 2u);
    std::vector<Point3F> tris;
    // The triangles of both details go into one list, because the expected answer is the nearest
    // crossing over the two together.
    for (S32 dl : los) {
        std::vector<Point3F> t = triangles(s, dl);
        tris.insert(tris.end(), t.begin(), t.end());
    }
    ASSERT_FALSE(tris.empty());
    MRandomLCG rng(77);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        // From outside the shape (sight details answer rays that enter them) to somewhere near it.
        Point3F a(range(rng, -1, 1), range(rng, -1, 1), range(rng, -1, 1));
        // Normalizing and then scaling puts the start on a sphere of radius 6 around the shape's
        // origin.
        a.normalize();
        a *= 6;
        const Point3F b(range(rng, -1, 1), range(rng, -1, 2.5f), range(rng, -0.5f, 2.5f));
        RayInfo info;
        const bool hit = s->castRay(a, b, &info);
        const F32 expect = bruteForce(tris, a, b);
        ASSERT_EQ(hit, expect <= 1) << i << " t " << info.t << " " << a.x << "," << a.y << "," << a.z << " -> " << b.x
                                    << "," << b.y << "," << b.z << " n " << info.normal.x << "," << info.normal.y << ","
                                    << info.normal.z;
        if (hit) {
            ++hits;
            EXPECT_NEAR(info.t, expect, 1e-4f) << i;
            EXPECT_EQ(info.object, s);
        }
    }
    // Guards against a run in which nearly all rays miss and the comparisons above prove little.
    EXPECT_GT(hits, 40);
}

TEST_F(ShapeCollisionTest, HullSupportPointsAreTheFarthestVerticesAndFeaturesTheFacesAroundThem) {
    ShapeBase* s = make("shapeFile = \"sbody.dts\";");
    ASSERT_NE(s, nullptr);
    Convex list;
    s->buildConvex(Box3F(Point3F(-10, -10, -10), Point3F(10, 10, 10)), &list);
    std::vector<ShapeBaseConvex*> hulls;
    CollisionWorkingList& wl = list.getWorkingList();
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        hulls.push_back(static_cast<ShapeBaseConvex*>(itr->convex));
    // One hull is expected per collision detail; hullId then picks the detail whose triangles the
    // hull is compared with.
    ASSERT_EQ(hulls.size(), s->getDataBlock()->collisionDetails.size());
    MRandomLCG rng(5);
    for (ShapeBaseConvex* hull : hulls) {
        const std::vector<Point3F> verts = triangles(s, s->getDataBlock()->collisionDetails[hull->hullId]);
        for (int i = 0; i < 50; ++i) {
            Point3F v(range(rng, -1, 1), range(rng, -1, 1), range(rng, -1, 1));
            F32 best = -1e30f;
            for (const Point3F& p : verts)
                best = std::max(best, mDot(p, v));
            // Compares distances along the direction, not points, since several vertices may be
            // equally far and any of them is a valid answer.
            EXPECT_NEAR(mDot(hull->support(v), v), best, 1e-4f);

            // The feature is the neighbourhood of that point, placed by the matrix given.
            ConvexFeature cf;
            MatrixF mat(true);
            // The matrix only moves and does not turn, so v means the same before and after
            // placement and the expected point is simply the support point plus (1, 2, 3).
            mat.setPosition(Point3F(1, 2, 3));
            hull->getFeatures(mat, v, &cf);
            EXPECT_EQ(cf.object, s);
            ASSERT_FALSE(cf.faceList.empty());
            const Point3F placed = hull->support(v) + Point3F(1, 2, 3);
            bool holdsIt = false, facesIt = false;
            for (const Point3F& p : cf.vertexList)
                holdsIt |= (p - placed).len() < 1e-5f;
            for (const ConvexFeature::Face& f : cf.faceList) {
                facesIt |= mDot(f.normal, v) > 0.0f;
                // The cast to unsigned turns a negative index into a huge one, so this single
                // comparison checks both ends of the range.
                for (S32 k : f.vertex)
                    ASSERT_LT(U32(k), cf.vertexList.size());
            }
            for (const ConvexFeature::Edge& e : cf.edgeList)
                ASSERT_TRUE(U32(e.vertex[0]) < cf.vertexList.size() && U32(e.vertex[1]) < cf.vertexList.size());
            EXPECT_TRUE(holdsIt);
            EXPECT_TRUE(facesIt);
        }
    }
    // Hulls already in the working list are not added twice.
    s->buildConvex(Box3F(Point3F(-10, -10, -10), Point3F(10, 10, 10)), &list);
    size_t again = 0;
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        ++again;
    EXPECT_EQ(again, hulls.size());
}

// A wall across y at a given height, facing +y.
class Wall : public SceneObject {
    typedef SceneObject Parent;

public:
    // The box reaches 50 units each way, well past the few units the camera tests cover.
    explicit Wall(F32 y) : mY(y) {
        mTypeMask = StaticObjectType;
        mObjBox = Box3F(Point3F(-50, -50, -50), Point3F(50, 50, 50));
    }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        // A positive product means both ends lie on the same side. The second test rules out a
        // segment running within the plane, which would divide by zero below. A start exactly on
        // the wall counts as a hit with t = 0.
        if ((start.y - mY) * (end.y - mY) > 0 || start.y == end.y)
            return false;
        // From y = -0.5 to -5.3 with the wall at -2.9, this gives 2.4 / 4.8 = 0.5.
        info->t = (start.y - mY) / (start.y - end.y);
        info->normal.set(0, 1, 0);
        info->object = this;
        return true;
    }
    F32 mY;
};

// The pull-back of 4.8 is cameraMaxDist less cameraMinDist, 5 - 0.2. In the halfway case the ray
// hits at 0.5 and the camera stops at 0.4 of it, at y = -0.5 - 1.92 = -2.42.
TEST_F(ShapeCollisionTest, ThirdPersonCameraPullsBackAndStopsAtWalls) {
    ShapeBase* s = make("shapeFile = \"sbody.dts\"; cameraMinDist = 0.2; cameraMaxDist = 5;");
    ASSERT_NE(s, nullptr);
    s->addToScene();
    s->getShapeInstance()->animate();
    struct Case {
        const char* name;
        F32 wallY; // 1000: no wall
        Point3F camera;
    };
    // The camera node is at (0, -0.5, 2); pulled back 4.8 along -y. A wall halfway stops the
    // camera 0.1 of the ray before it; a wall at the start puts it at the eye (0, 0, 1.5).
    const Case cases[] = {
        {"open", 1000, Point3F(0, -5.3f, 2)},
        {"halfway", -2.9f, Point3F(0, -0.5f - 4.8f * 0.4f, 2)},
        {"at the start", -0.5f, Point3F(0, 0, 1.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wall* wall = nullptr;
        if (c.wallY != 1000) {
            wall = new Wall(c.wallY);
            ASSERT_TRUE(wall->registerObject());
            wall->addToScene();
        }
        // Passed by pointer, so it is set afresh for each case; 1 asks for the full pull-back and
        // 0, below, for first person.
        F32 pos = 1;
        MatrixF mat;
        s->getCameraTransform(&pos, &mat);
        const Point3F p = mat.getPosition();
        EXPECT_NEAR(p.x, c.camera.x, 1e-4f);
        EXPECT_NEAR(p.y, c.camera.y, 1e-4f);
        EXPECT_NEAR(p.z, c.camera.z, 1e-4f);
        if (wall) {
            // Each wall leaves before the next case, or it would stop that case's ray as well.
            wall->removeFromScene();
            wall->deleteObject();
        }
    }
    // First person is the eye.
    F32 zero = 0;
    MatrixF eye;
    s->getCameraTransform(&zero, &eye);
    EXPECT_EQ(eye.getPosition(), Point3F(0, 0, 1.5f));
    s->removeFromScene();
}

// A camera offset of its own, as subclasses give: with no pull-back the ray still runs.
class OffsetCameraShape : public ShapeBase {
public:
    // Takes the distances and rotation from the base class and replaces only the offset, so it
    // must be set after the base call.
    void getCameraParameters(F32* min, F32* max, Point3F* offset, MatrixF* rot) override {
        ShapeBase::getCameraParameters(min, max, offset, rot);
        offset->set(0, -1, 0);
    }
};

// With both distances at 0.2 there is no pull-back to scale by. The wall at y = -0.5 lies between
// the origin and the offset at y = -1, yet the camera is expected to stay exactly at the offset,
// with no NaN in its position.
TEST_F(ShapeCollisionTest, DecidedDeviationEqualCameraDistancesSkipThePullIn) {
    ShapeBaseData* data = makeData("Blk", "shapeFile = \"scap.dts\"; cameraMinDist = 0.2; cameraMaxDist = 0.2;");
    ASSERT_NE(data, nullptr) << preloadError;
    OffsetCameraShape* s = new OffsetCameraShape;
    s->setDataBlock(data);
    ASSERT_TRUE(s->registerObject());
    s->addToScene();
    Wall* wall = new Wall(-0.5f);
    ASSERT_TRUE(wall->registerObject());
    wall->addToScene();
    F32 pos = 1;
    MatrixF mat;
    s->getCameraTransform(&pos, &mat);
    const Point3F p = mat.getPosition();
    EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z));
    EXPECT_EQ(p, Point3F(0, -1, 0));
    wall->removeFromScene();
    wall->deleteObject();
    s->removeFromScene();
    s->deleteObject();
}

} // namespace
