// The spatial container against a linear scan of the same objects, and its bin arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "collision/polyhedron.h"
#include "math/mQuat.h"
#include "sceneTestSupport.h"

namespace {

// An extent on one axis and the bin columns it should cover. There are 16 columns of 64 units,
// repeating every 1024. wantMax may pass 15 when the range crosses the wrap; column 16 then means
// column 0 again.
struct BinCase {
    F32 min, max;
    U32 wantMin, wantMax;
};

// One random world in its own container, with the linear-scan answers beside the container's.
class World {
public:
    // Holds plain pointers to the objects, which belong to the vector below.
    Container container;
    std::vector<std::unique_ptr<TestBoxObject>> objects;

    // Fills the world from the seed alone, so a failing seed can be run again. The mix is meant to
    // reach each storage path: about 1% very large boxes, 4% wide in one direction, the rest
    // small, with some mirrored, global or disabled ones among them.
    World(U32 seed, U32 count) : rng(seed) {
        std::uniform_real_distribution<F32> u(0, 1);
        for (U32 i = 0; i < count; i++) {
            const F32 r = u(rng);
            Point3F half;
            if (r < 0.01f)
                half.set(600 + 400 * u(rng), 600 + 400 * u(rng), 5); // oversized: overflow list
            else if (r < 0.05f)
                half.set(100 + 200 * u(rng), 5 + 50 * u(rng), 5); // wide in x only
            else
                half.set(0.5f + 30 * u(rng), 0.5f + 30 * u(rng), 0.5f + 10 * u(rng));
            // One of four type bits, matching the low four bits that randomMask draws from, so a
            // mask usually selects some objects and leaves out others.
            const U32 mask = 1u << (rng() % 4);
            auto obj = std::make_unique<TestBoxObject>(Box3F(-half, half), mask);
            MatrixF m;
            AngAxisF(Point3F(0, 0, 1), u(rng) * 6.2831853f).setMatrix(&m);
            // Positions straddle the wraps at -2048, -1024, 0, 1024, 2048.
            m.setPosition(Point3F(-2600 + 5200 * u(rng), -2600 + 5200 * u(rng), -10 + 20 * u(rng)));
            // Each factor lies between 0.5 and 1.5 and is never zero, which the scan relies on
            // when it divides by the scale.
            Point3F scale(0.5f + u(rng), 0.5f + u(rng), 0.5f + u(rng));
            if (u(rng) < 0.05f)
                scale.x = -scale.x; // mirrored
            // Placed before it is added, so the container files it under its final position.
            obj->place(m, scale);
            if (u(rng) < 0.003f)
                obj->setGlobal(), obj->place(m, scale);
            // Disabled objects are added all the same, so the container has to filter them out
            // during a query just as matches() does.
            if (u(rng) < 0.05f)
                obj->disableCollision();
            container.addObject(obj.get());
            // Moving the unique_ptr leaves the object where it is, so the pointer given to the
            // container stays valid.
            objects.push_back(std::move(obj));
        }
    }
    // Objects leave the container before the vector deletes them; otherwise its bins would refer
    // to freed memory.
    ~World() {
        for (auto& o : objects)
            container.removeObject(o.get());
    }

    // The filter that the scans apply to each object: at least one type bit in common with the
    // mask, and collision enabled.
    bool matches(const SceneObject* o, U32 mask) const {
        return (o->getTypeMask() & mask) && o->isCollisionEnabled();
    }

    // The expected answer to a box query, with each object in it once. Objects with global bounds
    // count for any box, however far away. As a multiset it differs from a container answer that
    // reports an object twice, which a plain set would hide.
    std::multiset<SceneObject*> scanBox(const Box3F& box, U32 mask) const {
        std::multiset<SceneObject*> out;
        for (const auto& o : objects)
            if (matches(o.get(), mask) && (box.isOverlapped(o->getWorldBox()) || o->isGlobalBounds()))
                out.insert(o.get());
        return out;
    }
    // Gathers the container's answer in the same form as scanBox, so the two compare directly and
    // the order of reports does not matter.
    std::multiset<SceneObject*> queryBox(const Box3F& box, U32 mask) {
        SimpleQueryList list;
        container.findObjects(box, mask, SimpleQueryList::insertionCallback, &list);
        return std::multiset<SceneObject*>(list.list.begin(), list.list.end());
    }

