// Billboard views: which snapshot a camera direction picks, and the colour and coverage a snapshot
// pixel gets from the shape drawn over black and over white.
#include "chessScene.h"
#include "ts/tsLastDetail.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

MatrixF lookAt(const Point3F& from) {
    return chessScene::lookFrom(from, Point3F(0, 0, 0));
}

} // namespace

TEST(TSLastDetail, ViewChoiceTable) {
    struct Case {
        U32 eq, polar;
        bool poles;
        Point3F camera;
        S32 view;
    } cases[] = {
        {8, 0, false, Point3F(0, -5, 0), 3}, // in front: theta 0 falls just short of column 4
        {8, 0, false, Point3F(0, 5, 0), 7},  // straight behind: theta = pi stays in the last column
        {8, 0, false, Point3F(-5, 0, 0), 5},
        {4, 2, true, Point3F(0, -5, 0.3f), 7},  // a little above the centre: the middle row of column 1
        {4, 2, true, Point3F(0, -5, -1.5f), 6}, // a little below: the row under it
    };
    for (const Case& c : cases) {
        const U32 count = c.eq * (2 * c.polar + 1) + (c.poles ? 2 : 0);
        TSLastDetail b(c.eq, c.polar, 0.2f, c.poles, count);
        b.chooseView(lookAt(c.camera), Point3F(1, 1, 1));
        EXPECT_EQ(b.currentView, c.view) << c.camera.x << ' ' << c.camera.y << ' ' << c.camera.z;
    }
    EXPECT_EQ(TSLastDetail(4, 2, 0.2f, true, 22).textures.size(), 22u);
}

// The first pole picture is the one its camera takes from above, the second from below (the
// snapshot order), so a camera above picks the first: the written rule, second picture from above,
// would show a camera above the underside, mirrored.
TEST(TSLastDetail, PoleViewsPickThePictureTakenFromTheirSide_DeviationFromTheWrittenPoleIndex) {
    struct Case {
        Point3F camera;
        S32 view;
    } cases[] = {
        {Point3F(0, 0.001f, 5), 20},   // straight above
        {Point3F(0.5f, -0.4f, 5), 20}, // above, a little off the axis
        {Point3F(0, 0.001f, -5), 21},  // straight below
        {Point3F(-0.6f, 0.2f, -5), 21},
    };
    for (const Case& c : cases) {
        TSLastDetail b(4, 2, 0.2f, true, 22);
        b.chooseView(lookAt(c.camera), Point3F(1, 1, 1));
        EXPECT_EQ(b.currentView, c.view) << c.camera.x << ' ' << c.camera.y << ' ' << c.camera.z;
    }
}

TEST(TSLastDetail, CameraAtTheCentreAndNoPicturesAreSafe_Deviation) {
    TSLastDetail b(4, 2, 0.2f, true, 22);
    MatrixF at(true);
    b.chooseView(at, Point3F(1, 1, 1));
    EXPECT_GE(b.currentView, 0);
    EXPECT_LT(b.currentView, 22);
    TSLastDetail none(0, 0, 0.0f, false, 0);
    none.chooseView(lookAt(Point3F(0, -5, 0)), Point3F(1, 1, 1));
    EXPECT_EQ(none.currentView, 0);
    none.render(nullptr, 1.0f, false); // draws nothing
}

TEST(TSSnapshot, GreyOverBlackAndWhiteIsOpaqueGrey) {
    for (bool hi : {false, true}) {
        const U32 k = hi ? 2 : 1;
        std::vector<U8> black(size_t(4 * k * k) * 3, 128), white = black, out;
        tsSnapshotCombine(black, white, 2, 2, k, hi, out);
        for (U32 i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i * 4 + 0], 128) << hi;
            EXPECT_EQ(out[i * 4 + 1], 128) << hi;
            EXPECT_EQ(out[i * 4 + 2], 128) << hi;
            EXPECT_EQ(out[i * 4 + 3], 255) << hi;
        }
    }
    // Nothing drawn: black over black, white over white, transparent.
    std::vector<U8> black(3, 0), white(3, 255), out;
    tsSnapshotCombine(black, white, 1, 1, 1, false, out);
    EXPECT_EQ(out, std::vector<U8>({0, 0, 0, 0}));
    // Half coverage of white: 128 over black, 255 over white; a colour that would pass 255 is held.
    black = {200, 200, 200};
    white = {250, 250, 250};
    tsSnapshotCombine(black, white, 1, 1, 1, false, out);
    EXPECT_EQ(out[3], 205);
    EXPECT_EQ(out[0], 248);
    black = {255, 10, 10};
    white = {255, 255, 255};
    tsSnapshotCombine(black, white, 1, 1, 1, false, out);
    EXPECT_EQ(out[0], 255);
}
