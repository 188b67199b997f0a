// The pop-up menu on a 640 x 480 canvas: where its list opens (below, above in reverse order, or
// on the larger side with a scroll bar), choices and cancellations through injected clicks and
// keys with their callback transcripts, and the script methods.
#include "guiTestSupport.h"

#include "gui/guiScrollCtrl.h"
#include "gui/lists/guiPopUpCtrl.h"
#include "sim/simObjectPtr.h"

#include <string>

namespace {

// Fields other than the key code and modifier keep whatever a default GuiEvent holds.
GuiEvent keyEvent(U8 code, U8 modifier = 0) {
    GuiEvent e;
    e.keyCode = code;
    e.modifier = modifier;
    return e;
}

// Serves twice: as the text of the widest entry and as the string measured for the expected width,
// so the two cannot drift apart when the font changes.
const char* const kWide = "an entry text far wider than the menu itself";

} // namespace

// The script callbacks and the command each echo a line, so a test reads the order of events from
// log() or from the text run() returns. The command also prints whether $ThisControl was the menu
// while it ran: "command 1" means it was.
class GuiPopUpMenuCtrlTest : public GuiMediaTest {
protected:
    // Found by name and not owned. A test whose script deletes the menu must set this to null or
    // look it up again.
    GuiPopUpMenuCtrl* menu = nullptr;
    // Row heights are derived from this value, so the geometry checks hold for whatever height the
    // loaded font reports.
    S32 fontHeight = 0;

    void SetUp() override {
        GuiMediaTest::SetUp();
        makeCanvas();
        // The functions are defined before setContent, which stands last, so nothing the menu does
        // once it is on the canvas can miss them.
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; canKeyFocus = true; fontType = \"DejaVu Sans\"; fontSize = 14; };"
            "new GuiControl(Frame) { extent = \"640 480\"; "
            "  new GuiPopUpMenuCtrl(M) { position = \"100 10\"; extent = \"120 20\"; variable = \"$menuValue\"; "
            "    command = \"echo(\\\"command\\\" SPC ($ThisControl == M.getId()));\"; }; };"
            "function M::onSelect(%this, %id, %text) { echo(\"select\" SPC %id SPC %text); }"
            "function M::onCancel(%this) { echo(\"cancel\"); }"
            "Canvas.setContent(Frame);");
        menu = find<GuiPopUpMenuCtrl>("M");
        ASSERT_NE(menu, nullptr);
        // The next line reads through the font, so a missing font has to stop the test here.
        ASSERT_NE(menu->getFont(), nullptr);
        fontHeight = S32(menu->getFont()->getHeight());
    }
    void TearDown() override {
        menu = nullptr;
        GuiMediaTest::TearDown();
    }
    // Entries "item0" .. with ids 100 + index; the last one is wide when asked.
    void fill(S32 count, bool wide = false) {
        // Emptying first gives exactly count entries however often a test refills the menu. Ids
        // start at 100, so a check that confuses an id with a row index fails.
        menu->clear();
        for (S32 i = 0; i < count; i++) {
            // fill(40, true) makes "item0" to "item38" with ids 100 to 138, and the wide text with
            // id 139.
            const std::string text = (wide && i == count - 1) ? kWide : "item" + std::to_string(i);
            menu->addEntry(text.c_str(), 100 + i, 0);
        }
    }
    // Moves the menu and keeps its 120 x 20 extent, which the expected bounds count on.
    void place(S32 x, S32 y) { menu->resize(Point2I(x, y), menu->getExtent()); }
    // The centre of a list row in canvas coordinates.
    Point2I rowPoint(S32 row) {
        GuiPopUpTextListCtrl* list = menu->popupList();
        // The list must be open, since its pointer is used unchecked. With cells 20 high, row 2
        // gives a local y of 2 * 20 + 10 = 50, the middle of the row.
        return list->localToGlobalCoord(Point2I(10, row * list->getGridCellSize().y + list->getGridCellSize().y / 2));
    }
};