    // Nearest hit of hitAt(object, s, e in its unscaled space, t) over every matching object;
    // ties keep the first object met in the scan.
    template <class F>
    bool scanNearest(const Point3F& s, const Point3F& e, U32 mask, F32& bestT, SceneObject*& best, F hitAt) const {
        // Hits lie between 0 and 1 along the segment, so 2 is beyond any of them and the first hit
        // always replaces it.
        bestT = 2;
        best = nullptr;
        for (const auto& o : objects) {
            if (!matches(o.get(), mask))
                continue;
            // The segment is brought into the object's space, first by the transform, then by
            // dividing out the scale on each axis. Such a mapping keeps proportions along a line,
            // so t means the same fraction of the world segment for every object and can be
            // compared between them.
            Point3F os, oe;
            o->getWorldTransform().mulP(s, &os);
            o->getWorldTransform().mulP(e, &oe);
            os.convolveInverse(o->getScale());
            oe.convolveInverse(o->getScale());
            F32 t;
            if (hitAt(o.get(), os, oe, t) && t < bestT) {
                bestT = t;
                best = o.get();
            }
        }
        return best != nullptr;
    }
    // The expected ray answer: each object's own box is tested with slab and the smallest t wins.
    // The normal is not needed here and is dropped.
    bool scanRay(const Point3F& s, const Point3F& e, U32 mask, F32& bestT, SceneObject*& best) const {
        return scanNearest(s, e, mask, bestT, best, [](TestBoxObject* o, const Point3F& os, const Point3F& oe, F32& t) {
            Point3F n;
            return TestBoxObject::slab(o->getObjBox(), os, oe, t, n);
        });
    }

    // Centres cover the same area as the objects, up to maxHalf to each side. In z they range from
    // -40 to 40 while the objects sit near 0, so some boxes miss on height alone although they
    // share bins.
    Box3F randomBox(F32 maxHalf) {
        std::uniform_real_distribution<F32> u(0, 1);
        const Point3F c(-2600 + 5200 * u(rng), -2600 + 5200 * u(rng), -40 + 80 * u(rng));
        const Point3F h(maxHalf * u(rng), maxHalf * u(rng), 20 * u(rng));
        return Box3F(c - h, c + h);
    }

    // One stream feeds the world, the query boxes and the draws made by the tests. Adding or
    // reordering a draw changes everything that follows it.
    std::mt19937 rng;
};

// A mask of 0 would match nothing, so that one draw in sixteen becomes a mask that accepts every
// type.
U32 randomMask(std::mt19937& rng) {
    const U32 m = rng() % 16;
    return m ? m : 0xFFFFFFFF;
}

} // namespace

// Traces the wrap by hand. For 1000 to 1030, 1000 / 64 gives column 15 and 1030 wraps to 6 in
// column 0, written as 16 to keep the range ascending. For -5000 to 5000 the start wraps to 120,
// column 1, and a width over one period gives all 16 columns, 1 to 16.
TEST(ContainerBins, RangeEdges) {
    const BinCase cases[] = {
        {0, 0, 0, 0},
        {1024, 1024, 0, 0},          // exactly 1024 falls into column 0
        {1023.99f, 1023.99f, 15, 15},
        {-0.0f, -0.0f, 0, 0},
        {-0.0001f, -0.0001f, 15, 15},
        {-1e-7f, -1e-7f, 15, 15},    // wraps to exactly 1024: treated as 1023.99
        {1000, 1030, 15, 16},        // crosses 1024: columns 15 and 0
        {-10, 10, 15, 16},
        {10, 1034, 0, 15},           // a whole period from column 0
        {-5000, 5000, 1, 16},       // -5000 wraps to 120
        {63.99f, 64, 0, 1},
        {100, 100, 1, 1},
    };
    for (const BinCase& c : cases) {
        U32 lo, hi;
        containerGetBinRange(c.min, c.max, lo, hi);
        EXPECT_EQ(lo, c.wantMin) << c.min << " " << c.max;
        EXPECT_EQ(hi, c.wantMax) << c.min << " " << c.max;
    }
    U32 lo, hi;
    // A bound that is not a number still yields a range of exactly 16 columns, so a loop over it
    // ends.
    containerGetBinRange(NAN, 5, lo, hi);
    EXPECT_EQ(hi - lo + 1, 16u);
}

