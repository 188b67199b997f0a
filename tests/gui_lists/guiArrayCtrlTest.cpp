// The cell grid: the selection steps and their callbacks, clicks and double clicks, the keys with
// their page size, hover reports, the right button and drawing bounded by the update rectangle.
#include "guiTestSupport.h"

#include "gui/lists/guiArrayCtrl.h"
#include "gui/lists/guiListKeys.h"

#include <string>

namespace {

// Records what the grid reports of hovering and drawing.
class ProbeGrid : public GuiArrayCtrl {
public:
    std::string highlights;
    S32 cellsDrawn = 0;
    Point2I firstDrawn{-1, -1};
    void onCellHighlighted(Point2I cell) override {
        highlights += std::to_string(cell.x) + "," + std::to_string(cell.y) + " ";
    }
    void onRenderCell(Point2I offset, Point2I cell, bool selected, bool mouseOver) override {
        if (cellsDrawn++ == 0)
            firstDrawn = cell;
        (void)offset, (void)selected, (void)mouseOver; // no drawing context here
    }
    void setCells(Point2I cellSize, Point2I size) {
        mCellSize = cellSize;
        setSize(size);
    }
};

GuiEvent at(Point2I p, U8 clicks = 1) {
    GuiEvent e;
    e.mousePoint = p;
    e.mouseClickCount = clicks;
    return e;
}

GuiEvent keyEvent(U8 code) {
    GuiEvent e;
    e.keyCode = code;
    return e;
}

} // namespace

class GuiArrayCtrlTest : public GuiTest {
protected:
    ProbeGrid* grid = nullptr;
    GuiControl* frame = nullptr;

    // A 200-pixel-high frame at (10, 20) holding the grid: cells 40 x 30, 3 columns by 4 rows.
    void SetUp() override {
        GuiTest::SetUp();
        makeCanvas();
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; };"
            "new GuiControl(Root) { extent = \"640 480\"; new GuiControl(Frame) { position = \"10 20\"; extent = \"300 200\"; }; };"
            "function G::onSelect(%this, %c, %r) { echo(\"select\" SPC %c SPC %r); }"
            "function G::onRightMouseDown(%this, %c, %r, %p) { echo(\"right\" SPC %c SPC %r SPC %p); }");
        frame = find<GuiControl>("Frame");
        grid = new ProbeGrid;
        ASSERT_TRUE(grid->registerObject("G"));
        frame->addObject(grid);
        grid->setCells(Point2I(40, 30), Point2I(3, 4));
        run("Canvas.setContent(Root);");
        grid->highlights.clear();
    }
    void TearDown() override {
        grid = nullptr;
        GuiTest::TearDown();
    }
    Point2I cellCentre(S32 c, S32 r) { return Point2I(10 + c * 40 + 20, 20 + r * 30 + 15); }
    std::string press(U8 code) {
        log();
        EXPECT_TRUE(grid->onKeyDown(keyEvent(code)));
        return log();
    }
};

TEST_F(GuiArrayCtrlTest, SelectionStepsRunCallbacksOnlyForCellsOnTheGrid) {
    run("G.Command = \"echo(\\\"command\\\" SPC $ThisControl);\";");
    const std::string id = std::to_string(grid->getId());
    log();
    EXPECT_TRUE(grid->cellSelected(Point2I(2, 3)));
    EXPECT_EQ(log(), "select 2 3\ncommand " + id + "\n");
    EXPECT_EQ(grid->getSelectedCell(), Point2I(2, 3));
    // Outside the grid, or none: the selection clears without a callback.
    for (Point2I cell : {Point2I(3, 0), Point2I(0, 4), Point2I(-1, 0), Point2I(-1, -1)}) {
        grid->setSelectedCell(Point2I(1, 1));
        log();
        EXPECT_FALSE(grid->cellSelected(cell));
        EXPECT_EQ(log(), "");
        EXPECT_EQ(grid->getSelectedCell(), Point2I(-1, -1));
    }
}

TEST_F(GuiArrayCtrlTest, ClicksSelectAndTheSecondClickOfADoubleClickRunsAltCommand) {
    run("G.AltCommand = \"echo(\\\"alt\\\");\";");
    log();
    grid->onMouseDown(at(cellCentre(1, 2)));
    EXPECT_EQ(log(), "select 1 2\n");
    // The same cell again with one click: onSelect again, no AltCommand.
    grid->onMouseDown(at(cellCentre(1, 2)));
    EXPECT_EQ(log(), "select 1 2\n");
    // A double click on another cell: its first click selects, its second runs AltCommand.
    grid->onMouseDown(at(cellCentre(0, 0), 1));
    grid->onMouseDown(at(cellCentre(0, 0), 2));
    EXPECT_EQ(log(), "select 0 0\nselect 0 0\nalt\n");
    // A double-click count on a cell that was not selected does not run it.
    grid->onMouseDown(at(cellCentre(2, 1), 2));
    EXPECT_EQ(log(), "select 2 1\n");
    // Below the last row and right of the last column: nothing changes.
    grid->onMouseDown(at(Point2I(10 + 20, 20 + 4 * 30 + 5)));
    grid->onMouseDown(at(Point2I(10 + 3 * 40 + 5, 20 + 5)));
    EXPECT_EQ(log(), "");
    EXPECT_EQ(grid->getSelectedCell(), Point2I(2, 1));
    // An inactive grid ignores the button.
    grid->setActive(false);
    grid->onMouseDown(at(cellCentre(0, 0)));
    EXPECT_EQ(log(), "");
}

