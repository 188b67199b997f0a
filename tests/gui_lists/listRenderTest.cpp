// The lists drawn through the GL emulation and the software graphics processor, compared with
// goldens: the cell grid with row and column headers, a selected and a hovered cell, bounded by
// an update rectangle; the text list with columns, a selected and an inactive row and rows cut by
// the update rectangle; the tree view with connectors, expanders, class icons, a selected row and
// a hovered expander.
#include "guiTestSupport.h"
#include "treeViewSupport.h"

#include "gfx/dgl.h"
#include "gui/lists/guiArrayCtrl.h"
#include "gui/lists/guiTextListCtrl.h"
#include "gui/lists/guiTreeViewCtrl.h"

#include <string>

// An object whose class name has its own icon.
class Sky : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(Sky)
};
IMPLEMENT_CLASS_RECORD(Sky);

namespace {

class HeaderGrid : public GuiArrayCtrl {
public:
    void setup(Point2I header, Point2I cell, Point2I size) {
        mHeaderDim = header;
        mCellSize = cell;
        setSize(size);
    }
    void pick(Point2I selected, Point2I hovered) {
        mSelectedCell = selected;
        mMouseOverCell = hovered;
    }
};

} // namespace

class ListRenderTest : public GuiRenderTest {};

TEST_F(ListRenderTest, CellGridWithHeadersGolden) {
    makeCanvas();
    run("new GuiControlProfile(GuiDefaultProfile) { border = true; borderColor = \"90 90 200 255\"; };"
        "new GuiControl(Root) { extent = \"640 480\"; new GuiControl(Box) { position = \"4 4\"; extent = \"200 120\"; }; };"
        "Canvas.setContent(Root);");
    auto* grid = new HeaderGrid;
    ASSERT_TRUE(grid->registerObject());
    find<GuiControl>("Box")->addObject(grid);
    grid->setup(Point2I(20, 12), Point2I(30, 16), Point2I(5, 6));
    grid->pick(Point2I(1, 2), Point2I(3, 4));
    dglDrawRectFill(RectI(0, 0, 220, 130), ColorI(240, 240, 240, 255));
    // Rows past the update rectangle's bottom edge are not drawn; the last drawn row is cut.
    const RectI update(4, 4, 180, 90);
    dglSetClipRect(update);
    grid->onRender(grid->localToGlobalCoord(Point2I(0, 0)), update);
    EXPECT_TRUE(looksLike("cell_grid", 220, 130));
}

TEST_F(ListRenderTest, TextListSelectionColumnsAndClippedRowsGolden) {
    makeCanvas();
    run("new GuiControlProfile(GuiDefaultProfile) { fontType = \"DejaVu Sans\"; fontSize = 14; "
        "  fontColor = \"20 20 20 255\"; fontColorHL = \"255 255 255 255\"; fontColorNA = \"150 150 150 255\"; "
        "  fillColorHL = \"40 80 200 255\"; borderColorHL = \"10 30 120 255\"; };"
        "new GuiControl(Root) { extent = \"640 480\"; new GuiControl(Box) { position = \"4 4\"; extent = \"220 120\"; "
        "  new GuiTextListCtrl(L) { columns = \"0 90\"; clipColumnText = true; fitParentWidth = false; }; }; };"
        "Canvas.setContent(Root);"
        "L.addRow(1, \"Ruy Lopez\t1.e4 e5 2.Nf3 Nc6 3.Bb5\");"
        "L.addRow(2, \"Sicilian Najdorf variation\t1.e4 c5\");"
        "L.addRow(3, \"French\t1.e4 e6\");"
        "L.addRow(4, \"Caro-Kann\t1.e4 c6\");"
        "L.addRow(5, \"Pirc\t1.e4 d6\");"
        "L.addRow(6, \"Alekhine\t1.e4 Nf6\");"
        "L.setRowActive(4, false); L.setSelectedById(2);");
    auto* list = find<GuiTextListCtrl>("L");
    ASSERT_NE(list, nullptr);
    dglDrawRectFill(RectI(0, 0, 240, 130), ColorI(235, 235, 225, 255));
    // The update rectangle cuts the fifth row in half and leaves out the sixth.
    const Point2I origin = list->localToGlobalCoord(Point2I(0, 0));
    const S32 rowH = list->getGridCellSize().y;
    const RectI update(origin.x, origin.y, 220, rowH * 4 + rowH / 2);
    dglSetClipRect(update);
    list->onRender(origin, update);
    EXPECT_TRUE(looksLike("text_list", 240, 130));
}

