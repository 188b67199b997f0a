// The markup text control: its text limits, the cursor, layout results reaching the control
// (size and "onResize"), pointer selection, link clicks, copying keys and the tag stripper.
// Text is laid out in the fixed-width test font (size 10: 5 pixels a character, lines 10 tall).
#include "guiTestSupport.h"
#include "monoFont.h"

#include "gui/markup/guiMLTextCtrl.h"
#include "platform/loadScope.h"

#include <string>

namespace {

class MarkupClasses : public ::testing::Environment {
public:
    void SetUp() override { GuiMLTextCtrl::registerClass(); }
};
const ::testing::Environment* const gMarkupClasses = ::testing::AddGlobalTestEnvironment(new MarkupClasses);

GuiEvent at(Point2I p) {
    GuiEvent e;
    e.mousePoint = p;
    e.mouseClickCount = 1;
    return e;
}

} // namespace

class GuiMLTextCtrlTest : public GuiMediaTest {
protected:
    GuiMLTextCtrl* ml = nullptr;

    void SetUp() override {
        GuiMediaTest::SetUp();
        PlatformFont::setFactory(MonoFont::factory);
        makeCanvas();
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = \"Mono\"; fontSize = 10; };"
            "new GuiControl(Root) { extent = \"640 480\"; new GuiMLTextCtrl(ML) { position = \"20 10\"; "
            "extent = \"100 4\"; }; };"
            "function ML::onURL(%this, %url) { echo(\"url\" SPC %url); }"
            "function ML::onResize(%this, %w, %h) { echo(\"resize\" SPC %w SPC %h); }"
            "Canvas.setContent(Root);");
        ml = find<GuiMLTextCtrl>("ML");
        ASSERT_NE(ml, nullptr);
    }
    void TearDown() override {
        ml = nullptr;
        GuiMediaTest::TearDown();
        PlatformFont::setFactory(nullptr);
    }
    // Screen point of text column c on line l.
    Point2I charAt(S32 c, S32 l) { return Point2I(20 + c * 5 + 2, 10 + l * 10 + 5); }
    std::string text() { return ml->getTextContent(); }
};

TEST_F(GuiMLTextCtrlTest, SetTextAndAddTextObeyMaxChars) {
    struct Case {
        S32 maxChars;
        const char* input;
        const char* kept;
    } cases[] = {
        {5, "0123456789", "01234"},
        {0, "0123456789", ""},
        {-1, "0123456789", "0123456789"},
        // The cut never splits a character: "a" and one two-byte character fit in 4 bytes.
        {4, "a\xC3\xA9\xC3\xA9", "a\xC3\xA9"},
    };
    for (const Case& c : cases) {
        ml->setMaxChars(c.maxChars);
        ml->setText(c.input, U32(std::strlen(c.input)));
        EXPECT_EQ(text(), c.kept) << c.maxChars;
    }
    ml->setMaxChars(5);
    ml->setText("abc", 3);
    ml->addText("12345", 5, true); // the piece reaches the limit: ignored
    ml->addText("1234", 4, true);  // appended, though the total passes 5
    EXPECT_EQ(text(), "abc1234");
    // Without reformat the text is there at once; the layout follows later.
    ml->setMaxChars(-1);
    ml->onPreRender();
    ml->addText("xyz", 3, false);
    EXPECT_EQ(run("echo(ML.getText());"), "abc1234xyz\n");
    ASSERT_NE(ml->mLineList, nullptr);
    EXPECT_EQ(ml->mLineList->len, 7u);
    EXPECT_EQ(run("ML.forceReflow();"), "resize 100 10\n");
    EXPECT_EQ(ml->mLineList->len, 10u);
}

TEST_F(GuiMLTextCtrlTest, CursorPositionsClampAndReportIt) {
    run("ML.setText(\"hello\");");
    EXPECT_EQ(run("echo(ML.setCursorPosition(-3) SPC ML.setCursorPosition(5) SPC ML.setCursorPosition(4));"),
              "1 1 0\n");
    EXPECT_EQ(ml->getCursorPosition(), 4u);
}

