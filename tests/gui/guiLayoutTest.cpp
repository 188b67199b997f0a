// Layout containers: where the stack and the control array put their children, and how the
// stack fits itself to them.
#include "guiTestSupport.h"

#include "gui/guiStackCtrl.h"

#include <sstream>

namespace {
// Builds one text line from the controls' bounds, in the order the names are given: "x,y WxH; "
// for each, so expected strings end with "; ". A single comparison then checks position and size
// of several controls at once.
std::string boundsOf(const std::vector<const char*>& names) {
    std::ostringstream out;
    for (const char* n : names) {
        // The cast gives null for a missing object as well as for one that is not a GuiControl, so
        // both come out as "name:gone " instead of crashing the test.
        GuiControl* c = dynamic_cast<GuiControl*>(Sim::findObject(n));
        if (!c) {
            out << n << ":gone ";
            continue;
        }
        const RectI& b = c->getBounds();
        out << b.point.x << "," << b.point.y << " " << b.extent.x << "x" << b.extent.y << "; ";
    }
    return out.str();
}
} // namespace

class GuiLayoutTest : public GuiTest {};

// Children take the stack's width of 100 whatever their own, and keep their own height. The hidden
// child takes no room and no padding.
TEST_F(GuiLayoutTest, VerticalStackPlacesChildrenWithPaddingAndFitsItsHeight) {
    run(R"(
        new GuiStackControl(Stack) { Extent = "100 300"; Padding = 5;
            new GuiControl(A) { Extent = "10 20"; };
            new GuiControl(Hidden) { Extent = "10 40"; Visible = 0; };
            new GuiControl(B) { Extent = "10 30"; };
            new GuiControl(C) { Extent = "10 10"; };
        };)");
    // Each visible child advances the offset by its height plus 5: A ends at 20, B starts at 25, C
    // at 60. The padding after the last child counts too, so the stack is 60 + 10 + 5 = 75 high,
    // down from 300.
    EXPECT_EQ(boundsOf({"A", "B", "C", "Stack"}), "0,0 100x20; 0,25 100x30; 0,60 100x10; 0,0 100x75; ");
    run("Hidden.Visible = 1;"); // no trigger yet
    EXPECT_EQ(boundsOf({"B"}), "0,25 100x30; ");
    // Setting Visible as a field does not lay the stack out, so the script has to ask. Hidden then
    // takes 25 to 65, B moves to 70, C to 105, and the height is 105 + 10 + 5 = 120.
    run("Stack.updateStack();");
    EXPECT_EQ(boundsOf({"Hidden", "B", "Stack"}), "0,25 100x40; 0,70 100x30; 0,0 100x120; ");
    // Deleting children lays the stack out without a call to updateStack. C alone would need 10 +
    // 5 = 15, but the height stops at 24.
    run("A.delete(); Hidden.delete(); B.delete();");
    EXPECT_EQ(boundsOf({"C", "Stack"}), "0,0 100x10; 0,0 100x24; "); // never below MinExtent
    // Resizing a child also reaches the stack by itself: 50 + 5 = 55.
    run("C.setExtent(10, 50);");
    EXPECT_EQ(boundsOf({"Stack"}), "0,0 100x55; ");
}

// One script builds three stacks that share no children, so each direction can be checked on its
// own: a row, a column filled from the bottom, and a dynamic one with equal sides.
TEST_F(GuiLayoutTest, HorizontalAndMirroredStacks) {
    run(R"(
        new GuiStackControl(Row) { StackingType = "Horizontal"; Extent = "300 40"; Padding = 2;
            new GuiControl(A) { Extent = "50 10"; };
            new GuiControl(B) { Extent = "60 10"; };
        };
        new GuiStackControl(Up) { VertStacking = "Bottom to Top"; Extent = "40 100";
            new GuiControl(U1) { Extent = "10 20"; };
            new GuiControl(U2) { Extent = "10 30"; };
        };
        new GuiStackControl(Square) { StackingType = "Dynamic"; Extent = "50 50";
            new GuiControl(S1) { Position = "7 7"; Extent = "10 10"; };
        };)");
    // In a row the height is shared and the widths are kept: B starts at 50 + 2 = 52. The row
    // stays 300 wide although its children need far less, unlike the vertical stack, which shrinks
    // to fit.
    EXPECT_EQ(boundsOf({"A", "B", "Row"}), "0,0 50x40; 52,0 60x40; 0,0 300x40; "); // never shrinks
    // The first child goes to the bottom. The stack first fits itself to 20 + 30 = 50, so U1 lies
    // at 50 - 20 = 30 and U2 above it at 0.
    EXPECT_EQ(boundsOf({"U1", "U2", "Up"}), "0,30 40x20; 0,0 40x30; 0,0 40x50; ");
    EXPECT_EQ(boundsOf({"S1"}), "7,7 10x10; "); // a square dynamic stack lays nothing out
    // From the right, the padding is taken before each child, the first included: A starts at 300
    // - 50 - 2 = 248 and B at 248 - 60 - 2 = 186.
    run("Row.StackingType = \"Horizontal\"; Row.HorizStacking = \"Right to Left\"; Row.updateStack();");
    EXPECT_EQ(boundsOf({"A", "B"}), "248,0 50x40; 186,0 60x40; ");
}

