// The detail manager: the frame budget from the preference, the detail recorded per instance with
// its fallback table, record reuse and recycling, and drawing with a record taken over.
#include "glTestSupport.h"
#include "shapeTestUtil.h"

#include "gfx/dgl.h"
#include "ts/detailManager.h"
#include "ts/tsPartInstance.h"
#include "ts/tsShapeInstance.h"

#include <gtest/gtest.h>

#include "platform/platformString.h"

#include <memory>

namespace {

// A pawn with three visible levels of sizes 100, 50 and 20 and 300, 120 and 40 polygons, seen at a
// distance d as 1000 / d pixels: distance 4 is level 0, 16 level 1, 40 level 2.
struct DetailTest : ::testing::Test {
    void SetUp() override {
        shapetest::mountFixtures();
        gltest::start();
        dglSetViewport(RectI(0, 0, 640, 480));
        dglSetFrustum(-0.05, 0.05, -0.0375, 0.0375, 0.1, 100.0, false);
        shape.reset(shapetest::readBytes(shapetest::fileBytes(BRASK_SOURCE_DIR "/disc/shapes/pawn.dts")));
        ASSERT_TRUE(shape);
        ASSERT_GE(shape->details.size(), 1u);
        for (U32 i = 0; i < 3; i++)
            levels[i] = shape->details[0];
        levels[0].size = 100, levels[1].size = 50, levels[2].size = 20;
        levels[0].polyCount = 300, levels[1].polyCount = 120, levels[2].polyCount = 40;
        for (TSShape::Detail& d : levels)
            d.maxError = -1.0f;
        shape->details.set(levels, 3);
        shape->smallestVisibleSize = 10;
        shape->smallestVisibleDetail = 2;
        const F32 perUnit = dglProjectRadius(1.0f, shape->radius) * dglGetPixelScale();
        ASSERT_GT(perUnit, 0.0f);
        savedAdjust = TSShapeInstance::smDetailAdjust;
        TSShapeInstance::smDetailAdjust = 1000.0f / perUnit;
        DetailManager::init();
        dm = DetailManager::get();
    }
    void TearDown() override {
        DetailManager::shutdown();
        TSShapeInstance::smDetailAdjust = savedAdjust;
        DetailManager::smDetailScale = 1.0f;
        gltest::stop();
    }
    std::unique_ptr<TSShape> shape;
    TSShape::Detail levels[3];
    F32 savedAdjust = 1.0f;
    DetailManager* dm = nullptr;
};

} // namespace

TEST_F(DetailTest, BudgetFollowsTheAutoDetailPreference) {
    struct Case {
        F32 scale;
        S32 limit;
    } cases[] = {{1.0f, 20000}, {0.5f, 11000}, {0.0f, 2000}, {0.25f, 6500}};
    for (const Case& c : cases) {
        DetailManager::smDetailScale = c.scale;
        dm->begin();
        EXPECT_EQ(dm->getPolyLimit(), c.limit) << c.scale;
        EXPECT_TRUE(dm->inPrepRender());
        dm->end();
        EXPECT_FALSE(dm->inPrepRender());
    }
}

