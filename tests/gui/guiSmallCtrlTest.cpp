// Small controls: the input-capture control's device and action strings, pointer events reported
// to scripts, the control hit tests never find, and the tick switch.
#include "guiTestSupport.h"

#include "gfx/gBitmap.h"
#include "gui/guiTickCtrl.h"
#include "sim/actionMap.h"

// Gives each test a canvas whose content is Root, a 640 by 480 control, so a control added to Root
// is shown at once and receives the pointer events the helpers send.
class GuiSmallCtrlTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The canvas has to exist before the script below, which calls Canvas.setContent. A fatal
        // failure here makes googletest skip the test body.
        ASSERT_NE(makeCanvas(), nullptr);
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; };"
            "new GuiControl(Root) { Extent = \"640 480\"; };"
            "Canvas.setContent(Root);");
        log();
    }
};

TEST_F(GuiSmallCtrlTest, InputCaptureReportsPressesAndLoneModifierReleases) {
    // The handler joins its arguments with bars, so one line of log shows device, action and down
    // flag together, for example keyboard|lshift|0.
    run("function Grab::onInputEvent(%this, %device, %action, %down) { echo(%device @ \"|\" @ %action @ \"|\" @ "
        "%down); }"
        "new GuiControlProfile(GuiInputCtrlProfile) { canKeyFocus = true; modal = true; };"
        "Canvas.pushDialog(new GuiInputCtrl(Grab));");
    // The pushed dialog holds the mouse lock before any button is pressed, which is how it sees
    // presses anywhere on the screen.
    EXPECT_EQ(Canvas->getMouseLockedControl(), find<GuiControl>("Grab"));
    EventDescriptor a;
    // The key code is looked up from its name, so the test does not depend on the number the
    // action map gives to "a".
    ASSERT_TRUE(ActionMap::createEventDescriptor("a", &a));
    key(117, SI_MAKE, 0x01); // left shift alone: nothing yet
    EXPECT_EQ(log(), "");
    EXPECT_EQ(Canvas->getFirstResponder(), find<GuiControl>("Grab"));
    key(a.eventCode, SI_MAKE, 0x01);
    const std::string press = log();
    // Nine is the length of "keyboard|". The assertion also guards the substr below, which would
    // throw if the text were shorter than three characters.
    ASSERT_GT(press.size(), 9u) << a.eventCode;
    EXPECT_EQ(press.substr(0, 9), "keyboard|") << press;
    EXPECT_NE(press.find("shift"), std::string::npos) << press;
    EXPECT_EQ(press.substr(press.size() - 3), "|1\n") << press;
    // Letting go of the letter reports nothing, as its press was already reported. The shift
    // release that follows is reported under its own name with a down flag of 0.
    key(a.eventCode, SI_BREAK);
    EXPECT_EQ(log(), "");
    key(117, SI_BREAK);
    EXPECT_EQ(log(), "keyboard|lshift|0\n");
    button(GuiInput::MouseLeftButton, SI_MAKE);
    // Just the device part is compared, seven characters with its bar. The action text for the
    // button is left open.
    EXPECT_EQ(log().substr(0, 7), "mouse0|");
    run("Canvas.popDialog(Grab);");
    // Taking the dialog off the canvas must also give up the mouse lock, or later presses would
    // still go to Grab.
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
}

TEST_F(GuiSmallCtrlTest, MouseEventsReachScriptsWithModifiersPositionAndClicks) {
    // Pad covers 100 to 149 on both axes. With lockMouse set, a press inside it locks the mouse,
    // so the drag and the release are reported even from outside.
    run("new GuiMouseEventCtrl(Pad) { Position = \"100 100\"; Extent = \"50 50\"; lockMouse = 1; }; Root.add(Pad);"
        "function Pad::onMouseDown(%this, %m, %p, %c) { echo(\"down\" SPC %m SPC %p SPC %c); }"
        "function Pad::onMouseUp(%this, %m, %p, %c) { echo(\"up\" SPC %p); }"
        "function Pad::onMouseDragged(%this, %m, %p, %c) { echo(\"drag\" SPC %p); }");
    EXPECT_EQ(run("echo($EventModifier::CTRL SPC $EventModifier::RALT);"), "12 32\n");
    moveTo(110, 120);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    EXPECT_EQ(Canvas->getMouseLockedControl(), find<GuiControl>("Pad"));
    moveTo(300, 300); // locked: the drag still reaches it
    button(GuiInput::MouseLeftButton, SI_BREAK);
    // The fields of the first line are modifiers 0, point 110 120 and click count 1. The point is
    // in canvas coordinates; relative to Pad it would read 10 20.
    EXPECT_EQ(log(), "down 0 110 120 1\ndrag 300 300\nup 300 300\n");
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
}