TEST_F(GuiMLTextCtrlTest, LayoutSizesTheControlAndReportsOnResize) {
    // An empty text: one line as tall as the font.
    EXPECT_EQ(run("ML.forceReflow();"), "resize 100 10\n");
    EXPECT_EQ(ml->getExtent(), Point2I(100, 10));
    run("ML.setText(\"aaaa bbbb cccc dddd eeee\");"); // 24 characters at 20 a line
    log();
    ml->onPreRender();
    EXPECT_EQ(log(), "resize 100 20\n");
    ml->onPreRender();
    EXPECT_EQ(log(), ""); // laid out once
    ml->sleep();
    EXPECT_EQ(run("ML.forceReflow();"),
              "GuiMLTextCtrl::forceReflow can only be called on visible controls.\n");
    ml->awaken();
}

TEST_F(GuiMLTextCtrlTest, PressDragAndReleaseSelectAndPlaceTheCursor) {
    run("ML.setText(\"abcdefghij\"); ML.forceReflow();");
    ml->onMouseDown(at(charAt(2, 0)));
    ml->onMouseDragged(at(charAt(6, 0)));
    EXPECT_TRUE(ml->isSelectionActive());
    EXPECT_EQ(ml->getSelectionStart(), 2u);
    EXPECT_EQ(ml->getSelectionEnd(), 5u);
    ml->onMouseUp(at(charAt(6, 0)));
    EXPECT_TRUE(ml->isSelectionActive()); // a drag of 3 pixels or more keeps it
    EXPECT_EQ(ml->getCursorPosition(), 6u);
    // Dragging back before the anchor selects from the pointer.
    ml->onMouseDown(at(charAt(7, 0)));
    ml->onMouseDragged(at(charAt(3, 0)));
    EXPECT_EQ(ml->getSelectionStart(), 3u);
    EXPECT_EQ(ml->getSelectionEnd(), 6u);
    ml->onMouseUp(at(charAt(3, 0)));
    // A press and release 2 pixels apart is a click: no selection, the cursor before the char.
    ml->onMouseDown(at(charAt(4, 0)));
    ml->onMouseDragged(at(charAt(4, 0) + Point2I(2, 0)));
    ml->onMouseUp(at(charAt(4, 0) + Point2I(2, 0)));
    EXPECT_FALSE(ml->isSelectionActive());
    EXPECT_EQ(ml->getCursorPosition(), 4u);
    // Below the last line: the last character.
    EXPECT_EQ(ml->getTextPosition(Point2I(3, 200)), 9u);
}

TEST_F(GuiMLTextCtrlTest, ALinkFiresOnceWhenReleasedOverTheLinkItWasPressedOn) {
    run("ML.setText(\"go <a:somewhere>there</a> now\"); ML.forceReflow();");
    GuiMLTextLayout::Atom* link = ml->findHitAtom(Point2I(4 * 5, 5));
    ASSERT_NE(link, nullptr);
    ASSERT_NE(link->link, nullptr);
    log();
    ml->onMouseDown(at(charAt(4, 0)));
    EXPECT_TRUE(link->link->mouseDown);
    ml->onMouseDragged(at(charAt(0, 0))); // off the link
    EXPECT_FALSE(link->link->mouseDown);
    ml->onMouseDragged(at(charAt(5, 0))); // back on it
    EXPECT_TRUE(link->link->mouseDown);
    ml->onMouseUp(at(charAt(5, 0)));
    EXPECT_EQ(log(), "url somewhere\n");
    EXPECT_FALSE(link->link->mouseDown);
    // Released off the link: no callback, and the next drag selects text.
    ml->onMouseDown(at(charAt(4, 0)));
    ml->onMouseUp(at(charAt(12, 0)));
    EXPECT_EQ(log(), "");
    ml->onMouseDown(at(charAt(0, 0)));
    ml->onMouseDragged(at(charAt(2, 0)));
    EXPECT_TRUE(ml->isSelectionActive());
    ml->onMouseUp(at(charAt(2, 0)));
}