TEST(ContainerBins, ObjectsInOverflowAndAcrossTheWrap) {
    Container c;
    // Spans 1000 to 1030 once placed, the case from the table above that crosses the wrap.
    TestBoxObject wrap(Box3F(-15, 0, 0, 15, 1, 1), 1);
    wrap.place(at(Point3F(1015, 5, 0)), Point3F(1, 1, 1));
    c.addObject(&wrap);
    U32 x0, x1, y0, y1;
    wrap.getBinRange(x0, x1, y0, y1);
    EXPECT_EQ(x0, 15u);
    EXPECT_EQ(x1, 16u);
    TestBoxObject huge(Box3F(-600, -600, 0, 600, 600, 1), 1);
    c.addObject(&huge);
    // At 1200 units in both x and y it covers more than a full period each way, so it is kept in
    // the overflow list and not in the grid.
    EXPECT_EQ(c.getOverflowBin().nextInBin->object, &huge);
    // Spanning all columns but not all rows, without global bounds: 16 bins in its one row.
    TestBoxObject wide(Box3F(-600, 10, 0, 600, 20, 1), 1);
    // 1200 units in x cover all 16 columns, while 10 to 20 in y stays within row 0, so it is filed
    // as 16 times 1 records.
    c.addObject(&wide);
    U32 refs = 0;
    for (const SceneObjectRef* r = wide.getBinRefHead(); r; r = r->nextInObj)
        refs++;
    EXPECT_EQ(refs, 16u);
    // The objects live on the stack and are destroyed before the container, so they have to be
    // taken out first.
    for (SceneObject* o : {static_cast<SceneObject*>(&wrap), static_cast<SceneObject*>(&huge),
                           static_cast<SceneObject*>(&wide)})
        c.removeObject(o);
}

TEST(ContainerBins, QueriesSeeThroughTheWrapButOnlyOverlaps) {
    Container c;
    TestBoxObject a(Box3F(-1, -1, -1, 1, 1, 1), 1), b(Box3F(-1, -1, -1, 1, 1, 1), 1);
    a.place(at(Point3F(10, 5, 0)), Point3F(1, 1, 1));
    // 1034 is 10 plus one period of 1024, so b shares a bin with a although they are far apart.
    // Only a check of the real boxes can tell them apart.
    b.place(at(Point3F(1034, 5, 0)), Point3F(1, 1, 1));
    c.addObject(&a);
    c.addObject(&b);
    EXPECT_EQ(a.getBinRefHead()->prevInBin, b.getBinRefHead()); // the same bin, b in front
    SimpleQueryList list;
    c.findObjects(Box3F(9, 4, -1, 11, 6, 1), 0xFFFFFFFF, SimpleQueryList::insertionCallback, &list);
    ASSERT_EQ(list.list.size(), 1u);
    EXPECT_EQ(list.list[0], &a);
    // A zero-size box inside an object and a box that only touches it both report it.
    list.list.clear();
    c.findObjects(Box3F(10, 5, 0, 10, 5, 0), 0xFFFFFFFF, SimpleQueryList::insertionCallback, &list);
    // This box starts at (11, 6, 1), the very corner where a ends, so touching counts as overlap.
    // The list is not cleared between the two calls, and its size of 2 is one report from each.
    c.findObjects(Box3F(11, 6, 1, 12, 7, 2), 0xFFFFFFFF, SimpleQueryList::insertionCallback, &list);
    EXPECT_EQ(list.list.size(), 2u);
    c.removeObject(&a);
    c.removeObject(&b);
}

