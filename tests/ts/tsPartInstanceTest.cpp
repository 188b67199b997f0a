// Part instances: breaking a shape along its node tree, the parts' bounds, detail selection with
// their own size tables and polygon counts.
#include "shapeTestUtil.h"
#include "ts/tsPartInstance.h"

#include <gtest/gtest.h>

namespace {

struct PartTest : ::testing::Test {
    void SetUp() override {
        shapetest::mountFixtures();
        shape = shapetest::load("anim.dts");
        ASSERT_NE(shape, nullptr);
        inst = std::make_unique<TSShapeInstance>(shape, false);
    }
    void TearDown() override {
        for (TSPartInstance* p : parts)
            delete p;
    }
    TSShape* shape = nullptr;
    std::unique_ptr<TSShapeInstance> inst;
    std::vector<TSPartInstance*> parts;
};

} // namespace

TEST_F(PartTest, NullTablesGiveOnePartPerVisibleObjectInTreeOrder) {
    TSPartInstance::breakShape(inst.get(), 0, parts, nullptr, nullptr, 0);
    ASSERT_EQ(parts.size(), 2u);
    // Node "upper" holds "flag" (object 1), its child "lower" holds "body" (object 0).
    EXPECT_EQ(parts[0]->meshObjects, std::vector<TSShapeInstance::MeshObjectInstance*>{&inst->meshObjects[1]});
    EXPECT_EQ(parts[1]->meshObjects, std::vector<TSShapeInstance::MeshObjectInstance*>{&inst->meshObjects[0]});
    // The body's box of 0.5 is centred on its (rotated) node: the part's box is centred there too
    // and reaches at least the cube's half diagonal.
    EXPECT_LT((parts[1]->center - inst->nodeTransforms[2].getPosition()).len(), 1e-4f);
    EXPECT_GE(parts[1]->radius, std::sqrt(3.0f) * 0.25f - 1e-4f);
    EXPECT_LE(parts[1]->radius, 0.75f + 1e-4f);
}

TEST_F(PartTest, ZeroProbabilitiesKeepOnePartAndInvisibleObjectsDrop) {
    const F32 shatter[] = {0.0f}, brk[] = {0.0f};
    TSPartInstance::breakShape(inst.get(), 0, parts, shatter, brk, 1);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->meshObjects.size(), 2u);
    for (TSPartInstance* p : parts)
        delete p;
    parts.clear();
    inst->meshObjects[1].visibility = 0.005f;
    TSPartInstance::breakShape(inst.get(), 0, parts, nullptr, nullptr, 0);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->meshObjects[0], &inst->meshObjects[0]);
}

TEST_F(PartTest, OwnSizeTableAndPolygonCounts) {
    TSPartInstance part(inst.get(), 0);
    const F32 sizes[] = {100, 50, 20};
    part.setDetailData(sizes, 3);
    struct Case {
        F32 size;
        S32 detail;
    } cases[] = {{60, 1}, {100, 1}, {10, -1}, {150, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(part.selectCurrentDetail(c.size), c.detail) << c.size;
    EXPECT_FLOAT_EQ(part.getDetailSize(1), 50.0f);
    EXPECT_FLOAT_EQ(part.getDetailSize(3), 0.0f);
    EXPECT_EQ(part.getPolyCount(0), 12);
    EXPECT_EQ(part.getPolyCount(5), 0);
    // Without a table the shape's levels answer.
    TSPartInstance plain(inst.get(), 0);
    EXPECT_FLOAT_EQ(plain.getDetailSize(0), shape->details[0].size);
    EXPECT_EQ(plain.getPolyCount(0), 12);
    plain.render(0, nullptr);
    EXPECT_TRUE(shapetest::logHas("Not supported yet"));
}