// The inner stack is given the outer width of 100 and passes it on to I1. Its height drops from 30
// to the minimum of 24, as I1 needs just 5, and the outer stack must follow that change: 20 + 24 =
// 44.
TEST_F(GuiLayoutTest, NestedStackResizesItsParentStack) {
    run(R"(
        new GuiStackControl(Stack) { Extent = "100 100";
            new GuiControl(A) { Extent = "10 20"; };
        };
        Stack.add(new GuiStackControl(Inner) { Extent = "30 30"; new GuiControl(I1) { Extent = "5 5"; }; });)");
    EXPECT_EQ(boundsOf({"A", "Inner", "I1", "Stack"}), "0,0 100x20; 0,20 100x24; 0,0 100x5; 0,0 100x44; ");
}

// Children fill the grid row by row, so with two columns G2 wraps to the first column of the
// second row.
TEST_F(GuiLayoutTest, ControlArrayColumnsAndRows) {
    // A column size of -1 takes the width left over: 200 - 50 = 150. The explicit resize at the
    // end forces a layout once all the children are in place.
    run(R"(
        new GuiControlArrayControl(Grid) { Extent = "200 100"; colCount = 2; colSizes = "50 -1";
            new GuiControl(G0); new GuiControl(G1); new GuiControl(G2);
        };
        Grid.resize(0, 0, 200, 100);)");
    // The row height and spacing are not set here, so these numbers pin the defaults: rows of 30
    // with a gap of 2 put the second row at 32.
    EXPECT_EQ(boundsOf({"G0", "G1", "G2"}), "0,0 50x30; 50,0 150x30; 0,32 50x30; ");
    run("Grid.colSpacing = 4; Grid.rowSize = 20; Grid.rowSpacing = 0; Grid.colSizes = \"30 40\"; Grid.colCount = 3;"
        "Grid.resize(0, 0, 200, 100);");
    // The third column has no size: 0 wide (the minimum extent), at the end.
    EXPECT_EQ(boundsOf({"G0", "G1", "G2"}), "0,0 30x20; 34,0 40x20; 78,0 8x20; ");
}

// A column count far beyond the children lays out only the columns they fill: two billion
// columns made resize ask for two vectors of that size and abort with bad_alloc.
TEST_F(GuiLayoutTest, ControlArrayWithHugeColumnCountLaysOutOnlyItsChildren) {
    // The third size of -1 must still get the rest of the real width, 200 - (30 + 4 + 40 + 4) =
    // 122, without room being kept for the columns that no child fills.
    run(R"(
        new GuiControlArrayControl(Grid) { Extent = "200 100"; colCount = 2000000000; colSizes = "30 40 -1";
            colSpacing = 4; rowSize = 20;
            new GuiControl(G0); new GuiControl(G1); new GuiControl(G2);
        };
        Grid.resize(0, 0, 200, 100);)");
    EXPECT_EQ(boundsOf({"G0", "G1", "G2"}), "0,0 30x20; 34,0 40x20; 78,0 122x20; ");
    // Now every number is the largest S32. Only G0 is checked, since it sits at the origin and
    // needs no sum, while an offset for G1 would add two such values.
    run("Grid.colCount = 2147483647; Grid.rowSize = 2147483647; Grid.rowSpacing = 2147483647;"
        "Grid.colSpacing = 2147483647; Grid.colSizes = \"2147483647 2147483647\"; Grid.resize(0, 0, 200, 100);");
    EXPECT_EQ(boundsOf({"G0"}), "0,0 2147483647x2147483647; ");
}

// ---- scroll control ----

#include "gui/guiScrollCtrl.h"

// Puts a 640 x 480 Root on a real canvas, so that scripts can add controls to it and mouse events
// can be routed. The frame set, pane and slider fixtures below derive from it for the same reason.
class GuiScrollTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The canvas has to exist before the script below, which calls Canvas.setContent.
        ASSERT_NE(makeCanvas(), nullptr);
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; };"
            "new GuiControl(Root) { Extent = \"640 480\"; };"
            "Canvas.setContent(Root);");
    }
    static GuiScrollCtrl* scroll(const char* name) { return find<GuiScrollCtrl>(name); }
    // An event with nothing but the pointer position set, for calling a control's mouse handlers
    // directly. Tests of the routing itself go through moveTo and button instead.
    static GuiEvent at(S32 x, S32 y) {
        GuiEvent e;
        e.mousePoint.set(x, y);
        return e;
    }
};

// The two bars depend on each other, as showing one takes 16 pixels from the other direction. The
// scroll control is 200 x 200 with a border of 1, which leaves 198 x 198 without bars.
TEST_F(GuiScrollTest, DynamicBarsAppearOnlyWhenTheChildDoesNotFit) {
    struct Case {
        const char* child;
        bool h, v;
        // The expected content size is 198 less 16 for a bar across that direction. A child 180
        // wide still fits the 182 left beside the vertical bar, while one 190 wide does not and
        // brings in the horizontal bar as well.
        Point2I content;
    } cases[] = {
        {"100 100", false, false, {198, 198}},
        {"180 600", false, true, {182, 198}},
        {"190 600", true, true, {182, 182}}, // narrower by less than a bar: both
        {"400 100", true, false, {198, 182}},
    };
    for (const Case& c : cases) {
        run(std::string("new GuiScrollCtrl(S) { hScrollBar = dynamic; vScrollBar = dynamic;"
                        "  new GuiControl(C) { Extent = \"") +
            c.child + "\"; }; }; Root.add(S);");
        GuiScrollCtrl* s = scroll("S");
        EXPECT_EQ(s->hBarShown(), c.h) << c.child;
        EXPECT_EQ(s->vBarShown(), c.v) << c.child;
        EXPECT_EQ(s->contentSize(), c.content) << c.child;
        // Frees the names S and C, so that the next case's lookup finds its own control.
        run("S.delete();");
    }
}