TEST_F(GuiSmallCtrlTest, NoMouseControlLetsTheControlBehindItTakeThePress) {
    // Cover is added after Behind and so lies on top of it. Inside has no command, so if it or
    // Cover took the press the log would stay empty.
    run("new GuiButtonCtrl(Behind) { Command = \"echo(\\\"behind\\\");\"; }; Root.add(Behind);"
        "new GuiNoMouseCtrl(Cover) { Extent = \"640 480\"; new GuiButtonCtrl(Inside) { Position = \"0 0\"; }; };"
        "Root.add(Cover);");
    click(10, 10);
    EXPECT_EQ(log(), "behind\n");
}

TEST_F(GuiSmallCtrlTest, TicksAreOffUntilSwitchedOn) {
    run("new GuiTickCtrl(Ticker);");
    GuiTickCtrl* t = find<GuiTickCtrl>("Ticker");
    EXPECT_FALSE(t->isProcessingTicks());
    // Called without an argument, setProcessTicks switches ticking on; an explicit 0 switches it
    // off.
    run("Ticker.setProcessTicks();");
    EXPECT_TRUE(t->isProcessingTicks());
    run("Ticker.setProcessTicks(0);");
    EXPECT_FALSE(t->isProcessingTicks());
}

// ---- progress ----

#include "gui/guiProgressCtrl.h"

TEST_F(GuiSmallCtrlTest, ProgressClampsAndFollowsItsVariable) {
    run("new GuiProgressCtrl(Bar) { Extent = \"101 10\"; }; Root.add(Bar);");
    GuiProgressCtrl* bar = find<GuiProgressCtrl>("Bar");
    EXPECT_EQ(run("echo(Bar.getValue());"), "0\n");
    // Values go in and come back through script, so the results are compared as printed text: 7 is
    // held to 1, -2 to 0, and text that is not a number counts as 0.
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"0.5", "0.5"}, {"7", "1"}, {"-2", "0"}, {"junk", "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(run(std::string("Bar.setValue(\"") + c.in + "\"); echo(Bar.getValue());"), std::string(c.out) + "\n");
    run("Bar.setValue(0.5);");
    // Half of the 101 pixels would be 50.5; the bar is 50 whole pixels wide.
    EXPECT_EQ(bar->barWidth(), 50);
    run("Bar.Variable = \"$load\"; $load = 3;");
    // The variable is read when the control prepares to draw. The value was 0.5 before, so
    // reaching 1 shows both that $load was followed and that its 3 was clamped.
    bar->onPreRender();
    EXPECT_FLOAT_EQ(bar->getProgress(), 1.0f);
}

// ---- tab book ----

#include "gui/guiTabBookCtrl.h"

class GuiTabBookTest : public GuiSmallCtrlTest {
protected:
    // Writes the tab rectangles in page order as "x,y WxH; ", so a whole layout is compared as one
    // string and a failure shows every tab.
    static std::string tabs(const char* book) {
        std::string s;
        for (const auto& info : find<GuiTabBookCtrl>(book)->pages()) {
            const RectI& r = info.tabRect;
            s += std::to_string(r.point.x) + "," + std::to_string(r.point.y) + " " + std::to_string(r.extent.x) + "x" +
                 std::to_string(r.extent.y) + "; ";
        }
        return s;
    }
};

