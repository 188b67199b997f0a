// The extended pop-up on the 640 x 480 test canvas: where its list opens (below, above, reversed,
// scrolled), choosing with clicks and keys, categories, Escape and background presses, selection
// by id, sleep while open, callbacks that delete the pop-up, and the entry and scheme texts.
#include "guiTestSupport.h"

#include "gui/guiScrollCtrl.h"
#include "gui/lists/guiPopUpMenuCtrlEx.h"

#include <string>
#include <vector>

namespace {

const U16 KeyReturn = 3;
const U16 KeyEscape = 9;

} // namespace

// Holds a pop-up P in Root, with onSelect, onCancel and the command all echoing, so the log shows
// which of them ran and in what order. The list, its scroll control and the background exist only
// while the pop-up is open, so helpers that use popUp->list() need an open one.
class GuiPopUpMenuCtrlExTest : public GuiMediaTest {
protected:
    GuiPopUpMenuCtrlEx* popUp = nullptr;

    void SetUp() override {
        GuiMediaTest::SetUp();
        makeCanvas();
        // $choice is bound to P so that tests can see what a selection writes. Other is never
        // shown at first; it is there to replace Root and put an open pop-up to sleep.
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; canKeyFocus = true; fontType = \"DejaVu Sans\"; fontSize = 14; };"
            "new GuiControl(Root) { extent = \"640 480\"; new GuiPopUpMenuCtrlEx(P) { position = \"20 40\"; "
            "extent = \"200 20\"; variable = \"$choice\"; command = \"echo(\\\"command\\\");\"; }; };"
            "new GuiControl(Other) { extent = \"640 480\"; };"
            "function P::onSelect(%this, %id, %text) { echo(\"select\" SPC %id SPC %text); }"
            "function P::onCancel(%this) { echo(\"cancel\"); }"
            "Canvas.setContent(Root);");
        popUp = find<GuiPopUpMenuCtrlEx>("P");
        ASSERT_NE(popUp, nullptr);
    }
    void TearDown() override {
        popUp = nullptr;
        GuiMediaTest::TearDown();
    }
    // Entry i gets the id 10 + i, so an id can't be mistaken for a row or an index: fill(3) gives
    // ids 10, 11 and 12.
    void fill(int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += "P.add(\"item" + std::to_string(i) + "\", " + std::to_string(10 + i) + ");";
        run(s);
    }
    // A list row is the font's height plus 2; the click points and the scrolling check both rest
    // on this.
    S32 rowHeight() { return S32(popUp->getFont()->getHeight()) + 2; }
    // The canvas point at the middle of a list row.
    Point2I rowPoint(S32 row) {
        // Asks the open list for its origin each time, since that depends on where the list
        // opened. With rows 20 high, row 1 is aimed at 30 pixels below the origin.
        GuiPopupTextListCtrlEx* list = popUp->list();
        Point2I origin = list->localToGlobalCoord(Point2I(0, 0));
        return Point2I(origin.x + 10, origin.y + row * rowHeight() + rowHeight() / 2);
    }
    // Ids in the order the list shows them, which is what reveals a reversed list.
    std::vector<S32> listIds() {
        std::vector<S32> ids;
        for (U32 i = 0; i < popUp->list()->getNumEntries(); i++)
            ids.push_back(S32(popUp->list()->entry(i).id));
        return ids;
    }
};