// No bar mode is set, so this also pins the default: the bars show even when there is nothing to
// scroll. An inactive bar gives None for a point on its arrow and for one on its track, and a
// scroll request is clamped to 0.
TEST_F(GuiScrollTest, SmallChildAlwaysOnBarsAreInactiveAndReportNoRegions) {
    run("new GuiScrollCtrl(S) { new GuiControl(C) { Position = \"30 40\"; Extent = \"50 50\"; }; }; Root.add(S);");
    GuiScrollCtrl* s = scroll("S");
    EXPECT_TRUE(s->vBarShown());
    EXPECT_FALSE(s->vBarActive());
    EXPECT_EQ(s->getChildRelPos(), Point2I(0, 0));
    EXPECT_EQ(find<GuiControl>("C")->getPosition(), Point2I(1, 1)); // pulled back to the content origin
    EXPECT_EQ(s->findHitRegion(Point2I(190, 5)), GuiScrollCtrl::None);
    EXPECT_EQ(s->findHitRegion(Point2I(190, 100)), GuiScrollCtrl::None);
    EXPECT_EQ(run("S.setScrollPosition(10, 10); echo(S.getScrollPositionX() SPC S.getScrollPositionY());"), "0 0\n");
}

TEST_F(GuiScrollTest, ScrollingClampsAndAGapClosesWhenTheControlGrows) {
    run("new GuiScrollCtrl(S) { hScrollBar = alwaysOff; new GuiControl(C) { Extent = \"400 1000\"; }; };"
        "Root.add(S);");
    GuiScrollCtrl* s = scroll("S");
    run("S.setScrollPosition(50, 5000);");
    // The content is 198 high, so the furthest scroll of a child 1000 high is 802, and 5000 is
    // held there. The horizontal scroll works although its bar is off.
    EXPECT_EQ(s->getChildRelPos(), Point2I(50, 802)); // 1000 - 198
    // The child's position is the border of 1 minus the scroll position: 1 - 50 = -49 and 1 - 802
    // = -801.
    EXPECT_EQ(find<GuiControl>("C")->getPosition(), Point2I(-49, -801));
    // Going to the bottom also returns the horizontal position to 0.
    run("S.scrollToBottom();");
    EXPECT_EQ(s->getChildRelPos(), Point2I(0, 802));
    // With a height of 400 the content is 398, so the old 802 would show empty space below the
    // child. The position is pulled back to 1000 - 398 = 602.
    run("S.resize(0, 0, 200, 400);"); // the bottom gap closes
    EXPECT_EQ(s->getChildRelPos(), Point2I(0, 602));
    run("S.scrollToTop();");
    EXPECT_EQ(s->getChildRelPos(), Point2I(0, 0));
    // The view moves just far enough. A rectangle below it is brought to the bottom edge, as here,
    // and one above it to the top edge, as in the next call, where 100 lies above 152.
    s->scrollRectVisible(RectI(10, 500, 10, 50));
    EXPECT_EQ(s->getChildRelPos(), Point2I(0, 152)); // 550 - 398
    s->scrollRectVisible(RectI(10, 100, 10, 50));
    EXPECT_EQ(s->getChildRelPos(), Point2I(0, 100));
}

TEST_F(GuiScrollTest, ThumbLengthsAndRegions) {
    run("new GuiScrollCtrl(S) { hScrollBar = alwaysOff; new GuiControl(C) { Extent = \"100 1000\"; }; };"
        "Root.add(S);");
    GuiScrollCtrl* s = scroll("S");
    // The bar is 16 wide inside the border, so it starts at 200 - 1 - 16 = 183. An arrow of 16 at
    // each end leaves a track of 198 - 32 = 166 from y 17.
    EXPECT_EQ(s->vTrackRect(), RectI(183, 17, 16, 166));
    EXPECT_EQ(s->vThumbLength(), 32); // 198 * 166 / 1000
    EXPECT_EQ(s->vThumbStart(), 17);
    // The sample points follow from the numbers above: the arrow ends at 17, the thumb covers 17
    // to 49, the rest of the track pages down, and the lower arrow starts at 183.
    EXPECT_EQ(s->findHitRegion(Point2I(190, 5)), GuiScrollCtrl::UpArrow);
    EXPECT_EQ(s->findHitRegion(Point2I(190, 20)), GuiScrollCtrl::VertThumb);
    EXPECT_EQ(s->findHitRegion(Point2I(190, 100)), GuiScrollCtrl::DownPage);
    EXPECT_EQ(s->findHitRegion(Point2I(190, 190)), GuiScrollCtrl::DownArrow);
    run("C.setExtent(100, 100000);");
    EXPECT_EQ(s->vThumbLength(), 16); // never below the base length
    // In proportion the thumb would be 198 * 166 / 300 = 109 long, so 16 shows that the constant
    // height wins over the ratio.
    run("S.constantThumbHeight = 1; C.setExtent(100, 300);");
    EXPECT_EQ(s->vThumbLength(), 16);
}

