// Layout containers: where the stack and the control array put their children, and how the
// stack fits itself to them.
#include "guiTestSupport.h"

#include "gui/guiStackCtrl.h"

#include <sstream>

namespace {
std::string boundsOf(const std::vector<const char*>& names) {
    std::ostringstream out;
    for (const char* n : names) {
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

TEST_F(GuiLayoutTest, VerticalStackPlacesChildrenWithPaddingAndFitsItsHeight) {
    run(R"(
        new GuiStackControl(Stack) { Extent = "100 300"; Padding = 5;
            new GuiControl(A) { Extent = "10 20"; };
            new GuiControl(Hidden) { Extent = "10 40"; Visible = 0; };
            new GuiControl(B) { Extent = "10 30"; };
            new GuiControl(C) { Extent = "10 10"; };
        };)");
    EXPECT_EQ(boundsOf({"A", "B", "C", "Stack"}), "0,0 100x20; 0,25 100x30; 0,60 100x10; 0,0 100x75; ");
    run("Hidden.Visible = 1;"); // no trigger yet
    EXPECT_EQ(boundsOf({"B"}), "0,25 100x30; ");
    run("Stack.updateStack();");
    EXPECT_EQ(boundsOf({"Hidden", "B", "Stack"}), "0,25 100x40; 0,70 100x30; 0,0 100x120; ");
    run("A.delete(); Hidden.delete(); B.delete();");
    EXPECT_EQ(boundsOf({"C", "Stack"}), "0,0 100x10; 0,0 100x24; "); // never below MinExtent
    run("C.setExtent(10, 50);");
    EXPECT_EQ(boundsOf({"Stack"}), "0,0 100x55; ");
}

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
    EXPECT_EQ(boundsOf({"A", "B", "Row"}), "0,0 50x40; 52,0 60x40; 0,0 300x40; "); // never shrinks
    EXPECT_EQ(boundsOf({"U1", "U2", "Up"}), "0,30 40x20; 0,0 40x30; 0,0 40x50; ");
    EXPECT_EQ(boundsOf({"S1"}), "7,7 10x10; "); // a square dynamic stack lays nothing out
    run("Row.StackingType = \"Horizontal\"; Row.HorizStacking = \"Right to Left\"; Row.updateStack();");
    EXPECT_EQ(boundsOf({"A", "B"}), "248,0 50x40; 186,0 60x40; ");
}

TEST_F(GuiLayoutTest, NestedStackResizesItsParentStack) {
    run(R"(
        new GuiStackControl(Stack) { Extent = "100 100";
            new GuiControl(A) { Extent = "10 20"; };
        };
        Stack.add(new GuiStackControl(Inner) { Extent = "30 30"; new GuiControl(I1) { Extent = "5 5"; }; });)");
    EXPECT_EQ(boundsOf({"A", "Inner", "I1", "Stack"}), "0,0 100x20; 0,20 100x24; 0,0 100x5; 0,0 100x44; ");
}

TEST_F(GuiLayoutTest, ControlArrayColumnsAndRows) {
    run(R"(
        new GuiControlArrayControl(Grid) { Extent = "200 100"; colCount = 2; colSizes = "50 -1";
            new GuiControl(G0); new GuiControl(G1); new GuiControl(G2);
        };
        Grid.resize(0, 0, 200, 100);)");
    EXPECT_EQ(boundsOf({"G0", "G1", "G2"}), "0,0 50x30; 50,0 150x30; 0,32 50x30; ");
    run("Grid.colSpacing = 4; Grid.rowSize = 20; Grid.rowSpacing = 0; Grid.colSizes = \"30 40\"; Grid.colCount = 3;"
        "Grid.resize(0, 0, 200, 100);");
    // The third column has no size: 0 wide (the minimum extent), at the end.
    EXPECT_EQ(boundsOf({"G0", "G1", "G2"}), "0,0 30x20; 34,0 40x20; 78,0 8x20; ");
}
