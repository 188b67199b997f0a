// The text list: rows by id and index, the selection through clicks, keys and script methods,
// sorting against a model of its comparisons, inactive rows, and the cell size from the font.
#include "guiTestSupport.h"

#include "gui/lists/guiListKeys.h"
#include "gui/lists/guiTextListCtrl.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

namespace {

GuiEvent keyEvent(U8 code) {
    GuiEvent e;
    e.keyCode = code;
    return e;
}

// The model of a sort key: the text after `column` tabs, to the end of the row.
std::string modelColumn(const std::string& row, U32 column) {
    size_t at = 0;
    // With column 1, "d\tX\t2" gives "X\t2": later columns stay in the key and so break ties. A
    // row with too few tabs gives an empty key.
    for (U32 i = 0; i < column; i++) {
        at = row.find('\t', at);
        if (at == std::string::npos)
            return "";
        at++;
    }
    return row.substr(at);
}

} // namespace

// fitParentWidth is off so that the list's extent comes from its own cells, which the cell size
// test compares. The log starts empty for a test that calls run() first, because the callbacks
// print only on a selection or a Delete key.
class GuiTextListCtrlTest : public GuiMediaTest {
protected:
    GuiTextListCtrl* list = nullptr;

    void SetUp() override {
        GuiMediaTest::SetUp();
        makeCanvas();
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = \"DejaVu Sans\"; fontSize = 14; };"
            "new GuiControl(Frame) { extent = \"300 200\"; new GuiTextListCtrl(L) { fitParentWidth = false; }; };"
            "function L::onSelect(%this, %id, %text) { echo(\"select\" SPC %id SPC %text); }"
            "function L::onDeleteKey(%this, %id) { echo(\"delete\" SPC %id); }"
            "Canvas.setContent(Frame);");
        list = find<GuiTextListCtrl>("L");
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        list = nullptr;
        GuiMediaTest::TearDown();
    }
    // Copies the texts in their present order, so the result stays valid after the list changes.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (U32 i = 0; i < list->getNumEntries(); i++)
            out.push_back(list->entry(i).text);
        return out;
    }
    // Drops earlier output, sends the key straight to the list and returns what that one key
    // printed. It also requires the list to use the key, even when nothing is printed.
    std::string press(U8 code) {
        log();
        EXPECT_TRUE(list->onKeyDown(keyEvent(code)));
        return log();
    }
};

TEST_F(GuiTextListCtrlTest, AddRowReturnsTheOldCountAndInsertsWithoutMovingTheSelection) {
    EXPECT_EQ(run("echo(L.addRow(5, \"five\"));"), "0\n");
    run("L.setSelectedRow(0);");
    // The old count is returned, 1 here, although the row goes in at index 0. It is not the index
    // of the new row.
    EXPECT_EQ(run("echo(L.addRow(6, \"six\", 0));"), "1\n");
    EXPECT_EQ(rows(), (std::vector<std::string>{"six", "five"}));
    // The selection is kept as an index. Row 0 was "five" and is now "six".
    EXPECT_EQ(list->getSelectedRow(), 0);
    // Past the end appends.
    run("L.addRow(7, \"seven\", 99);");
    EXPECT_EQ(rows().back(), "seven");
    EXPECT_EQ(run("echo(L.rowCount() SPC L.getRowId(1) SPC L.getRowNumById(7) SPC L.getRowTextById(6));"),
              "3 5 2 six\n");
    // Index 3 is one past the last row and is treated like -1: a text lookup gives an empty
    // string, an id or row lookup -1. findTextIndex ignores case, so "SEVEN" finds row 2.
    EXPECT_EQ(run("echo(L.getRowText(-1) @ \"|\" @ L.getRowId(-1) @ \"|\" @ L.getRowText(3) @ \"|\" @ "
                  "L.getRowNumById(42) @ \"|\" @ L.getRowTextById(42) @ \"|\" @ L.findTextIndex(\"SEVEN\"));"),
              "|-1||-1||2\n");
}