TEST_F(GuiScrollTest, ThumbDragSnapsBackBeyondTheToleranceAndResumes) {
    run("new GuiScrollCtrl(S) { hScrollBar = alwaysOff; new GuiControl(C) { Extent = \"100 1000\"; }; };"
        "Root.add(S);");
    run("S.scrollToTop();"); // a child at (0, 0) starts one border pixel scrolled
    GuiScrollCtrl* s = scroll("S");
    // The press lands 3 pixels below the thumb's start at 17. The drag keeps that distance, so a
    // pointer at 60 puts the thumb at 57.
    s->onMouseDown(at(190, 20));
    EXPECT_EQ(s->hitRegion(), GuiScrollCtrl::VertThumb);
    s->onMouseDragged(at(190, 60));
    // The 134 is the thumb's travel, the track of 166 less the thumb of 32. It maps to the 802
    // pixels of scroll, and the result is cut to a whole number.
    EXPECT_EQ(s->getChildRelPos().y, 239); // (57 - 17) * 802 / 134
    // The bar ends at x 199. A pointer 130 pixels beyond it puts the scroll back to where the
    // press found it, and at 129 the same drag takes hold again without a new press.
    s->onMouseDragged(at(183 + 16 + 130, 60));
    EXPECT_EQ(s->getChildRelPos().y, 0);
    s->onMouseDragged(at(183 + 16 + 129, 60));
    EXPECT_EQ(s->getChildRelPos().y, 239);
    s->onMouseUp(at(190, 60));
    EXPECT_EQ(s->hitRegion(), GuiScrollCtrl::None);
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
    // A track no longer than its thumb does not scroll.
    run("S.constantThumbHeight = 1; S.resize(0, 0, 200, 50);");
    // Guards the case being tested: the track is 50 - 2 - 32 = 16, the same as the constant thumb,
    // so the travel is 0 and there is no ratio to map the drag with.
    ASSERT_LE(s->vTrackRect().extent.y, s->vThumbLength());
    const S32 before = s->getChildRelPos().y;
    s->onMouseDown(at(190, 17));
    s->onMouseDragged(at(190, 40));
    EXPECT_EQ(s->getChildRelPos().y, before);
    s->onMouseUp(at(190, 40));
}

// Repeats are driven by onPreRender comparing times, so the test sets the clock and calls it by
// hand, with no real waiting.
TEST_F(GuiScrollTest, HeldArrowsAndPagesRepeatOnTheInjectedClock) {
    run("new GuiScrollCtrl(S) { hScrollBar = alwaysOff; new GuiControl(C) { Extent = \"100 5000\"; }; };"
        "Root.add(S);");
    run("S.scrollToTop();");
    GuiScrollCtrl* s = scroll("S");
    // A reference into the fake platform: assigning to it moves the clock that the control reads.
    U32& now = guitest::fake().virtualMs;
    const U32 t0 = now;
    s->onMouseDown(at(190, 190)); // down arrow: one step at once
    EXPECT_EQ(s->getChildRelPos().y, 30);
    struct {
        U32 t;
        S32 y;
    } arrow[] = {{500, 30}, {520, 30}, {521, 60}, {541, 60}, {542, 90}};
    for (const auto& c : arrow) {
        now = t0 + c.t;
        s->onPreRender();
        EXPECT_EQ(s->getChildRelPos().y, c.y) << c.t;
    }
    s->onMouseDragged(at(10, 10)); // off the region: paused
    // Far longer than the 20 ms between steps, so an unchanged position shows the pause and not a
    // short wait.
    now += 100;
    s->onPreRender();
    EXPECT_EQ(s->getChildRelPos().y, 90);
    s->onMouseUp(at(10, 10));

    run("S.scrollToTop();");
    const U32 t1 = now;
    s->onMouseDown(at(190, 100)); // below the thumb: a page (198 - 30)
    EXPECT_EQ(s->getChildRelPos().y, 168);
    struct {
        U32 t;
        // Pages repeat more slowly than arrows: the first repeat comes after more than 700 ms and
        // the next after more than 200 ms, each moving 168.
        S32 y;
    } page[] = {{700, 168}, {701, 336}, {901, 336}, {902, 504}};
    for (const auto& c : page) {
        now = t1 + c.t;
        s->onPreRender();
        EXPECT_EQ(s->getChildRelPos().y, c.y) << c.t;
    }
    s->onMouseUp(at(190, 100));
}

// Through the canvas, with the button reported held on every pass: the arrow keeps repeating
// until the break.
TEST_F(GuiScrollTest, ArrowHeldThroughTheCanvasRepeats) {
    run("new GuiScrollCtrl(S) { hScrollBar = alwaysOff; new GuiControl(C) { Extent = \"100 5000\"; }; };"
        "Root.add(S);");
    run("S.scrollToTop();");
    GuiScrollCtrl* s = scroll("S");
    U32& now = guitest::fake().virtualMs;
    moveTo(190, 190);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    EXPECT_EQ(s->getChildRelPos().y, 30);
    // Passes at 100 to 500 ms are too early, and those at 600 to 1000 ms make five steps. A pass
    // makes a single step however much time has gone by, although 100 ms is several times the
    // repeat interval.
    for (U32 pass = 1; pass <= 10; pass++) {
        now += 100;
        button(GuiInput::MouseLeftButton, SI_REPEAT);
        s->onPreRender();
    }
    // 500 ms of waiting, then one step a pass.
    EXPECT_EQ(s->getChildRelPos().y, 30 + 30 * 5);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    // Time goes on after the break, so an arrow still taken as held would scroll again here.
    now += 100;
    s->onPreRender();
    EXPECT_EQ(s->getChildRelPos().y, 30 + 30 * 5);
}

