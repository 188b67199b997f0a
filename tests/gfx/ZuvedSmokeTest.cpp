/*
 * Draws one red rectangle and reads back a pixel inside it and one outside.
 */
#include "ZuvedFixture.h"

#include "GoldenImage.h"

TEST_F(ZuvedTest, SmokeQuad) {
    ortho2D();
    zuvedColor3ub(255, 0, 0);
    zuvedRecti(10, 400, 100, 470);
    EXPECT_EQ(pixel(50, 450), (std::vector<U8>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(5, 450), (std::vector<U8>{0, 0, 0, 255}));
}
