// The markup text edit control: typing over a selection, deletion at the edges, line breaks and
// tabs, cursor moves with the kept column, home after tags, copy and cut, keys handed on, the
// escape command and its height inside its parent. Laid out in the fixed-width test font.
#include "guiTestSupport.h"
#include "monoFont.h"

#include "gui/markup/guiMLTextEditCtrl.h"

#include <string>

namespace {

// Registering through a test environment puts the class in place before any fixture's SetUp
// creates the control from script.
class EditClasses : public ::testing::Environment {
public:
    void SetUp() override { GuiMLTextEditCtrl::registerClass(); }
};
// Initialising this constant is what adds the environment, before main runs the tests. The
// framework owns the object and deletes it.
const ::testing::Environment* const gEditClasses = ::testing::AddGlobalTestEnvironment(new EditClasses);

// Values for GuiEvent::keyCode. None is 0, so a zero key code can stand for an event that carries
// only a character.
enum : U8 { Backspace = 1, Tab = 2, Return = 3, Escape = 9, End = 13, Home = 14, Left = 15, Up = 16, Right = 17,
            Down = 18, Delete = 21, C = 35, X = 56 };

} // namespace

class GuiMLTextEditCtrlTest : public GuiMediaTest {
protected:
    GuiMLTextEditCtrl* ed = nullptr;

    // The font factory is set before the canvas and the profile exist, so the text is measured in
    // 5-pixel characters. ED starts 4 tall inside a Box 150 tall, which the height test relies on.
    void SetUp() override {
        GuiMediaTest::SetUp();
        PlatformFont::setFactory(MonoFont::factory);
        makeCanvas();
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = \"Mono\"; fontSize = 10; };"
            "new GuiControl(Root) { extent = \"640 480\"; new GuiControl(Box) { extent = \"200 150\"; "
            "new GuiMLTextEditCtrl(ED) { extent = \"200 4\"; }; }; };"
            "function ED::onURL(%this, %url) { echo(\"url\" SPC %url); }"
            "Canvas.setContent(Root);");
        ed = find<GuiMLTextEditCtrl>("ED");
        ASSERT_NE(ed, nullptr);
    }
    void TearDown() override {
        ed = nullptr;
        GuiMediaTest::TearDown();
        PlatformFont::setFactory(nullptr);
    }
    // Returns whether the control used the key; false means it was handed on. The layout pass
    // after the key keeps the line list current for the next one. It touches the control again, so
    // a key that may delete the control has to go to onKeyDown directly.
    bool press(U8 key, U8 modifier = 0, U16 ascii = 0) {
        GuiEvent e;
        e.keyCode = key;
        e.modifier = modifier;
        e.ascii = ascii;
        const bool used = ed->onKeyDown(e);
        ed->onPreRender();
        return used;
    }
    // Sends one event per byte, so it suits plain ASCII text only.
    void type(const char* text) {
        for (; *text; text++)
            press(0, 0, U16(*text));
    }
    std::string text() { return ed->getTextContent(); }
    void setText(const char* t) {
        ed->setText(t, U32(std::strlen(t)));
        ed->onPreRender();
    }
};

TEST_F(GuiMLTextEditCtrlTest, TypingTabAndReturnReplaceTheSelection) {
    setText("abcdef");
    // Both ends of a selection are inclusive: 1 to 3 covers "bcd", so the X leaves "aXef" with the
    // cursor after it at 2.
    ed->setSelection(1, 3);
    type("X");
    EXPECT_EQ(text(), "aXef");
    EXPECT_EQ(ed->getCursorPosition(), 2u);
    ed->setSelection(0, 0);
    EXPECT_TRUE(press(Tab));
    EXPECT_EQ(text(), "\tXef");
    // Position 3 is the final "f"; the line break that replaces it opens a second, empty line in
    // the line list.
    ed->setSelection(3, 3);
    EXPECT_TRUE(press(Return));
    EXPECT_EQ(text(), "\tXe\n");
    EXPECT_EQ(ed->mLineList->next != nullptr, true);
}

TEST_F(GuiMLTextEditCtrlTest, BackspaceAndDeleteAtTheEdgesChangeNothing) {
    setText("abc");
    ed->setCursorPosition(0);
    EXPECT_TRUE(press(Backspace));
    ed->setCursorPosition(3);
    EXPECT_TRUE(press(Delete));
    EXPECT_EQ(text(), "abc");
    EXPECT_TRUE(press(Backspace));
    EXPECT_EQ(text(), "ab");
    ed->setCursorPosition(0);
    EXPECT_TRUE(press(Delete));
    EXPECT_EQ(text(), "b");
    EXPECT_EQ(ed->getCursorPosition(), 0u);
}

