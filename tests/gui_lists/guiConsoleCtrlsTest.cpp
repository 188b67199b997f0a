// The console controls: the log view's cells and rows against the font's measures, following the
// newest line in a scroll control, colours by level; the input line's completion and page keys;
// the expression view's value.
#include "guiTestSupport.h"

#include "console/console.h"
#include "gfx/gFont.h"
#include "gui/guiScrollCtrl.h"
#include "gui/guiTypes.h"
#include "gui/lists/guiConsole.h"
#include "gui/lists/guiConsoleEditCtrl.h"
#include "gui/lists/guiConsoleTextCtrl.h"

#include "glTestSupport.h"

#include <string>
#include <vector>

namespace {

// Builds an event by hand so that a test can pass it straight to a control's onKeyDown, without
// the canvas deciding who receives the key. Fields other than the code and the modifier keep
// GuiEvent's defaults.
GuiEvent keyEvent(U8 code, U8 modifier = 0) {
    GuiEvent e;
    e.keyCode = code;
    e.modifier = modifier;
    return e;
}

// The three font colours are pure red, green and blue, so the render test can tell from a lit
// channel which of them a line was drawn with. Changing them breaks LinesAreColouredByLevel.
const char* kProfiles =
    "new GuiControlProfile(GuiDefaultProfile) { fontType = \"DejaVu Sans\"; fontSize = 14;"
    "  fontColor = \"255 0 0\"; fontColorHL = \"0 255 0\"; fontColorNA = \"0 0 255\"; };"
    "new GuiControlProfile(ScrollProfile) { fontType = \"DejaVu Sans\"; fontSize = 14; border = false; };";

} // namespace

// Puts a console view C inside a scroll control S, with an input line E beside them under the same
// Frame. Tests print to the log and then call onPreRender themselves, because the view takes up
// new lines there and not at the moment of printing.
class GuiConsoleTest : public GuiMediaTest {
protected:
    GuiConsole* console = nullptr;
    GuiScrollCtrl* scroll = nullptr;

    void SetUp() override {
        GuiMediaTest::SetUp();
        // The canvas has to exist before the script runs, as its last statement calls
        // Canvas.setContent.
        makeCanvas();
        run(std::string(kProfiles) +
            "new GuiControl(Frame) { extent = \"640 480\";"
            "  new GuiScrollCtrl(S) { profile = ScrollProfile; extent = \"300 100\"; hScrollBar = \"alwaysOff\";"
            "    vScrollBar = \"alwaysOff\"; new GuiConsole(C); };"
            "  new GuiConsoleEditCtrl(E) { position = \"0 120\"; extent = \"300 20\"; };"
            "};"
            "Canvas.setContent(Frame);");
        console = find<GuiConsole>("C");
        scroll = find<GuiScrollCtrl>("S");
        ASSERT_NE(console, nullptr);
        ASSERT_NE(scroll, nullptr);
        // The buffer is switched on and emptied only after the controls are built, so row counts
        // start from zero: three printed lines must give a grid of exactly three rows.
        Con::setLogBufferEnabled(true);
        Con::cls();
    }
    void TearDown() override {
        // The log buffer belongs to the console and not to the fixture, so it is switched off and
        // emptied here; otherwise lines would carry over into the next test.
        Con::setLogBufferEnabled(false);
        Con::cls();
        console = nullptr;
        scroll = nullptr;
        GuiMediaTest::TearDown();
    }
    // Being static, this can't use the console member and finds C by name on each call, so C must
    // exist. It measures with the view's own font, which keeps expected widths right whatever face
    // was loaded.
    static S32 width(const char* text) { return S32(find<GuiConsole>("C")->consoleFont()->getStrWidth(text)); }
};

TEST_F(GuiConsoleTest, CellsTakeTheWidestNewLinePlusSixAndNeverShrink) {
    GFont* font = console->consoleFont();
    ASSERT_NE(font, nullptr);
    const S32 h = S32(font->getHeight());
    Con::printf("ab");
    Con::printf("a much wider line of text");
    Con::printf("abc");
    console->onPreRender();
    // The middle line is the widest of the three, so the maximum has to be taken over all new
    // lines; using the first or the last would give a smaller cell.
    const S32 wide = width("a much wider line of text") + 6;
    EXPECT_EQ(console->getGridCellSize(), Point2I(wide, h));
    EXPECT_EQ(console->getGridSize(), Point2I(1, 3));
    EXPECT_EQ(console->getExtent(), Point2I(wide, 3 * h));
    // This line is narrower than the cell. The width must stay as it was while the height grows
    // from three rows to four.
    Con::printf("x");
    console->onPreRender();
    EXPECT_EQ(console->getGridCellSize(), Point2I(wide, h));
    EXPECT_EQ(console->getExtent(), Point2I(wide, 4 * h));
    // An unchanged log is not measured again.
    console->onPreRender();
    EXPECT_EQ(console->getGridSize(), Point2I(1, 4));
}