TEST_F(DetailTest, RecordsTheChosenDetailAndItsFallbacks) {
    TSShapeInstance near(shape.get(), false), mid(shape.get(), false), far(shape.get(), false);
    const DetailManager::DetailProfile profile = {0, 0, 2};
    dm->begin();
    dm->selectPotential(&near, 2.0f, 2.0f, &profile);
    dm->selectPotential(&mid, 16.0f, 1.0f, &profile);
    dm->selectPotential(&far, 40.0f, 1.0f, &profile);
    struct Case {
        TSShapeInstance* inst;
        S32 detail;
        F32 size;
        S16 bumpDetail[4];
        S16 bumpPolys[4];
    } cases[] = {
        {&near, 0, -4.0f, {1, 2, 2, 2}, {180, 260, 260, 260}},
        {&mid, 1, -16.0f, {2, 2, 2, -1}, {80, 80, 80, 120}},
        {&far, 2, -40.0f, {2, 2, -1, -1}, {0, 0, 40, 40}},
    };
    for (const Case& c : cases) {
        const DetailManager::DetailData* rec = c.inst->detailData;
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->shapeInstance, c.inst);
        EXPECT_EQ(rec->partInstance, nullptr);
        EXPECT_EQ(rec->detail, c.detail);
        EXPECT_EQ(rec->prevDetail, -2);
        EXPECT_EQ(rec->tag, dm->getTag());
        EXPECT_FLOAT_EQ(rec->size, c.size);
        EXPECT_FLOAT_EQ(rec->intraDetail, c.inst->getCurrentIntraDetail());
        for (U32 k = 0; k < 4; k++) {
            EXPECT_EQ(rec->bumpDetail[k], c.bumpDetail[k]) << c.detail << ' ' << k;
            EXPECT_EQ(rec->bumpPolys[k], c.bumpPolys[k]) << c.detail << ' ' << k;
        }
    }
    EXPECT_EQ(dm->getPolyCount(), 300 + 120 + 40);
    const S32 sums[4] = {260, 340, 380, 420};
    for (U32 k = 0; k < 4; k++)
        EXPECT_EQ(dm->getBumpPolys()[k], sums[k]) << k;
    dm->end();
    // Never enforced: each instance draws the detail it chose by size.
    EXPECT_EQ(DetailManager::smPolysDidRender, 460);
    EXPECT_EQ(DetailManager::smPolysTriedToRender, 460);
    for (const Case& c : cases) {
        c.inst->setCurrentDetail(-1);
        EXPECT_TRUE(DetailManager::selectCurrentDetail(c.inst));
        EXPECT_EQ(c.inst->getCurrentDetail(), c.detail);
    }
}

TEST_F(DetailTest, RecordsAreReusedRecycledAndTakenOver) {
    TSShapeInstance a(shape.get(), false), b(shape.get(), false);
    dm->begin();
    DetailManager::selectPotentialDetails(&a, 4.0f, 1.0f);
    DetailManager::DetailData* rec = a.detailData;
    dm->end();
    // Prepared again: the same record, remembering the previous detail.
    dm->begin();
    DetailManager::selectPotentialDetails(&a, 16.0f, 1.0f);
    EXPECT_EQ(a.detailData, rec);
    EXPECT_EQ(rec->prevDetail, 0);
    EXPECT_EQ(rec->detail, 1);
    // A second view of the frame: the last choice is drawn.
    DetailManager::selectPotentialDetails(&a, 40.0f, 1.0f);
    dm->end();
    a.setCurrentDetail(0);
    EXPECT_TRUE(DetailManager::selectCurrentDetail(&a));
    EXPECT_EQ(a.getCurrentDetail(), 2);

    // A frame without a: its record goes to the free list and b takes it.
    dm->begin();
    dm->end();
    EXPECT_EQ(dm->getActiveRecords().size(), 0u);
    ASSERT_EQ(dm->getFreeRecords().size(), 1u);
    EXPECT_EQ(rec->shapeInstance, nullptr);
    dm->begin();
    DetailManager::selectPotentialDetails(&b, 4.0f, 1.0f);
    EXPECT_EQ(b.detailData, rec);
    EXPECT_EQ(rec->prevDetail, -2);
    dm->end();
    a.setCurrentDetail(1);
    EXPECT_FALSE(DetailManager::selectCurrentDetail(&a));
    EXPECT_EQ(a.getCurrentDetail(), 1);
    EXPECT_TRUE(DetailManager::selectCurrentDetail(&b));
    EXPECT_EQ(b.getCurrentDetail(), 0);
}