// Every case opens the list by script, compares the popup controls with the expected geometry and
// row order, then closes it again.
TEST_F(GuiPopUpMenuCtrlTest, OpensBelowAboveReversedOrOnTheLargerSideWithABar) {
    // The list is as wide as its widest text plus 10. The scroll control's expected bounds are one
    // less than that, or 20 more and one less, so wideWidth + 19, when the bar is shown.
    const S32 wideWidth = S32(menu->getFont()->getStrWidth(kWide)) + 10;
    // A menu at y 100 ends at 120, leaving 360 below and 100 above, so 40 entries open downwards:
    // top 120, height 355. At y 300 there are 300 above and 160 below, so they open upwards: top
    // 4, height 295, ending at 299 just over the menu. At x 500 the wide list is shifted left
    // until its right side meets the menu's at 620.
    struct Case {
        const char* what;
        S32 x, y, count;
        bool wide;
        bool reversed;
        // Expected scroll control bounds; the height -1 stands for the unscrolled list's height.
        S32 left, top, width, height;
    } cases[] = {
        {"fits below", 100, 10, 5, false, false, 100, 30, 119, -1},
        {"fits below, widened by the widest text", 100, 10, 5, true, false, 100, 30, wideWidth - 1, -1},
        {"fits only above: reversed", 100, 440, 5, false, true, 100, -2, 119, -1},
        {"neither, more room above", 100, 300, 40, false, true, 100, 4, 119, 295},
        {"neither, more room above, wide: bar 20 wider", 100, 300, 40, true, true, 100, 4, wideWidth + 19, 295},
        {"neither, more room below, wide", 100, 100, 40, true, false, 100, 120, wideWidth + 19, 355},
        {"wide at the right edge moves left", 500, 100, 40, true, false, 500 - (wideWidth + 20 - 120), 120,
         wideWidth + 19, 355},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.count, c.wide);
        place(c.x, c.y);
        // Each row takes the font height plus 3, and the list 2 more. With a font 16 high, 5
        // entries need 5 * 19 + 2 = 97.
        const S32 listHeight = c.count * (fontHeight + 3) + 2;
        const S32 height = c.height < 0 ? listHeight : c.height;
        // A top of -2 in the table stands for a list that ends one pixel above the menu. At y 440
        // with a list height of 97 that is 440 - 97 - 1 = 342.
        const S32 top = c.top == -2 ? c.y - listHeight - 1 : c.top;
        run("M.forceOnAction();");
        ASSERT_TRUE(menu->isOpen());
        GuiScrollCtrl* scroll = menu->popupScroll();
        GuiPopUpTextListCtrl* list = menu->popupList();
        // The checks below read through these pointers, so they must all exist first.
        ASSERT_TRUE(scroll && list && menu->popupBackground());
        EXPECT_EQ(scroll->getBounds(), RectI(c.left, top, c.width, height));
        // The background covers the whole canvas, which is how a click beside the list can be
        // noticed at all.
        EXPECT_EQ(menu->popupBackground()->getBounds(), RectI(0, 0, 640, 480));
        // Keys have to reach the list, not the menu, while it is open.
        EXPECT_EQ(Canvas->getFirstResponder(), list);
        // A reversed list shows entry base - row. With 5 entries the base is 4, so row 0 shows
        // entry 4 (id 104) and row 4 shows entry 0 (id 100), next to the menu.
        EXPECT_EQ(menu->getReverseBase(), c.reversed ? c.count - 1 : 0);
        ASSERT_EQ(list->getNumEntries(), U32(c.count));
        for (S32 row = 0; row < c.count; row++)
            EXPECT_EQ(S32(list->entry(U32(row)).id), 100 + (c.reversed ? c.count - 1 - row : row)) << row;
        // The table gives a fixed height just for the lists that did not fit, and those are the
        // ones that need the bar.
        EXPECT_EQ(scroll->vBarShown(), c.height >= 0);
        run("M.forceClose();");
        // Closing leaves the popup controls alive until the next event step. Running it here lets
        // the next case start without them.
        Sim::advanceTime(0);
    }
}