// A press, drag or release on a text changed since its last layout lays it out first; an
// "onResize" that deletes the control then ends the handler without it touching the control.
TEST_F(GuiMLTextCtrlTest, PointerHandlersStopWhenOnResizeDeletesTheControl) {
    enum Handler { Down, Dragged, Up };
    for (Handler handler : {Down, Dragged, Up}) {
        run("$deleteOnResize = false;"
            "function Gone::onResize(%this) { if ($deleteOnResize) %this.delete(); }"
            "Root.add(new GuiMLTextCtrl(Gone) { position = \"20 100\"; extent = \"100 4\"; });"
            "Gone.setText(\"abcdef\"); Gone.forceReflow();");
        auto* gone = find<GuiMLTextCtrl>("Gone");
        ASSERT_NE(gone, nullptr);
        const GuiEvent press = at(Point2I(20 + 2 * 5 + 2, 105));
        if (handler != Down)
            gone->onMouseDown(press);
        run("$deleteOnResize = true; Gone.setText(\"abc def\");");
        if (handler == Down)
            gone->onMouseDown(press);
        else if (handler == Dragged)
            gone->onMouseDragged(press);
        else
            gone->onMouseUp(press);
        EXPECT_EQ(run("echo(isObject(Gone));"), "0\n") << handler;
        EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr) << handler;
    }
}

TEST_F(GuiMLTextCtrlTest, ControlCIsHandledWithOrWithoutASelection) {
    run("ML.setText(\"copy me\");");
    GuiEvent e;
    e.keyCode = 35;
    e.modifier = GuiInput::ModCtrl;
    EXPECT_TRUE(ml->onKeyDown(e));
    ml->setSelection(0, 3);
    EXPECT_TRUE(ml->onKeyDown(e));
    EXPECT_EQ(text(), "copy me");
}

TEST_F(GuiMLTextCtrlTest, EditingPrimitivesMoveTheCursorAndKeepTheLimit) {
    run("ML.setText(\"abcdef\");");
    ml->setCursorPosition(4);
    ml->insertChars("XY", 2, 1);
    EXPECT_EQ(text(), "aXYbcdef");
    EXPECT_EQ(ml->getCursorPosition(), 6u);
    ml->deleteChars(1, 3);
    EXPECT_EQ(text(), "abcdef");
    EXPECT_EQ(ml->getCursorPosition(), 4u);
    ml->deleteChars(2, 5); // a cursor inside the cut goes to its start
    EXPECT_EQ(ml->getCursorPosition(), 2u);
    // With maxChars 6 the text stays at most 5 characters long.
    ml->setMaxChars(6);
    ml->insertChars("123456", 6, 0);
    EXPECT_EQ(text(), "12abf");
    ml->insertChars("z", 1, 0);
    EXPECT_EQ(text(), "12abf");
}

// A text the heaps cannot hold (7.5 MiB of colour tags beside what the script keeps) halted the
// program inside setText. Failed in turn, each allocation of a change refuses it with a message
// naming the text's size, and the control keeps its text and cursor; past the last, it goes
// through.
TEST_F(GuiMLTextCtrlTest, AChangeTheHeapsCannotHoldIsRefusedAndTheTextStays) {
    const std::string piece = "<color:ff0000>a\xC3\xA9";
    struct Change {
        const char* name;
        void (*make)(GuiMLTextCtrl*, const std::string&);
        const char* after;
    } changes[] = {
        {"setText", [](GuiMLTextCtrl* c, const std::string& t) { c->setText(t.c_str(), U32(t.size())); },
         "<color:ff0000>a\xC3\xA9"},
        {"addText", [](GuiMLTextCtrl* c, const std::string& t) { c->addText(t.c_str(), U32(t.size()), true); },
         "abcdef<color:ff0000>a\xC3\xA9"},
        {"insertChars", [](GuiMLTextCtrl* c, const std::string& t) { c->insertChars(t.c_str(), U32(t.size()), 3); },
         "abc<color:ff0000>a\xC3\xA9"
         "def"},
    };
    for (const Change& change : changes) {
        U32 refused = 0;
        for (U64 k = 1;; ++k) {
            SCOPED_TRACE(std::string(change.name) + " " + std::to_string(k));
            ml->setText("abcdef", 6);
            ml->setCursorPosition(2);
            log();
            Memory::failScopedAllocation(k);
            change.make(ml, piece);
            const bool reached = Memory::scopedAllocations() >= k;
            Memory::failScopedAllocation(0);
            if (!reached) {
                EXPECT_EQ(text(), change.after);
                break;
            }
            ++refused;
            EXPECT_EQ(text(), "abcdef");
            EXPECT_EQ(ml->getCursorPosition(), 2u);
            EXPECT_NE(log().find("not enough memory for a text of 17 bytes"), std::string::npos);
        }
        EXPECT_GT(refused, 0u) << change.name;
    }
}

