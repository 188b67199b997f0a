// The tree view through the interpreter and injected events: ids and their reuse, expansion,
// moves, removal, the selection and its callbacks, an inspector tree over live groups, drag and
// drop between sets, keys, and callbacks that delete the tree under its own feet.
#include "guiTestSupport.h"
#include "treeViewSupport.h"

#include "gui/guiScrollCtrl.h"
#include "gui/lists/guiListKeys.h"
#include "gui/lists/guiTreeViewCtrl.h"
#include "sim/simSet.h"

#include <string>
#include <vector>

namespace {

// The profile needs its bitmap, since a tree without one does not wake, and the scroll control
// lets the tree scroll to a selected item without a warning.
const char* const kTreeSetup =
    "new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = \"DejaVu Sans\"; fontSize = 14; };"
    "new GuiControlProfile(TreeProfile) { modal = true; fontType = \"DejaVu Sans\"; fontSize = 14; "
    "  bitmap = \"treeArt\"; canKeyFocus = true; fontColor = \"10 10 10 255\"; fontColorHL = \"200 0 0 255\"; "
    "  fontColorNA = \"230 230 150 255\"; fontColorSEL = \"255 255 255 255\"; fillColorHL = \"40 80 200 255\"; };"
    "new GuiControl(Frame) { extent = \"640 480\"; "
    "  new GuiScrollCtrl(Scroll) { extent = \"400 400\"; "
    "    new GuiTreeViewCtrl(T) { profile = TreeProfile; }; }; };";

// Run by the tests that check callbacks. Each callback prints a word of its own, so a transcript
// shows which ones ran, in which order and with which id.
const char* const kCallbacks =
    "function T::onSelect(%this, %id) { echo(\"select\" SPC %id); }"
    "function T::onInspect(%this, %id) { echo(\"inspect\" SPC %id); }"
    "function T::onUnSelect(%this, %id) { echo(\"unselect\" SPC %id); }"
    "function T::onAddSelection(%this, %id) { echo(\"add\" SPC %id); }"
    "function T::onRemoveSelection(%this, %id) { echo(\"remove\" SPC %id); }"
    "function T::onClearSelection(%this) { echo(\"clear\"); }"
    "function T::onDeleteSelection(%this) { echo(\"deleteSelection\"); }"
    "function T::onObjectDeleteCompleted(%this) { echo(\"deleteCompleted\"); }";

// Takes a point inside the tree and turns it into the canvas coordinates that mouse events carry,
// so tests can count rows from the tree's own top.
GuiEvent at(GuiTreeViewCtrl* tree, S32 x, S32 y, U8 modifier = 0, U8 clicks = 1) {
    GuiEvent e;
    e.mousePoint = tree->localToGlobalCoord(Point2I(x, y));
    e.modifier = modifier;
    e.mouseClickCount = clicks;
    return e;
}

GuiEvent keyEvent(U8 code, U8 modifier = 0) {
    GuiEvent e;
    e.keyCode = code;
    e.modifier = modifier;
    return e;
}

std::string shown(const GuiTreeViewCtrl::Item* item) {
    GuiTreeViewCtrl::Item::DisplayBuffer buffer;
    // Returning a string copies the text before the local buffer goes out of scope.
    return item->displayText(buffer);
}

} // namespace

// Sets up a tree T whose art and 30 icons are made in memory. Textures and onDefineIcons must be
// ready before setContent, because waking the tree reads the art and asks for the icons. Tests
// then drive it by script or by direct event calls.
class GuiTreeViewTest : public GuiMediaTest {
protected:
    // Not owned. Tests in which a callback deletes the tree must not use it afterwards.
    GuiTreeViewCtrl* tree = nullptr;

    void SetUp() override {
        GuiMediaTest::SetUp();
        // The name has to match the bitmap in the profile of kTreeSetup.
        mArt = texture("treeArt", treetest::treeArt());
        std::string icons;
        for (U32 i = 0; i < 30; i++) {
            char name[16];
            std::snprintf(name, sizeof(name), "ti%u", i);
            mIcons.push_back(texture(name, treetest::iconArt(i)));
            // Builds "ti0:ti1:" and so on up to "ti29", with colons between the names and none in
            // front, so a name's position is its icon index.
            icons += std::string(i ? ":" : "") + name;
        }
        mIconList = icons;
        makeCanvas();
        EXPECT_EQ(run(kTreeSetup), "");
        // Script functions outlive a test: every callback starts empty.
        run("function T::onWake(%this) {} function T::onSelect(%this, %id) {} function T::onInspect(%this, %id) {}"
            "function T::onUnSelect(%this, %id) {} function T::onAddSelection(%this, %id) {}"
            "function T::onRemoveSelection(%this, %id) {} function T::onClearSelection(%this) {}"
            "function T::onDeleteSelection(%this) {} function T::onObjectDeleteCompleted(%this) {}"
            "function T::onKeyDown(%this, %m, %k) {} function T::onRightMouseDown(%this, %a, %b, %c) {}"
            "function T::onInstantGroupSelected(%this, %g) {}");
        // Defined after the textures and before the tree is woken, and it stays in force for later
        // wakes too.
        run("function T::onDefineIcons(%this) { %this.buildIconTable(\"" + mIconList + "\"); return true; }");
        EXPECT_EQ(run("Canvas.setContent(Frame);"), "");
        tree = find<GuiTreeViewCtrl>("T");
        ASSERT_NE(tree, nullptr);
        // Drops what waking printed, so a test's first transcript holds its own output alone.
        log();
    }
    void TearDown() override {
        tree = nullptr;
        // The texture handles are released before the base class takes down what it set up.
        mIcons.clear();
        mArt = TextureHandle();
        GuiMediaTest::TearDown();
    }
    // Visible rows as display texts, indented by level.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        // Reads the rows of the last rebuild and causes none itself, so an expansion can be
        // pending and not show here. An item two levels down gets two spaces, as in "  leaf".
        for (auto* item : tree->visibleItems())
            out.push_back(std::string(size_t(item->mTabLevel), ' ') + shown(item));
        return out;
    }
    Point2I rowPoint(S32 row, S32 x = 60) { return Point2I(x, row * 20 + 10); }

    TextureHandle mArt;
    // Index i holds texture "ti" followed by i, so a test can compare an icon slot directly with
    // the texture expected in it.
    std::vector<TextureHandle> mIcons;
    std::string mIconList;
};

TEST_F(GuiTreeViewTest, IdsAreReusedAndRestartAfterClear) {
    // Ids begin at 1, which leaves 0 free to mean the root level as a parent and failure as a
    // result.
    EXPECT_EQ(run("echo(T.insertItem(0, \"a\"));"), "1\n");
    run("T.insertItem(0, \"b\"); T.insertItem(0, \"c\");");
    // Id 5 was never given out, which is reported differently from an id that was given out and
    // freed, tested below.
    EXPECT_EQ(run("echo(T.insertItem(5, \"x\"));"), "GuiTreeViewCtrl::insertItem: invalid parent id!\n0\n");
    // Freeing id 2 brings the count to 2, and the next insertion takes id 2 again.
    EXPECT_EQ(run("echo(T.removeItem(2) SPC T.getItemCount() SPC T.insertItem(0, \"d\") SPC T.getItemCount());"),
              "1 2 2 3\n");
    run("T.removeItem(2);");
    EXPECT_EQ(run("echo(T.insertItem(2, \"x\"));"), "GuiTreeViewCtrl::insertItem: parent item invalid!\n0\n");
    // Clearing also forgets the freed ids, so numbering starts over at 1.
    EXPECT_EQ(run("T.clear(); echo(T.getItemCount() SPC T.getFirstRootItem() SPC T.insertItem(0, \"e\"));"),
              "0 0 1\n");
    EXPECT_EQ(run("echo(T.removeItem(7));"), "0\n");
    // Id 0 is accepted here and removes everything, unlike the unknown id 7, which removes
    // nothing.
    EXPECT_EQ(run("echo(T.removeItem(0) SPC T.getItemCount());"), "1 0\n");
}