TEST_F(GuiTextListCtrlTest, NegativeInsertIndexInsertsAtTheFront_DecidedDeviation) {
    run("L.addRow(1, \"a\"); L.addRow(2, \"b\"); L.addRow(3, \"c\", -4);");
    // The index -4 is neither an append nor an error: "c" becomes row 0.
    EXPECT_EQ(rows(), (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(GuiTextListCtrlTest, RemovingAnyRowClearsTheSelection) {
    run("L.addRow(1, \"a\"); L.addRow(2, \"b\"); L.addRow(3, \"c\"); L.setSelectedById(3);");
    EXPECT_EQ(list->getSelectedRow(), 2);
    run("L.removeRowById(1);");
    // The selected row itself remains and merely moves from 2 to 1, yet the selection is dropped.
    EXPECT_EQ(list->getSelectedRow(), -1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"b", "c"}));
    run("L.setSelectedRow(0); L.removeRow(5);");
    EXPECT_EQ(list->getSelectedRow(), 0); // nothing removed
    // Only "b" with id 2 is left after the removal. setRowById appends a row for the unknown id 9
    // and replaces the text of the known id 2.
    run("L.removeRow(1); L.setRowById(9, \"nine\"); L.setRowById(2, \"B\");");
    EXPECT_EQ(rows(), (std::vector<std::string>{"B", "nine"}));
    run("L.clear();");
    EXPECT_EQ(list->getNumEntries(), 0u);
    EXPECT_EQ(run("echo(L.getSelectedId() SPC L.getSelectedRow());"), "-1 -1\n");
}

TEST_F(GuiTextListCtrlTest, SortsFollowAModelOfTheirComparisons) {
    // column is the first column compared; numeric picks sortNumerical instead of the text sort.
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        U32 column;
        bool numeric, increasing;
    } cases[] = {
        {"text by column 1, later columns break ties", {"b\tx", "a\ty", "c", "d\tX\t2", "e\tx\t1"}, 1, false, true},
        {"text decreasing", {"pear", "Apple", "fig", "apple2", "Fig"}, 0, false, false},
        {"numbers: 10, 9, 100", {"10", "9", "100"}, 0, true, true},
        {"numbers with letters and columns", {"a\t3", "b\t-2.5", "c\tzz", "d\t10", "e"}, 1, true, true},
        {"numbers decreasing", {"1.5", "20", "3", "x", "-7"}, 0, true, false},
    };
    for (const Case& c : cases) {
        run("L.clear();");
        for (U32 i = 0; i < c.texts.size(); i++)
            list->addEntry(i, c.texts[i].c_str());
        if (c.numeric)
            list->sortNumerical(c.column, c.increasing);
        else
            list->sort(c.column, c.increasing);
        const std::vector<std::string> got = rows();
        // Comparing sorted copies shows that the sort lost, doubled or changed no row. Order alone
        // would not reveal that.
        std::vector<std::string> sortedGot = got, sortedIn = c.texts;
        std::sort(sortedGot.begin(), sortedGot.end());
        std::sort(sortedIn.begin(), sortedIn.end());
        EXPECT_EQ(sortedGot, sortedIn) << c.what;
        // Each neighbour pair is in order under the model (ties in any order).
        auto key = [&](const std::string& a, const std::string& b) {
            const std::string x = modelColumn(a, c.column), y = modelColumn(b, c.column);
            S32 r;
            if (c.numeric) {
                // atof reads a text without a number as 0. In the fourth case the keys are 3,
                // -2.5, 0, 10 and 0, so "b" comes first, "c" and "e" follow in either order, then
                // "a" and "d".
                const F32 d = F32(std::atof(x.c_str())) - F32(std::atof(y.c_str()));
                r = d < 0 ? -1 : d > 0 ? 1 : 0;
            } else {
                r = strcasecmp(x.c_str(), y.c_str());
            }
            return c.increasing ? r : -r;
        };
        // Starts at 1 because each row is compared with the one before it.
        for (U32 i = 1; i < got.size(); i++)
            EXPECT_LE(key(got[i - 1], got[i]), 0) << c.what << ": " << got[i - 1] << " before " << got[i];
    }
    run("L.clear(); L.addRow(1, \"10\"); L.addRow(2, \"9\"); L.addRow(3, \"100\"); L.sortNumerical(0);");
    // The script method sorts upwards when no direction is given.
    EXPECT_EQ(rows(), (std::vector<std::string>{"9", "10", "100"}));
    run("L.sort(0, false);");
    // As texts, "9" is greater than "100", and "100" greater than "10", so decreasing order
    // differs from the numeric one.
    EXPECT_EQ(rows(), (std::vector<std::string>{"9", "100", "10"}));
}