// getText hands the text back in a buffer sized to its UTF-8 form, for characters of one, two and
// three bytes.
TEST_F(GuiMLTextCtrlTest, GetTextGivesBackEveryCharacterWidth) {
    const std::string texts[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD",
                                 "a\xC3\xA9\xE4\xB8\xAD"
                                 "z",
                                 "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"};
    for (const std::string& t : texts) {
        ml->setText(t.c_str(), U32(t.size()));
        EXPECT_EQ(text(), t);
        EXPECT_EQ(run("echo(ML.getText());"), t + "\n");
    }
}

TEST_F(GuiMLTextCtrlTest, StripperDropsKnownTagsAndControlBytes) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {"plain", "plain"},
        {"a\tb\nc\x01", "abc"},
        {"<font:Arial:14>big<spush><color:ff0000>red<spop>", "bigred"},
        {"<a:url>link</a> <just:center>mid<sbreak>", "link mid"},
        {"<br><shadow:1:1><color:ff000080><linkcolor:123456>", "<br><shadow:1:1><color:ff000080><linkcolor:123456>"},
        {"<font:Arial>x<font::14>y<tag:>z<color:12345>", "<font:Arial>x<font::14>y<tag:>z<color:12345>"},
        {"<TAB:10,20>t<LMargin%:5>l<clip:30>c</clip><div:1>d<bitmap:art/x>", "tlcd"},
        {"unclosed <a:target", "unclosed <a:target"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GuiMLTextCtrl::stripControlChars(c.input), c.output) << c.input;
    EXPECT_EQ(GuiMLTextCtrl::stripControlChars(nullptr), nullptr);
}

// A tag's argument ends where the layout's scan ends (a colon, a '>', a line break or the end),
// so the stripper removes just what the layout takes as a tag.
TEST_F(GuiMLTextCtrlTest, StripperReadsTagsWhereTheLayoutDoes) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {"<a:http://x.org>site</a>", "<a:http://x.org>site"},
        {"<a:page2>site</a>", "site"},
        {"<bitmap:a\nb>c", "<bitmap:ab>c"},
        {"<font:Ar:ial:14>x", "<font:Ar:ial:14>x"},
        {"<font:Arial:1\n4>x", "<font:Arial:14>x"},
        {"<tag:1:2>t", "<tag:1:2>t"},
        {"<color:ff\n0000>c", "<color:ff0000>c"},
        // Tab stops: fields up to the '>', a cut list ends where it was cut, an empty field
        // leaves the rest of the tag as text.
        {"<tab:100\nabc", "abc"},
        {"<tab:10,20>t", "t"},
        {"<tab:30,,60>x", "60>x"},
        {"<tab:>x", "<tab:>x"},
        {"<tab:5:6>x", ":6>x"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GuiMLTextCtrl::stripControlChars(c.input), c.output) << c.input;
}

TEST_F(GuiMLTextCtrlTest, StripperReturnsTheWholeText_DecidedDeviation) {
    const std::string longText(100, 'x');
    EXPECT_EQ(run("echo(StripMLControlChars(\"" + longText + "<spush>\"));"), longText + "\n");
}