TEST_F(GuiTreeViewTest, ClassIconsComeFromTheClassName) {
    // Class names match with their exact case: "simgroup" gets icon 29, as do an empty and an
    // unknown name.
    struct Case {
        const char* className;
        U32 icon;
    } cases[] = {{"SimGroup", 1}, {"Sky", 23}, {"WaterBlock", 28}, {"Marker", 19}, {"simgroup", 29}, {"", 29},
                 {"Nothing", 29}};
    for (const Case& c : cases) {
        const S32 id = tree->insertItem(0, "x", "", c.className);
        ASSERT_NE(id, 0);
        EXPECT_EQ(tree->getItem(id)->mIcon, c.icon) << c.className;
    }
    // The seven cases took ids 1 to 7. An item inserted without a class name gets icon 29 as well.
    EXPECT_EQ(run("echo(T.insertItem(0, \"y\"));"), "8\n");
    EXPECT_EQ(tree->getItem(8)->mIcon, 29u);
}

TEST_F(GuiTreeViewTest, InsertingBelowACollapsedParentShowsOnlyAfterExpansion) {
    // Each item is the child of the one before it, with ids 1, 2 and 3.
    run("T.insertItem(0, \"top\"); T.insertItem(1, \"mid\"); T.insertItem(2, \"leaf\");");
    EXPECT_EQ(rows(), (std::vector<std::string>{"top"}));
    // Expanding a deep item expands its ancestors; the rows change at the next rebuild.
    EXPECT_EQ(run("echo(T.expandItem(2));"), "1\n");
    EXPECT_EQ(rows(), (std::vector<std::string>{"top"}));
    run("T.buildVisibleTree(false);");
    EXPECT_EQ(rows(), (std::vector<std::string>{"top", " mid", "  leaf"}));
    // Collapsing an item that is already collapsed still succeeds. The warning comes first because
    // the script evaluates the arguments before echo prints.
    EXPECT_EQ(run("echo(T.expandItem(1, false) SPC T.expandItem(1, false) SPC T.expandItem(9));"),
              "GuiTreeViewCtrl::setItemExpanded: invalid item id!\n1 1 0\n");
    run("T.buildVisibleTree(false);");
    EXPECT_EQ(rows(), (std::vector<std::string>{"top"}));
    // Forcing lists everything without changing the expansion.
    run("T.buildVisibleTree(true);");
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_FALSE(tree->getItem(1)->isExpanded());
    // The path runs from the root down to the item with the separator between names. An empty
    // separator simply joins them, and an unknown id gives an empty path.
    EXPECT_EQ(run("echo(T.getTextToRoot(3, \"/\") @ \"|\" @ T.getTextToRoot(3, \"\") @ \"|\" @ T.getTextToRoot(9, "
                  "\"/\"));"),
              "GuiTreeViewCtrl::getTextToRoot: invalid start item id!\ntop/mid/leaf|topmidleaf|\n");
    // A missing sibling gives 0 in silence, while an unknown id gives 0 with a warning.
    EXPECT_EQ(run("echo(T.getChild(1) SPC T.getParent(3) SPC T.getNextSibling(1) SPC T.getPrevSibling(9));"),
              "GuiTreeViewCtrl::getPrevSibling: invalid item id!\n2 2 0 0\n");
}