// The inner content is 148 high and its list 178, so the inner scroll has 30 pixels of travel:
// exactly one wheel step, after which the next one has nowhere to go but outwards.
TEST_F(GuiScrollTest, WheelAtTheEndPassesToTheOuterScroll) {
    run(R"(
        new GuiScrollCtrl(Outer) { hScrollBar = alwaysOff;
            new GuiControl(Page) { Extent = "150 1000";
                new GuiScrollCtrl(Inner) { Extent = "150 150"; hScrollBar = alwaysOff;
                    new GuiControl(List) { Extent = "100 178"; };
                };
            };
        };
        Root.add(Outer); Outer.scrollToTop(); Inner.scrollToTop();)");
    GuiScrollCtrl* outer = scroll("Outer");
    GuiScrollCtrl* inner = scroll("Inner");
    GuiEvent e = at(20, 20);
    EXPECT_TRUE(inner->onMouseWheelDown(e));
    EXPECT_EQ(inner->getChildRelPos().y, 30);
    EXPECT_EQ(outer->getChildRelPos().y, 0);
    EXPECT_TRUE(inner->onMouseWheelDown(e)); // at its end: the outer one moves
    EXPECT_EQ(inner->getChildRelPos().y, 30);
    EXPECT_EQ(outer->getChildRelPos().y, 30);
    // With this Ctrl bit set the wheel moves by a page instead of a step: 30 + 168 = 198.
    e.modifier = GuiInput::ModCtrl & 0x04;
    EXPECT_TRUE(outer->onMouseWheelDown(e));
    EXPECT_EQ(outer->getChildRelPos().y, 198);
    // A hidden control does not claim the wheel, even with room left to scroll.
    run("Outer.setVisible(0);");
    EXPECT_FALSE(outer->onMouseWheelDown(e));
}

// Down and right each move 30 in their own direction. With willFirstRespond off the same key
// leaves the position alone, which is why the second check repeats the first one's numbers.
TEST_F(GuiScrollTest, KeysScrollWhenTheControlRespondsFirst) {
    run("new GuiScrollCtrl(S) { new GuiControl(C) { Extent = \"1000 1000\"; }; }; Root.add(S); S.scrollToTop();");
    GuiScrollCtrl* s = scroll("S");
    GuiEvent e;
    e.keyCode = GuiInput::KeyDown;
    EXPECT_TRUE(s->onKeyDown(e));
    e.keyCode = GuiInput::KeyRight;
    EXPECT_TRUE(s->onKeyDown(e));
    EXPECT_EQ(s->getChildRelPos(), Point2I(30, 30));
    run("S.willFirstRespond = 0;");
    s->onKeyDown(e);
    EXPECT_EQ(s->getChildRelPos(), Point2I(30, 30));
}

// ---- frame set ----

#include "gui/guiFrameCtrl.h"

class GuiFrameSetTest : public GuiScrollTest {
protected:
    // Writes the offsets as "columns | rows", for example "0 200 | 0", so one comparison covers
    // both lists. The named frame set must exist, as the pointer is used unchecked.
    static std::string offsets(const char* name) {
        GuiFrameSetCtrl* f = find<GuiFrameSetCtrl>(name);
        std::string s;
        for (U32 i = 0; i < f->columnOffsets().size(); i++)
            s += std::to_string(f->columnOffsets()[i]) + " ";
        s += "|";
        for (U32 i = 0; i < f->rowOffsets().size(); i++)
            s += " " + std::to_string(f->rowOffsets()[i]);
        return s;
    }
    // Leaves the button held at the end, so that a test can look at the state during the drag or
    // move on. The caller has to send the break before starting another drag.
    static void drag(Point2I from, Point2I to) {
        moveTo(from.x, from.y);
        button(GuiInput::MouseLeftButton, SI_MAKE);
        moveTo(to.x, to.y);
    }
};

// Two columns and one row make two frames. The third child has none and is put at the frame set's
// far corner, (400, 300), just outside the visible area.
TEST_F(GuiFrameSetTest, SurplusChildIsParkedUntilARowIsAdded) {
    run(R"(new GuiFrameSetCtrl(F) { Extent = "400 300"; columns = "0 200"; rows = "0";
            new GuiControl(G0); new GuiControl(G1); new GuiControl(G2); };
          Root.add(F);)");
    EXPECT_EQ(boundsOf({"G0", "G1", "G2"}), "0,0 196x300; 200,0 200x300; 400,300 64x64; ");
    run("F.addRow();");
    // Adding a row evens out both directions. With the border of 4 each column is (400 - 4) / 2 =
    // 198 wide and the second starts at 202; each row is (300 - 4) / 2 = 148 high and the second
    // starts at 152.
    EXPECT_EQ(offsets("F"), "0 202 | 0 152");
    EXPECT_EQ(boundsOf({"G0", "G1", "G2"}), "0,0 198x148; 202,0 198x148; 0,152 198x148; ");
    EXPECT_EQ(run("echo(F.getColumnCount() SPC F.getRowCount());"), "2 2\n");
}