TEST_F(GuiTabBookTest, TabsWrapAndOverflowingRowsStretch) {
    run("new GuiControlProfile(GuiTabPageProfile);"
        "new GuiTabBookCtrl(Book) { MinTabWidth = 150; }; Root.add(Book); Book.addPage(); Book.addPage(); "
        "Book.addPage();");
    GuiTabBookCtrl* book = find<GuiTabBookCtrl>("Book");
    // The book is 400 by 300. Two tabs of 150 fit and a third would reach 450, so it wraps. The
    // full row shares its spare 100 pixels, 50 to each tab, while the last row keeps its width of
    // 150.
    EXPECT_EQ(tabs("Book"), "0,0 200x24; 200,0 200x24; 0,24 150x24; ");
    EXPECT_EQ(book->tabRect(), RectI(0, 0, 400, 48));
    // Two rows of 24 take 48 pixels, which leaves 300 - 48 = 252 for the page.
    EXPECT_EQ(book->pageRect(), RectI(0, 48, 400, 252));
    EXPECT_EQ(book->pages()[0].page->getBounds(), RectI(0, 48, 400, 252));
    run("Book.TabPosition = Bottom; Book.onPreRender();");
    book->onPreRender();
    // With the strip at the bottom the rows stack upwards: the first at 300 - 24 = 276, the second
    // above it at 252. The page area then starts at 0 and keeps its height.
    EXPECT_EQ(tabs("Book"), "0,276 200x24; 200,276 200x24; 0,252 150x24; ");
    EXPECT_EQ(book->pageRect(), RectI(0, 0, 400, 252));
    run("Book.TabPosition = Top; Book.MinTabWidth = 500; Book.resize(0, 0, 400, 300);");
    // A first tab longer than the book starts row 1, leaving row 0 empty (and row 1 is stretched
    // back to the book's width when the next tab wraps).
    EXPECT_EQ(tabs("Book").substr(0, 13), "0,24 400x24; ");
}

// Sizes script sets past any screen are held to 4096 pixels a tab, so the lines of tabs stay
// within whole numbers: two lines of tabs the largest whole number high overflowed the strip's
// height (stopped by the undefined-behaviour checks; the plain build drew a strip of -2 pixels).
TEST_F(GuiTabBookTest, TabSizesPastAnyScreenAreHeldSoTheLinesStayWhole) {
    // 2147483647 is the largest signed 32-bit number, so adding or multiplying these sizes
    // unclamped would overflow.
    run("new GuiControlProfile(GuiTabPageProfile);"
        "new GuiTabBookCtrl(Book) { TabHeight = 2147483647; MinTabWidth = 2147483647; TabMargin = 2147483647; };"
        "Root.add(Book); Book.addPage(); Book.addPage();");
    GuiTabBookCtrl* book = find<GuiTabBookCtrl>("Book");
    // The first tab is wider than the book, so it starts on the second line at 4096 and is
    // stretched back to 400 when the next one wraps to 8192. The last line is not stretched, so
    // its tab keeps 8192, twice the cap.
    EXPECT_EQ(tabs("Book"), "0,4096 400x4096; 0,8192 8192x4096; ");
    EXPECT_EQ(book->tabRect(), RectI(0, 0, 400, 3 * 4096));
    // The three lines, counting the empty first one, are 12288 pixels high. The page height is
    // therefore 300 - 12288 = -11988, negative but still an exact whole number.
    EXPECT_EQ(book->pageRect(), RectI(0, 3 * 4096, 400, 300 - 3 * 4096));
}