TEST_F(GuiArrayCtrlTest, KeysMoveTheSelectionByStepsAndPages) {
    namespace K = GuiInput;
    // 30-pixel rows in a 200-pixel parent: a page is 200 / 30 - 1 = 5 rows.
    grid->setCells(Point2I(40, 30), Point2I(3, 20));
    struct Step {
        U8 key;
        const char* output;
    } steps[] = {
        {K::KeyUp, "select 0 0\n"}, // no selection: (0, 0)
        {K::KeyUp, "select 0 0\n"}, // at the edge: the same cell again
        {K::KeyPageDown, "select 0 5\n"},
        {K::KeyRight, "select 1 5\n"},
        {K::KeyDown, "select 1 6\n"},
        {K::KeyPageUp, "select 1 1\n"},
        {K::KeyPageUp, "select 1 0\n"},
        {GuiListKeys::End, "select 0 19\n"},
        {K::KeyLeft, "select 0 19\n"},
        {GuiListKeys::Home, "select 0 0\n"},
    };
    for (const Step& s : steps)
        EXPECT_EQ(press(s.key), s.output) << "key " << int(s.key);
    // A parent lower than two rows pages by one.
    frame->resize(frame->getPosition(), Point2I(300, 50));
    EXPECT_EQ(press(K::KeyPageDown), "select 0 1\n");
}

TEST_F(GuiArrayCtrlTest, KeysOnAnEmptyGridAreConsumedAndHomeAndEndClearTheSelection) {
    grid->setCells(Point2I(40, 30), Point2I(3, 0));
    for (U8 key : {U8(GuiInput::KeyPageDown), U8(GuiInput::KeyPageUp), U8(GuiInput::KeyLeft),
                   U8(GuiInput::KeyRight), U8(GuiInput::KeyUp), U8(GuiInput::KeyDown), U8(GuiListKeys::Home),
                   U8(GuiListKeys::End)}) {
        EXPECT_EQ(press(key), "") << int(key);
        EXPECT_EQ(grid->getSelectedCell(), Point2I(-1, -1));
    }
    // Keys reaching a hidden grid are swallowed.
    grid->setCells(Point2I(40, 30), Point2I(3, 4));
    grid->setVisible(false);
    EXPECT_EQ(press(GuiInput::KeyDown), "");
}

TEST_F(GuiArrayCtrlTest, HoverIsReportedOnEveryMoveAndLeavingReportsNone) {
    grid->onMouseMove(at(cellCentre(1, 1)));
    grid->onMouseMove(at(cellCentre(1, 1) + Point2I(3, 2)));
    EXPECT_EQ(grid->getMouseOverCell(), Point2I(1, 1));
    grid->onMouseDragged(at(cellCentre(2, 0)));
    // Past the last column: no hovered cell.
    grid->onMouseMove(at(Point2I(10 + 3 * 40 + 1, 25)));
    grid->onMouseEnter(at(cellCentre(0, 3)));
    // Entering off the grid changes nothing.
    grid->onMouseEnter(at(Point2I(5, 5)));
    grid->onMouseLeave(at(Point2I(0, 0)));
    EXPECT_EQ(grid->highlights, "1,1 1,1 2,0 -1,-1 0,3 -1,-1 ");
    EXPECT_EQ(grid->getMouseOverCell(), Point2I(-1, -1));
}

TEST_F(GuiArrayCtrlTest, RightButtonReportsTheCellAndPointWithoutSelecting) {
    log();
    grid->onRightMouseDown(at(cellCentre(2, 3)));
    grid->onRightMouseDown(at(Point2I(400, 400)));
    EXPECT_EQ(log(), "right 2 3 110 125\n");
    EXPECT_EQ(grid->getSelectedCell(), Point2I(-1, -1));
}

TEST_F(GuiArrayCtrlTest, DrawingVisitsOnlyTheCellsInsideTheUpdateRectangle) {
    grid->setCells(Point2I(40, 30), Point2I(3, 10000));
    // Rows 100 and 101 of the second column, as a scrolled view would ask.
    const Point2I origin(10, 20);
    grid->onRender(origin, RectI(origin.x + 45, origin.y + 100 * 30 + 1, 30, 40));
    EXPECT_EQ(grid->cellsDrawn, 2);
    EXPECT_EQ(grid->firstDrawn, Point2I(1, 100));
    // Without a parent nothing is drawn.
    frame->removeObject(grid);
    grid->cellsDrawn = 0;
    grid->onRender(origin, RectI(0, 0, 640, 480));
    EXPECT_EQ(grid->cellsDrawn, 0);
    grid->deleteObject();
}

// A script's onSleep may delete its control: every list class hears it once and does none of its
// own sleep work on the deleted control afterwards (run under a memory checker to see the latter).
// The tree view has its own case beside its other tests.
class ListSleepTest : public GuiMediaTest {};

TEST_F(ListSleepTest, SleepCallbackDeletingTheControlRunsOnce) {
    makeCanvas();
    run("new GuiControlProfile(GuiDefaultProfile) { fontType = \"DejaVu Sans\"; fontSize = 14; };"
        "function Doomed::onSleep(%this) { echo(\"sleeps \" @ %this.getClassName()); %this.delete(); }");
    const char* const classes[] = {"GuiTextListCtrl", "GuiConsoleTextCtrl",
                                   "GuiPopUpMenuCtrl", "GuiPopUpMenuCtrlEx", "GuiListBoxCtrl"};
    for (const char* cls : classes) {
        SCOPED_TRACE(cls);
        run(std::string("new GuiControl(Screen) { new ") + cls + "(Doomed); }; Canvas.setContent(Screen);");
        EXPECT_EQ(run("new GuiControl(Other); Canvas.setContent(Other);"), std::string("sleeps ") + cls + "\n");
        EXPECT_EQ(run("echo(isObject(Doomed) SPC Screen.getCount());"), "0 0\n");
        run("Screen.delete(); Other.delete();");
    }
}