// The cases run in order on the same frame set, so the changes stay. A getter with a bad index
// prints the error and still returns 0. An offset of 300 for column 0 is refused because it would
// pass column 1 at 200.
TEST_F(GuiFrameSetTest, OffsetMethodsReportBadIndexesAndOrder) {
    run("new GuiFrameSetCtrl(F) { Extent = \"400 300\"; columns = \"0 200\"; }; Root.add(F);");
    struct {
        const char* script;
        const char* out;
    } cases[] = {
        {"echo(F.getColumnOffset(2));", "Column index out of range\n0\n"},
        {"echo(F.getRowOffset(-1));", "Row index out of range\n0\n"},
        {"F.setColumnOffset(2, 10);", "Column index out of range\n"},
        {"F.setColumnOffset(0, 300);", "Invalid column offset\n"},
        {"F.setColumnOffset(1, 1000); echo(F.getColumnOffset(1));", "1000\n"}, // the last only checks before it
        {"F.removeRow(); F.removeRow();", "No rows exist to remove\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.script), c.out) << c.script;
}

TEST_F(GuiFrameSetTest, DividerDragStopsAtNeighbourMinimumExtents) {
    run(R"(new GuiFrameSetCtrl(F) { Extent = "400 300"; columns = "0 200";
            new GuiControl(G0) { MinExtent = "50 10"; }; new GuiControl(G1) { MinExtent = "80 10"; }; };
          Root.add(F);)");
    // The divider covers the 4 pixels before the second column's offset, 196 to 200. The press is
    // 2 pixels short of the offset, and the drag keeps that distance: a pointer at 250 gives 252.
    drag({198, 100}, {10, 100});
    EXPECT_EQ(offsets("F"), "0 54 | 0"); // borderWidth 4 + 50
    moveTo(390, 100);
    EXPECT_EQ(offsets("F"), "0 320 | 0"); // 400 - 80
    moveTo(250, 100);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(offsets("F"), "0 252 | 0");
    // The border belongs to the column before it, so G0 is 252 - 4 = 248 wide and G1 gets the
    // remaining 148.
    EXPECT_EQ(boundsOf({"G0", "G1"}), "0,0 248x300; 252,0 148x300; ");
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
    EXPECT_EQ(find<GuiFrameSetCtrl>("F")->hitRegion(), GuiFrameSetCtrl::NoDivider);
}

TEST_F(GuiFrameSetTest, CrossingDividersDragBothUnlessAColumnIsFixed) {
    run(R"(new GuiFrameSetCtrl(F) { Extent = "400 300"; columns = "0 200"; rows = "0 100 200";
            new GuiControl(); new GuiControl(); new GuiControl(); new GuiControl(); new GuiControl(); new GuiControl(); };
          Root.add(F);)");
    // The point (198, 198) lies on the column divider and on the one between rows 1 and 2, so one
    // drag moves both by the pointer's own way, 52 and 32.
    drag({198, 198}, {250, 230});
    EXPECT_EQ(offsets("F"), "0 252 | 0 100 232");
    button(GuiInput::MouseLeftButton, SI_BREAK);
    run("F.frameMovable(0, \"alwaysOff\");"); // column 0, row 0: outside the row pair 1, 2
    drag({250, 230}, {300, 260});
    EXPECT_EQ(offsets("F"), "0 252 | 0 100 262");
    button(GuiInput::MouseLeftButton, SI_BREAK);
    // Frames are numbered row by row, so in two columns index 2 is column 0 of row 1. That frame
    // touches both dividers, and fixing it blocks both.
    run("F.frameMovable(2, \"alwaysOff\");"); // column 0, row 1: in both pairs, nothing moves
    drag({250, 260}, {100, 150});
    EXPECT_EQ(offsets("F"), "0 252 | 0 100 262");
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr); // the drag was cancelled
    button(GuiInput::MouseLeftButton, SI_BREAK);
}

// Without autoBalance a resize makes the columns equal, (800 - 4) / 2 + 4 = 402, whatever they
// were. With it the proportions are kept: 100 of 800 becomes 50 of 400.
TEST_F(GuiFrameSetTest, ResizeRebalancesOrKeepsProportions) {
    run("new GuiFrameSetCtrl(F) { Extent = \"400 300\"; columns = \"0 100\"; new GuiControl(); new GuiControl(); };"
        "Root.add(F);");
    run("F.resize(0, 0, 800, 300);");
    EXPECT_EQ(offsets("F"), "0 402 | 0");
    run("F.setColumnOffset(1, 100); F.autoBalance = 1; F.resize(0, 0, 400, 300);");
    EXPECT_EQ(offsets("F"), "0 50 | 0");
    // The last column's minimum pushes the dividers back, the first offset too.
    run("F.frameMinExtent(1, 500, -3); F.setColumnOffset(1, 50);");
    // A last column of at least 500 in a width of 400 has to start at 400 - 500 = -100, and the
    // first column is pushed back in front of it.
    EXPECT_EQ(offsets("F"), "-108 -100 | 0");
}

// ---- pane ----

#include "gui/guiPaneCtrl.h"

class GuiPaneTest : public GuiScrollTest {};

// The bar is 20 high, so the body gets 150 - 20 = 130. Collapsing hides the body and keeps the
// bar.
TEST_F(GuiPaneTest, CollapseToTheBarAndExpandToTheRememberedSize) {
    run(R"(new GuiPaneControl(P) { Position = "10 10"; Extent = "200 150"; new GuiControl(Body); };
          Root.add(P); P.setExtent(200, 150);)"); // a pane lays its child out on resizes only
    GuiPaneControl* p = find<GuiPaneControl>("P");
    EXPECT_EQ(p->barSize(), Point2I(20, 20)); // no bitmap array
    EXPECT_EQ(boundsOf({"Body"}), "0,20 200x130; ");
    run("P.setCollapsed(1);");
    EXPECT_EQ(boundsOf({"P"}), "10,10 200x20; ");
    EXPECT_FALSE(find<GuiControl>("Body")->isVisible());
    // A resize while collapsed changes the width for good, but not the remembered height: the pane
    // opens to 250 x 150, not to the 20 given here.
    run("P.setExtent(250, 20); P.setCollapsed(0);");
    EXPECT_EQ(boundsOf({"P", "Body"}), "10,10 250x150; 0,20 250x130; ");
    EXPECT_TRUE(find<GuiControl>("Body")->isVisible());
}