TEST(ContainerBruteForce, BoxAndPolyhedronQueriesMatchALinearScan) {
    for (U32 seed : {1u, 2u, 3u}) {
        World w(seed, 1000);
        for (int q = 0; q < 300; q++) {
            // Every tenth box may reach 900 to each side, up to 1800 across and so wider than one
            // period, where the same bin could be visited twice.
            const Box3F box = w.randomBox(q % 10 == 0 ? 900.0f : 150.0f);
            const U32 mask = randomMask(w.rng);
            const auto got = w.queryBox(box, mask);
            EXPECT_EQ(got, w.scanBox(box, mask)) << "seed " << seed << " query " << q;
            for (SceneObject* o : got)
                ASSERT_EQ(got.count(o), 1u); // one report per query
        }
        for (int q = 0; q < 50; q++) {
            Polyhedron poly;
            MatrixF m;
            // The axis is tilted, so the polyhedron's sides do not line up with the world axes.
            AngAxisF(Point3F(0.3f, 0.2f, 1), F32(q)).setMatrix(&m);
            const Box3F b = w.randomBox(200);
            m.setPosition(b.getCenter());
            // The box is moved to the origin first, so that the matrix turns it about its own
            // centre and then puts it back in place.
            poly.buildBox(m, Box3F(b.min - b.getCenter(), b.max - b.getCenter()));
            // Starts inside out, so that the first point sets both corners.
            Box3F bounds(Point3F(1e9f, 1e9f, 1e9f), Point3F(-1e9f, -1e9f, -1e9f));
            for (U32 i = 0; i < poly.pointList.size(); i++)
                bounds.extend(poly.pointList[i]);
            SimpleQueryList list;
            w.container.polyhedronFindObjects(poly, 0xFFFFFFFF, SimpleQueryList::insertionCallback, &list);
            // The container is expected to answer for the box around the polyhedron's points, so
            // objects near a corner but outside the solid are included.
            EXPECT_EQ(std::multiset<SceneObject*>(list.list.begin(), list.list.end()),
                      w.scanBox(bounds, 0xFFFFFFFF));
        }
    }
}

TEST(ContainerBruteForce, RayCastsFindTheNearestHitOfALinearScan) {
    for (U32 seed : {4u, 5u}) {
        World w(seed, 1000);
        std::uniform_real_distribution<F32> u(0, 1);
        // Counts the hits, so that the test cannot pass on rays that all miss.
        int hits = 0;
        for (int q = 0; q < 400; q++) {
            const Point3F s(-2600 + 5200 * u(w.rng), -2600 + 5200 * u(w.rng), -10 + 20 * u(w.rng));
            // Short rays, long rays across several wraps, and axis-aligned rays in one column or row.
            const F32 len = q % 4 == 0 ? 4000.0f : (q % 4 == 1 ? 300.0f : 60.0f);
            // The z part is kept to a twentieth of the others, since the objects lie in a thin
            // layer that steep rays would leave at once.
            Point3F d(u(w.rng) - 0.5f, u(w.rng) - 0.5f, (u(w.rng) - 0.5f) * 0.05f);
            if (q % 7 == 0)
                d.x = 0;
            if (q % 11 == 0)
                d.y = 0;
            // When q is a multiple of 77 both x and y have been cleared. If z happens to be 0 as
            // well, normalizing would divide by zero, so a fixed direction is used.
            if (d.isZero())
                d.set(1, 0, 0);
            d.normalize();
            const Point3F e = s + d * len;
            const U32 mask = randomMask(w.rng);
            RayInfo info;
            const bool hit = w.container.castRay(s, e, mask, &info);
            F32 t;
            SceneObject* best;
            const bool want = w.scanRay(s, e, mask, t, best);
            // Asserted before going on, because info and best mean something only when both sides
            // report a hit.
            ASSERT_EQ(hit, want) << "seed " << seed << " ray " << q;
            if (!hit)
                continue;
            hits++;
            EXPECT_NEAR(info.t, t, 1e-5f);
            EXPECT_EQ(info.object, best);
            const Point3F p = s + (e - s) * info.t;
            // The hit point must agree with the one computed from t. The tolerance is coarse
            // because coordinates run into the thousands, where a float has few digits left for
            // the fraction.
            EXPECT_NEAR((info.point - p).len(), 0.0f, 1e-2f);
            EXPECT_NEAR(info.normal.len(), 1.0f, 1e-3f);
        }
        EXPECT_GT(hits, 40);
    }
}