TEST_F(GuiTabBookTest, AddingAndClickingSelectsAndAnnounces) {
    run("new GuiControlProfile(GuiTabPageProfile) { fontType = \"\"; };"
        "function Book::onTabSelected(%this, %text) { echo(\"selected\" SPC %text); }"
        "new GuiTabBookCtrl(Book) { MinTabWidth = 100; }; Root.add(Book);");
    // The announcement is searched for within the output, so other lines logged while the page is
    // created do not matter.
    EXPECT_NE(run("Book.addPage();").find("selected TabPage\n"), std::string::npos);
    // Page names are built from the book's id and the page's index, for example TabBookPage
    // followed by the id and _0, so the id is needed for the comparison below.
    const S32 id = S32(find<GuiTabBookCtrl>("Book")->getId());
    EXPECT_NE(run("Book.addPage();").find("selected TabPage\n"), std::string::npos);
    GuiTabBookCtrl* book = find<GuiTabBookCtrl>("Book");
    ASSERT_EQ(book->pages().size(), 2u);
    EXPECT_STREQ(book->pages()[0].page->getName(), ("TabBookPage" + std::to_string(id) + "_0").c_str());
    EXPECT_STREQ(book->pages()[1].page->getName(), ("TabBookPage" + std::to_string(id) + "_1").c_str());
    // A page becomes active as soon as it is added, and the one active before it is hidden.
    EXPECT_EQ(book->activePage(), book->pages()[1].page);
    EXPECT_FALSE(book->pages()[0].page->isVisible());
    // The tabs are 100 wide and do not fill the row, so they are not stretched: x = 150 falls on
    // the second tab and x = 50 on the first. Clicking the active tab announces it again.
    click(150, 10); // the active tab again
    EXPECT_EQ(log(), "selected TabPage\n");
    click(50, 10);
    EXPECT_EQ(log(), "selected TabPage\n");
    EXPECT_EQ(book->activePage(), book->pages()[0].page);
    EXPECT_TRUE(book->pages()[0].page->isVisible());
    // Indexes past the end or below zero select nothing and announce nothing.
    run("Book.selectPage(5); Book.selectPage(-1);");
    EXPECT_EQ(log(), "");
}

TEST_F(GuiTabBookTest, NonPageChildrenMoveToTheActivePageAndRemovalKeepsOneActive) {
    run("new GuiControlProfile(GuiTabPageProfile);"
        "new GuiTabBookCtrl(Book); Root.add(Book);");
    // With no page in the book there is nowhere inside it to put the child, so it goes to the
    // book's own parent, here Root, after two warnings.
    EXPECT_EQ(run("Book.add(new GuiControl(Stray));"),
              "GuiTabBookCtrl::onChildAdded - attempting to add NON GuiTabPageCtrl as child page\n"
              "GuiTabBookCtrl::onChildAdded - unable to find active page to reassign ownership of new child control "
              "to, placing on parent\n");
    EXPECT_EQ(find<GuiControl>("Stray")->getParent(), find<GuiControl>("Root"));
    run("Book.addPage(); Book.addPage(); Book.add(new GuiControl(Lost));");
    GuiTabBookCtrl* book = find<GuiTabBookCtrl>("Book");
    // The page added last is the active one, so the stray control lands in the second page and not
    // in the first.
    EXPECT_EQ(find<GuiControl>("Lost")->getParent(), book->pages()[1].page);
    // Object 1 is the second page, the active one, because Lost was moved out of the book's own
    // list of children. The remaining page has to take over.
    run("Book.getObject(1).delete();");
    ASSERT_EQ(book->pages().size(), 1u);
    EXPECT_EQ(book->activePage(), book->pages()[0].page);
}

// A page taken into another control leaves the book's records with it, so the book never
// draws or selects a page it no longer holds, and the page may be deleted there.
TEST_F(GuiTabBookTest, DecidedDeviationAPageMovedOutOfTheBookLeavesItsRecords) {
    run("new GuiControlProfile(GuiTabPageProfile);"
        "new GuiTabBookCtrl(Book); Root.add(Book); Book.addPage(); Book.addPage();"
        "new GuiControl(Other); Root.add(Other);");
    GuiTabBookCtrl* book = find<GuiTabBookCtrl>("Book");
    ASSERT_EQ(book->pages().size(), 2u);
    // The pointers are kept here because the book drops its record of each page as the page moves
    // away.
    GuiTabPageCtrl* first = book->pages()[0].page;
    GuiTabPageCtrl* second = book->pages()[1].page;
    EXPECT_EQ(book->activePage(), second);
    // The active page leaves: the first one left becomes active.
    run(std::string("Other.add(") + second->getIdString() + ");");
    ASSERT_EQ(book->pages().size(), 1u);
    EXPECT_EQ(book->pages()[0].page, first);
    EXPECT_EQ(book->activePage(), first);
    // The page is deleted after it has left the book, so a record still held there would point at
    // a destroyed object.
    run(std::string(second->getIdString()) + ".delete();");
    // The last page leaves: none is active.
    run(std::string("Other.add(") + first->getIdString() + ");" + first->getIdString() + ".delete();");
    EXPECT_TRUE(book->pages().empty());
    EXPECT_EQ(book->activePage(), nullptr);
    click(10, 10); // on the empty tab strip
}

