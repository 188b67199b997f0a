// Default control rendering through the whole software path (GL emulation, command stream,
// graphics processor, video output), compared with golden pictures.
#include "guiTestSupport.h"

#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gui/guiDefaultControlRender.h"

namespace {

// A bitmap array of pieces laid out in rows (sizes given per row), separated by magenta lines.
// Each piece has an edge colour and an inner gradient, so a cut or inset that is off by one
// shows.
GBitmap* pieceArray(const std::vector<std::vector<Point2I>>& rows) {
    S32 width = 1, height = 1;
    for (const auto& row : rows) {
        S32 w = 1, h = 0;
        for (const Point2I& p : row) {
            w += p.x + 1;
            h = p.y > h ? p.y : h;
        }
        width = w > width ? w : width;
        height += h + 1;
    }
    GBitmap* b = new GBitmap(U32(width), U32(height), false, GBitmap::RGBA);
    b->fullColour = true;
    for (S32 y = 0; y < height; y++)
        for (S32 x = 0; x < width; x++) {
            U8* p = b->getAddress(x, y);
            p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
        }
    S32 y0 = 1, piece = 0;
    for (const auto& row : rows) {
        S32 x0 = 0, rowHeight = 0;
        bool first = true;
        for (const Point2I& size : row) {
            if (!first)
                x0 += 1;
            first = false;
            for (S32 y = 0; y < size.y; y++)
                for (S32 x = 0; x < size.x; x++) {
                    U8* p = b->getAddress(x0 + x, y0 + y);
                    const bool edge = x == 0 || y == 0 || x == size.x - 1 || y == size.y - 1;
                    p[0] = edge ? U8(40 + piece * 11) : U8(100 + x * 20);
                    p[1] = edge ? U8(230 - piece * 9) : U8(60 + y * 25);
                    p[2] = edge ? U8((piece % 3) * 90) : U8(120 + piece * 7);
                }
            x0 += size.x;
            rowHeight = size.y > rowHeight ? size.y : rowHeight;
            piece++;
        }
        y0 += rowHeight + 1;
    }
    return b;
}

// Nine pieces with corners of unequal sizes.
const std::vector<std::vector<Point2I>> kNinePieces = {
    {{6, 5}, {4, 3}, {3, 6}},
    {{4, 4}, {5, 5}, {2, 4}},
    {{5, 3}, {4, 2}, {6, 4}},
};

void setColours(GuiControlProfile* p) {
    p->mFillColor = ColorI(70, 90, 140, 255);
    p->mBorderColor = ColorI(250, 250, 250, 255);
    p->mBorderColorNA = ColorI(200, 60, 60, 255);
    p->mBevelColorHL = ColorI(240, 220, 80, 255);
    p->mBevelColorLL = ColorI(20, 30, 40, 255);
}

} // namespace

class GuiDefaultRenderTest : public GuiRenderTest {};

TEST_F(GuiDefaultRenderTest, BoxesGolden) {
    run("new GuiControlProfile(Box);");
    GuiControlProfile* p = find<GuiControlProfile>("Box");
    setColours(p);
    renderRaisedBox(RectI(4, 4, 40, 24), p);
    renderSlightlyRaisedBox(RectI(50, 4, 40, 24), p);
    renderLoweredBox(RectI(96, 4, 40, 24), p);
    renderSlightlyLoweredBox(RectI(142, 4, 40, 24), p);
    renderFilledBorder(RectI(4, 34, 40, 12), ColorI(255, 0, 0, 255), ColorI(0, 255, 0, 255));
    renderRaisedBox(RectI(50, 34, 3, 3), p); // smaller than its bevels
    EXPECT_TRUE(looksLike("boxes", 190, 50));
}

TEST_F(GuiDefaultRenderTest, BorderStylesGolden) {
    TextureHandle art = texture("art9", pieceArray(kNinePieces));
    run("new GuiControlProfile(Frame) { bitmap = \"art9\"; border = -2; };");
    GuiControlProfile* p = find<GuiControlProfile>("Frame");
    setColours(p);
    p->incRefCount();
    ASSERT_EQ(p->mBitmapArrayRects.size(), 9u);
    // -3 .. 5, then 6 and -4, which draw nothing.
    const S32 styles[] = {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, -4};
    S32 i = 0;
    for (S32 style : styles) {
        p->mBorder = style;
        renderBorder(RectI(4 + (i % 6) * 52, 4 + (i / 6) * 44, 46, 38), p);
        i++;
    }
    EXPECT_TRUE(looksLike("border_styles", 316, 92));
    p->decRefCount();
}

TEST_F(GuiDefaultRenderTest, SizableFramesAndBarsGolden) {
    // Two frames one after the other (the second set differs in size), and a short array.
    std::vector<std::vector<Point2I>> eighteen = kNinePieces;
    eighteen.push_back({{3, 3}, {3, 3}, {3, 3}});
    eighteen.push_back({{3, 3}, {3, 3}, {3, 3}});
    eighteen.push_back({{3, 3}, {3, 3}, {3, 3}});
    TextureHandle a = texture("art18", pieceArray(eighteen));
    TextureHandle b = texture("art7", pieceArray({{{4, 4}, {4, 4}, {4, 4}}, {{4, 4}, {4, 4}}, {{4, 4}, {4, 4}}}));
    run("new GuiControlProfile(Two) { bitmap = \"art18\"; border = -2; };"
        "new GuiControlProfile(Seven) { bitmap = \"art7\"; border = -1; };");
    GuiControlProfile* two = find<GuiControlProfile>("Two");
    GuiControlProfile* seven = find<GuiControlProfile>("Seven");
    two->incRefCount();
    seven->incRefCount();
    ASSERT_EQ(two->mBitmapArrayRects.size(), 18u);
    ASSERT_EQ(seven->mBitmapArrayRects.size(), 7u);

    renderSizableBitmapBordersFilled(RectI(4, 4, 60, 40), 1, two);
    renderSizableBitmapBordersFilled(RectI(70, 4, 30, 20), 2, two);
    renderSizableBitmapBordersFilled(RectI(110, 4, 30, 20), 3, two);       // needs 27: nothing
    renderSizableBitmapBordersFilledIndex(RectI(150, 4, 30, 20), 9, two);  // the second set
    renderSizableBitmapBordersFilledIndex(RectI(190, 4, 30, 20), 10, two); // needs 19: nothing
    renderFixedBitmapBordersFilled(RectI(4, 50, 80, 40), 1, two);          // the bar's own height
    renderFixedBitmapBordersFilled(RectI(90, 50, 40, 10), 4, two);         // rectangles 9 to 11
    renderFixedBitmapBordersFilledIndex(RectI(140, 50, 40, 10), 16, two);  // needs 19: nothing
    renderBorder(RectI(190, 50, 30, 20), seven);                           // -1 with 7 rectangles: as -2, which needs 9
    EXPECT_TRUE(looksLike("frames_and_bars", 230, 70));
    two->decRefCount();
    seven->decRefCount();
}