TEST_F(GuiConsoleTest, FollowsTheNewestLineOnlyWhenScrolledToTheBottom) {
    // Thirty rows are taller than the 100 pixel view, so there is something to scroll and being at
    // the bottom differs from being at the top.
    for (int i = 0; i < 30; i++)
        Con::printf("line %d", i);
    console->onPreRender(); // scrolled to the top of a new, empty view: at the bottom, so it follows
    // The view's y goes negative as the content moves up, so y plus height is where its lower edge
    // lies inside the scroll control. With content 480 high at y -380 the result is 100, which
    // puts the last line just in sight.
    const auto bottom = [&] { return console->getPosition().y + console->getHeight(); };
    EXPECT_TRUE(scroll->isScrolledToBottom());
    EXPECT_LE(bottom(), 100);
    struct Case {
        const char* name;
        bool scrolledUp;
    };
    // The order of the cases matters: the first relies on the view still being at the bottom from
    // the check above, and the second scrolls away by itself.
    for (const Case& c : {Case{"at the bottom", false}, Case{"scrolled up", true}}) {
        SCOPED_TRACE(c.name);
        if (c.scrolledUp)
            scroll->scrollTo(0, 0);
        // Read after the optional scrollTo, so that any difference later comes from the new lines
        // alone.
        const S32 before = console->getPosition().y;
        for (int i = 0; i < 5; i++)
            Con::printf("more %d", i);
        console->onPreRender();
        if (c.scrolledUp) {
            EXPECT_EQ(console->getPosition().y, before);
            EXPECT_FALSE(scroll->isScrolledToBottom());
        } else {
            // A smaller y means the content moved up to uncover the added lines.
            EXPECT_LT(console->getPosition().y, before);
            EXPECT_LE(bottom(), 100);
            EXPECT_TRUE(scroll->isScrolledToBottom());
        }
    }
}

TEST_F(GuiConsoleTest, TabCompletesInBothDirections) {
    run("function conCmpAlpha() {} function conCmpBeta() {} function conCmpGamma() {}");
    auto* edit = find<GuiConsoleEditCtrl>("E");
    ASSERT_NE(edit, nullptr);
    struct Case {
        U8 modifier;
        bool forward;
    };
    // Plain Tab asks for completion with forward false, and Shift with Tab asks for forward true.
    for (const Case& c : {Case{0, false}, Case{GuiInput::ModShift, true}}) {
        SCOPED_TRACE(c.forward);
        char model[1024] = "conCmp";
        // The expected text and cursor come from Con::tabComplete itself, run on a separate buffer
        // that it rewrites in place. The test thus checks that the control hands over its text,
        // cursor and direction, and does not depend on which name is found first.
        const U32 cursor = Con::tabComplete(model, 6, sizeof(model), c.forward);
        edit->setText("conCmp");
        edit->reallySetCursorPos(6);
        EXPECT_TRUE(edit->onKeyDown(keyEvent(GuiInput::KeyTab, c.modifier)));
        EXPECT_EQ(edit->getEditText(), model);
        EXPECT_EQ(edit->getCursorPos(), S32(cursor));
    }
    // The two directions reach different names.
    char fwd[1024] = "conCmp", back[1024] = "conCmp";
    // If both directions gave the same name, the loop above would pass even with the directions
    // swapped.
    Con::tabComplete(fwd, 6, sizeof(fwd), true);
    Con::tabComplete(back, 6, sizeof(back), false);
    EXPECT_STRNE(fwd, back);
}