// Box casts and radius searches over one world, each compared with a pass over all objects.
// Everything is queried at z = 0, the middle of the layer of objects.
TEST(ContainerBruteForce, BoxCastsAndRadiusSearchMatchALinearScan) {
    World w(9, 1000);
    std::uniform_real_distribution<F32> u(0, 1);
    for (int q = 0; q < 100; q++) {
        const Point3F s(-2600 + 5200 * u(w.rng), -2600 + 5200 * u(w.rng), 0);
        const Point3F e = s + Point3F(u(w.rng) - 0.5f, u(w.rng) - 0.5f, 0) * 400;
        const U32 mask = randomMask(w.rng);
        RayInfo info;
        const bool hit = w.container.collideBox(s, e, mask, &info);
        F32 bestT;
        SceneObject* best;
        // Calls the base class version by its qualified name, so an override in TestBoxObject is
        // not used. The value of t is read only when the call reports a hit.
        w.scanNearest(s, e, mask, bestT, best, [](TestBoxObject* o, const Point3F& os, const Point3F& oe, F32& t) {
            RayInfo r;
            const bool hit = o->SceneObject::collideBox(os, oe, &r);
            t = r.t;
            return hit;
        });
        ASSERT_EQ(hit, best != nullptr);
        if (hit) {
            // Exact equality, unlike the tolerance for rays above: the reference uses the scene
            // object's own box test, so what is checked is the container's choice of object.
            EXPECT_EQ(info.t, bestT);
            EXPECT_EQ(info.object, best);
        }
    }
    for (int q = 0; q < 40; q++) {
        const Point3F p(-2600 + 5200 * u(w.rng), -2600 + 5200 * u(w.rng), 0);
        const F32 radius = 20 + 200 * u(w.rng);
        const U32 mask = randomMask(w.rng);
        w.container.initRadiusSearch(p, radius, mask);
        // Objects are chosen by the distance from p to their box but measured to the box's centre,
        // so a listed distance may be larger than the radius. Global objects are in at any
        // distance.
        std::vector<F32> want;
        for (const auto& o : w.objects)
            if (w.matches(o.get(), mask) &&
                (o->getWorldBox().getSqDistanceToPoint(p) < radius * radius || o->isGlobalBounds()))
                want.push_back((o->getWorldBox().getCenter() - p).len());
        std::sort(want.begin(), want.end());
        std::vector<F32> got;
        for (;;) {
            // Each step moves to the next result and its distance is read after that. The loop
            // takes as many distances as the scan expects and then one further step; a search that
            // ended early would give 0 and fail the comparison below.
            w.container.containerSearchNext();
            const F32 d = w.container.containerSearchCurrDist();
            if (got.size() >= want.size())
                break;
            got.push_back(d);
        }
        ASSERT_EQ(got.size(), want.size());
        // Compared position by position against the sorted list, so the search must also deliver
        // its results nearest first.
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_FLOAT_EQ(got[i], want[i]);
        // Stepping on after the end must stay at the end: still 0, with a current distance of 0.
        EXPECT_EQ(w.container.containerSearchNext(), 0);
        EXPECT_EQ(w.container.containerSearchNext(), 0);
        EXPECT_EQ(w.container.containerSearchCurrDist(), 0.0f);
    }
}

// Starts a second query from inside the callback of the first, over the same box and objects. Both
// must report all 20 objects, and the outer one each of them just once, so the inner query may not
// disturb how the outer one remembers what it has already reported.
TEST(ContainerQueries, ANestedQueryLeavesTheOuterOneIntact) {
    Container c;
    std::vector<std::unique_ptr<TestBoxObject>> objs;
    // Wide objects spread over many bins, so the outer query meets each several times.
    for (int i = 0; i < 20; i++) {
        objs.push_back(std::make_unique<TestBoxObject>(Box3F(-200, -200, -1, 200, 200, 1), 1));
        objs.back()->place(at(Point3F(F32(i * 10), 0, 0)), Point3F(1, 1, 1));
        c.addObject(objs.back().get());
    }
    // The callback captures nothing, since it is passed with a separate void pointer; the
    // container and the counts reach it through this struct.
    struct Ctx {
        Container* c;
        std::map<SceneObject*, int> seen;
    } ctx{&c, {}};
    c.findObjects(
        Box3F(-500, -500, -5, 500, 500, 5), 1,
        [](SceneObject* o, void* key) {
            Ctx* ctx = static_cast<Ctx*>(key);
            ctx->seen[o]++;
            SimpleQueryList inner;
            ctx->c->findObjects(Box3F(-500, -500, -5, 500, 500, 5), 1, SimpleQueryList::insertionCallback, &inner);
            EXPECT_EQ(inner.list.size(), 20u);
        },
        &ctx);
    EXPECT_EQ(ctx.seen.size(), 20u);
    for (auto& [o, n] : ctx.seen)
        EXPECT_EQ(n, 1);
    for (auto& o : objs)
        c.removeObject(o.get());
}