TEST_F(GuiTextListCtrlTest, DownStepsWithoutOnSelectWhilePageDownSelectsThroughTheGrid) {
    run("L.addRow(10, \"ten\"); L.addRow(11, \"eleven\"); L.addRow(12, \"twelve\");");
    // With nothing selected, Down takes row 0 silently.
    EXPECT_EQ(press(GuiInput::KeyDown), "");
    EXPECT_EQ(list->getSelectedRow(), 0);
    // Page Down is also tried from no selection, so its output can be compared with Down's from
    // the same start.
    run("L.clearSelection();");
    EXPECT_EQ(press(GuiInput::KeyPageDown), "select 10 ten\n");
    EXPECT_EQ(press(GuiListKeys::End), "");
    EXPECT_EQ(list->getSelectedRow(), 2);
    EXPECT_EQ(press(GuiInput::KeyDown), "");
    EXPECT_EQ(list->getSelectedRow(), 2);
    EXPECT_EQ(press(GuiInput::KeyUp), "");
    EXPECT_EQ(list->getSelectedRow(), 1);
    // The key only reports the id. The row stays, and setValue finds "eleven" again further down.
    EXPECT_EQ(press(GuiListKeys::Delete), "delete 11\n");
    run("L.AltCommand = \"echo(\\\"alt\\\");\";");
    EXPECT_EQ(press(GuiInput::KeyReturn), "alt\n");
    EXPECT_EQ(press(GuiListKeys::Home), "");
    EXPECT_EQ(list->getSelectedRow(), 0);
    // Selections through the script run onSelect and then Command.
    run("L.Command = \"echo(\\\"command\\\" SPC ($ThisControl == L.getId()));\";");
    EXPECT_EQ(run("L.setSelectedById(12);"), "select 12 twelve\ncommand 1\n");
    // setValue looks a row up by its text without regard to case, and getValue gives the text as
    // stored.
    EXPECT_EQ(run("L.setValue(\"ELEVEN\"); echo(L.getValue());"), "select 11 eleven\ncommand 1\neleven\n");
    // An unknown text clears the selection and runs neither onSelect nor Command.
    EXPECT_EQ(run("L.setValue(\"none\"); echo(L.getSelectedRow());"), "-1\n");
}

TEST_F(GuiTextListCtrlTest, InactiveRowsLoseTheSelectionYetCanBeClicked) {
    run("L.addRow(1, \"one\"); L.addRow(2, \"two\"); L.setSelectedById(2);");
    EXPECT_EQ(run("L.setRowActive(2, false); echo(L.isRowActive(2) SPC L.isRowActive(1) SPC L.getSelectedRow());"),
              "0 1 -1\n");
    // Deactivating a row that is not selected leaves the selection.
    run("L.setSelectedRow(0); L.setRowActive(2, true); L.setRowActive(2, false);");
    EXPECT_EQ(list->getSelectedRow(), 0);
    GuiEvent e;
    // One cell height plus 2 is two pixels into the second row, the inactive one.
    e.mousePoint = list->localToGlobalCoord(Point2I(5, list->getGridCellSize().y + 2));
    e.mouseClickCount = 1;
    log();
    list->onMouseDown(e);
    EXPECT_EQ(log(), "select 2 two\n");
    EXPECT_EQ(list->getSelectedRow(), 1);
}

TEST_F(GuiTextListCtrlTest, CellSizeFollowsTheFontAndTheWidestRow) {
    GFont* font = list->font();
    ASSERT_NE(font, nullptr);
    // The cell height is the font height plus 2, and 8 is added to the widest row.
    EXPECT_EQ(list->getGridCellSize(), Point2I(9, S32(font->getHeight()) + 2)); // empty list: 1 + 8
    // A row measuring 120 pixels (its second column starts at 120 and is empty) gets 128.
    run("L.columns = \"0 120\"; L.addRow(1, \"a\t\");");
    EXPECT_EQ(list->getRowWidth(list->entry(0)), 120u);
    EXPECT_EQ(list->getGridCellSize().x, 128);
    // Hidden columns and text past the last listed column do not count.
    run("L.columns = \"0 -1\"; L.setRowById(1, \"i\tWWWWWWWWWWWW\tWWWWWWWWWWWWW\");");
    EXPECT_EQ(list->getGridCellSize().x, S32(font->getStrWidth("i")) + 8);
    // With a single row the whole list is exactly one cell in size.
    EXPECT_EQ(list->getExtent(), Point2I(list->getGridCellSize().x, list->getGridCellSize().y));
}
