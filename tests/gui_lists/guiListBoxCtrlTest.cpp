// The list box: plain, control and shift clicks with the order of their callbacks, single
// selection with double clicks, the selection methods, item colours and refusals.
#include "guiTestSupport.h"

#include "gui/lists/guiListBoxCtrl.h"

#include <string>

// Holds a list box B with ten items, item0 to item9, whose script callbacks echo their arguments.
// Comparing the collected output checks which callbacks ran, with what, and in what order.
class GuiListBoxCtrlTest : public GuiMediaTest {
protected:
    GuiListBoxCtrl* box = nullptr;

    void SetUp() override {
        GuiMediaTest::SetUp();
        makeCanvas();
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = \"DejaVu Sans\"; fontSize = 14; };"
            "new GuiControl(Root) { extent = \"640 480\"; new GuiListBoxCtrl(B) { position = \"0 0\"; }; };"
            "function B::onSelect(%this, %i, %t) { echo(\"select\" SPC %i SPC %t); }"
            "function B::onUnSelect(%this, %i, %t) { echo(\"unselect\" SPC %i SPC %t); }"
            "function B::onDoubleClick(%this) { echo(\"double\"); }"
            "for ($i = 0; $i < 10; $i++) B.addItem(\"item\" @ $i);"
            "Canvas.setContent(Root);");
        box = find<GuiListBoxCtrl>("B");
        ASSERT_NE(box, nullptr);
        // Drops whatever the setup printed, so that a test starts with an empty log.
        log();
    }
    void TearDown() override {
        box = nullptr;
        GuiMediaTest::TearDown();
    }
    // Presses on a row and returns just what that press printed. The box lies at 0 0 of its root,
    // so local and canvas coordinates agree; with rows 18 high, index 3 gives y 57, which is 3
    // pixels into the row.
    std::string clickItem(S32 index, U8 modifier = 0, U8 clicks = 1) {
        GuiEvent e;
        e.mousePoint = Point2I(5, index * box->getItemSize().y + 3);
        e.modifier = modifier;
        e.mouseClickCount = clicks;
        log();
        box->onMouseDown(e);
        return log();
    }
};

TEST_F(GuiListBoxCtrlTest, PlainControlAndShiftClicksInMultipleSelection) {
    EXPECT_EQ(clickItem(3), "select 3 item3\n");
    // A plain click replaces the selection, yet the dropped item 3 gets no onUnSelect.
    EXPECT_EQ(clickItem(5), "select 5 item5\n");
    EXPECT_EQ(run("echo(B.getSelectedItems());"), "5\n");
    EXPECT_EQ(clickItem(3, GuiInput::ModCtrl), "select 3 item3\n");
    // The range runs from the last clicked item, 3, to 8. Items 3 and 5 are selected already and
    // are not reported again.
    EXPECT_EQ(clickItem(8, GuiInput::ModShift), "select 4 item4\nselect 6 item6\nselect 7 item7\nselect 8 item8\n");
    EXPECT_EQ(run("echo(B.getSelectedItems() @ \"|\" @ B.getSelCount() @ \"|\" @ B.getSelectedItem());"),
              "3 4 5 6 7 8 |6|3\n");
    // A control-click on a selected item takes it out.
    EXPECT_EQ(clickItem(4, GuiInput::ModCtrl), "unselect 4 item4\n");
    // A plain click on the lowest selected item keeps the whole selection.
    EXPECT_EQ(clickItem(3), "");
    // Six were selected and the control-click removed item 4, so five remain.
    EXPECT_EQ(box->getSelCount(), 5);
    // A plain click elsewhere starts over; its second click is a double click.
    EXPECT_EQ(clickItem(9), "select 9 item9\n");
    // Item 9 is selected already, so the second press reports the double click and no further
    // onSelect.
    EXPECT_EQ(clickItem(9, 0, 2), "double\n");
    // Below the last item: nothing.
    EXPECT_EQ(clickItem(12), "");
}

TEST_F(GuiListBoxCtrlTest, SelectionMethods) {
    // Without an end argument the range goes to the last item: 2 to 9, eight items.
    EXPECT_EQ(run("B.setCurSelRange(2); echo(B.getSelCount());"),
              "select 2 item2\nselect 3 item3\nselect 4 item4\nselect 5 item5\nselect 6 item6\nselect 7 item7\n"
              "select 8 item8\nselect 9 item9\n8\n");
    run("B.setCurSel(-1);");
    // An empty selection reads as -1 from both methods, not as an empty string.
    EXPECT_EQ(run("echo(B.getSelectedItems() SPC B.getSelectedItem());"), "-1 -1\n");
    // Items are listed by index and not in the order they were selected, with a space after each.
    EXPECT_EQ(run("B.setSelected(4); B.setSelected(1); echo(B.getSelectedItems());"),
              "select 4 item4\nselect 1 item1\n1 4 \n");
    EXPECT_EQ(run("B.setSelected(4, false);"), "unselect 4 item4\n");
    // Deleting a selected item says nothing.
    EXPECT_EQ(run("B.deleteItem(1); echo(B.getSelCount() SPC B.getItemCount() SPC B.getItemText(1));"),
              "0 9 item2\n");
    // Nine items are left, so 9 is one past the last index. getItemText then warns and returns an
    // empty text.
    EXPECT_EQ(run("B.setCurSel(42); B.deleteItem(-1); echo(B.getItemText(9) @ \"|\");"),
              "GuiListBoxCtrl::setCurSel - index out of range!\nGuiListBoxCtrl::deleteItem - index out of range!\n"
              "GuiListBoxCtrl::getItemText - index out of range!\n|\n");
    // The search ignores case unless the second argument is true. item3 sits at index 2 since
    // item1 was deleted. The warning comes first because the arguments are evaluated before echo
    // prints.
    EXPECT_EQ(run("echo(B.findItemText(\"ITEM3\") SPC B.findItemText(\"ITEM3\", true) SPC B.findItemText(\"\"));"),
              "GuiListBoxCtrl::findItemText - No Text Specified!\n2 -1 -1\n");
}