TEST(ContainerQueries, DisabledAndZeroScaleObjectsAreSkippedAndHugeRaysEnd) {
    Container c;
    TestBoxObject a(Box3F(-1, -1, -1, 1, 1, 1), 1), flat(Box3F(-1, -1, -1, 1, 1, 1), 1);
    a.place(at(Point3F(5, 0, 0)), Point3F(1, 1, 1));
    // A scale of 0 in y leaves no volume and cannot be divided out. It stands at x = 3, nearer to
    // the ray's start than a, so it would win if it were not skipped.
    flat.place(at(Point3F(3, 0, 0)), Point3F(1, 0, 1));
    c.addObject(&a);
    c.addObject(&flat);
    RayInfo info;
    ASSERT_TRUE(c.castRay(Point3F(0, 0, 0), Point3F(10, 0, 0), 1, &info));
    EXPECT_EQ(info.object, &a);
    // The near face of a is at 5 - 1 = 4, and 4 of 10 units is 0.4.
    EXPECT_NEAR(info.t, 0.4f, 1e-6f);
    EXPECT_NEAR(info.normal.x, -1.0f, 1e-6f);
    // Disabling is counted, so two calls need two enables before the object can be hit again; one
    // enable is not enough, as the ray cast after it shows.
    a.disableCollision();
    a.disableCollision();
    EXPECT_FALSE(c.castRay(Point3F(0, 0, 0), Point3F(10, 0, 0), 1, &info));
    a.enableCollision();
    EXPECT_FALSE(c.castRay(Point3F(0, 0, 0), Point3F(10, 0, 0), 1, &info));
    a.enableCollision();
    a.enableCollision(); // stays at 0
    EXPECT_EQ(a.getCollisionCount(), 0u);
    EXPECT_TRUE(c.castRay(Point3F(0, 0, 0), Point3F(10, 0, 0), 1, &info));
    // Mask 2 shares no bit with type 1, so the object is passed over although the ray would hit
    // it.
    EXPECT_FALSE(c.castRay(Point3F(0, 0, 0), Point3F(10, 0, 0), 2, &info));
    // Rays far beyond where +1024 still changes a float finish, and miss.
    EXPECT_FALSE(c.castRay(Point3F(3e10f, 0, 0), Point3F(3e10f + 4096, 1, 0), 1, &info));
    // At this length a miss and a hit on a are both accepted; the point is that the cast returns
    // and never names another object.
    EXPECT_FALSE(c.castRay(Point3F(-1e30f, 0, 0), Point3F(1e30f, 0, 0), 1, &info) && info.object != &a);
    c.removeObject(&a);
    c.removeObject(&flat);
}

TEST(ContainerQueries, SweptBoxesStopAtTheFirstFace) {
    Container c;
    TestBoxObject wall(Box3F(-1, -10, -10, 1, 10, 10), 1);
    wall.place(at(Point3F(10, 0, 0)), Point3F(1, 1, 1));
    c.addObject(&wall);
    CollisionList list;
    const Box3F box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
    // Sweeps a one-unit box 20 units along x towards a wall that reaches from 9 to 11. The list's
    // t is the fraction of the move done at first contact.
    ASSERT_TRUE(c.buildCollisionList(box, Point3F(0, 0, 0), Point3F(20, 0, 0), Point3F(20, 0, 0), 1, &list));
    EXPECT_GT(list.count, 0);
    // The box's front face (x = 0.5) meets the wall (x = 9) after 8.5 of 20 units.
    EXPECT_NEAR(list.t, 8.5f / 20.0f, 0.01f);
    // The normal faces back against the movement.
    EXPECT_NEAR(list.collision[0].normal.x, -1.0f, 1e-4f);
    CollisionList none;
    // No movement gives no collision, and neither does a sweep along y, where the box stays 8.5
    // units short of the wall.
    EXPECT_FALSE(c.buildCollisionList(box, Point3F(0, 0, 0), Point3F(0, 0, 0), Point3F(0, 0, 0), 1, &none));
    EXPECT_FALSE(c.buildCollisionList(box, Point3F(0, 0, 0), Point3F(0, 5, 0), Point3F(0, 5, 0), 1, &none));
    Polyhedron poly;
    poly.buildBox(MatrixF(true), box);
    CollisionList viaPoly;
    // The same box handed over as a polyhedron must stop at the same fraction of the move.
    ASSERT_TRUE(c.buildCollisionList(poly, Point3F(0, 0, 0), Point3F(20, 0, 0), Point3F(20, 0, 0), 1, &viaPoly));
    EXPECT_NEAR(viaPoly.t, list.t, 1e-4f);
    c.removeObject(&wall);
}