// Completion changes only the line being typed: the bound variable, the text field, the command
// and the history keep what they held.
TEST_F(GuiConsoleTest, TabCompletionChangesOnlyTheLineBeingTyped) {
    // The command counts its own runs, so a later value of 0 shows that completion did not trigger
    // it.
    run("function conKeepAlpha() {} $conLine = \"\"; $conRan = 0;"
        "E.variable = \"$conLine\"; E.command = \"$conRan++;\"; E.historySize = 4;");
    auto* edit = find<GuiConsoleEditCtrl>("E");
    ASSERT_NE(edit, nullptr);
    edit->setText("conKeep");
    edit->reallySetCursorPos(7);
    // Assigned after setText, so the variable differs from the typed text and any write back from
    // the control would replace "kept".
    run("$conLine = \"kept\";");
    EXPECT_TRUE(edit->onKeyDown(keyEvent(GuiInput::KeyTab)));
    EXPECT_EQ(edit->getEditText(), "conKeepAlpha");
    // The cursor moves to the end of the completed name: 7 typed characters plus the 5 of "Alpha".
    EXPECT_EQ(edit->getCursorPos(), 12);
    EXPECT_EQ(run("echo($conLine);"), "kept\n");
    // The cast selects the text held by GuiTextCtrl, which still has the typed prefix while the
    // edit text already has the completed name.
    EXPECT_STREQ(static_cast<GuiTextCtrl*>(edit)->getText(), "conKeep");
    EXPECT_EQ(run("echo($conRan);"), "0\n");
    // Nothing went into the history: the up key finds no line to bring back.
    edit->onKeyDown(keyEvent(GuiInput::KeyUp));
    EXPECT_EQ(edit->getEditText(), "conKeepAlpha");
}

TEST_F(GuiConsoleTest, PageKeysScrollTheRelatedScrollControlAndStopSearchingWhenThereIsNone) {
    for (int i = 0; i < 40; i++)
        Con::printf("line %d", i);
    console->onPreRender();
    auto* edit = find<GuiConsoleEditCtrl>("E");
    // Starting from the top leaves room below, so a page down must give a child offset above zero.
    scroll->scrollTo(0, 0);
    EXPECT_TRUE(edit->onKeyDown(keyEvent(GuiInput::KeyPageDown)));
    // The first page key makes the edit control look for a scroll control and keep what it finds.
    EXPECT_EQ(edit->siblingScroller(), scroll);
    EXPECT_GT(scroll->getChildRelPos().y, 0);

    // Deleting the scroll control clears the kept reference.
    run("S.delete();");
    EXPECT_EQ(edit->siblingScroller(), nullptr);
    // No scroll control left: the key goes to the edit control, and the search is never repeated.
    EXPECT_TRUE(edit->usesSiblingScroller());
    // This search finds nothing, and that failure is what turns usesSiblingScroller off.
    edit->onKeyDown(keyEvent(GuiInput::KeyPageUp));
    EXPECT_FALSE(edit->usesSiblingScroller());
    // A new search would find S2 here, so the null result after the next page key shows that no
    // search took place.
    run("Frame.add(new GuiScrollCtrl(S2) { extent = \"100 100\"; });");
    edit->onKeyDown(keyEvent(GuiInput::KeyPageUp));
    EXPECT_EQ(edit->siblingScroller(), nullptr);
}

TEST_F(GuiConsoleTest, ExpressionShowsItsValueAndLeavesItInTemp) {
    run("Frame.add(new GuiConsoleTextCtrl(T) { expression = \"1 + 2\"; });");
    auto* text = find<GuiConsoleTextCtrl>("T");
    ASSERT_NE(text, nullptr);
    text->onPreRender();
    ASSERT_NE(text->getResult(), nullptr);
    EXPECT_STREQ(text->getResult(), "3");
    // Evaluation also stores the result in $temp, which the second expression below reads.
    EXPECT_EQ(run("echo($temp);"), "3\n");
    // The control's script value is the expression's source, not its result.
    EXPECT_EQ(run("echo(T.getValue());"), "1 + 2\n");
    run("T.setValue(\"$temp * 2\");");
    text->onPreRender();
    // $temp still holds 3 from the first pass when the new expression runs, hence 6.
    EXPECT_STREQ(text->getResult(), "6");
}

// The expression runs each frame and may delete its own view: nothing is read or sized after that.
TEST_F(GuiConsoleTest, ExpressionThatDeletesItsViewEndsThePass) {
    run("Frame.add(new GuiConsoleTextCtrl(T) { expression = \"T.delete()\"; });");
    auto* text = find<GuiConsoleTextCtrl>("T");
    ASSERT_NE(text, nullptr);
    // The pointer dangles once this returns, so the check that follows goes by name through the
    // script.
    text->onPreRender();
    EXPECT_EQ(run("echo(isObject(T));"), "0\n");
}

class GuiConsoleRenderTest : public GuiRenderTest {};

