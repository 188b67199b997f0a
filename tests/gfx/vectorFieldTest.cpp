// The vector field's grid: positions, index strips, callbacks and flips.
#include <gtest/gtest.h>

#include "gfx/gVectorField.h"

namespace {
void pushRight(S32 i, S32, const Point2I&, F32, F32, Point2F* texCoord) {
    texCoord->x += 0.01f * F32(i + 1);
}
} // namespace

TEST(VectorField, GridCoversTheExtentsWithOneStripIndexList) {
    VectorField quad(Point2I(2, 2), 0.625f, 0.9375f);
    ASSERT_EQ(quad.getVerts().size(), 4u);
    EXPECT_EQ(quad.getVerts()[0].x, 0.0f);
    EXPECT_EQ(quad.getVerts()[3].x, 0.625f);
    EXPECT_EQ(quad.getVerts()[3].y, 0.9375f);
    EXPECT_EQ(quad.getTexCoords()[3].y, 0.9375f);
    EXPECT_EQ(quad.getIndices(), (std::vector<U16>{0, 2, 1, 3}));

    VectorField wide(Point2I(4, 3), 1.0f, 1.0f);
    EXPECT_EQ(wide.getIndices(), (std::vector<U16>{0, 4, 1, 5, 2, 6, 3, 7}));
    EXPECT_FLOAT_EQ(wide.getVerts()[1 + 2 * 4].x, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(wide.getVerts()[1 + 2 * 4].y, 1.0f);

    VectorField tiny(Point2I(0, 1), 1.0f, 1.0f);
    EXPECT_EQ(tiny.getResolution().x, 2);
    EXPECT_EQ(tiny.getResolution().y, 2);
}

TEST(VectorField, FlipsMirrorCoordinatesAndCarryDisplacements) {
    VectorField flipped(Point2I(3, 3), 2.0f, 4.0f, VectorField::Flip_Y);
    EXPECT_EQ(flipped.getTexCoords()[0].x, 0.0f);
    EXPECT_EQ(flipped.getTexCoords()[0].y, 4.0f);
    EXPECT_EQ(flipped.getVerts()[0].y, 0.0f);

    VectorField warped(Point2I(3, 2), 1.0f, 1.0f, VectorField::Flip_X, pushRight);
    // The displaced copy keeps the callback's result before the flip.
    EXPECT_FLOAT_EQ(warped.getDisplaced()[0].x, 0.01f);
    // Point 0 takes the x of point n - 1 = 5 (i = 2): 1.0 + 0.03.
    EXPECT_FLOAT_EQ(warped.getTexCoords()[0].x, 1.03f);
    EXPECT_FLOAT_EQ(warped.getTexCoords()[5].x, 0.01f);

    // Re-initialising with new extents rebuilds the grid at the same resolution.
    warped.initVectorField(2.0f, 2.0f);
    EXPECT_FLOAT_EQ(warped.getTexCoords()[5].x, 2.0f);
    EXPECT_EQ(warped.getDisplaced()[5].x, 2.0f);
}