// Records come from blocks made on demand: none before the first record, one more each time the
// free list runs dry, and released records are handed out again before a block is added.
TEST(ContainerRefPool, StartsEmptyAndGrowsOneBlockAtATime) {
    SceneObjectRefPool pool;
    EXPECT_TRUE(pool.blocks().empty());
    std::set<SceneObjectRef*> given;
    for (U32 i = 0; i < SceneObjectRefPool::csmBlockSize; i++) {
        SceneObjectRef* ref = pool.allocate();
        // The link must be empty on a record just handed out, since an object's chain of records
        // ends at null.
        EXPECT_EQ(ref->nextInObj, nullptr);
        given.insert(ref);
    }
    EXPECT_EQ(given.size(), size_t(SceneObjectRefPool::csmBlockSize));
    EXPECT_EQ(pool.blocks().size(), 1u);
    SceneObjectRef* back = *given.begin();
    // The whole block is in use at this point, so the released record is the only free one and
    // must be the next given out.
    pool.release(back);
    EXPECT_EQ(pool.allocate(), back);
    EXPECT_EQ(pool.blocks().size(), 1u);
    SceneObjectRef* extra = pool.allocate();
    // All earlier records are still held, so this one has to come from a second block.
    EXPECT_EQ(given.count(extra), 0u);
    EXPECT_EQ(pool.blocks().size(), 2u);
}

// A block added on request is handed out first, then the records released before it, then the
// rest of the block that was in use.
TEST(ContainerRefPool, AnAddedBlockComesBeforeTheRecordsAlreadyFree) {
    SceneObjectRefPool pool;
    SceneObjectRef* first = pool.allocate();
    SceneObjectRef* second = pool.allocate();
    pool.release(first);
    // Before this call the free list reads first, then second + 1 onwards. The new block goes in
    // front of both, which is the order the lines below walk through.
    pool.addBlock();
    ASSERT_EQ(pool.blocks().size(), 2u);
    for (U32 i = 0; i < SceneObjectRefPool::csmBlockSize; i++)
        ASSERT_EQ(pool.allocate(), &pool.blocks()[1][i]) << i;
    EXPECT_EQ(pool.allocate(), first);
    EXPECT_EQ(pool.allocate(), second + 1);
    EXPECT_EQ(pool.blocks().size(), 2u);
}

class ContainerLeftovers : public scenetest::SceneTest {};

// The shutdown report names only the objects still in the bins, also for a container whose
// records were never needed.
TEST_F(ContainerLeftovers, OnlyObjectsStillInTheBinsAreReported) {
    Container unused;
    // No record was ever handed out here, so the report has to cope with a pool without blocks and
    // write nothing.
    unused.reportObjectsLeftInBins();
    EXPECT_TRUE(scenetest::lines().empty());

    Container c;
    TestBoxObject a(Box3F(-1, -1, -1, 1, 1, 1), 1), b(Box3F(-1, -1, -1, 1, 1, 1), 1);
    // Each inside one bin, so each has one record.
    a.place(at(Point3F(10, 10, 0)), Point3F(1, 1, 1));
    // From 99 to 101 in x lies wholly in column 1, while a, from 9 to 11, is in column 0.
    b.place(at(Point3F(100, 10, 0)), Point3F(1, 1, 1));
    c.addObject(&a);
    c.addObject(&b);
    c.removeObject(&a);
    c.reportObjectsLeftInBins();
    ASSERT_EQ(scenetest::lines().size(), 1u);
    // Only the text on both sides of the parentheses is matched, as what stands between them is
    // not fixed.
    EXPECT_NE(scenetest::lines()[0].find("Error, a TestBoxObject ("), std::string::npos) << scenetest::lines()[0];
    EXPECT_NE(scenetest::lines()[0].find(") isn't properly out of the bins!"), std::string::npos);
    // Emptied so that the last check sees only what the second report adds.
    scenetest::lines().clear();
    c.removeObject(&b);
    c.reportObjectsLeftInBins();
    EXPECT_TRUE(scenetest::lines().empty());
}