// ---- window ----

#include "gui/guiWindowCtrl.h"

namespace {
// A bitmap array of n 3 x 3 pieces in one row.
GBitmap* windowArt(int n) {
    // Each piece takes four columns, three of its letter and one separator, so 23 pieces make a
    // picture 92 wide and 5 high. Dots become the magenta separator colour in charPicture.
    std::string sep(size_t(4 * n), '.'), row;
    // Letters repeat after 26 pieces but never become a dot, which would be taken for a separator.
    for (int i = 0; i < n; i++)
        row += std::string(3, char('a' + i % 26)) + ".";
    return charPicture({sep, row, row, row, sep});
}
} // namespace

// Adds two sets of window art to the media fixture: 23 pieces, with which a window wakes, and 22,
// which the last test uses to show a window failing to wake.
class GuiWindowTest : public GuiMediaTest {
protected:
    void SetUp() override {
        GuiMediaTest::SetUp();
        ASSERT_NE(makeCanvas(), nullptr);
        mArt = texture("windowArt", windowArt(23));
        mShort = texture("shortArt", windowArt(22));
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; };"
            "new GuiControlProfile(WindowProfile) { modal = true; bitmap = \"windowArt\"; };"
            "new GuiControl(Root) { Extent = \"640 480\"; };"
            "Canvas.setContent(Root);");
    }
    // The handles are released before the base class destroys the texture manager. Left to the
    // member destructors they would be released too late, after TearDown.
    void TearDown() override {
        mArt = TextureHandle();
        mShort = TextureHandle();
        GuiMediaTest::TearDown();
    }
    static GuiWindowCtrl* window(const char* name) { return find<GuiWindowCtrl>(name); }
    // Position and extent are "x y" strings pasted into the script. The window wakes as it is
    // added, since Root is already the canvas content.
    static void addWindow(const char* name, const char* pos, const char* ext) {
        run(std::string("new GuiWindowCtrl(") + name + ") { Profile = WindowProfile; Position = \"" + pos +
            "\"; Extent = \"" + ext + "\"; }; Root.add(" + name + ");");
    }
    // Presses and releases the pointer on a window's minimize button.
    static void minimizeButton(const char* name) {
        GuiWindowCtrl* w = window(name);
        // The button rectangle is in window coordinates, so it is converted to canvas coordinates,
        // then moved one pixel in from the corner. It is read anew on each call because minimizing
        // and restoring move the window.
        const Point2I at = w->localToGlobalCoord(w->minimizeButtonRect().point) + Point2I(1, 1);
        click(at.x, at.y);
    }
    TextureHandle mArt, mShort;
};

TEST_F(GuiWindowTest, MovesAndResizesStayWithinTheParentAndMinimumSize) {
    addWindow("W", "100 100", "200 150");
    GuiWindowCtrl* w = window("W");
    ASSERT_TRUE(w->isAwake());
    EXPECT_EQ(w->titleHeight(), 7);
    auto drag = [](Point2I from, Point2I to) {
        moveTo(from.x, from.y);
        button(GuiInput::MouseLeftButton, SI_MAKE);
        moveTo(to.x, to.y);
        button(GuiInput::MouseLeftButton, SI_BREAK);
    };
    // The window starts at 100,100 with a title 7 pixels high, so y = 103 grabs the title. The
    // drag far past the top left stops at 0,0.
    drag({150, 103}, {-500, -500});
    EXPECT_EQ(w->getPosition(), Point2I(0, 0));
    drag({50, 3}, {2000, 2000});
    // The furthest position is the parent size less the window's own: 640 - 200 = 440 and 480 -
    // 150 = 330.
    EXPECT_EQ(w->getPosition(), Point2I(440, 330));
    // At 440,330 a window of 200 by 150 has its last pixel at 639,479. Dragging that corner past
    // the opposite one stops at the minimum of 50 by 50.
    drag({639, 479}, {0, 0}); // the bottom-right resize corner
    EXPECT_EQ(w->getExtent(), Point2I(50, 50));
    // The canvas keeps the pointer on the screen: a drag event from beyond it shows the clamp.
    moveTo(440 + 49, 330 + 49);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    GuiEvent far;
    far.mousePoint.set(5000, 5000);
    // The handler is called directly, between a real press and release: the press on the corner is
    // what starts the resize that this drag continues.
    w->onMouseDragged(far);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(w->getExtent(), Point2I(640, 480)); // never larger than the parent
}