TEST_F(GuiPaneTest, ClickOnTheBarTogglesOnlyWhenReleasedInIt) {
    run(R"(new GuiPaneControl(P) { Position = "0 0"; Extent = "200 150"; new GuiControl(Body) { Profile = Plain; }; };
          new GuiControlProfile(Plain) { modal = false; };
          Root.add(P);)");
    // Plain is created after Body first names it in the script above, so the profile is assigned
    // again now that it exists.
    run("Body.Profile = Plain;");
    GuiPaneControl* p = find<GuiPaneControl>("P");
    moveTo(50, 5);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    EXPECT_TRUE(p->isDepressed());
    moveTo(50, 100);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_FALSE(p->isCollapsed());
    moveTo(50, 5);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    // Leaving the bar during the press does not cancel it. What counts is where the button is
    // released, and (60, 8) is back inside the 20 pixel bar.
    moveTo(50, 100);
    moveTo(60, 8);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_TRUE(p->isCollapsed());
    // With collapsable off neither script nor a click changes the state, so the pane stays as it
    // was, here collapsed.
    run("P.collapsable = 0; P.setCollapsed(0);");
    EXPECT_TRUE(p->isCollapsed());
    click(50, 5);
    EXPECT_TRUE(p->isCollapsed());
}

// Covers both ways an ID variable can be of no use: one holds -1, the other was never set.
TEST_F(GuiPaneTest, CaptionIdVariableThatHoldsNoIdKeepsTheCaption) {
    run("$noId = -1; new GuiPaneControl(P) { caption = \"Keep\"; captionID = \"$noId\"; }; Root.add(P);"
        "new GuiPaneControl(Q) { caption = \"Keep\"; captionID = \"$unset\"; }; Root.add(Q);");
    EXPECT_STREQ(find<GuiPaneControl>("P")->getCaption(), "Keep");
    EXPECT_STREQ(find<GuiPaneControl>("Q")->getCaption(), "Keep");
}

// ---- slider ----

#include "gui/guiSliderCtrl.h"

// AltCommand and Command echo different words, so the log shows which one ran, how often and with
// what value.
class GuiSliderTest : public GuiScrollTest {
protected:
    void SetUp() override {
        GuiScrollTest::SetUp();
        run(R"(new GuiSliderCtrl(Slide) { Extent = "200 20"; Variable = "$slider";
                AltCommand = "echo(\"alt\" SPC $slider);"; Command = "echo(\"command\" SPC $ThisControl.getValue());"; };
              Root.add(Slide);)");
        // Drops whatever creating the slider wrote, so each test starts from an empty log.
        log();
    }
    static GuiSliderCtrl* slider() { return find<GuiSliderCtrl>("Slide"); }
};

TEST_F(GuiSliderTest, PressMapsTheTrackAndReleaseRunsTheCommand) {
    moveTo(100, 10);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    // The track leaves 5 pixels at each end of the 200 pixel control, so a pointer at 100 is (100
    // - 5) / 190 of the way.
    EXPECT_FLOAT_EQ(slider()->getValue(), 0.5f); // 95 / 190
    EXPECT_EQ(log(), "alt 0.5\n");
    moveTo(400, 10); // beyond the track: held at the bound
    EXPECT_FLOAT_EQ(slider()->getValue(), 1.0f);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(log(), "alt 1\ncommand 1\n");
    EXPECT_EQ(run("echo(Slide.getValue());"), "1\n");
    moveTo(0, 10); // a press before the track ends at the bound after the thumb update
    button(GuiInput::MouseLeftButton, SI_MAKE);
    EXPECT_FLOAT_EQ(slider()->getValue(), 0.0f);
    button(GuiInput::MouseLeftButton, SI_BREAK);
}

// The button held over several passes repeats: the thumb follows the pointer and the command
// runs once, at the break.
TEST_F(GuiSliderTest, HeldButtonDragsTheThumbAndReleasesOnce) {
    moveTo(5, 10);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    button(GuiInput::MouseLeftButton, SI_REPEAT);
    moveTo(100, 10);
    button(GuiInput::MouseLeftButton, SI_REPEAT);
    EXPECT_FLOAT_EQ(slider()->getValue(), 0.5f);
    moveTo(195, 10);
    button(GuiInput::MouseLeftButton, SI_REPEAT);
    // Six events give three lines: an event that finds the value already set does not run the
    // command again.
    EXPECT_EQ(log(), "alt 0\nalt 0.5\nalt 1\n");
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(log(), "command 1\n");
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
}

// A slider made inactive (or hidden) during its own drag gives the pointer back: the release and
// every later press reach the controls under the pointer.
TEST_F(GuiSliderTest, MadeUnusableDuringItsDragItGivesThePointerBack) {
    run("new GuiButtonCtrl(After) { Position = \"300 0\"; Command = \"echo(\\\"after\\\");\"; }; Root.add(After);");
    for (const char* change : {"%this.setActive(false);", "%this.setVisible(false);"}) {
        SCOPED_TRACE(change);
        // Lives for one round of the loop. Its script function runs in the middle of the drag and
        // takes the slider out of use while it holds the pointer lock.
        const ScriptPackage unusable("SlideGoesUnusable",
                                     std::string("function Slide::onMouseDragged(%this) { ") + change + " }");
        // Undoes what the previous round did to the slider, so that the press below reaches it.
        run("Slide.setActive(true); Slide.setVisible(true);");
        moveTo(50, 10);
        button(GuiInput::MouseLeftButton, SI_MAKE);
        moveTo(60, 10);
        button(GuiInput::MouseLeftButton, SI_BREAK);
        EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
        log();
        // The button lies to the right of the slider, so its command runs only if the pointer is
        // no longer locked.
        click(310, 10);
        EXPECT_EQ(log(), "after\n");
    }
}