TEST_F(GuiListBoxCtrlTest, SingleSelectionDoubleClickRunsAltCommand) {
    run("B.setMultipleSelection(false); B.AltCommand = \"echo(\\\"alt\\\");\";");
    EXPECT_EQ(clickItem(2), "select 2 item2\n");
    EXPECT_EQ(clickItem(2), ""); // already selected: no onSelect
    // onDoubleClick runs before AltCommand, and the selected item is not reported again.
    EXPECT_EQ(clickItem(2, 0, 2), "double\nalt\n");
    EXPECT_EQ(clickItem(6), "select 6 item6\n");
    EXPECT_EQ(box->getSelCount(), 1);
}

TEST_F(GuiListBoxCtrlTest, ColoursAndInsertion) {
    // Both refused colours keep their items out as well: "-1 -1 -1" counts as no colour and "1 0"
    // lacks a component, so only "red" is added.
    EXPECT_EQ(run("B.clearItems(); B.addItem(\"red\", \"1 0 0\"); B.addItem(\"none\", \"-1 -1 -1\");"
                  "B.addItem(\"bad\", \"1 0\"); echo(B.getItemCount());"),
              "GuiListBoxCtrl::insertItem - cannot add NULL color\n"
              "GuiListBoxCtrl::addItem() - Invalid number of parameters for the color!\n1\n");
    // A negative index inserts at the front; past the end appends.
    run("B.insertItem(\"front\", -3); B.insertItem(\"end\", 99);");
    EXPECT_EQ(run("echo(B.getItemText(0) SPC B.getItemText(1) SPC B.getItemText(2));"), "front red end\n");
    EXPECT_EQ(box->getExtent().y, 3 * box->getItemSize().y);
    // Spaces, tabs and newlines all separate, and a run of them counts once. The blanks at both
    // ends add no empty elements, which leaves a, b and c.
    EXPECT_EQ(GuiListBoxCtrl::getStringElementCount(" a\tb \n c "), 3u);
    EXPECT_STREQ(GuiListBoxCtrl::getStringElement(" a\tb \n c ", 2), "c");
    // An index past the last element gives an empty string, not null.
    EXPECT_STREQ(GuiListBoxCtrl::getStringElement("a", 5), "");
    const std::string huge(6000, 'w');
    // An element is cut to 4095 characters, however long the input.
    EXPECT_EQ(std::strlen(GuiListBoxCtrl::getStringElement(huge.c_str(), 0)), 4095u);
}

// Every insertion sizes the rows to the widest item, also after items were deleted or renamed
// (which resize nothing themselves); clearing starts the width over.
TEST_F(GuiListBoxCtrlTest, RowWidthFollowsTheWidestItemAtEveryInsertion) {
    GFont* font = box->getControlProfile()->getFont();
    ASSERT_NE(font, nullptr);
    // Mirrors the list's own rule: the text's width in the profile's font plus 6.
    auto width = [&](const char* text) { return S32(font->getStrWidth(text)) + 6; };
    const std::string wide = "a much wider item than the others";
    // The steps share one box and build on each other, so their order matters. Deleting the wide
    // item leaves its width in place, and adding "bb" then measures what remains, "a" and "bb".
    // Likewise the renamed item counts only once "c" is inserted.
    struct Step {
        std::string script;
        S32 rowWidth;
    } steps[] = {
        {"B.clearItems(); B.addItem(\"a\");", width("a")},
        {"B.addItem(\"" + wide + "\");", width(wide.c_str())},
        {"B.deleteItem(1);", width(wide.c_str())},
        {"B.addItem(\"bb\");", std::max(width("a"), width("bb"))},
        {"B.setItemText(0, \"a rather long text\");", std::max(width("a"), width("bb"))},
        {"B.insertItem(\"c\", 0);", width("a rather long text")},
        {"B.clearItems(); B.addItem(\"d\");", width("d")},
    };
    for (const Step& step : steps) {
        run(step.script);
        EXPECT_EQ(box->getItemSize().x, step.rowWidth) << step.script;
    }
}