TEST_F(GuiWindowTest, MinimizedWindowsTakeTheLowestFreeSlot) {
    // The windows are staggered by 10 pixels, more than the title height of 7, so a window added
    // later does not cover the title buttons of an earlier one.
    addWindow("A", "10 10", "200 150");
    addWindow("B", "20 20", "200 150");
    addWindow("C", "30 30", "200 150");
    addWindow("D", "40 40", "200 150");
    // Default justify: the buttons sit at the right end, minimize leftmost.
    EXPECT_EQ(window("A")->closeButtonRect().point.x, 197);
    EXPECT_EQ(window("A")->maximizeButtonRect().point.x, 192);
    EXPECT_EQ(window("A")->minimizeButtonRect().point.x, 187);
    for (const char* n : {"A", "B", "C"})
        minimizeButton(n);
    // A minimized window is 98 wide and as high as its title. Slots are 100 apart and begin at 2,
    // so the first three lie at 2, 102 and 202.
    EXPECT_EQ(window("A")->getBounds(), RectI(2, 480 - 9 - 2, 98, 7));
    EXPECT_EQ(window("B")->getPosition().x, 102);
    EXPECT_EQ(window("C")->getPosition().x, 202);
    minimizeButton("B"); // restored: slot 1 is free again
    EXPECT_EQ(window("B")->getBounds(), RectI(20, 20, 200, 150));
    minimizeButton("D");
    // D goes into the slot B gave up, at 102, and not into the next new one at 302.
    EXPECT_EQ(window("D")->getPosition().x, 102);
    EXPECT_EQ(GuiWindowCtrl::slotsPerRow(640), 6);
    // A width of 50 is less than one slot of 100, yet the count is held at 1 so that there is
    // always a place.
    EXPECT_EQ(GuiWindowCtrl::slotsPerRow(50), 1);
}

TEST_F(GuiWindowTest, MaximizingAMinimizedWindowRestoresItsEarlierBounds) {
    addWindow("W", "100 100", "200 150");
    GuiWindowCtrl* w = window("W");
    minimizeButton("W");
    // The button moved along with the minimized window, so its place is worked out again here, and
    // once more below after maximizing.
    const Point2I max = w->localToGlobalCoord(w->maximizeButtonRect().point) + Point2I(1, 1);
    click(max.x, max.y);
    EXPECT_TRUE(w->isMaximized());
    EXPECT_EQ(w->getBounds(), RectI(0, 0, 640, 480));
    const Point2I again = w->localToGlobalCoord(w->maximizeButtonRect().point) + Point2I(1, 1);
    click(again.x, again.y);
    // Leaving the maximized state brings back the bounds from before the minimize, not those of
    // the small bar, so maximizing must not save the minimized bounds as the ones to return to.
    EXPECT_EQ(w->getBounds(), RectI(100, 100, 200, 150));
}

TEST_F(GuiWindowTest, CloseCommandInactiveKeysAndTooFewImages) {
    addWindow("W", "100 100", "200 150");
    run("W.closeCommand = \"echo(\\\"closed\\\");\";");
    GuiWindowCtrl* w = window("W");
    const Point2I at = w->localToGlobalCoord(w->closeButtonRect().point) + Point2I(1, 1);
    log();
    click(at.x, at.y);
    EXPECT_EQ(log(), "closed\n");
    run("W.setActive(0);");
    GuiEvent e;
    e.keyCode = 40;
    // An inactive window still reports the key as handled.
    EXPECT_TRUE(w->onKeyDown(e));
    run("new GuiControlProfile(ShortProfile) { bitmap = \"shortArt\"; };"
        "new GuiWindowCtrl(Bare) { Profile = ShortProfile; }; Root.add(Bare);");
    EXPECT_EQ(window("Bare"), nullptr); // failed to wake: removed
}