TEST_F(GuiPopUpMenuCtrlExTest, ThePlacementFollowsTheRoomBelowAndAbove) {
    struct Case {
        S32 y;
        S32 entries;
        bool reverse;
        bool above;
        bool reversed;
        bool scrolled;
    };
    // Rows are about 20 px: 5 fit anywhere; 30 fit neither below 240 nor above it.
    const Case cases[] = {
        {40, 5, false, false, false, false},
        {440, 5, false, true, false, false},
        {440, 5, true, true, true, false},
        {40, 30, false, false, false, true},
        {300, 30, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("y " + std::to_string(c.y) + " entries " + std::to_string(c.entries));
        // One pop-up serves all cases, so entries, position and the reverse setting are set anew
        // each time.
        run("P.clear(); P.position = \"20 " + std::to_string(c.y) + "\"; P.reverseTextList = " +
            (c.reverse ? "1" : "0") + ";");
        fill(c.entries);
        // Selects the last entry, id 14 when there are five. Its row is then the last one, or row
        // 0 in a reversed list, so the two layouts can't be confused.
        run("P.setSelected(" + std::to_string(10 + c.entries - 1) + ");");
        run("P.forceOnAction();");
        ASSERT_TRUE(popUp->isOpen());
        GuiScrollCtrl* scroll = popUp->scroll();
        const S32 top = scroll->localToGlobalCoord(Point2I(0, 0)).y;
        const S32 height = scroll->getHeight();
        // A list above ends where the pop-up begins; one below begins at the pop-up's lower edge,
        // 20 pixels down.
        if (c.above)
            EXPECT_EQ(top + height, c.y);
        else
            EXPECT_EQ(top, c.y + 20);
        EXPECT_LE(top + height, 480);
        EXPECT_GE(top, 0);
        // Being shorter than its rows is what makes the list scroll: 30 rows of 20 pixels need
        // 600, more than the whole canvas.
        EXPECT_EQ(height < c.entries * rowHeight(), c.scrolled);
        const std::vector<S32> ids = listIds();
        EXPECT_EQ(ids.front(), c.reversed ? 10 + c.entries - 1 : 10);
        // In a reversed list this is the last entry's index, 4 for five entries; otherwise it is
        // 0.
        EXPECT_EQ(popUp->reverseNumber(), c.reversed ? c.entries - 1 : 0);
        // The selected entry's row is the list's selected cell.
        EXPECT_EQ(popUp->list()->getSelectedRow(), c.reversed ? 0 : c.entries - 1);
        run("P.forceClose();");
        EXPECT_FALSE(popUp->isOpen());
        // Closing also drops the scroll control, so pointers taken while open must not be used
        // from here on.
        EXPECT_EQ(popUp->scroll(), nullptr);
    }
}

TEST_F(GuiPopUpMenuCtrlExTest, ClickingARowChoosesItAndCallsBack) {
    fill(3);
    run("P.forceOnAction();");
    log();
    click(rowPoint(1).x, rowPoint(1).y);
    EXPECT_FALSE(popUp->isOpen());
    // onSelect runs before the command, and each runs once.
    EXPECT_EQ(log(), "select 11 item1\ncommand\n");
    // The bound variable receives the id, not the text.
    EXPECT_EQ(run("echo(P.getText() SPC P.getSelected() SPC $choice);"), "item1 11 11\n");
    // Closing gives the keyboard focus back to the pop-up; KeysOpenChooseAndCancel depends on this
    // to open it a second time.
    EXPECT_TRUE(popUp->isFirstResponder());
}

TEST_F(GuiPopUpMenuCtrlExTest, AReversedListMapsRowsBackToEntries) {
    // At y 440 only 20 pixels are left below the pop-up, too few for four rows. The reverse
    // setting takes effect because the list has to open above.
    run("P.position = \"20 440\"; P.reverseTextList = 1;");
    fill(4);
    run("P.forceOnAction();");
    ASSERT_EQ(listIds(), (std::vector<S32>{13, 12, 11, 10}));
    log();
    click(rowPoint(0).x, rowPoint(0).y);
    EXPECT_EQ(log(), "select 13 item3\ncommand\n");
    // The top row must lead back to entry 3, the last one added, and not to entry 0.
    EXPECT_EQ(popUp->selectionIndex(), 3);
}

TEST_F(GuiPopUpMenuCtrlExTest, ACategoryRowLeavesTheListOpenAndOffsetsTheOthers) {
    run("P.addCategory(\"Fruit\"); P.add(\"apple\", 1); P.add(\"pear\", 2);");
    run("P.forceOnAction();");
    EXPECT_EQ(popUp->list()->categoryRows(), 1);
    log();
    click(rowPoint(0).x, rowPoint(0).y);
    EXPECT_TRUE(popUp->isOpen());
    EXPECT_EQ(log(), "");
    // The rows are Fruit, apple and pear, so row 2 must give pear. A category takes up a row that
    // the mapping from rows to entries has to allow for.
    click(rowPoint(2).x, rowPoint(2).y);
    EXPECT_FALSE(popUp->isOpen());
    EXPECT_EQ(log(), "select 2 pear\ncommand\n");
}

TEST_F(GuiPopUpMenuCtrlExTest, KeysOpenChooseAndCancel) {
    fill(3);
    // Prints a select line of its own, which is why the log is emptied before the keys are sent.
    run("P.setSelected(11);");
    // Keys go to the first responder, so the pop-up needs the focus before the first Return.
    popUp->setFirstResponder();
    log();
    // Return on the pop-up opens; Return in the list takes the selection it has.
    EXPECT_TRUE(key(KeyReturn));
    ASSERT_TRUE(popUp->isOpen());
    // Opening moves the focus to the list, so the second Return reaches the list and not the
    // pop-up.
    EXPECT_TRUE(popUp->list()->isFirstResponder());
    EXPECT_TRUE(key(KeyReturn));
    EXPECT_FALSE(popUp->isOpen());
    EXPECT_EQ(log(), "select 11 item1\ncommand\n");
    // Escape clears the selection and cancels; the text stays.
    EXPECT_TRUE(key(KeyReturn));
    EXPECT_TRUE(key(KeyEscape));
    EXPECT_FALSE(popUp->isOpen());
    // Cancelling still runs the command, after onCancel.
    EXPECT_EQ(log(), "cancel\ncommand\n");
    // Id 0 stands for no selection while the old text remains, so the text alone does not tell
    // whether something is selected.
    EXPECT_EQ(run("echo(P.getSelected() @ \"|\" @ P.getText());"), "0|item1\n");
}

TEST_F(GuiPopUpMenuCtrlExTest, APressOnTheBackgroundKeepsTheOpeningSelection) {
    fill(3);
    run("P.setSelected(12);");
    run("P.forceOnAction();");
    log();
    // This point lies outside both the pop-up, which covers x 20 to 220, and its short list, so
    // the press lands on the background.
    click(600, 400);
    EXPECT_FALSE(popUp->isOpen());
    EXPECT_TRUE(popUp->backgroundCancelled());
    // The entry selected at opening is reported again, as if it had been chosen, and onCancel does
    // not run.
    EXPECT_EQ(log(), "select 12 item2\ncommand\n");
}

TEST_F(GuiPopUpMenuCtrlExTest, SelectingAnUnknownIdCancelsAndRunsTheCommandUnlessMinusOne) {
    fill(2);
    struct Case {
        const char* id;
        const char* printed;
    };
    // Selecting a known id from script calls onSelect without the command. An unknown id cancels
    // and runs the command, and -1 cancels silently as far as the command goes.
    const Case cases[] = {{"11", "select 11 item1\n"}, {"99", "cancel\ncommand\n"}, {"-1", "cancel\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Gives each case a selection to start from; what this prints is not compared.
        run("P.setSelected(11);");
        EXPECT_EQ(run(std::string("P.setSelected(") + c.id + ");"), c.printed);
    }
    // Here the text is emptied too, unlike after Escape, where it stays.
    EXPECT_EQ(run("echo(P.getSelected() @ \"|\" @ P.getText() @ \"|\");"), "0||\n");
    // Without entries the first selection cancels as well.
    run("P.clear();");
    EXPECT_EQ(run("P.setFirstSelected();"), "cancel\ncommand\n");
}

TEST_F(GuiPopUpMenuCtrlExTest, SleepingWhileOpenClosesWithTheUsualSteps) {
    fill(3);
    run("P.setSelected(10);");
    run("P.forceOnAction();");
    // SimObjectPtr turns null when its object is deleted, so these can be tested after the close,
    // where plain pointers would dangle.
    SimObjectPtr<GuiControl> list(popUp->list()), scroll(popUp->scroll()), background(popUp->background());
    // Replacing the content puts P to sleep. The callbacks show up in this run's output, so the
    // close is finished before setContent returns to the script.
    EXPECT_EQ(run("Canvas.setContent(Other);"), "select 10 item0\ncommand\n");
    EXPECT_FALSE(popUp->isOpen());
    EXPECT_FALSE(list);
    EXPECT_FALSE(scroll);
    EXPECT_FALSE(background);
    EXPECT_EQ(run("echo($choice);"), "10\n");
}

TEST_F(GuiPopUpMenuCtrlExTest, CallbacksMayDeleteThePopUpOrReopenIt) {
    fill(3);
    // Replaces the echoing callback, so choosing a row now deletes the pop-up while it is still
    // handling the choice.
    run("function P::onSelect(%this, %id, %text) { %this.delete(); }");
    run("P.forceOnAction();");
    click(rowPoint(1).x, rowPoint(1).y);
    // Looked up by name because popUp already points at a deleted object; the member is cleared
    // next.
    EXPECT_EQ(Sim::findObject("P"), nullptr);
    popUp = nullptr;

    // P is gone, so a second pop-up is made. Its onCancel opens it again from inside the close,
    // which works only if the old list is fully let go before the callback runs.
    run("new GuiPopUpMenuCtrlEx(Q) { extent = \"100 20\"; }; Root.add(Q); Q.add(\"a\", 1); Q.add(\"b\", 2);"
        "function Q::onCancel(%this) { %this.forceOnAction(); }"
        "Q.forceOnAction();");
    auto* q = find<GuiPopUpMenuCtrlEx>("Q");
    ASSERT_TRUE(q && q->isOpen());
    // Escape closes; the cancel callback opens a fresh list at once.
    EXPECT_TRUE(key(KeyEscape));
    EXPECT_TRUE(q->isOpen());
    ASSERT_NE(q->list(), nullptr);
    // Deletes the pop-up while its list is open, so that path runs as well.
    run("Q.delete();");
}

TEST_F(GuiPopUpMenuCtrlExTest, OpeningTwiceDoesNothing) {
    fill(2);
    run("P.forceOnAction();");
    GuiPopupTextListCtrlEx* first = popUp->list();
    run("P.forceOnAction();");
    // The same pointer shows that the second call kept the open list instead of building another.
    EXPECT_EQ(popUp->list(), first);
    run("P.forceClose();");
}

TEST_F(GuiPopUpMenuCtrlExTest, EntryTextsGiveTextsAndColourBoxes) {
    struct Case {
        std::string text;
        std::string stored;
        bool box;
        ColorI colour;
    };
    // Text is cut at the first bar even when no box results, as "Half" and "Bare" show. Box values
    // wrap to 8 bits: 256, 257 and -1 become 0, 1 and 255. In the two long cases 249 + 6 is
    // exactly 255 and keeps all three numbers, while 252 + 6 is 258 and loses the last ones.
    const Case cases[] = {
        {"Red|255|0|0", "Red", true, ColorI(255, 0, 0, 255)},
        {"Wrap|256|257|-1", "Wrap", true, ColorI(0, 1, 255, 255)},
        {"Half|10|20", "Half", false, ColorI()},
        {"Bare|", "Bare", false, ColorI()},
        {"a\t\tb", "a\t\tb", false, ColorI()},
        {std::string(300, 'x'), std::string(255, 'x'), false, ColorI()},
        // The cut comes first: a box whose numbers fall past 255 characters is lost.
        {std::string(249, 'y') + "|1|2|3", std::string(249, 'y'), true, ColorI(1, 2, 3, 255)},
        {std::string(252, 'z') + "|1|2|3", std::string(252, 'z'), false, ColorI()},
    };
    S32 id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        popUp->addEntry(c.text.c_str(), id, 0);
        // New entries go to the end, so the last one is the entry just added.
        const GuiPopUpMenuCtrlEx::Entry& e = popUp->entry(popUp->getNumEntries() - 1);
        EXPECT_EQ(std::string(e.buf), c.stored);
        EXPECT_EQ(e.usesColorBox, c.box);
        ColorI got;
        // The lookup goes by id, which is why each case gets an id of its own.
        EXPECT_EQ(popUp->getColoredBox(got, id), c.box);
        if (c.box) {
            EXPECT_EQ(got, c.colour);
        }
        id++;
    }
    popUp->addEntry(nullptr, 99, 0);
    // A null text adds nothing, so the count still equals the number of cases.
    EXPECT_EQ(popUp->getNumEntries(), S32(std::size(cases)));
    // An entry without a tilde has no shortcut character and stores 0.
    EXPECT_EQ(popUp->entry(0).ascii, 0);
    popUp->addEntry("~Save", 50, 0);
    // The character after the tilde is the shortcut: "~Save" gives S.
    EXPECT_EQ(popUp->entry(popUp->getNumEntries() - 1).ascii, U16('S'));
}

TEST_F(GuiPopUpMenuCtrlExTest, SchemesColourRowsAndTheFirstOfAnIdWins) {
    // Scheme 3 is added twice, and the first set of colours must win. Entry b names scheme 7,
    // which was never added, so its colours have to come from the profile.
    run("P.addScheme(0, \"1 1 1\", \"1 1 1\", \"1 1 1\");"
        "P.addScheme(3, \"10 20 30\", \"40 50\", \"300 0 0 99\");"
        "P.addScheme(3, \"9 9 9\", \"9 9 9\", \"9 9 9\");"
        "P.add(\"a\", 1, 3); P.add(\"b\", 2, 7); P.addCategory(\"c\");");
    GuiControlProfile* profile = popUp->getControlProfile();
    struct Case {
        S32 id;
        bool selected, over;
        ColorI expected;
    };
    // The three scheme colours are for normal, hovered and selected rows, and selected wins over
    // hovered. A missing component reads as 0, 300 wraps to 300 - 256 = 44, and a fourth number is
    // ignored, leaving alpha 255. The category, id -1, takes fontColorHL even when selected.
    const Case cases[] = {
        {1, false, false, ColorI(10, 20, 30, 255)}, {1, false, true, ColorI(40, 50, 0, 255)},
        {1, true, true, ColorI(44, 0, 0, 255)},      {2, false, false, profile->mFontColorNA},
        {2, true, false, profile->mFontColorSEL},    {-1, true, false, profile->mFontColorHL},
    };
    for (const Case& c : cases) {
        ColorI got(1, 2, 3, 4);
        EXPECT_TRUE(popUp->getFontColor(got, c.id, c.selected, c.over));
        EXPECT_EQ(got, c.expected) << c.id << " " << c.selected << c.over;
    }
    ColorI untouched(1, 2, 3, 4);
    // An id that no entry has returns false and must leave the caller's colour as it was.
    EXPECT_FALSE(popUp->getFontColor(untouched, 77, false, false));
    EXPECT_EQ(untouched, ColorI(1, 2, 3, 4));
}

TEST_F(GuiPopUpMenuCtrlExTest, LookupsAndSortsKeepTheSelectedEntry) {
    run("P.add(\"beta\", 2); P.add(\"Alpha\", 3); P.add(\"gamma\", 1); P.setSelected(2);");
    // findText respects case and returns an id, not an index: "Alpha" is entry 1 but gives 3, and
    // "alpha" gives -1.
    EXPECT_EQ(run("echo(P.findText(\"alpha\") SPC P.findText(\"Alpha\") SPC P.size() SPC P.getTextById(1));"),
              "-1 3 3 gamma\n");
    run("P.sort();");
    EXPECT_EQ(std::string(popUp->entry(0).buf), "Alpha");
    // Sorting moves beta, so the selection has to follow the entry and not stay at its old index.
    EXPECT_EQ(run("echo(P.getSelected());"), "2\n");
    run("P.sortID();");
    EXPECT_EQ(popUp->entry(0).id, 1);
    EXPECT_EQ(run("echo(P.getSelected());"), "2\n");
    run("P.replaceText(0); P.setSelected(3);");
    // With replaceText off, selecting Alpha changes the selection but leaves the shown text alone.
    EXPECT_EQ(run("echo(P.getText());"), "beta\n");
    EXPECT_EQ(run("P.setNoneSelected(); echo(P.getSelected() SPC P.getText());"), "0 beta\n");
}

TEST_F(GuiPopUpMenuCtrlExTest, EnumContentAppendsTheRowsInTableOrderAndWarnsOtherwise) {
    // An entry already there, with a scheme other than 0, shows that enum rows are added after it
    // without touching it.
    run("P.add(\"kept\", 7, 1);");
    // The names and case of class and field do not matter; the table is not in value order.
    run("P.setEnumContent(\"guicontrolprofile\", \"JUSTIFY\");");
    ASSERT_EQ(popUp->getNumEntries(), 4);
    const struct {
        const char* text;
        S32 id;
        U16 scheme;
    } expected[] = {{"kept", 7, 1}, {"left", 0, 0}, {"center", 2, 0}, {"right", 1, 0}};
    for (S32 i = 0; i < 4; i++) {
        EXPECT_STREQ(popUp->entry(i).buf, expected[i].text);
        EXPECT_EQ(popUp->entry(i).id, expected[i].id);
        EXPECT_EQ(popUp->entry(i).scheme, expected[i].scheme);
    }
    log();
    const struct {
        const char* call;
        const char* warning;
    } refused[] = {
        {"P.setEnumContent(\"NoSuchClass\", \"justify\");", "failed to locate class rep for 'NoSuchClass'"},
        {"P.setEnumContent(\"GuiControlProfile\", \"nope\");", "failed to locate field 'nope' for class 'GuiControlProfile'"},
        {"P.setEnumContent(\"GuiControlProfile\", \"fontSize\");",
         "field 'fontSize' is not an enumeration for class 'GuiControlProfile'"},
    };
    for (const auto& r : refused) {
        const std::string said = run(r.call);
        EXPECT_NE(said.find(r.warning), std::string::npos) << said;
        // The count is checked after each refusal, so a call that fails must not have added rows
        // before giving up.
        EXPECT_EQ(popUp->getNumEntries(), 4);
    }
    // Wrong argument counts are refused by the script call itself.
    run("P.setEnumContent(\"GuiControlProfile\");");
    EXPECT_EQ(popUp->getNumEntries(), 4);
}

TEST_F(GuiPopUpMenuCtrlExTest, EnumContentWhileOpenReachesTheOpenListAndIsChoosable) {
    fill(1);
    popUp->setFirstResponder();
    EXPECT_TRUE(key(KeyReturn));
    ASSERT_TRUE(popUp->isOpen());
    run("P.setEnumContent(\"GuiScrollCtrl\", \"vScrollBar\");");
    // The list is already open, so the new rows must be passed on to it as well as to the pop-up;
    // otherwise it would still show id 10 alone.
    EXPECT_EQ(listIds(), (std::vector<S32>{10, 0, 1, 2}));
    log();
    // Selects column 0, row 2 directly. The rows are 10, 0, 1 and 2, so the Return that follows
    // chooses id 1, alwaysOff.
    popUp->list()->setSelectedCell(Point2I(0, 2));
    EXPECT_TRUE(key(KeyReturn));
    EXPECT_EQ(log(), "select 1 alwaysOff\ncommand\n");
}

// Drawn with the sample disc's art: three-piece bars for closed and open, the drop arrows.
class GuiPopUpMenuCtrlExArtTest : public GuiRenderTest {};

TEST_F(GuiPopUpMenuCtrlExArtTest, ClosedAndOpenDropDownsGolden) {
    // The art has to be in place before the script runs, since the profile and both pop-ups name
    // bitmaps under art/gui.
    copyArt();
    makeCanvas();
    run(R"(
        new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14;
            fontColor = "40 24 10 255"; fontColorHL = "140 20 20 255"; fontColorSEL = "250 226 150 255";
            fillColorHL = "112 70 36 255"; };
        new GuiControlProfile(Backdrop) { opaque = true; fillColor = "70 90 80 255"; };
        new GuiControlProfile(DropList) { opaque = true; fillColor = "242 228 196 255"; fontType = "DejaVu Sans";
            fontSize = 14; fontColor = "40 24 10 255"; fontColorSEL = "250 226 150 255"; fillColorHL = "112 70 36 255";
            border = 1; borderColor = "58 34 18 255"; };
        new GuiControlProfile(DropArt) { bitmap = "art/gui/popup"; profileForChildren = DropList;
            fontColor = "40 24 10 255"; fontColorNA = "40 24 10 255"; textOffset = "20 2"; };
        new GuiControl(Screen) { Profile = Backdrop; Extent = "320 160";
            new GuiPopUpMenuCtrlEx(Closed) { Profile = DropArt; Position = "10 10"; Extent = "140 20";
                bitmap = "art/gui/droparrow"; };
            new GuiPopUpMenuCtrlEx(Open) { Profile = DropArt; Position = "170 10"; Extent = "140 20";
                bitmap = "art/gui/droparrow"; };
        };
        Canvas.setContent(Screen);
        Closed.add("Rook odds", 1); Closed.setSelected(1);
        Open.addCategory("Time");
        Open.add("Blitz", 1); Open.add("Rapid", 2); Open.add("Classical", 3);
        Open.setSelected(2);
        Open.forceOnAction();
    )");
    // Open was opened at the end of the script, so a single frame shows the closed pop-up and the
    // open one with its list side by side.
    Canvas->renderFrame(false, false);
    EXPECT_TRUE(looksLike("art_popup", 320, 160));
}