TEST_F(GuiConsoleRenderTest, LinesAreColouredByLevel) {
    makeCanvas();
    run(std::string(kProfiles) +
        "new GuiControl(Frame) { extent = \"640 480\"; new GuiConsole(C) { position = \"0 0\"; }; };"
        "Canvas.setContent(Frame);");
    Con::setLogBufferEnabled(true);
    Con::cls();
    Con::printf("MMMMMMMM");
    Con::warnf("MMMMMMMM");
    Con::errorf("MMMMMMMM");
    // Drawing the frame also sizes the cells, so the grid may be read only after this call.
    Canvas->renderFrame(false, false);
    Con::setLogBufferEnabled(false);
    auto* console = find<GuiConsole>("C");
    const S32 h = console->getGridCellSize().y;
    ASSERT_EQ(console->getGridSize().y, 3);
    // Just the left 120 pixels of the three rows are read back.
    const U32 w = 120, H = U32(3 * h);
    const std::vector<U8> pixels = gltest::shown(w, H);
    // Per row, which channels the text lights.
    for (S32 row = 0; row < 3; row++) {
        SCOPED_TRACE(row);
        int lit[3] = {0, 0, 0};
        for (S32 y = row * h; y < (row + 1) * h; y++)
            for (U32 x = 0; x < w; x++) {
                // Pixels are stored row by row with four bytes each: x 2, y 1 starts at byte (1 *
                // 120 + 2) * 4 = 488.
                const U8* p = &pixels[(U32(y) * w + x) * 4];
                // A pixel counts for a channel only if that channel is above 128 and the other two
                // are below 64, so dim glyph edges are passed over. The modulo picks the other
                // two: for c 2 they are 0 and 1.
                for (int c = 0; c < 3; c++)
                    if (p[c] > 128 && p[(c + 1) % 3] < 64 && p[(c + 2) % 3] < 64)
                        lit[c]++;
            }
        // Works because the lines were printed in the order of the profile's colours: plain text
        // in red fontColor, the warning in green fontColorHL, the error in blue fontColorNA.
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(lit[c] > 0, c == row) << "channel " << c;
    }
    Con::cls();
}

TEST_F(GuiConsoleRenderTest, LogViewWithLevelsAndInputLineGolden) {
    makeCanvas();
    run(R"(
        new GuiControlProfile(GuiDefaultProfile) { modal = true; };
        new GuiControlProfile(Backdrop) { opaque = true; fillColor = "20 24 32 255"; };
        new GuiControlProfile(LogText) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "220 220 220 255";
            fontColorHL = "250 200 60 255"; fontColorNA = "250 80 70 255"; };
        new GuiControlProfile(LogScroll) { opaque = true; fillColor = "10 12 16 255"; border = 1;
            borderColor = "90 100 120 255"; fillColorNA = "40 44 52 255"; bevelColorHL = "120 130 150 255";
            bevelColorLL = "30 30 40 255"; };
        new GuiControlProfile(InputLine) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "255 255 255 255";
            opaque = true; fillColor = "40 44 60 255"; border = 1; borderColor = "90 100 120 255";
            cursorColor = "255 255 0 255"; canKeyFocus = true; };
        new GuiControl(Frame) { Profile = Backdrop; extent = "320 160";
            new GuiScrollCtrl(S) { Profile = LogScroll; position = "4 4"; extent = "312 124"; hScrollBar = "alwaysOff";
                vScrollBar = "alwaysOn"; new GuiConsole(C) { Profile = LogText; }; };
            new GuiConsoleEditCtrl(E) { Profile = InputLine; position = "4 132"; extent = "312 22"; };
        };
        Canvas.setContent(Frame);
        E.makeFirstResponder(true);
    )");
    Con::setLogBufferEnabled(true);
    Con::cls();
    Con::printf("Loading the opening book");
    Con::printf("book: 12,480 positions");
    Con::warnf("profile 3: no saved game in slot 2");
    Con::printf("==>echo(1 + 2);");
    Con::printf("3");
    Con::errorf("main.cs (12): unknown command rsign");
    Con::printf("engine ready");
    find<GuiConsoleEditCtrl>("E")->setText("CBrask.GetFEN(");
    Canvas->renderFrame(false, false);
    Canvas->renderFrame(false, false);
    Con::setLogBufferEnabled(false);
    // The size compared is the extent of Frame, so the picture holds the two controls and their
    // backdrop only.
    EXPECT_TRUE(looksLike("console_controls", 320, 160));
    Con::cls();
}