TEST_F(GuiSliderTest, ShiftSnapsToTickStepsWhenThereAreMoreThanTwo) {
    GuiEvent e;
    e.mousePoint.set(100, 10);
    e.modifier = 0x01;
    slider()->onMouseDragged(e);
    // The default 10 ticks divide the track into 11 steps. The pointer is at 0.5, which is 5.5
    // steps and rounds to 6; at 30 it is 25 / 190 * 11 = 1.45 steps and rounds to 1.
    EXPECT_FLOAT_EQ(slider()->getValue(), 6.0f / 11.0f);
    e.mousePoint.set(30, 10);
    slider()->onMouseDragged(e);
    EXPECT_FLOAT_EQ(slider()->getValue(), 1.0f / 11.0f);
    run("Slide.ticks = 2;");
    slider()->onMouseDragged(e);
    EXPECT_FLOAT_EQ(slider()->getValue(), 25.0f / 190.0f);
    e.modifier = 0;
    run("Slide.ticks = 10;");
    slider()->onMouseDragged(e);
    EXPECT_FLOAT_EQ(slider()->getValue(), 25.0f / 190.0f);
}

TEST_F(GuiSliderTest, ScriptValueClampsAndRunsAltCommandButWakeDoesNot) {
    EXPECT_EQ(run("Slide.setValue(2);"), "alt 1\n");
    EXPECT_FLOAT_EQ(slider()->getValue(), 1.0f);
    // Removing and adding the slider puts it to sleep and wakes it, and the empty output shows
    // that AltCommand did not run.
    EXPECT_EQ(run("Root.remove(Slide); Root.add(Slide);"), "");
    run("Slide.range = \"3 3\"; Slide.setValue(3);"); // equal bounds: the thumb stays at the start
    // The thumb is drawn from 4 pixels left of its value's point, so a value at the start of the
    // track gives -4.
    EXPECT_EQ(slider()->getThumb().point.x, -4);
}

// Whatever count script gives, a frame builds at most one mark a pixel of the track, both ends
// kept. The largest counts never ended before (the loop bound ticks + 1 overflows);
// two million took seconds a frame.
TEST_F(GuiSliderTest, TickMarksAreBoundedByThePixelsOfTheTrack) {
    run("Slide.ticks = 0;");
    const S32 end = slider()->tickOffsets().back(); // 189: the track's last pixel
    // A count of n asks for n + 2 marks, the ends included. So 188 fills the 190 pixels exactly,
    // 189 is the first count to be cut down, 0 leaves the two ends, and a negative count gives no
    // marks.
    const size_t dense = size_t(end) + 1, ends = 2, none = 0;
    const struct {
        const char* ticks;
        size_t marks;
    } cases[] = {{"188", dense},        {"189", dense}, {"2000000", dense}, {"2147483646", dense},
                 {"2147483647", dense}, {"0", ends},    {"-1", none},       {"-2147483648", none}};
    for (const auto& c : cases) {
        run(std::string("Slide.ticks = \"") + c.ticks + "\";");
        const std::vector<S32> ticks = slider()->tickOffsets();
        ASSERT_EQ(ticks.size(), c.marks) << c.ticks;
        if (!ticks.empty()) {
            EXPECT_EQ(ticks.front(), 0) << c.ticks;
            EXPECT_EQ(ticks.back(), end) << c.ticks;
        }
        // Strictly rising offsets mean that no two marks share a pixel.
        for (size_t i = 1; i < ticks.size(); ++i)
            ASSERT_LT(ticks[i - 1], ticks[i]) << c.ticks << " mark " << i;
        EXPECT_EQ(run("echo(Slide.ticks);"), std::string(c.ticks) + "\n"); // the field keeps its value
    }
    GuiEvent e; // shift-dragging with the largest counts still lands on the track
    e.mousePoint.set(100, 10);
    e.modifier = 0x01;
    // The steps number ticks + 1, which is 0 for -1, negative for -2 and too large for an S32 with
    // the first count, so none of them can be used as a divisor as it is.
    for (const char* ticks : {"2147483647", "-1", "-2"}) {
        run(std::string("Slide.ticks = \"") + ticks + "\";");
        slider()->onMouseDragged(e);
        EXPECT_GE(slider()->getValue(), 0.0f) << ticks;
        EXPECT_LE(slider()->getValue(), 1.0f) << ticks;
    }
}

TEST_F(GuiSliderTest, TickMarksAndValueTextPlacement) {
    const std::vector<S32> ticks = slider()->tickOffsets();
    ASSERT_EQ(ticks.size(), 12u);
    EXPECT_EQ(ticks.front(), 0);
    EXPECT_EQ(ticks.back(), 189); // one pixel before the track's end at 190
    run("Slide.setValue(0);");
    // The text, 30 wide, is centred on the thumb but kept inside the control: at 0 it is held at
    // the left edge, and at 1 at 200 - 30 = 170.
    EXPECT_EQ(slider()->valueTextPosition(30).x, 0);
    run("Slide.setValue(1);");
    EXPECT_EQ(slider()->valueTextPosition(30).x, 170);
    run("Slide.setValue(0.5);");
    EXPECT_EQ(slider()->valueTextPosition(30).x, 5 + 91 + 4 - 15); // thumb at 95 - 4 on the track
}