TEST_F(GuiPopUpMenuCtrlTest, ClicksKeysAndOutsideClicksGiveTheirTranscripts) {
    // Cases with y 10 open the list downwards, those with y 440 open it upwards and reversed.
    struct Case {
        const char* what;
        S32 y;
        // "row N" clicks list row N, "outside" clicks the background, others are keys.
        const char* action;
        // The command runs after onSelect and also after onCancel, so a script cannot take the
        // command alone as proof of a choice.
        const char* transcript;
        const char* shown;
        // 0 is what getSelected gives when nothing is chosen.
        S32 selected;
    } cases[] = {
        {"below: click row 2", 10, "row 2", "select 102 item2\ncommand 1\n", "item2", 102},
        {"above: the row next to the menu is entry 0", 440, "row 4", "select 100 item0\ncommand 1\n", "item0", 100},
        {"above: the top row is the last entry", 440, "row 0", "select 104 item4\ncommand 1\n", "item4", 104},
        {"click outside cancels", 10, "outside", "cancel\ncommand 1\n", "", 0},
        {"Escape cancels", 10, "escape", "cancel\ncommand 1\n", "", 0},
        {"Down twice then Return chooses row 1", 10, "down down return", "select 101 item1\ncommand 1\n", "item1",
         101},
        {"Down then Escape still cancels", 10, "down escape", "cancel\ncommand 1\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(5);
        place(100, c.y);
        run("M.forceOnAction();");
        ASSERT_TRUE(menu->isOpen());
        // These pointers turn null when their object is deleted, which lets the end of the loop
        // ask whether the controls are gone. Plain pointers would dangle there.
        SimObjectPtr<GuiPopUpTextListCtrl> list(menu->popupList());
        SimObjectPtr<GuiScrollCtrl> scroll(menu->popupScroll());
        SimObjectPtr<GuiPopUpBackgroundCtrl> background(menu->popupBackground());
        // log() hands over the collected output and empties it, so the transcript below begins
        // with the action itself.
        log();
        const std::string action = c.action;
        // rfind with position 0 is a prefix test; "row 2" leaves "2" after the four characters
        // "row ".
        if (action.rfind("row ", 0) == 0) {
            const Point2I p = rowPoint(std::stoi(action.substr(4)));
            click(p.x, p.y);
        } else if (action == "outside") {
            // This point lies beside both the menu and the list, so the background receives the
            // click.
            click(600, 5);
        } else {
            size_t at = 0;
            // Splits the action at spaces. "down down return" gives words starting at 0, 5 and 10;
            // after the last one the position becomes 17, past the length of 16, and the loop
            // ends. The first Down marks row 0 and the second row 1, which Return then chooses.
            while (at < action.size()) {
                size_t end = action.find(' ', at);
                if (end == std::string::npos)
                    end = action.size();
                const std::string k = action.substr(at, end - at);
                // A word other than "down" and "return" is sent as Escape, so a misspelt action
                // would cancel.
                key(k == "down" ? GuiInput::KeyDown : k == "return" ? GuiInput::KeyReturn : GuiInput::KeyEscape);
                at = end + 1;
            }
        }
        EXPECT_EQ(log(), c.transcript);
        EXPECT_FALSE(menu->isOpen());
        EXPECT_EQ(std::string(menu->getText()), c.shown);
        EXPECT_EQ(menu->getSelected(), c.selected);
        // Closing gives the keyboard back to the menu, whichever way the list was closed.
        EXPECT_EQ(Canvas->getFirstResponder(), menu);
        // The children outlive the handlers that closed the list and go at the next event step.
        EXPECT_TRUE(list && scroll && background);
        Sim::advanceTime(0);
        EXPECT_FALSE(list || scroll || background);
        run("M.clear();");
    }
}

TEST_F(GuiPopUpMenuCtrlTest, SetSelectedKnownAndUnknown) {
    fill(3);
    log();
    // A known id runs onSelect but not the command, unlike a click on a row.
    EXPECT_EQ(run("M.setSelected(101);"), "select 101 item1\n");
    EXPECT_EQ(std::string(menu->getText()), "item1");
    // Here the variable holds the entry's text. After a choice in the open list it holds the id,
    // as the next test shows.
    EXPECT_EQ(run("echo($menuValue SPC M.getSelected() SPC M.getText());"), "item1 101 item1\n");
    // Id 7 belongs to no entry, which counts as a cancellation: the text is emptied, the id
    // becomes 0 and the index -1.
    EXPECT_EQ(run("M.setSelected(7);"), "cancel\ncommand 1\n");
    EXPECT_EQ(run("echo(\"[\" @ M.getText() @ \"]\" SPC M.getSelected());"), "[] 0\n");
    EXPECT_EQ(menu->getSelIndex(), -1);
}

TEST_F(GuiPopUpMenuCtrlTest, ReplaceTextOffKeepsTheShownTextYetWritesTheIdAndCallsOnSelect) {
    fill(3);
    run("M.setText(\"keep\"); M.replaceText(0); M.forceOnAction();");
    log();
    const Point2I p = rowPoint(2);
    click(p.x, p.y);
    EXPECT_EQ(log(), "select 102 item2\ncommand 1\n");
    EXPECT_EQ(run("echo(M.getText() SPC $menuValue SPC M.getSelected());"), "keep 102 102\n");
    // Lets the first list's controls go before a second list is opened.
    Sim::advanceTime(0);
    run("M.replaceText(1); M.forceOnAction();");
    const Point2I q = rowPoint(0);
    click(q.x, q.y);
    // With the text replaced again, the shown text follows the choice while the variable still
    // receives the id, 100.
    EXPECT_EQ(run("echo(M.getText() SPC $menuValue);"), "item0 100\n");
}

TEST_F(GuiPopUpMenuCtrlTest, ForceOnActionWhileOpenBuildsNoSecondList) {
    fill(3);
    run("M.forceOnAction();");
    GuiPopUpTextListCtrl* first = menu->popupList();
    run("M.forceOnAction();");
    EXPECT_EQ(menu->popupList(), first);
    log();
    // The first forceClose cancels as Escape does. The second finds the list closed and prints
    // nothing, so one cancellation is expected, not two.
    EXPECT_EQ(run("M.forceClose(); M.forceClose();"), "cancel\ncommand 1\n");
}

TEST_F(GuiPopUpMenuCtrlTest, ScrolledListShowsTheChosenEntry) {
    fill(40);
    place(100, 100);
    // Id 139 is the last of 40 entries and lies below the 355 pixels that fit, so opening has to
    // scroll down to show it.
    run("M.setSelected(139); M.forceOnAction();");
    GuiScrollCtrl* scroll = menu->popupScroll();
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->getChildRelPos().y, 0);
    run("M.forceClose();");
}