TEST_F(ListRenderTest, TreeViewConnectorsIconsAndSelectionGolden) {
    TextureHandle art = texture("treeArt", treetest::treeArt());
    std::vector<TextureHandle> icons;
    std::string list;
    for (U32 i = 0; i < 30; i++) {
        const std::string name = "ti" + std::to_string(i);
        icons.push_back(texture(name.c_str(), treetest::iconArt(i)));
        list += (i ? ":" : "") + name;
    }
    makeCanvas();
    run("new GuiControlProfile(GuiDefaultProfile) { fontType = \"DejaVu Sans\"; fontSize = 14; };"
        "new GuiControlProfile(TreeProfile) { fontType = \"DejaVu Sans\"; fontSize = 14; bitmap = \"treeArt\"; "
        "  fontColor = \"10 10 10 255\"; fontColorHL = \"200 0 0 255\"; fontColorNA = \"230 230 150 255\"; "
        "  fontColorSEL = \"255 255 255 255\"; fillColorHL = \"40 80 200 255\"; };"
        "function T::onDefineIcons(%this) { %this.buildIconTable(\"" +
        list +
        "\"); return true; }"
        "new GuiControl(Root) { extent = \"640 480\"; new GuiScrollCtrl(Scroll) { extent = \"300 300\"; "
        "  new GuiTreeViewCtrl(T) { profile = TreeProfile; }; }; };"
        "Canvas.setContent(Root);"
        "new SimGroup(World) { new SimGroup(Props) { new ScriptObject(Rock); new ScriptObject(Pawn); }; "
        "  new SimGroup(Empty); };");
    auto* sky = new Sky;
    ASSERT_TRUE(sky->registerObject("TheSky"));
    find<SimGroup>("World")->addObject(sky);
    auto* tree = find<GuiTreeViewCtrl>("T");
    ASSERT_NE(tree, nullptr);
    run("T.open(World); T.buildVisibleTree(false);"
        "T.expandItem(1); T.buildVisibleTree(false);"
        "T.expandItem(T.findItemByObjectId(Props.getId())); T.buildVisibleTree(false);"
        "T.insertItem(T.findItemByObjectId(Rock.getId()), \"note\", \"\", \"\", 5, 6);"
        "T.selectItem(T.findItemByObjectId(Rock.getId()));");
    // The class icons the items chose: group 1, sky 23, the default 29.
    EXPECT_EQ(tree->getItem(tree->findItemByObjectId(S32(find<SimObject>("Props")->getId())))->mIcon, 1u);
    EXPECT_EQ(tree->getItem(tree->findItemByObjectId(S32(find<SimObject>("Pawn")->getId())))->mIcon, 29u);
    const S32 skyItem = tree->findItemByObjectId(S32(find<SimObject>("TheSky")->getId()));
    ASSERT_GT(skyItem, 0);
    EXPECT_EQ(tree->getItem(skyItem)->mIcon, 23u);
    // Hover the expander of Props.
    GuiEvent move;
    move.mousePoint = tree->localToGlobalCoord(Point2I(16 + 4, 30));
    tree->onMouseMove(move);
    dglDrawRectFill(RectI(0, 0, 260, 150), ColorI(250, 250, 245, 255));
    const RectI update(0, 0, 260, 150);
    dglSetClipRect(update);
    tree->onRender(Point2I(4, 4), update);
    EXPECT_TRUE(looksLike("tree_view", 260, 150));
}