TEST_F(GuiTreeViewTest, MovesSwapSiblingsAndRefuseTheRootLevel) {
    run("T.insertItem(0, \"root\"); T.insertItem(1, \"a\"); T.insertItem(1, \"b\"); T.insertItem(1, \"c\");"
        "T.insertItem(0, \"root2\"); T.expandItem(1); T.buildVisibleTree(false);");
    // The cases run in sequence on one tree, so each expected order is the start of the next case.
    // Ids are root 1, a 2, b 3, c 4 and root2 5. Item 5 has a sibling above it and is refused all
    // the same, because it lies at the root level.
    struct Case {
        const char* script;
        const char* printed;
        std::vector<std::string> rows;
    } cases[] = {
        {"T.moveItemUp(3);", "", {"root", " b", " a", " c", "root2"}},
        {"T.moveItemDown(3);", "", {"root", " a", " b", " c", "root2"}},
        {"T.moveItemUp(2);", "GuiTreeViewCtrl::moveItemUp: Unable to move item up, bad data!\n",
         {"root", " a", " b", " c", "root2"}},
        {"T.moveItemUp(5);", "GuiTreeViewCtrl::moveItemUp: Unable to move item up, bad data!\n",
         {"root", " a", " b", " c", "root2"}},
        {"T.moveItemDown(4);", "GuiTreeViewCtrl::moveItemDown: no next sibling?\n",
         {"root", " a", " b", " c", "root2"}},
        {"T.moveItemUp(42);", "GuiTreeViewCtrl::moveItemUp: invalid item id!\n", {"root", " a", " b", " c", "root2"}},
        {"T.moveItemDown(42);", "GuiTreeViewCtrl::moveItemDown: invalid item id!\n",
         {"root", " a", " b", " c", "root2"}},
        {"T.moveItemDown(2); T.moveItemDown(2);", "", {"root", " b", " c", " a", "root2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.script), c.printed) << c.script;
        // No rebuild is asked for between the move and this check, so a move has to refresh the
        // visible rows itself.
        EXPECT_EQ(rows(), c.rows) << c.script;
    }
    // The order is now b, c, a: the first child is item 3, and before item 2 stands item 4.
    EXPECT_EQ(run("echo(T.getChild(1) SPC T.getPrevSibling(2));"), "3 4\n");
}

TEST_F(GuiTreeViewTest, RootItemsDoNotMoveDown_DecidedDeviation) {
    run("T.insertItem(0, \"a\"); T.insertItem(0, \"b\");");
    // Item 1 does have a next sibling, so the refusal comes from its being a root item.
    EXPECT_EQ(run("T.moveItemDown(1);"), "GuiTreeViewCtrl::moveItemDown: Unable to move item down, bad data!\n");
    EXPECT_EQ(rows(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(GuiTreeViewTest, RemovingAParentRemovesItsSubtree) {
    // Ids are r 1, a 2, a1 3, a2 4 and b 5. Expanding item 3 opens r and a as well.
    run("T.insertItem(0, \"r\"); T.insertItem(1, \"a\"); T.insertItem(2, \"a1\"); T.insertItem(2, \"a2\");"
        "T.insertItem(1, \"b\"); T.expandItem(3); T.buildVisibleTree(false);");
    EXPECT_EQ(tree->getItemCount(), 5);
    // Items 3 and 4 go with their parent 2, so the count drops from 5 to 2 and item 5 becomes the
    // first child of 1.
    EXPECT_EQ(run("echo(T.removeItem(2) SPC T.getItemCount() SPC T.getChild(1));"), "1 2 5\n");
    EXPECT_EQ(rows(), (std::vector<std::string>{"r", " b"}));
    // Records come back last removed first: 2 was removed after its children 4 and 3.
    EXPECT_EQ(run("echo(T.insertItem(1, \"n\") SPC T.insertItem(1, \"m\") SPC T.insertItem(1, \"o\"));"), "2 3 4\n");
    // Item 1 itself stays, and the unknown id 99 removes nothing.
    run("T.removeAllChildren(1); T.removeAllChildren(99);");
    EXPECT_EQ(tree->getItemCount(), 1);
}

TEST_F(GuiTreeViewTest, EditingAndKindMismatches) {
    run("new SimGroup(G) { new ScriptObject(Rock); };");
    // The script item inserted here is gone after open, which fills the tree from the group.
    run("T.insertItem(0, \"t\", \"v\"); T.open(G);");
    const S32 rock = find<SimObject>("Rock")->getId();
    // The tree was emptied by open: item 1 is the group, item 2 its member once expanded.
    run("T.expandItem(1); T.buildVisibleTree(false);");
    ASSERT_EQ(tree->getItemCount(), 2);
    // An inspector item has no stored text, so the text is empty with a message, but its value is
    // the object id.
    EXPECT_EQ(run("echo(T.getItemText(2) @ \"|\" @ T.getItemValue(2));"),
              "Tried to get the text for item 2, which is InspectorData!\n|" + std::to_string(rock) + "\n");
    EXPECT_EQ(run("echo(T.editItem(2, \"x\", \"y\"));"),
              "GuiTreeViewCtrl::editItem: item 2 is inspector data and may not be modified!\n0\n");
    EXPECT_EQ(run("echo(T.editItem(9, \"x\", \"y\"));"), "GuiTreeViewCtrl::editItem: invalid item id!\n0\n");
    EXPECT_EQ(run("echo(T.getItemText(9) @ \"|\" @ T.getItemValue(9));"),
              "GuiTreeViewCtrl::getItemText: invalid item id!\nGuiTreeViewCtrl::getItemValue: invalid item id!\n|\n");
    // A script item may hang below an inspector item, and unlike its parent it can be edited.
    const S32 id = tree->insertItem(2, "script", "val");
    EXPECT_EQ(run("echo(T.editItem(" + std::to_string(id) + ", \"new\", \"VAL\") SPC T.getItemText(" +
                  std::to_string(id) + ") SPC T.getItemValue(" + std::to_string(id) + "));"),
              "1 new VAL\n");
    // The walk goes through the items in id order and prints a message for each inspector item it
    // passes before reaching the match.
    EXPECT_EQ(run("echo(T.findItemByName(\"new\"));"), "Tried to get the text for item 1, which is InspectorData!\n"
                                                         "Tried to get the text for item 2, which is InspectorData!\n" +
                                                             std::to_string(id) + "\n");
    // The first match ends the walk before the script item 3.
    EXPECT_EQ(run("echo(T.findItemByObjectId(" + std::to_string(rock) + "));"), "2\n");
    // No object matches, so the walk reaches the script item and reports it. The result is -1, not
    // the 0 that other lookups give.
    EXPECT_EQ(run("echo(T.findItemByObjectId(-4));"),
              "Tried to get the object for item " + std::to_string(id) + ", which is not InspectorData!\n-1\n");
    EXPECT_EQ(shown(tree->getItem(2)), std::to_string(rock) + ": ScriptObject - Rock");
    // An object without a name shows its internal name in brackets; with neither, the line ends
    // after the class.
    run("Rock.setName(\"\"); " + std::to_string(rock) + ".internalName = \"stone\";");
    EXPECT_EQ(shown(tree->getItem(2)), std::to_string(rock) + ": ScriptObject [stone]");
    // A long internal name is shown whole, however long the line.
    const std::string longName(700, 'n');
    run(std::to_string(rock) + ".internalName = \"" + longName + "\";");
    EXPECT_EQ(shown(tree->getItem(2)), std::to_string(rock) + ": ScriptObject [" + longName + "]");
    run(std::to_string(rock) + ".internalName = \"\";");
    EXPECT_EQ(shown(tree->getItem(2)), std::to_string(rock) + ": ScriptObject");
}

TEST_F(GuiTreeViewTest, TheIconTableTakesTheListBeforeATab) {
    // Only "ti3" and "ti4" are taken. Slot 2 still holds the texture that onDefineIcons gave it,
    // so "ti5" was not read.
    EXPECT_EQ(run("echo(T.buildIconTable(\"ti3:ti4\tti5:ti6\"));"), "1\n");
    EXPECT_EQ(tree->icon(0), mIcons[3].getObject());
    EXPECT_EQ(tree->icon(1), mIcons[4].getObject());
    EXPECT_EQ(tree->icon(2), mIcons[2].getObject()); // from onDefineIcons
    // Indices beyond the list keep their icons.
    run("T.buildIconTable(\"ti7\");");
    EXPECT_EQ(tree->icon(0), mIcons[7].getObject());
    EXPECT_EQ(tree->icon(1), mIcons[4].getObject());
}

TEST_F(GuiTreeViewTest, ItemTableStopsAtTheLargestSixteenBitId_DecidedDeviation) {
    // Creates the records directly, without linking them into the tree, and fills ids 1 to 32767.
    for (S32 i = 0; i < GuiTreeViewCtrl::MaxItems; i++)
        ASSERT_NE(tree->createItem(0), nullptr);
    EXPECT_EQ(tree->createItem(0), nullptr);
    // The script call fails with 0 and a message at the same limit, and the count is unchanged.
    EXPECT_EQ(run("echo(T.insertItem(0, \"over\"));"),
              "GuiTreeViewCtrl::insertItem: the tree holds 32767 items already!\n0\n");
    EXPECT_EQ(tree->getItemCount(), 32767);
    EXPECT_NE(tree->getItem(32767), nullptr);
}

// ---- selection ----

TEST_F(GuiTreeViewTest, SingleSelectionReportsInOrder) {
    run(kCallbacks);
    run("T.MultipleSelections = false; T.insertItem(0, \"a\"); T.insertItem(0, \"b\"); T.insertItem(2, \"c\");");
    // The callbacks run during the call, so their lines precede the 1 that echo prints as its
    // result.
    EXPECT_EQ(run("echo(T.selectItem(1));"), "clear\nadd 1\nselect 1\ninspect 1\n1\n");
    // Item 2 has a child and therefore runs onSelect without onInspect. The old item is reported
    // as unselected before the clear.
    EXPECT_EQ(run("T.selectItem(2);"), "unselect 1\nclear\nadd 2\nselect 2\n");
    EXPECT_EQ(tree->getSelectedItemsCount(), 1);
    // Every id in the list is followed by a space, even the last. A script item has no object, so
    // getSelectedObject gives -1.
    EXPECT_EQ(run("echo(T.getSelectedItemList() @ \"|\" @ T.getSelectedItem() @ \"|\" @ T.getSelectedObject());"),
              "2 |2|-1\n");
    // The last reported item stays after deselection.
    EXPECT_EQ(run("echo(T.selectItem(2, false) SPC T.getSelectedItem() SPC T.selectItem(77));"), "unselect 2\n1 2 0\n");
}

TEST_F(GuiTreeViewTest, MultipleSelectionsAddAgainAndKeepRemovedItems) {
    run(kCallbacks);
    run("T.insertItem(0, \"a\"); T.insertItem(0, \"b\"); T.insertItem(0, \"c\");");
    run("T.selectItem(1); T.selectItem(2);");
    // Selecting item 2 again adds a second entry for it, so the selection is 1, 2, 2 and counts 3.
    EXPECT_EQ(run("T.selectItem(2); echo(T.getSelectedItemsCount());"), "add 2\nselect 2\ninspect 2\n3\n");
    run("T.removeItem(1);");
    EXPECT_EQ(tree->getSelectedItemsCount(), 3);
    // Item 2 is reported twice because it is held twice.
    EXPECT_EQ(run("T.clearSelection(); echo(T.getSelectedItemsCount() SPC T.getSelectedItemList());"),
              "unselect 2\nunselect 2\nclear\n0 \n"); // the removed item 1 is dropped silently
    // addSelection and removeSelection run their own callbacks only, without onSelect or
    // onUnSelect, and an unknown id is passed over.
    EXPECT_EQ(run("T.addSelection(3); T.removeSelection(3); T.removeSelection(42);"), "add 3\nremove 3\n");
    EXPECT_EQ(tree->getSelectedItemsCount(), 0);
}

TEST_F(GuiTreeViewTest, RememberedSelectionReturnsAfterClearWithoutCallbacks) {
    run(kCallbacks);
    run("T.insertItem(0, \"a\"); T.insertItem(0, \"b\"); T.selectItem(2);");
    log();
    // Clearing the tree empties the live selection but not the memory that item 2 was selected.
    EXPECT_EQ(run("T.clear(); echo(T.getSelectedItemsCount() SPC T.getSelectedItem());"), "0 0\n");
    // Ids restart at 1, so "y" receives id 2 and becomes selected without a word. Callbacks here
    // would report a choice nobody made.
    EXPECT_EQ(run("T.insertItem(0, \"x\"); T.insertItem(0, \"y\");"), "");
    EXPECT_EQ(tree->getSelectedItemsCount(), 1);
    EXPECT_TRUE(tree->getItem(2)->mState & GuiTreeViewCtrl::Item::Selected);
}

TEST_F(GuiTreeViewTest, SelectingBelowCollapsedAncestorsExpandsThem) {
    run("T.insertItem(0, \"top\"); T.insertItem(1, \"mid\"); T.insertItem(2, \"leaf\");");
    // Selecting does more than expanding by hand: the ancestors open and the visible rows are
    // rebuilt within the same call.
    EXPECT_EQ(run("T.selectItem(3);"), "");
    EXPECT_EQ(rows(), (std::vector<std::string>{"top", " mid", "  leaf"}));
    EXPECT_EQ(tree->getSelectedItemsCount(), 1);
    // Without a scrolling parent a warning is written; the item is still selected.
    run("new GuiControl(Plain) { new GuiTreeViewCtrl(PlainTree) { profile = TreeProfile; }; }; Frame.add(Plain);"
        "PlainTree.insertItem(0, \"a\"); PlainTree.insertItem(1, \"b\");");
    // The message comes from selecting, which tries to scroll to the item. Both calls still report
    // success.
    EXPECT_EQ(run("echo(PlainTree.selectItem(2) SPC PlainTree.getSelectedItemsCount() SPC PlainTree.expandItem(1, true));"),
              "GuiTreeViewCtrl::scrollVisible - parent control is not a GuiScrollCtrl!\n1 1 1\n");
}

// ---- inspector mode ----

class GuiTreeInspectorTest : public GuiTreeViewTest {
protected:
    // Adds live objects for the tree to show: World holds Props, Lights and Sun1, and Props holds
    // Rock and Tree1.
    void SetUp() override {
        GuiTreeViewTest::SetUp();
        run("new SimGroup(World) { new SimGroup(Props) { new ScriptObject(Rock); new ScriptObject(Tree1); };"
            "  new SimGroup(Lights); new ScriptObject(Sun1); };");
        world = find<SimGroup>("World");
        props = find<SimGroup>("Props");
        lights = find<SimGroup>("Lights");
    }
    // The object must exist, since the result of the lookup is used unchecked.
    S32 idOf(const char* name) { return S32(find<SimObject>(name)->getId()); }
    std::string idText(const char* name) { return std::to_string(idOf(name)); }
    // Gives the tree's item number, not the object id, and -1 while no item shows the object.
    S32 itemOf(const char* name) { return tree->findItemByObjectId(idOf(name)); }
    // An object can have an item and still no visible row, when an ancestor is collapsed. That
    // gives -1 as well.
    S32 rowOfObject(const char* name) {
        for (size_t r = 0; r < tree->visibleItems().size(); r++)
            if (tree->visibleItems()[r]->mId == itemOf(name))
                return S32(r);
        return -1;
    }
    // Presses on the named object's row, drags to (x, y) and releases there.
    void drag(const char* name, S32 y) {
        const S32 row = rowOfObject(name);
        // Without a visible row the press would land at a wrong height, so the drag stops before
        // sending any event.
        ASSERT_GE(row, 0) << name;
        tree->onMouseDown(at(tree, 60, row * 20 + 10));
        tree->onMouseDragged(at(tree, 60, y));
        // Read between the drag and the release, because releasing sets the drop position back to
        // DropOnto.
        mDropSeen = tree->dragMidPoint();
        tree->onMouseUp(at(tree, 60, y));
    }
    S32 mDropSeen = -1;
    // Opens World (editable or not) and expands the named groups in order, rebuilding after each.
    void openExpanded(std::vector<const char*> groups, bool editable = true) {
        // A parent must come before its children in the list: a member gets its item when its
        // group is expanded and rebuilt, and the lookup by object id needs that item.
        run(std::string("T.open(World, ") + (editable ? "true" : "false") + "); T.buildVisibleTree(false);");
        for (const char* g : groups)
            run(std::string("T.expandItem(T.findItemByObjectId(") + g + ".getId())); T.buildVisibleTree(false);");
    }
    // Belong to the simulation, not to the fixture. After a test deletes one of these groups its
    // pointer must not be used.
    SimGroup *world = nullptr, *props = nullptr, *lights = nullptr;
};

TEST_F(GuiTreeInspectorTest, OpenShowsTheHierarchyAndKeepsExpansionOnTheObjects) {
    // Without a second argument the tree is editable.
    run("T.open(World);");
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(tree->isEditable());
    run("T.expandItem(1); T.buildVisibleTree(false);");
    const std::string p = idText("Props"), r = idText("Rock");
    // World, Props, Lights and Sun1; the members of Props are not listed yet.
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_EQ(rows()[1], " " + p + ": SimGroup - Props");
    run("T.expandItem(T.findItemByObjectId(" + p + ")); T.buildVisibleTree(false);");
    // Rock and Tree1 add two rows below Props.
    EXPECT_EQ(rows().size(), 6u);
    EXPECT_EQ(rows()[2], "  " + r + ": ScriptObject - Rock");
    // Reopening shows the same expansion; a non-set opens the root group.
    run("T.open(World, false);");
    EXPECT_FALSE(tree->isEditable());
    EXPECT_EQ(rows().size(), 6u);
    // Rock has no members to show, so the root group is opened in its place, as it is for an
    // unknown name.
    run("T.open(Rock);");
    EXPECT_EQ(tree->getItem(1)->object(), Sim::getRootGroup());
    run("T.open(NoSuchThing);");
    EXPECT_EQ(tree->getItem(1)->object(), Sim::getRootGroup());
    // Groups carry the open or closed group icon after drawing; leaves their class icon.
    EXPECT_EQ(tree->getItem(1)->mIcon, 1u);
}

TEST_F(GuiTreeInspectorTest, ANewMemberShowsWithinThirtyOnePasses) {
    run("T.open(World); T.expandItem(1); T.buildVisibleTree(false);");
    const size_t before = rows().size();
    run("World.add(new ScriptObject(Late));");
    // The object was added without telling the tree, which notices by itself on the 31st pass. The
    // test makes the passes directly, so the count is exact.
    for (S32 pass = 1; pass <= 30; pass++)
        tree->onPreRender();
    EXPECT_EQ(rows().size(), before);
    tree->onPreRender();
    EXPECT_EQ(rows().size(), before + 1);
    EXPECT_NE(itemOf("Late"), -1);
}

TEST_F(GuiTreeInspectorTest, RemovingAnItemDeletesItsObjectsButClearDoesNot) {
    run("T.open(World); T.expandItem(1); T.buildVisibleTree(false);");
    run("T.expandItem(T.findItemByObjectId(Props.getId())); T.buildVisibleTree(false);");
    run("T.clear();");
    // Emptying the tree forgets the items and leaves the objects they showed alone.
    EXPECT_NE(find<SimObject>("Props"), nullptr);
    // Props is still expanded from before, so Rock and Tree1 have items again and are part of the
    // count below.
    run("T.open(World); T.buildVisibleTree(false);");
    const S32 item = itemOf("Props");
    ASSERT_GT(item, 0);
    const S32 count = tree->getItemCount();
    run("T.removeItem(" + std::to_string(item) + ");");
    // Removing one inspector item deletes its object. Props is a group, so its members are deleted
    // with it.
    EXPECT_EQ(find<SimObject>("Props"), nullptr);
    EXPECT_EQ(find<SimObject>("Rock"), nullptr);
    // The three items are those of Props, Rock and Tree1.
    EXPECT_EQ(tree->getItemCount(), count - 3);
}

TEST_F(GuiTreeInspectorTest, StaleItemsGoWithoutDeletingWhatTheyShowed_DecidedDeviation) {
    // A set (not a group) whose members belong to another group.
    run("new SimSet(Picks); Picks.add(Rock); Picks.add(Sun1); World.add(Picks);");
    run("T.open(World); T.expandItem(1); T.buildVisibleTree(false);");
    run("T.expandItem(T.findItemByObjectId(Picks.getId())); T.buildVisibleTree(false);");
    const S32 count = tree->getItemCount();
    // The set is deleted outside the tree, and the rebuild finds its item stale. The items of its
    // two members go with it.
    run("Picks.delete(); T.buildVisibleTree(false);");
    EXPECT_NE(find<SimObject>("Rock"), nullptr);
    EXPECT_NE(find<SimObject>("Sun1"), nullptr);
    // Three items go: Picks and the two below it. The other items of Rock and Sun1 remain.
    EXPECT_EQ(tree->getItemCount(), count - 3);
}

TEST_F(GuiTreeInspectorTest, SelectionByObjectIdAndItsCallbacks) {
    run(kCallbacks);
    run("T.open(World);");
    const std::string rock = idText("Rock"), props = idText("Props");
    // Not shown yet: only remembered, then selected once an item shows it.
    EXPECT_EQ(run("T.addSelection(" + rock + ");"), "");
    EXPECT_EQ(tree->getSelectedItemsCount(), 0);
    openExpanded({"World", "Props"});
    EXPECT_EQ(tree->getSelectedItemsCount(), 1);
    // onUnSelect receives the object id when the item shows an object.
    EXPECT_EQ(run("T.clearSelection();"), "unselect " + rock + "\nclear\n");
    // A group reports onSelect alone; a leaf onSelect then onInspect, with object ids.
    EXPECT_EQ(run("T.selectItem(" + props + ");"), "add " + std::to_string(itemOf("Props")) + "\nselect " + props + "\n");
    EXPECT_EQ(run("T.selectItem(" + rock + "); echo(T.getSelectedObject());"),
              "add " + std::to_string(itemOf("Rock")) + "\nselect " + rock + "\ninspect " + rock + "\n" + rock + "\n");
    // Locking marks the objects of selected inspector items.
    run("T.lockSelection();");
    EXPECT_TRUE(find<SimObject>("Rock")->isLocked());
    run("T.lockSelection(false);");
    EXPECT_FALSE(find<SimObject>("Rock")->isLocked());
    // addChildSelectionByValue matches without case; the value of an inspector item is its id.
    run("T.clearSelection();");
    log();
    // Searches below the item given and adds the match through onAddSelection alone, without
    // onSelect.
    EXPECT_EQ(run("T.addChildSelectionByValue(" + std::to_string(itemOf("Props")) + ", \"" + rock + "\");"),
              "add " + std::to_string(itemOf("Rock")) + "\n");
    // Neither a value nobody has nor an unknown item prints anything.
    EXPECT_EQ(run("T.addChildSelectionByValue(1, \"zz\"); T.addChildSelectionByValue(99, \"zz\");"), "");
}

// Objects remembered before any row shows them are selected by the rebuild that brings their
// rows, each once, the last row of that rebuild first; later rebuilds change nothing.
TEST_F(GuiTreeInspectorTest, RememberedObjectsAreSelectedByTheRebuildThatShowsThem) {
    // Lists the reported ids in the order the tree holds them and checks that each item also
    // carries the Selected flag, so list and flags agree.
    auto selection = [&] {
        std::vector<S32> ids;
        for (const auto* item : tree->selectedItems()) {
            ids.push_back(item->reportId());
            EXPECT_TRUE(item->mState & GuiTreeViewCtrl::Item::Selected);
        }
        return ids;
    };
    // The tree is still empty, so all three ids can only be remembered.
    run("T.addSelection(Sun1.getId()); T.addSelection(Lights.getId()); T.addSelection(Rock.getId());");
    EXPECT_EQ(tree->getSelectedItemsCount(), 0);
    openExpanded({"World"});
    // The rows are World, Props, Lights, Sun1. Taken from the end, Sun1 comes before Lights. Rock
    // has no row yet and stays remembered.
    EXPECT_EQ(selection(), (std::vector<S32>{idOf("Sun1"), idOf("Lights")}));
    openExpanded({"World", "Props"});
    // Reopening first brings back Sun1 and Lights. Rock appears in the later rebuild that expands
    // Props and is placed in front of them.
    EXPECT_EQ(selection(), (std::vector<S32>{idOf("Rock"), idOf("Sun1"), idOf("Lights")}));
    run("T.buildVisibleTree(false);");
    EXPECT_EQ(selection(), (std::vector<S32>{idOf("Rock"), idOf("Sun1"), idOf("Lights")}));
}

TEST_F(GuiTreeInspectorTest, DeleteSelectionDeletesChildrenAndOnlyDeselectsTheRoot) {
    run(kCallbacks);
    run("T.open(World); T.expandItem(1); T.buildVisibleTree(false);");
    const std::string rock = idText("Rock");
    const S32 lightsItem = itemOf("Lights");
    // Item 1 is World, the root item, and is selected first so that both kinds are in one
    // selection.
    run("T.selectItem(1); T.selectItem(" + std::to_string(lightsItem) + ");");
    log();
    // onDeleteSelection runs before anything is touched, and onObjectDeleteCompleted after the
    // objects are dealt with. In between, the item selected last is reported first.
    EXPECT_EQ(run("T.deleteSelection();"), "deleteSelection\nunselect " + idText("Lights") + "\nunselect " +
                                               idText("World") + "\ndeleteCompleted\n");
    EXPECT_EQ(find<SimObject>("Lights"), nullptr);
    EXPECT_NE(find<SimObject>("World"), nullptr);
    EXPECT_EQ(tree->getSelectedItemsCount(), 0);
    EXPECT_EQ(run("echo(T.getSelectedItemList());"), "\n");
}

TEST_F(GuiTreeInspectorTest, DeleteSelectionAfterClearDeletesOnlyRememberedObjects_DecidedDeviation) {
    // An item whose id equals Rock's object id is selected, then the tree is emptied: the
    // remembered item id must not delete Rock. Sun1, remembered as an object id, goes.
    const S32 rock = idOf("Rock");
    // Item numbers stop at MaxItems, so the clash below can be built only if Rock's object id is
    // within that range.
    ASSERT_LT(rock, S32(GuiTreeViewCtrl::MaxItems));
    // Ids are given out from 1 upwards, so the last item created carries the same number as Rock's
    // object id.
    for (S32 i = 0; i < rock; i++)
        ASSERT_NE(tree->createItem(0), nullptr);
    EXPECT_TRUE(tree->setItemSelected(rock, true));
    // clear turns the selected item into a remembered number, and addSelection adds an object id
    // beside it. The deletion must tell the two apart.
    run("T.clear(); T.addSelection(" + idText("Sun1") + "); T.deleteSelection();");
    EXPECT_NE(find<SimObject>("Rock"), nullptr);
    EXPECT_EQ(find<SimObject>("Sun1"), nullptr);
}

// ---- pointer ----

TEST_F(GuiTreeViewTest, ClicksSelectToggleAndRunTheCommand) {
    run(kCallbacks);
    run("T.altCommand = \"echo(\\\"alt\\\");\";"
        "T.insertItem(0, \"parent\"); T.insertItem(1, \"child\"); T.insertItem(0, \"other\");");
    // The child is hidden, since its parent starts collapsed.
    ASSERT_EQ(rows().size(), 2u);
    // The expander of a collapsed parent: expands without selecting.
    EXPECT_EQ(run(""), "");
    // At the root level x 8 falls on the expander and x 40 on the text.
    tree->onMouseDown(at(tree, 8, 10));
    EXPECT_EQ(log(), "");
    EXPECT_EQ(rows(), (std::vector<std::string>{"parent", " child", "other"}));
    // Plain click on text: clears and selects.
    tree->onMouseDown(at(tree, 40, 30));
    EXPECT_EQ(log(), "clear\nadd 2\nselect 2\ninspect 2\n");
    // Ctrl-click adds, Ctrl-click on a selected item removes.
    tree->onMouseDown(at(tree, 40, 50, GuiInput::ModCtrl));
    // Adding with Ctrl reports onAddSelection alone, while a plain click goes through the whole
    // selection with its clear and onSelect.
    EXPECT_EQ(log(), "add 3\n");
    tree->onMouseDown(at(tree, 40, 30, 0x04));
    EXPECT_EQ(log(), "remove 2\n");
    // A double click on the text runs the command; on the expander it does not.
    tree->onMouseDown(at(tree, 40, 50, 0, 2));
    // The second click changes no selection, so the command is all that is printed. Item 3 remains
    // selected, as the later "unselect 3" shows.
    EXPECT_EQ(log(), "alt\n");
    tree->onMouseDown(at(tree, 8, 10, 0, 2));
    EXPECT_EQ(log(), "");
    EXPECT_EQ(rows(), (std::vector<std::string>{"parent", "other"}));
    // With fullRowSelect a click on a parent's text selects and toggles it.
    run("T.fullRowSelect = true;");
    tree->onMouseDown(at(tree, 40, 10));
    // The parent reports onSelect without onInspect, and its child row is back because the same
    // click expanded it.
    EXPECT_EQ(log(), "unselect 3\nclear\nadd 1\nselect 1\n");
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(GuiTreeViewTest, ShiftClickAddsTheRangeFromTheLastSelected) {
    run(kCallbacks);
    for (int i = 0; i < 6; i++)
        tree->insertItem(0, ("row" + std::to_string(i)).c_str());
    // Fixes the start of the range. Item ids are one more than row numbers, so this is row 1.
    run("T.selectItem(2);");
    log();
    tree->onMouseMove(at(tree, 40, 5 * 20 + 10));
    tree->onMouseDown(at(tree, 40, 5 * 20 + 10, GuiInput::ModShift));
    // Row 5 is item 6, so the range from item 2 adds items 3 to 6, and with item 2 five are
    // selected.
    EXPECT_EQ(log(), "add 3\nadd 4\nadd 5\nadd 6\n");
    EXPECT_EQ(tree->getSelectedItemsCount(), 5);
    // Backwards from the newest (6) to row 0: only the unselected ones.
    tree->onMouseMove(at(tree, 40, 10));
    tree->onMouseDown(at(tree, 40, 10, GuiInput::ModShift));
    // The way back from item 6 passes items 5 to 2, which are selected already and neither
    // reported nor added again.
    EXPECT_EQ(log(), "add 1\n");
}

TEST_F(GuiTreeViewTest, RightButtonPassesTheItemAndPoint) {
    run("function T::onRightMouseDown(%this, %id, %pt, %obj) { echo(%id @ \"|\" @ %pt @ \"|\" @ %obj); }");
    run("T.insertItem(0, \"a\");");
    // The callback is given canvas coordinates as "x y", not a point inside the tree. The object
    // is empty because a script item shows none.
    const Point2I p = tree->localToGlobalCoord(Point2I(30, 10));
    tree->onRightMouseDown(at(tree, 30, 10));
    EXPECT_EQ(log(), "1|" + std::to_string(p.x) + " " + std::to_string(p.y) + "|\n");
    // Below the last row there is no item to name, so the script is not called.
    tree->onRightMouseDown(at(tree, 30, 300));
    EXPECT_EQ(log(), "");
}

TEST_F(GuiTreeViewTest, HitZonesFollowTheRowLayout) {
    run("T.insertItem(0, \"p\"); T.insertItem(1, \"child text\"); T.expandItem(1); T.buildVisibleTree(false);");
    // Rows are 20 high: y 10 is the parent and y 30 the child. At x 5 the parent already has its
    // image, while the child, one level deeper, still has its indent there. Both rows end at 40,
    // so y 75 hits nothing.
    struct Case {
        Point2I local;
        bool hit;
        U32 flags;
    } cases[] = {
        {{5, 30}, true, GuiTreeViewCtrl::OnRow | GuiTreeViewCtrl::OnIndent},
        {{20, 30}, true, GuiTreeViewCtrl::OnRow | GuiTreeViewCtrl::OnImage}, // image 0 of the art is 16 wide
        {{40, 30}, true, GuiTreeViewCtrl::OnRow | GuiTreeViewCtrl::OnText},
        {{5, 10}, true, GuiTreeViewCtrl::OnRow | GuiTreeViewCtrl::OnImage},
        {{-3, 10}, false, 0},
        {{5, 75}, false, 0},
    };
    for (const Case& c : cases) {
        // Both are filled in by hitTest. On a miss flags must be 0, so it has to be written in
        // that case too.
        GuiTreeViewCtrl::Item* item;
        U32 flags;
        EXPECT_EQ(tree->hitTest(tree->localToGlobalCoord(c.local), item, flags), c.hit) << c.local.x << "," << c.local.y;
        EXPECT_EQ(flags, c.flags) << c.local.x << "," << c.local.y;
    }
}

// ---- drag and drop ----

TEST_F(GuiTreeInspectorTest, DraggingMovesObjectsBetweenSets) {
    openExpanded({"World", "Props", "Lights"});
    // Rows: World, Props, Rock, Tree1, Lights, Sun1.
    ASSERT_EQ(rows().size(), 6u);
    // Rock onto Lights (middle of its row): it changes groups and stays selected.
    run("T.selectItem(" + std::to_string(itemOf("Rock")) + ");");
    // Lights is row 4, and 10 is the middle of a row 20 high, which means onto the item rather
    // than above or below it.
    drag("Rock", 4 * 20 + 10);
    EXPECT_EQ(mDropSeen, GuiTreeViewCtrl::DropOnto);
    EXPECT_TRUE(lights->isMember(find<SimObject>("Rock")));
    EXPECT_FALSE(props->isMember(find<SimObject>("Rock")));
    // The tree moves the item together with the object, without waiting for a later refresh.
    EXPECT_EQ(tree->getItem(itemOf("Rock"))->mParent, tree->getItem(itemOf("Lights")));
    EXPECT_EQ(tree->getSelectedItemsCount(), 1);

    // Lights onto Rock, its own descendant: refused.
    run("T.clearSelection(); T.selectItem(" + std::to_string(itemOf("Lights")) + ");");
    // The row is looked up afresh, since the drop before changed the order. Moving Lights into its
    // own member would close a loop.
    drag("Lights", rowOfObject("Rock") * 20 + 10);
    EXPECT_TRUE(world->isMember(lights));
    EXPECT_TRUE(lights->isMember(find<SimObject>("Rock")));
    // A refused drop resets the drop position too, so the next drag starts clean.
    EXPECT_EQ(tree->dragMidPoint(), GuiTreeViewCtrl::DropOnto);

    // Sun1 above Props (upper part of its row): first in World.
    run("T.clearSelection(); T.selectItem(" + std::to_string(itemOf("Sun1")) + ");");
    // 2 pixels into the row is in its upper part, so the drop goes before Props and also changes
    // the order inside World.
    drag("Sun1", rowOfObject("Props") * 20 + 2);
    EXPECT_EQ(mDropSeen, GuiTreeViewCtrl::DropAbove);
    EXPECT_EQ(world->at(0), find<SimObject>("Sun1"));
    EXPECT_EQ(world->at(1), props);
    EXPECT_EQ(tree->dragMidPoint(), GuiTreeViewCtrl::DropOnto);

    // Tree1 below Lights' last child (Rock), Lights not being a root item: after Lights, in World.
    run("T.clearSelection(); T.selectItem(" + std::to_string(itemOf("Tree1")) + ");");
    // 18 of 20 pixels is the lower part of the row. Rock ends the members of Lights, so the object
    // goes behind Lights rather than into it.
    drag("Tree1", rowOfObject("Rock") * 20 + 18);
    EXPECT_EQ(mDropSeen, GuiTreeViewCtrl::DropBelow);
    EXPECT_TRUE(world->isMember(find<SimObject>("Tree1")));
    EXPECT_FALSE(props->isMember(find<SimObject>("Tree1")));
    EXPECT_EQ(tree->getItem(itemOf("Tree1"))->mPrevious, tree->getItem(itemOf("Lights")));
}

TEST_F(GuiTreeInspectorTest, DropsNeedAnEditableTreeAndNeverReachTheRootLevel) {
    // The tree is opened with editing off, so the same gesture that moves Rock elsewhere must
    // leave it in Props.
    openExpanded({"World", "Props"}, false);
    run("T.selectItem(" + std::to_string(itemOf("Rock")) + ");");
    drag("Rock", rowOfObject("Lights") * 20 + 10);
    EXPECT_TRUE(props->isMember(find<SimObject>("Rock")));
    // Editable, but dropping above the root item would put Rock at the root level.
    openExpanded({"World", "Props"});
    run("T.selectItem(" + std::to_string(itemOf("Rock")) + ");");
    // y 22 is the upper part of row 1.
    drag("Rock", 20 + 2); // above Props: allowed, the first row is not involved
    EXPECT_EQ(world->at(0), find<SimObject>("Rock"));
    // The drag does mark a place above the first row, as the check below sees, but the release
    // carries nothing out.
    drag("Rock", 2); // on the first row: nothing
    EXPECT_EQ(mDropSeen, GuiTreeViewCtrl::DropAbove);
    EXPECT_EQ(tree->getItem(itemOf("Rock"))->mParent->object(), world);
}

TEST_F(GuiTreeViewTest, DragToItemOffDropsIntoTheLeafsParent) {
    run("T.insertItem(0, \"root\"); T.insertItem(1, \"g\"); T.insertItem(2, \"leaf\"); T.insertItem(1, \"x\");"
        "T.expandItem(2); T.expandItem(1); T.buildVisibleTree(false);");
    // Opening is what makes the tree editable. The clear that follows drops the items and keeps
    // that setting, so script items can be dragged.
    tree->open(static_cast<SimSet*>(nullptr), true); // editable, over the root group
    run("T.clear(); T.insertItem(0, \"root\"); T.insertItem(1, \"g\"); T.insertItem(2, \"leaf\");"
        "T.insertItem(1, \"x\"); T.expandItem(2); T.buildVisibleTree(false); T.DragToItemAllowed = false;");
    ASSERT_EQ(rows(), (std::vector<std::string>{"root", " g", "  leaf", " x"}));
    // Ids restarted with the clear, so item 4 is "x" in row 3.
    run("T.selectItem(4);");
    tree->onMouseDown(at(tree, 60, 3 * 20 + 10));
    tree->onMouseDragged(at(tree, 60, 2 * 20 + 10));
    tree->onMouseUp(at(tree, 60, 2 * 20 + 10));
    // The drop was on the middle of "leaf". Since dropping onto items is off, "x" becomes its
    // sibling, placed before it, instead of its child.
    EXPECT_EQ(rows(), (std::vector<std::string>{"root", " g", "  x", "  leaf"}));
}

TEST_F(GuiTreeViewTest, DropsThatWouldReachTheRootLevelAreRefused_DecidedDeviation) {
    tree->open(static_cast<SimSet*>(nullptr), true);
    run("T.clear(); T.insertItem(0, \"a\"); T.insertItem(1, \"a1\"); T.insertItem(1, \"a2\"); T.insertItem(0, \"b\");"
        "T.expandItem(1); T.buildVisibleTree(false);");
    ASSERT_EQ(rows(), (std::vector<std::string>{"a", " a1", " a2", "b"}));
    struct Case {
        // toY is a height inside the tree: 78 is the lower and 62 the upper part of row 3, and 30
        // the middle of row 1.
        S32 selected, fromRow, toY;
    } cases[] = {
        {2, 1, 3 * 20 + 18}, // a1 below the root item b
        {2, 1, 3 * 20 + 2},  // a1 above b
        {4, 3, 1 * 20 + 10}, // the root item b onto a1
    };
    for (const Case& c : cases) {
        run("T.clearSelection(); T.selectItem(" + std::to_string(c.selected) + ");");
        tree->onMouseDown(at(tree, 60, c.fromRow * 20 + 10));
        tree->onMouseDragged(at(tree, 60, c.toY));
        tree->onMouseUp(at(tree, 60, c.toY));
        // Every case must leave the order untouched, so the same row numbers serve all of them.
        EXPECT_EQ(rows(), (std::vector<std::string>{"a", " a1", " a2", "b"})) << c.selected << " to " << c.toY;
    }
}

// ---- keys ----

TEST_F(GuiTreeViewTest, ArrowKeysWalkTheTree) {
    run("T.insertItem(0, \"a\"); T.insertItem(1, \"a1\"); T.insertItem(1, \"a2\"); T.insertItem(0, \"b\");");
    // The steps follow each other from item 1. Up on the first row is not used. Right expands a,
    // then goes to its first child; Down walks to 3 and 4 and is not used at the end. Left goes to
    // the parent, then collapses it, and the last Right expands it again.
    struct Case {
        U8 key;
        bool used;
        S32 selected;
    } cases[] = {
        {GuiInput::KeyUp, false, 1},   {GuiInput::KeyRight, true, 1}, {GuiInput::KeyRight, true, 2},
        {GuiInput::KeyDown, true, 3},  {GuiInput::KeyDown, true, 4},  {GuiInput::KeyDown, false, 4},
        {GuiInput::KeyUp, true, 3},    {GuiInput::KeyLeft, true, 1},  {GuiInput::KeyLeft, true, 1},
        {GuiInput::KeyRight, true, 1},
    };
    run("T.selectItem(1);");
    for (const Case& c : cases) {
        // The return value matters at both ends of the list, where the key is left for others to
        // handle.
        EXPECT_EQ(tree->onKeyDown(keyEvent(c.key)), c.used) << int(c.key);
        ASSERT_EQ(tree->getSelectedItemsCount(), 1);
        EXPECT_EQ(tree->selectedItems().front()->mId, c.selected) << int(c.key);
    }
    // After Left on the expanded a it collapses: rows a, b.
    // With two items selected, the arrows are consumed and change nothing.
    run("T.addSelection(4);");
    EXPECT_TRUE(tree->onKeyDown(keyEvent(GuiInput::KeyDown)));
    EXPECT_EQ(tree->getSelectedItemsCount(), 2);
}

TEST_F(GuiTreeViewTest, OtherKeysReachTheScriptAndReturnRunsTheCommand) {
    run("function T::onKeyDown(%this, %mods, %key) { echo(\"key\" SPC %mods SPC %key); }"
        "T.altCommand = \"echo(\\\"alt\\\");\"; T.insertItem(0, \"a\");");
    EXPECT_TRUE(tree->onKeyDown(keyEvent(GuiInput::KeyReturn)));
    // Return is handled by the tree itself: the script's onKeyDown prints nothing.
    EXPECT_EQ(log(), "alt\n");
    tree->onKeyDown(keyEvent(GuiListKeys::letter('Q')));
    EXPECT_EQ(log(), "key 0 " + std::to_string(GuiListKeys::letter('Q')) + "\n");
}

TEST_F(GuiTreeInspectorTest, AltArrowsMoveObjectsWhenEditable) {
    openExpanded({"World", "Props"});
    // The item keeps its number while it moves, so this value stays usable after each step.
    const S32 tree1 = itemOf("Tree1");
    run("T.selectItem(" + std::to_string(tree1) + ");");
    // Alt+Up swaps Tree1 before Rock, in the group too.
    EXPECT_TRUE(tree->onKeyDown(keyEvent(GuiInput::KeyUp, GuiInput::ModAlt)));
    // The check is on the group, not the rows: the key must reorder the objects themselves.
    EXPECT_EQ(props->at(0), find<SimObject>("Tree1"));
    // Alt+Left outdents into World, right after Props.
    EXPECT_TRUE(tree->onKeyDown(keyEvent(GuiInput::KeyLeft, GuiInput::ModAlt)));
    EXPECT_TRUE(world->isMember(find<SimObject>("Tree1")));
    EXPECT_FALSE(props->isMember(find<SimObject>("Tree1")));
    EXPECT_EQ(tree->getItem(tree1)->mPrevious, tree->getItem(itemOf("Props")));
    // Alt+Right indents it back under Props, at the end.
    EXPECT_TRUE(tree->onKeyDown(keyEvent(GuiInput::KeyRight, GuiInput::ModAlt)));
    EXPECT_TRUE(props->isMember(find<SimObject>("Tree1")));
    EXPECT_EQ(props->last(), find<SimObject>("Tree1"));
    // Alt+Left on a child of the root item does nothing.
    run("T.clearSelection(); T.selectItem(" + std::to_string(itemOf("Props")) + ");");
    // Moving Props out of World would put it at the root level. The key counts as used even so.
    EXPECT_TRUE(tree->onKeyDown(keyEvent(GuiInput::KeyLeft, GuiInput::ModAlt)));
    EXPECT_TRUE(world->isMember(props));
}

TEST_F(GuiTreeInspectorTest, DeleteKeyDeletesTheSelection) {
    run("T.open(World); T.expandItem(1); T.buildVisibleTree(false);");
    run("T.selectItem(" + std::to_string(itemOf("Sun1")) + ");");
    EXPECT_TRUE(tree->onKeyDown(keyEvent(GuiListKeys::Delete)));
    EXPECT_EQ(find<SimObject>("Sun1"), nullptr);
    // With this switch off the key leaves Lights alone, although it is selected.
    run("T.DeleteObjectAllowed = false; T.selectItem(" + std::to_string(itemOf("Lights")) + ");");
    tree->onKeyDown(keyEvent(GuiListKeys::Delete));
    EXPECT_NE(find<SimObject>("Lights"), nullptr);
}

// ---- callbacks that delete the tree ----

TEST_F(GuiTreeViewTest, CallbacksMayDeleteOrEmptyTheTree) {
    // Each case installs one callback that removes the tree or its items in the middle of an
    // action. Getting through the action without touching what is gone is the point, and survival
    // of T is the result checked.
    struct Case {
        const char* callback;
        const char* action;
        // True when the callback only empties or refills the tree, false when it deletes the
        // control.
        bool treeSurvives;
    } cases[] = {
        {"function T::onSelect(%this, %id) { %this.delete(); }", "T.selectItem(2);", false},
        {"function T::onAddSelection(%this, %id) { %this.clear(); }", "T.selectItem(2);", true},
        {"function T::onUnSelect(%this, %id) { %this.delete(); }", "T.selectItem(1); T.clearSelection();", false},
        {"function T::onUnSelect(%this, %id) { %this.removeItem(0); }",
         "T.selectItem(1); T.selectItem(2); T.deleteSelection();", true},
        {"function T::onDeleteSelection(%this) { %this.delete(); }", "T.selectItem(2); T.deleteSelection();", false},
        {"function T::onClearSelection(%this) { %this.clear(); T.insertItem(0, \"again\"); }",
         "T.selectItem(1); T.clearSelection(); T.selectItem(1);", true},
    };
    for (const Case& c : cases) {
        // The case before may have deleted T, so each one starts with a new control under the same
        // name. The fixture's own pointer is stale from here on.
        run("if (isObject(T)) T.delete();"
            "Scroll.add(new GuiTreeViewCtrl(T) { profile = TreeProfile; });");
        // Replaces the empty function of the same name for this case only.
        run(c.callback);
        run("T.insertItem(0, \"a\"); T.insertItem(1, \"b\"); T.expandItem(1);");
        run(c.action);
        // Looked up by name, because a pointer could not tell whether the object still exists.
        EXPECT_EQ(find<GuiTreeViewCtrl>("T") != nullptr, c.treeSurvives) << c.callback;
        // Script functions would otherwise carry over into the next case and delete its tree too.
        run("function T::onSelect(%this, %id) {} function T::onAddSelection(%this, %id) {}"
            "function T::onUnSelect(%this, %id) {} function T::onDeleteSelection(%this) {}"
            "function T::onClearSelection(%this) {}");
    }
    // Clicking an item whose selection deletes the tree.
    run("if (isObject(T)) T.delete(); Scroll.add(new GuiTreeViewCtrl(T) { profile = TreeProfile; });"
        "function T::onInspect(%this, %id) { %this.delete(); } T.insertItem(0, \"a\");");
    GuiTreeViewCtrl* t = find<GuiTreeViewCtrl>("T");
    // Selecting the leaf runs onInspect, which deletes the tree inside this call. After it, t must
    // not be used.
    t->onMouseDown(at(t, 40, 10, 0, 2));
    EXPECT_EQ(find<GuiTreeViewCtrl>("T"), nullptr);
    run("function T::onInspect(%this, %id) {}");
}

TEST_F(GuiTreeViewTest, MethodsRefuseOtherObjects) {
    run("new ScriptObject(NotATree);");
    // The tree's methods are called on a ScriptObject and on a plain control. The output has to
    // name the method that was refused.
    const std::string out = run("NotATree.insertItem(0, \"a\"); Frame.open(Frame); echo(Frame.getItemCount());");
    EXPECT_NE(out.find("insertItem"), std::string::npos) << out;
    // An unknown parent, a negative id and a word in place of a number must pass without harm to
    // the tree, which still shows Frame.
    run("T.open(Frame); T.insertItem(99, \"x\"); T.selectItem(-5); T.removeSelection(\"junk\");");
    EXPECT_EQ(tree->getItem(1)->object(), find<SimObject>("Frame"));
}

TEST_F(GuiTreeViewTest, ATreeWhoseProfileHasNoBitmapDoesNotWake) {
    run("new GuiControlProfile(NoArt) { fontType = \"DejaVu Sans\"; fontSize = 14; };"
        "Frame.add(new GuiTreeViewCtrl(Bare) { profile = NoArt; });");
    // Frame is on the canvas, so adding the control wakes it at once. The wake fails, and the
    // control no longer exists afterwards.
    EXPECT_EQ(find<GuiTreeViewCtrl>("Bare"), nullptr);
}

TEST_F(GuiTreeViewTest, WakingEmptiesTheTreeAndAsksForIcons) {
    run("function T::onWake(%this) { echo(\"wake\"); %this.insertItem(0, \"fresh\"); }"
        "function T::onDefineIcons(%this) { echo(\"icons\"); %this.buildIconTable(\"" +
        mIconList + "\"); return true; }");
    run("T.insertItem(0, \"old\");");
    // The script's onWake runs once, after the tree is emptied, so what it inserts stays.
    EXPECT_EQ(run("Canvas.setContent(new GuiControl(Other)); Canvas.setContent(Frame);"), "wake\nicons\n");
    EXPECT_EQ(rows(), (std::vector<std::string>{"fresh"}));
    // The new onDefineIcons filled the table again, up to its higher slots.
    EXPECT_EQ(tree->icon(23), mIcons[23].getObject());
}

TEST_F(GuiTreeInspectorTest, AltClickPicksTheInstantGroupAndRightClickNamesTheObject) {
    // $instantGroup is compared inside the callback, so it has to be set before the callback runs.
    run("function T::onInstantGroupSelected(%this, %g) { echo(\"instant\" SPC (%g == Props.getId()) SPC "
        "($instantGroup == Props.getId())); }"
        "function T::onRightMouseDown(%this, %id, %pt, %obj) { echo(\"right\" SPC %id SPC (%obj == Rock.getId())); }");
    openExpanded({"World", "Props"});
    const S32 propsRow = rowOfObject("Props"), rockRow = rowOfObject("Rock");
    tree->onMouseDown(at(tree, 60, propsRow * 20 + 10, GuiInput::ModAlt));
    EXPECT_EQ(log(), "instant 1 1\n");
    // Alt-click picks the group without selecting its row.
    EXPECT_EQ(tree->getSelectedItemsCount(), 0);
    // A leaf object is remembered as the instant item but reports nothing.
    tree->onMouseDown(at(tree, 60, rockRow * 20 + 10, GuiInput::ModAlt));
    EXPECT_EQ(log(), "");
    tree->onRightMouseDown(at(tree, 60, rockRow * 20 + 10));
    // The callback is given both the item number and the object id, the latter empty for script
    // items.
    EXPECT_EQ(log(), "right " + std::to_string(itemOf("Rock")) + " 1\n");
}

// A tree emptied on sleep whose script onSleep deletes it hears the callback once and is not
// emptied again after it is gone.
TEST_F(GuiTreeViewTest, SleepCallbackDeletingTheTreeRunsOnce) {
    // Prints the item count before deleting, which shows whether the items are still there when
    // the script is called.
    run("T.insertItem(0, \"a\"); T.insertItem(1, \"b\");"
        "function T::onSleep(%this) { echo(\"sleeps\" SPC %this.getItemCount()); %this.delete(); }");
    // The next call deletes the tree, so the pointer is dropped before it can go stale.
    tree = nullptr;
    // Both items are present during onSleep. A single line proves that the deletion did not lead
    // to a second call.
    EXPECT_EQ(run("new GuiControl(Other); Canvas.setContent(Other);"), "sleeps 2\n");
    // Restores an empty onSleep, since script functions outlive the test and a later tree named T
    // would delete itself.
    EXPECT_EQ(run("echo(isObject(T)); Other.delete(); function T::onSleep(%this) {}"), "0\n");
}