TEST_F(GuiPopUpMenuCtrlTest, ArrowKeysOnTheClosedMenuStepTheChoice) {
    fill(3);
    // The steps build on each other. With nothing chosen, Up does nothing and Down takes the first
    // entry. Up and Left go back, Right and Down go forward, and neither end wraps around. No step
    // prints "command": arrows on the closed menu run onSelect alone.
    struct Step {
        U8 key;
        const char* transcript;
        S32 selected;
    } steps[] = {
        {GuiInput::KeyUp, "", 0},
        {GuiInput::KeyDown, "select 100 item0\n", 100},
        {GuiInput::KeyUp, "", 100},
        {GuiInput::KeyRight, "select 101 item1\n", 101},
        {GuiInput::KeyDown, "select 102 item2\n", 102},
        {GuiInput::KeyDown, "", 102},
        {GuiInput::KeyLeft, "select 101 item1\n", 101},
    };
    for (const Step& s : steps) {
        log();
        menu->onKeyDown(keyEvent(s.key));
        EXPECT_EQ(log(), s.transcript);
        EXPECT_EQ(menu->getSelected(), s.selected);
    }
    EXPECT_TRUE(menu->onKeyDown(keyEvent(GuiInput::KeyReturn)));
    EXPECT_TRUE(menu->isOpen());
    run("M.forceClose();");
}

// An arrow key whose onSelect deletes the menu is used up there: nothing reaches the deleted menu
// or its parent afterwards.
TEST_F(GuiPopUpMenuCtrlTest, ArrowKeyWhoseOnSelectDeletesTheMenuIsUsedUp) {
    struct Case {
        U8 key;
        // The id chosen beforehand. Down from 100 must report 101, Up from 101 must report 100.
        const char* from;
        const char* transcript;
    } cases[] = {
        {GuiInput::KeyDown, "100", "select 101\n"},
        {GuiInput::KeyUp, "101", "select 100\n"},
    };
    for (const Case& c : cases) {
        // $deleteOnSelect stays false while setSelected prepares the start, because that call runs
        // onSelect as well and would delete the menu too early.
        run(std::string("if (isObject(M)) M.delete(); $deleteOnSelect = false;"
                        "Frame.add(new GuiPopUpMenuCtrl(M) { position = \"100 10\"; extent = \"120 20\"; });"
                        "function M::onSelect(%this, %id, %text) {"
                        "  echo(\"select\" SPC %id); if ($deleteOnSelect) %this.delete(); }"
                        "M.add(\"item0\", 100); M.add(\"item1\", 101); M.setSelected(") +
            c.from + "); $deleteOnSelect = true;");
        // The script has replaced the menu, so the old pointer is stale and the new one must be
        // fetched before use.
        menu = find<GuiPopUpMenuCtrl>("M");
        ASSERT_NE(menu, nullptr);
        log();
        EXPECT_TRUE(menu->onKeyDown(keyEvent(c.key)));
        EXPECT_EQ(log(), c.transcript);
        EXPECT_EQ(run("echo(isObject(M));"), "0\n");
    }
    menu = nullptr;
}