// Offsets: the first line is 0 to 9, "ab" is 11 and 12 with its line break at 13, and the third
// line starts at 14. Column 7 there is 14 + 7 = 21.
TEST_F(GuiMLTextEditCtrlTest, UpAndDownKeepTheColumnAcrossAShortLine) {
    setText("0123456789\nab\n0123456789");
    ed->setCursorPosition(7);
    EXPECT_TRUE(press(Up)); // first line: nothing
    EXPECT_EQ(ed->getCursorPosition(), 7u);
    press(Down);
    EXPECT_EQ(ed->getCursorPosition(), 13u); // the end of "ab"
    press(Down);
    EXPECT_EQ(ed->getCursorPosition(), 21u); // column 7 again
    press(Down); // last line: nothing
    EXPECT_EQ(ed->getCursorPosition(), 21u);
    press(Left);
    press(Up);
    EXPECT_EQ(ed->getCursorPosition(), 13u);
}

// Up or Down right after typing lays the text out to find the line above or below; an "onResize"
// that deletes the control then ends the key without it touching the control.
TEST_F(GuiMLTextEditCtrlTest, UpOrDownAfterTypingStopsWhenOnResizeDeletesTheControl) {
    for (U8 key : {Up, Down}) {
        // The first pass deletes the control that SetUp made, so the second has to create it anew.
        // The flag stays false until the starting text is laid out.
        run("if (!isObject(ED)) Box.add(new GuiMLTextEditCtrl(ED) { extent = \"200 4\"; });"
            "function ED::onResize(%this) { if ($deleteOnResize) %this.delete(); }"
            "$deleteOnResize = false;");
        ed = find<GuiMLTextEditCtrl>("ED");
        ASSERT_NE(ed, nullptr);
        setText("0123456789\nab\n0123456789");
        ed->setCursorPosition(12);
        run("$deleteOnResize = true;");
        GuiEvent typed;
        typed.ascii = 'x';
        // Goes to onKeyDown without press, whose layout pass would fire "onResize" before the Up
        // or Down under test.
        ed->onKeyDown(typed);
        GuiEvent move;
        move.keyCode = key;
        EXPECT_TRUE(ed->onKeyDown(move));
        EXPECT_EQ(run("echo(isObject(ED));"), "0\n") << int(key);
    }
    // The pointer is stale once the script has deleted the control.
    ed = nullptr;
    run("$deleteOnResize = false;");
}

// The tag takes 14 characters, so Home stops at 14 rather than 0, and the 8 characters of "red
// text" put the end at 22.
TEST_F(GuiMLTextEditCtrlTest, HomeGoesAfterTheTagsAtTheLineStartAndEndToTheSpanEnd) {
    setText("<color:ff0000>red text");
    ed->setCursorPosition(20);
    press(Home);
    EXPECT_EQ(ed->getCursorPosition(), 14u);
    press(End);
    EXPECT_EQ(ed->getCursorPosition(), 22u);
}

TEST_F(GuiMLTextEditCtrlTest, CopyKeepsTheSelectionAndCutRemovesIt) {
    setText("copy this");
    ed->setSelection(0, 3);
    EXPECT_TRUE(press(C, GuiInput::ModCtrl));
    EXPECT_TRUE(ed->isSelectionActive());
    // One past the inclusive selection end of 3.
    EXPECT_EQ(ed->getCursorPosition(), 4u);
    EXPECT_TRUE(press(X, GuiInput::ModCtrl));
    EXPECT_FALSE(ed->isSelectionActive());
    EXPECT_EQ(text(), " this");
    EXPECT_EQ(ed->getCursorPosition(), 0u);
    EXPECT_TRUE(press(X, GuiInput::ModCtrl)); // nothing selected: used, nothing changes
    EXPECT_EQ(text(), " this");
}

TEST_F(GuiMLTextEditCtrlTest, ShiftTabAndUnknownKeysAreHandedOnAndEscapeRunsItsCommand) {
    setText("abc");
    ed->setCursorPosition(1);
    EXPECT_FALSE(press(Tab, GuiInput::ModShift));
    // The event has a modifier but no character, so it neither moves the cursor nor starts a
    // selection.
    EXPECT_FALSE(press(Right, GuiInput::ModShift)); // no character: handed on
    EXPECT_EQ(ed->getCursorPosition(), 1u);
    EXPECT_FALSE(ed->isSelectionActive());
    // With no escape command set the key is handed on; once one is set, the same key counts as
    // used.
    EXPECT_FALSE(press(Escape));
    run("ED.escapeCommand = \"echo(\\\"escape\\\");\";");
    log();
    EXPECT_TRUE(press(Escape));
    EXPECT_EQ(log(), "escape\n");
    EXPECT_EQ(text(), "abc");
}

// A single line is 10 tall, so the height of 150 comes from the parent. The click at x = 7 falls
// in the second 5-pixel column, the "i" of "link"; with 10 characters of tag before the word that
// is position 11. The empty log shows that onURL was not called.
TEST_F(GuiMLTextEditCtrlTest, NeverShorterThanItsParentAndLinksMoveTheCursor) {
    setText("<a:target>link</a>");
    EXPECT_EQ(ed->getExtent(), Point2I(200, 150));
    GuiEvent e;
    e.mousePoint = Point2I(7, 5);
    e.mouseClickCount = 1;
    log();
    ed->onMouseDown(e);
    ed->onMouseUp(e);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(ed->getCursorPosition(), 11u);
}