TEST_F(DetailTest, UnusedRecordsAreReleasedFromTheEndAndTheOthersKeepTheirOrder) {
    TSShapeInstance a(shape.get(), false), b(shape.get(), false), c(shape.get(), false), d(shape.get(), false),
        e(shape.get(), false);
    TSShapeInstance* all[] = {&a, &b, &c, &d, &e};
    dm->begin();
    for (TSShapeInstance* inst : all)
        DetailManager::selectPotentialDetails(inst, 4.0f, 1.0f);
    dm->end();
    // Only b and d are seen in the next frame.
    dm->begin();
    DetailManager::selectPotentialDetails(&b, 4.0f, 1.0f);
    DetailManager::selectPotentialDetails(&d, 4.0f, 1.0f);
    dm->end();
    const Vector<DetailManager::DetailData*>& active = dm->getActiveRecords();
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0], b.detailData);
    EXPECT_EQ(active[1], d.detailData);
    const Vector<DetailManager::DetailData*>& free = dm->getFreeRecords();
    ASSERT_EQ(free.size(), 3u);
    EXPECT_EQ(free[0], e.detailData);
    EXPECT_EQ(free[1], c.detailData);
    EXPECT_EQ(free[2], a.detailData);
    for (U32 i = 0; i < free.size(); i++)
        EXPECT_EQ(free[i]->shapeInstance, nullptr);
}

TEST_F(DetailTest, NegativeChoiceRecordsNothingAndReleasesTheRecord) {
    TSShapeInstance a(shape.get(), false);
    dm->begin();
    DetailManager::selectPotentialDetails(&a, 4.0f, 1.0f);
    dm->end();
    ASSERT_EQ(dm->getActiveRecords().size(), 1u);
    // A shape without levels chooses no detail.
    shape->details.set(levels, 0);
    dm->begin();
    DetailManager::selectPotentialDetails(&a, 4.0f, 1.0f);
    EXPECT_EQ(dm->getPolyCount(), 0);
    dm->end();
    EXPECT_EQ(dm->getActiveRecords().size(), 0u);
    EXPECT_EQ(dm->getFreeRecords().size(), 1u);
    EXPECT_FALSE(DetailManager::selectCurrentDetail(&a));
    shape->details.set(levels, 3);
}

TEST_F(DetailTest, PartInstancesKeepTheirOwnRecords) {
    TSShapeInstance inst(shape.get(), false);
    TSPartInstance part(&inst);
    TSShapeInstance other(shape.get(), false);
    dm->begin();
    DetailManager::selectPotentialDetails(&part, 4.0f, 1.0f);
    DetailManager::selectPotentialDetails(&other, 4.0f, 1.0f);
    dm->end();
    ASSERT_NE(part.detailData, nullptr);
    EXPECT_EQ(part.detailData->partInstance, &part);
    EXPECT_EQ(part.detailData->shapeInstance, nullptr);
    EXPECT_NE(part.detailData, other.detailData);
    EXPECT_EQ(part.getNumDetails(), 3);
    const S32 chosen = part.detailData->detail;
    EXPECT_EQ(chosen, part.currentDetail);
    part.currentDetail = -1;
    EXPECT_TRUE(DetailManager::selectCurrentDetail(&part));
    EXPECT_EQ(part.currentDetail, chosen);
    // The part's last detail ends its fallback table at -1 once skipped twice.
    EXPECT_EQ(part.detailData->bumpDetail[3], chosen == 0 ? 2 : -1);
}

// A part without its own size table takes the detail its instance chooses at the same distance,
// by size and by error alike.
TEST_F(DetailTest, PartWithoutOwnTableChoosesAsItsInstanceByDistance) {
    // The shape keeps a view of the table it is given, so the error table lives as long as the loop.
    TSShape::Detail errorLevels[3] = {levels[0], levels[1], levels[2]};
    for (bool byError : {false, true}) {
        if (byError) {
            for (U32 i = 0; i < 3; i++) {
                errorLevels[i].maxError = 0.1f * F32(i + 1);
                errorLevels[i].averageError = 0.05f * F32(i + 1);
            }
            shape->details.set(errorLevels, 3);
        }
        for (F32 distance : {2.0f, 10.0f, 16.0f, 40.0f, 200.0f}) {
            TSShapeInstance inst(shape.get(), false);
            TSPartInstance part(&inst);
            const S32 expected = inst.selectCurrentDetail2(distance);
            const F32 intra = inst.getCurrentIntraDetail();
            inst.setCurrentDetail(-2);
            EXPECT_EQ(part.selectCurrentDetail2(distance), expected) << byError << ' ' << distance;
            EXPECT_EQ(part.currentDetail, expected) << byError << ' ' << distance;
            EXPECT_FLOAT_EQ(part.currentIntraDetail, intra) << byError << ' ' << distance;
        }
    }
    shape->details.set(levels, 3);
}