TEST_F(GuiPopUpMenuCtrlTest, LookupsSortAndLimits) {
    run("M.add(\"b\", 5); M.add(\"A\", 9, 3); M.add(\"c~x\", 2); M.add(\"a\", 4);");
    // findText gives an id, not an index, and minds the case: "a" finds id 4 at index 3 rather
    // than "A", and "B" finds nothing, so -1.
    EXPECT_EQ(run("echo(M.size() SPC M.findText(\"a\") SPC M.findText(\"B\") SPC M.getTextById(2) SPC "
                  "\"[\" @ M.getTextById(77) @ \"]\" SPC M.getSelected());"),
              "4 4 -1 c~x [] 0\n");
    // The character after the tilde becomes the accelerator, and the tilde stays in the stored
    // text.
    EXPECT_EQ(menu->entry(2).accelerator, U16('x'));
    EXPECT_EQ(menu->entry(0).accelerator, 0);
    menu->sort();
    // "b" and "c~x" take the last two places. The order between "A" and "a" is left open.
    EXPECT_EQ(std::string(menu->entry(3).text), "c~x");
    EXPECT_EQ(std::string(menu->entry(2).text), "b");
    // Entry texts keep 255 characters.
    menu->addEntry(std::string(300, 'z').c_str(), 50, 0);
    EXPECT_EQ(std::string(menu->getTextById(50)), std::string(255, 'z'));
    // Scheme colours: missing numbers are 0; a colour text keeps 63 characters.
    const std::string late = "10 20" + std::string(58, ' ') + "30";
    run("M.addScheme(3, \"1 2 3\", \"" + late + "\", \"7\"); M.addScheme(0, \"9 9 9\", \"9\", \"9\");");
    ColorI c;
    ASSERT_TRUE(menu->getFontColor(c, 9, false, false));
    EXPECT_EQ(c, ColorI(1, 2, 3, 255));
    ASSERT_TRUE(menu->getFontColor(c, 9, false, true));
    EXPECT_EQ(c, ColorI(10, 20, 0, 255));
    // Selected wins over the mouse being over the entry: the third colour is given, not the
    // second.
    ASSERT_TRUE(menu->getFontColor(c, 9, true, true));
    EXPECT_EQ(c, ColorI(7, 0, 0, 255));
    ASSERT_TRUE(menu->getFontColor(c, 5, true, false));
    // Entry 5 was added without a scheme. The attempt to define scheme 0 must not affect it, so it
    // uses the profile's colour.
    EXPECT_EQ(c, menu->getControlProfile()->mFontColorSEL);
    EXPECT_FALSE(menu->getFontColor(c, 1234, false, false));
    run("M.clear();");
    EXPECT_EQ(run("echo(M.size() @ \"[\" @ M.getText() @ \"]\");"), "0[]\n");
}

TEST_F(GuiPopUpMenuCtrlTest, EnumContentAppendsAndWarns) {
    // Class and field names match without regard to case. Both calls add the same three values,
    // giving 6 entries in which entry 3 repeats the id of entry 0.
    run("M.setEnumContent(\"guiscrollctrl\", \"HSCROLLBAR\"); M.setEnumContent(\"GuiScrollCtrl\", \"hScrollBar\");");
    EXPECT_EQ(menu->getNumEntries(), 6u);
    EXPECT_EQ(menu->entry(3).id, menu->entry(0).id);
    log();
    const std::string warnings = run("M.setEnumContent(\"NoSuchClass\", \"x\");"
                                     "M.setEnumContent(\"GuiScrollCtrl\", \"nope\");"
                                     "M.setEnumContent(\"GuiScrollCtrl\", \"childMargin\");");
    EXPECT_NE(warnings.find("failed to locate class rep for 'NoSuchClass'"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("failed to locate field 'nope' for class 'GuiScrollCtrl'"), std::string::npos);
    EXPECT_NE(warnings.find("field 'childMargin' is not an enumeration for class 'GuiScrollCtrl'"), std::string::npos);
    EXPECT_EQ(menu->getNumEntries(), 6u);
}

TEST_F(GuiPopUpMenuCtrlTest, GoingToSleepWhileOpenClosesTheList) {
    fill(3);
    run("M.forceOnAction();");
    log();
    // Removing the menu from its parent puts it to sleep but does not delete it, so it can still
    // be examined and has to be deleted by the script below.
    EXPECT_EQ(run("Frame.remove(M);"), "cancel\ncommand 1\n");
    EXPECT_FALSE(menu->isOpen());
    Sim::advanceTime(0);
    run("M.delete();");
    menu = nullptr;
}