// The budget operations, which the frame never calls: lowering one record or all of them to a
// fallback level, and ordering records by their priority for lowering.
TEST_F(DetailTest, BumpingLowersRecordsAndPrioritiesOrderThem) {
    TSShapeInstance near(shape.get(), false), mid(shape.get(), false), far(shape.get(), false);
    const DetailManager::DetailProfile profile = {0, 0, 2};
    dm->begin();
    dm->selectPotential(&near, 4.0f, 1.0f, &profile);
    dm->selectPotential(&mid, 16.0f, 1.0f, &profile);
    dm->selectPotential(&far, 40.0f, 1.0f, &profile);
    ASSERT_EQ(dm->getPolyCount(), 460);
    DetailManager::DetailData* n = near.detailData;
    DetailManager::DetailData* m = mid.detailData;
    DetailManager::DetailData* f = far.detailData;
    ASSERT_TRUE(n && m && f);

    // Priorities at level 0: minus distance times polygons saved (4 x 180, 16 x 80, 40 x 0).
    DetailManager::DetailData* order[] = {f, n, m};
    for (DetailManager::DetailData* r : order)
        dm->computePriority(r, 0);
    EXPECT_FLOAT_EQ(n->priority, -720.0f);
    EXPECT_FLOAT_EQ(m->priority, -1280.0f);
    EXPECT_FLOAT_EQ(f->priority, 0.0f);
    dQsort(order, 3, sizeof(order[0]), DetailManager::compareDetailData);
    EXPECT_EQ(order[0], m);
    EXPECT_EQ(order[1], n);
    EXPECT_EQ(order[2], f);
    // At level 3 the far instance is dropped (saves its 40) and comes before nothing saved.
    for (DetailManager::DetailData* r : order)
        dm->computePriority(r, 3);
    EXPECT_FLOAT_EQ(n->priority, -1040.0f);
    EXPECT_FLOAT_EQ(m->priority, -1920.0f);
    EXPECT_FLOAT_EQ(f->priority, -1600.0f);
    dQsort(order, 3, sizeof(order[0]), DetailManager::compareDetailData);
    EXPECT_EQ(order[0], m);
    EXPECT_EQ(order[1], f);
    EXPECT_EQ(order[2], n);

    // One record lowered twice: its savings are counted from the detail it has now.
    n->intraDetail = 0.25f;
    dm->bumpOne(n, 0);
    EXPECT_EQ(n->detail, 1);
    EXPECT_FLOAT_EQ(n->intraDetail, 1.0f);
    EXPECT_EQ(dm->getPolyCount(), 460 - 180);
    const S16 afterOne[4] = {0, 80, 80, 80};
    for (U32 k = 0; k < 4; k++)
        EXPECT_EQ(n->bumpPolys[k], afterOne[k]) << k;
    dm->bumpOne(n, 1);
    EXPECT_EQ(n->detail, 2);
    EXPECT_EQ(dm->getPolyCount(), 460 - 260);
    const S16 afterTwo[4] = {-80, 0, 0, 0};
    for (U32 k = 0; k < 4; k++)
        EXPECT_EQ(n->bumpPolys[k], afterTwo[k]) << k;
    dm->bumpOne(n, 4);
    dm->bumpOne(nullptr, 0);
    EXPECT_EQ(n->detail, 2);

    // Every record to its level 3: mid and far are dropped, near keeps its lowest visible detail.
    dm->bumpAll(3);
    EXPECT_EQ(n->detail, 2);
    EXPECT_EQ(m->detail, -1);
    EXPECT_EQ(f->detail, -1);
    EXPECT_EQ(dm->getPolyCount(), 40);
    dm->end();
    // The lowered details are what the instances draw.
    EXPECT_TRUE(DetailManager::selectCurrentDetail(&near));
    EXPECT_EQ(near.getCurrentDetail(), 2);
    EXPECT_TRUE(DetailManager::selectCurrentDetail(&mid));
    EXPECT_EQ(mid.getCurrentDetail(), -1);
}
