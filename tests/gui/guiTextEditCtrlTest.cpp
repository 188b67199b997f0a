// The one-line edit field: typing in both modes, the numbers-only filter, history, undo, copy and
// paste, commands and callbacks, pointer selection, the blinking cursor and drawing.
#include "guiTestSupport.h"

#include "console/console.h"
#include "gui/guiTextEditCtrl.h"
#include "platform/loadScope.h"

#include <string>

namespace {

// One count per sound played. The fields name a deniedSound, so this is how the tests see a
// refused key.
S32 gSoundsPlayed = 0;
std::string gClipboard;
// Tells "nothing was copied" from "an empty text was copied", which gClipboard alone cannot show.
bool gClipboardSet = false;

// Clears the recorded state first, because these globals outlive a test when several run in one
// process.
void installRecorders() {
    gSoundsPlayed = 0;
    gClipboard.clear();
    gClipboardSet = false;
    GuiSound sound;
    // Whatever sound object is asked for, the answer is the same handle: the tests count plays and
    // never ask which sound it was.
    sound.createSource = [](SimObject*) -> U32 { return 7; };
    sound.play = [](U32) { gSoundsPlayed++; };
    Gui::setSound(sound);
    // Starts from a copy of the platform in place and replaces just the two clipboard functions,
    // so the other services the fixture set up keep working.
    GuiPlatform p = Gui::platform();
    // The pointer is good only until gClipboard is next changed.
    p.getClipboard = []() -> const char* { return gClipboard.c_str(); };
    p.setClipboard = [](const char* text) {
        gClipboard = text;
        gClipboardSet = true;
        return true;
    };
    Gui::setPlatform(p);
}

using E = GuiTextEditCtrl;
const U8 kShift = GuiInput::ModShift;
const U8 kCtrl = GuiInput::ModCtrl;

} // namespace

class GuiTextEditCtrlTest : public GuiRenderTest {
protected:
    // The recorders go in after the base set-up, since installRecorders copies the platform it
    // finds at that moment.
    void SetUp() override {
        GuiRenderTest::SetUp();
        installRecorders();
        ASSERT_NE(makeCanvas(), nullptr);
        // NumberProfile takes its font and key focus from EditProfile and adds the filter. Denied
        // can be a plain script object because the sound recorder never looks at it.
        run(R"(
            new GuiControlProfile(GuiDefaultProfile) { modal = true; };
            new GuiControlProfile(EditProfile) { fontType = "DejaVu Sans"; fontSize = 14; canKeyFocus = true;
                tab = true; };
            new GuiControlProfile(NumberProfile : EditProfile) { numbersOnly = true; };
            new ScriptObject(Denied);
        )");
    }
    // An awake, focused field named E in a 200 x 24 box at (10, 10).
    GuiTextEditCtrl* field(const std::string& fields) {
        // The caller's fields are placed last, so they can override the ones before them; the
        // number tests swap the profile this way. Each call replaces the canvas content with a new
        // screen.
        run("Canvas.setContent(new GuiControl(Screen) { new GuiTextEditCtrl(E) { Profile = EditProfile;"
            "Position = \"10 10\"; Extent = \"200 24\"; deniedSound = Denied; " +
            fields + " }; }); E.makeFirstResponder(true);");
        GuiTextEditCtrl* e = find<GuiTextEditCtrl>("E");
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. On failure the
        // caller gets the null pointer.
        EXPECT_NE(e, nullptr);
        return e;
    }
    static void press(U8 code, U8 modifiers = 0) { key(code, SI_MAKE, modifiers); }
    static void type(const std::string& text) {
        // Typed characters travel in the ascii argument with key code 0. Going through U8 first
        // keeps a char above 127 from being sign-extended into a different 16-bit value.
        for (char c : text)
            key(0, SI_MAKE, 0, U16(U8(c)));
    }
    // Dereferences the lookup, so E must exist. Tests in which a command deletes the field call
    // find instead.
    static std::string text() { return find<GuiTextEditCtrl>("E")->getEditText(); }
    static void frameAt(U32 ms) {
        // The clock is set to an absolute time before the frame, so the frame already sees the new
        // time.
        guitest::fake().virtualMs = ms;
        Canvas->renderFrame(true, false);
    }
};

TEST_F(GuiTextEditCtrlTest, FullFieldRefusesInInsertModeAndOverwritesBelowMaxLength) {
    // Four characters with a limit of four: the field is full from the start, with the cursor at
    // the end.
    GuiTextEditCtrl* e = field("maxLength = 4; text = \"abcd\";");
    type("x");
    EXPECT_EQ(text(), "abcd");
    EXPECT_EQ(gSoundsPlayed, 1);
    press(E::KeyHome);
    press(E::KeyInsert);
    EXPECT_FALSE(e->isInsertOn());
    // Overwriting does not make the text longer, so a full field accepts it as long as the cursor
    // is below maxLength.
    type("XY");
    EXPECT_EQ(text(), "XYcd");
    press(E::KeyEnd);
    type("z"); // the cursor is at maxLength: refused in overwrite mode too
    EXPECT_EQ(text(), "XYcd");
    EXPECT_EQ(gSoundsPlayed, 2);
    // A selection in a full field is removed, and nothing is inserted.
    press(E::KeyInsert);
    // Back in insert mode, two shifted steps select "XY". Typing q removes them, leaving "cd", yet
    // q itself is refused with the third sound.
    press(E::KeyHome);
    press(E::KeyRight, kShift);
    press(E::KeyRight, kShift);
    type("q");
    EXPECT_EQ(text(), "cd");
    EXPECT_EQ(gSoundsPlayed, 3);
}

TEST_F(GuiTextEditCtrlTest, NumbersOnlyAllowsDigitsAndALeadingMinus) {
    struct Case {
        const char* start;
        bool insert;
        S32 cursor;
        char typed;
        const char* after;
        bool denied;
    } cases[] = {
        {"-12", true, 0, '-', "-12", true},                                     // already starts with a minus
        {"-12", false, 0, '-', "-12", false},                                   // overwrite replaces it
        {"12", true, 0, '-', "-12", false},   {"12", true, 1, '-', "12", true}, // not at the start
        {"12", true, 2, '.', "12", true},                                       // no decimal point
        {"12", true, 1, '7', "172", false},   {"12", true, 2, 'a', "12", true},
    };
    for (const Case& c : cases) {
        // A new field per case, so each one starts in insert mode and a single press of Insert is
        // enough to switch to overwriting.
        GuiTextEditCtrl* e = field(std::string("Profile = NumberProfile; text = \"") + c.start + "\";");
        if (!c.insert)
            press(E::KeyInsert);
        e->reallySetCursorPos(c.cursor);
        // Reset here so that only the key under test is counted.
        gSoundsPlayed = 0;
        type(std::string(1, c.typed));
        EXPECT_EQ(text(), c.after) << c.start << " " << c.typed;
        EXPECT_EQ(gSoundsPlayed, c.denied ? 1 : 0) << c.start << " " << c.typed;
    }
}

TEST_F(GuiTextEditCtrlTest, HistoryKeepsTheNewestDistinctLines) {
    // Five lines go in. The second "two" repeats the line before it and is not stored, and with
    // room for three, "one" is pushed out by "four".
    field("historySize = 3;");
    for (const char* line : {"one", "two", "two", "three", "four"}) {
        // Control+Delete empties the line, as Return leaves the text in the field.
        press(E::KeyDelete, kCtrl);
        type(line);
        press(E::KeyReturn);
    }
    press(E::KeyDelete, kCtrl);
    std::string seen;
    for (int i = 0; i < 4; i++) {
        press(E::KeyUp);
        seen += text() + ",";
    }
    // Four steps up through three entries: the last step has nowhere to go and stays on the
    // oldest.
    EXPECT_EQ(seen, "four,three,two,two,");
    press(E::KeyDown);
    // From "two", the first Down gives "three" and the second "four". One more, below, passes the
    // newest entry and empties the line.
    press(E::KeyDown);
    EXPECT_EQ(text(), "four");
    press(E::KeyDown);
    EXPECT_EQ(text(), "");
    // The empty 8-bit text of the last step left the base text at the last entry shown.
    EXPECT_EQ(run("echo(E.text);"), "four\n");
}

TEST_F(GuiTextEditCtrlTest, AHistorySizeBeyondTheLimitIsClampedWithAnError) {
    // The largest 32-bit size once asked for two billion entries at once and aborted.
    const std::string printed =
        run("Canvas.setContent(new GuiControl(Screen) { new GuiTextEditCtrl(E) { Profile = EditProfile;"
            "Extent = \"200 24\"; historySize = 2147483647; }; }); E.makeFirstResponder(true);");
    // The screen is built by hand above, not through field(), because this line needs the console
    // output that field() drops.
    EXPECT_NE(printed.find("historySize 2147483647 is more than 1000 lines"), std::string::npos) << printed;
    ASSERT_NE(find<GuiTextEditCtrl>("E"), nullptr);
    // The clamped history must still work: two lines are stored, and Up brings back the newer one.
    for (const char* line : {"one", "two"}) {
        press(E::KeyDelete, kCtrl);
        type(line);
        press(E::KeyReturn);
    }
    press(E::KeyDelete, kCtrl);
    press(E::KeyUp);
    EXPECT_EQ(text(), "two");
}

TEST_F(GuiTextEditCtrlTest, DownWithoutHistoryEmptiesTheLine) {
    field("text = \"Rook\";");
    // The field has no historySize. Down still empties the edited line, while the `text` field
    // goes on returning "Rook".
    press(E::KeyDown);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(run("echo(E.text);"), "Rook\n");
}

TEST_F(GuiTextEditCtrlTest, PasswordsNeverEnterTheHistoryOrTheClipboard) {
    GuiTextEditCtrl* e = field("historySize = 3; password = true;");
    type("secret");
    press(E::KeyReturn);
    press(E::KeyDelete, kCtrl);
    press(E::KeyUp);
    // The line was emptied just before Up, so a stored password would have shown up here.
    EXPECT_EQ(text(), "");
    type("hidden");
    e->selectAllText();
    press(E::KeyA + 2, kCtrl);  // C
    press(E::KeyA + 23, kCtrl); // X
    // The flag is checked because an empty gClipboard would look the same after a copy of an empty
    // text.
    EXPECT_FALSE(gClipboardSet);
    // Control+X did nothing at all: the six characters of "hidden" are still there and still
    // selected.
    EXPECT_EQ(e->getBlockEnd(), 6);
    EXPECT_EQ(text(), "hidden");
}

TEST_F(GuiTextEditCtrlTest, UndoSwapsWithTheSavedStateAndIsOffWhileThePointerIsHeld) {
    GuiTextEditCtrl* e = field("text = \"e4\";");
    // The digit lands after "e4", so the cursor of a newly shown field is at the end of its text.
    type("5");
    EXPECT_EQ(text(), "e45");
    press(E::KeyA + 25, kCtrl);
    EXPECT_EQ(text(), "e4");
    // Undo exchanges the current state with the saved one, so a second control+Z acts as redo. The
    // cursor is restored with the text, back to 3.
    press(E::KeyA + 25, kCtrl);
    EXPECT_EQ(text(), "e45");
    EXPECT_EQ(e->getCursorPos(), 3);
    // With the button held in the field, control+Z keeps the line.
    moveTo(15, 20);
    // The point (15, 20) lies in the field's box, which spans x 10 to 210 and y 10 to 34. The
    // press makes the field hold the pointer, and undo is refused until the release at the end.
    button(GuiInput::MouseLeftButton, SI_MAKE);
    press(E::KeyA + 25, kCtrl);
    EXPECT_EQ(text(), "e45");
    button(GuiInput::MouseLeftButton, SI_BREAK);
}

TEST_F(GuiTextEditCtrlTest, CopyCutAndPaste) {
    GuiTextEditCtrl* e = field("text = \"knight\";");
    // Home and two shifted steps select "kn". The cut takes it out of the line, and the paste at
    // the end puts it back after "ight", with the cursor behind it at 6.
    press(E::KeyHome);
    press(E::KeyRight, kShift);
    press(E::KeyRight, kShift);
    press(E::KeyA + 23, kCtrl); // X
    EXPECT_EQ(gClipboard, "kn");
    EXPECT_EQ(text(), "ight");
    press(E::KeyEnd);
    press(E::KeyA + 21, kCtrl); // V
    EXPECT_EQ(text(), "ightkn");
    EXPECT_EQ(e->getCursorPos(), 6);
}

// A numbers-only field that took letters by paste would hand its script a value that is no number.
TEST_F(GuiTextEditCtrlTest, PasteKeepsTheNumbersOnlyFilterAndTheLimitBecauseTheFieldMustHoldANumber) {
    // One digit is present and four more fit. Of "2a-34567" the 2 is taken, the a is refused, the
    // minus is refused because it is not at the start, and 3, 4 and 5 fill the field; 6 and 7
    // exceed the limit. The sound plays once for the whole paste, not once per refused character.
    field("Profile = NumberProfile; maxLength = 5; text = \"1\";");
    gSoundsPlayed = 0;
    gClipboard = "2a-34567";
    press(E::KeyA + 21, kCtrl);
    EXPECT_EQ(text(), "12345");
    EXPECT_EQ(gSoundsPlayed, 1);

    // In an empty field the minus comes first and is accepted; the point and the e are dropped,
    // which joins the digits to "-153".
    field("Profile = NumberProfile; text = \"\";");
    gSoundsPlayed = 0;
    gClipboard = "-1.5e3";
    press(E::KeyA + 21, kCtrl);
    EXPECT_EQ(text(), "-153");
    EXPECT_EQ(gSoundsPlayed, 1);
}

TEST_F(GuiTextEditCtrlTest, CommandsCallbacksAndTheBoundVariable) {
    run(R"(
        function E::onReturn(%this) { echo("return " @ %this.getText()); }
        function E::onValidate(%this) { echo("validate " @ %this.getText()); }
        function E::onTabComplete(%this, %shift) { echo("complete " @ %shift); }
    )");
    // The quotes are escaped twice: the C++ string yields \" for the script, and the script stores
    // a plain quote in the command, which is itself run later as script.
    field("Variable = \"$typed\"; Command = \"echo(\\\"command \\\" @ $ThisControl.getText());\";"
          "AltCommand = \"echo(\\\"alt\\\");\"; validate = \"echo(\\\"validate command\\\");\";"
          "escapeCommand = \"echo(\\\"escape\\\");\"; tabComplete = true;");
    // Throws away what the set-up printed, so the log checked below holds the output of the keys
    // alone.
    imagetest::takeLog();
    type("Qd");
    press(E::KeyReturn);
    press(E::KeyTab, kShift);
    press(E::KeyTab);
    press(E::KeyEscape);
    // Command runs after each typed character and sees the text with that character in it. Return
    // runs AltCommand before onReturn. With tabComplete on, Tab goes to the script with 1 or 0 for
    // shift instead of moving the focus.
    EXPECT_EQ(log(), "command Q\ncommand Qd\nalt\nreturn Qd\ncomplete 1\ncomplete 0\nescape\n");
    EXPECT_EQ(run("echo($typed);"), "Qd\n");
    // Validation waits until the focus leaves the field, here by another field taking it. The
    // validate command runs before the onValidate method.
    EXPECT_EQ(run("Screen.add(new GuiTextEditCtrl(Other) { Profile = EditProfile; }); Other.makeFirstResponder(true);"),
              "validate command\nvalidate Qd\n");
}

TEST_F(GuiTextEditCtrlTest, ACommandMayDeleteItsOwnField) {
    // Command runs while the field is still handling the key that caused it. The bound variable
    // gives the field more to do for that key than run the command.
    field("Command = \"E.delete();\"; Variable = \"$gone\";");
    type("x");
    EXPECT_EQ(find<GuiTextEditCtrl>("E"), nullptr);
    // The same through Return, with a history, so that storing the line and deleting the field
    // happen on one key.
    field("AltCommand = \"E.delete();\"; historySize = 2;");
    press(E::KeyReturn);
    EXPECT_EQ(find<GuiTextEditCtrl>("E"), nullptr);
}

TEST_F(GuiTextEditCtrlTest, ShiftArrowsGrowAndShrinkTheSelection) {
    GuiTextEditCtrl* e = field("text = \"castle\";");
    // The selection grows from the end of "castle": two steps left cover characters 4 to 6.
    press(E::KeyLeft, kShift);
    press(E::KeyLeft, kShift);
    EXPECT_EQ(e->getBlockStart(), 4);
    EXPECT_EQ(e->getBlockEnd(), 6);
    press(E::KeyRight, kShift);
    press(E::KeyRight, kShift);
    // Back where the selection began, nothing is selected, and the block end is then reported as 0
    // and not 6.
    EXPECT_EQ(e->getBlockEnd(), 0);
    // Shift+Home selects from 6 back to 0. The block's start and end stay in ascending order while
    // the cursor sits at the low end.
    press(E::KeyHome, kShift);
    EXPECT_EQ(e->getBlockStart(), 0);
    EXPECT_EQ(e->getBlockEnd(), 6);
    EXPECT_EQ(e->getCursorPos(), 0);
    // A typed character replaces the whole selection.
    type("x");
    EXPECT_EQ(text(), "x");
}

TEST_F(GuiTextEditCtrlTest, PointerPlacesTheCursorBeforeTheCharacterHitAndSelects) {
    GuiTextEditCtrl* e = field("text = \"mmmm\";");
    Canvas->renderFrame(false, false); // places the text
    GFont* font = e->getFont();
    ASSERT_NE(font, nullptr);
    const S32 m = font->getCharInfo('m').xIncrement;
    const S32 first = 10 + 3;     // the control's left plus the default inset
    // The point is two pixels short of the third m, so it hits the character with index 1.
    // Rounding to the nearest gap would give 2.
    click(first + m + m - 2, 20); // the right half of the second m
    EXPECT_EQ(e->getCursorPos(), 1);
    // A plain click leaves no selection.
    EXPECT_EQ(e->getBlockEnd(), 0);
    // A double click selects everything, also typed text.
    type("zz");
    moveTo(first + 1, 20);
    // Two clicks at one spot with the test's clock standing still, so they count as a double
    // click. The block end of 6 is the four m plus the "zz" typed at the cursor.
    button(GuiInput::MouseLeftButton, SI_MAKE);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(e->getBlockStart(), 0);
    EXPECT_EQ(e->getBlockEnd(), 6);
}

TEST_F(GuiTextEditCtrlTest, DraggingPastTheRightEdgeMovesOneCharacterPerFrame) {
    GuiTextEditCtrl* e = field("text = \"abcdef\";");
    Canvas->renderFrame(false, false);
    // x = 14 is one pixel into the first character, as the text starts at 10 + 3. The press
    // therefore puts the cursor at 0.
    moveTo(14, 20);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    EXPECT_EQ(e->getCursorPos(), 0);
    // 300 lies beyond the right edge at 210. The move alone does not advance the cursor; each of
    // the next two frames does, by one character.
    moveTo(300, 20);
    EXPECT_EQ(e->getCursorPos(), 0);
    frameAt(100010);
    frameAt(100020);
    EXPECT_EQ(e->getCursorPos(), 2);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    // After the release a further frame leaves the cursor at 2, so the scrolling ends with the
    // drag.
    frameAt(100030);
    EXPECT_EQ(e->getCursorPos(), 2);
}

TEST_F(GuiTextEditCtrlTest, CursorBlinksAfterMoreThan500MsAndMoreThan3Frames) {
    GuiTextEditCtrl* e = field("");
    // Both conditions must hold for a flip, and a flip restarts both counts. At 100500 four frames
    // have passed since the first flip, but 500 ms is not more than 500. At 101100, 599 ms have
    // passed since the flip at 100501, and the fourth frame is the one that flips.
    struct Step {
        U32 ms;
        bool on;
    } steps[] = {
        {100000, false}, {100000, false}, {100000, false}, {100000, true}, // the fourth frame
        {100400, true},  {100500, true},  {100500, true},  {100500, true}, // exactly 500 ms
        {100501, false},                                                   // more than 500 ms, 5 frames
        {101100, false}, {101100, false}, {101100, false},                 // only 3 frames
        {101100, true},
    };
    for (const Step& step : steps) {
        frameAt(step.ms);
        EXPECT_EQ(e->isCursorBlinkOn(), step.on) << step.ms;
    }
    // A field without focus does not blink.
    run("E.makeFirstResponder(false); Canvas.setFirstResponder(0);");
    // Almost 99 seconds and four frames would meet both conditions, so only the lost focus can
    // explain that the state stays as it was.
    frameAt(200000);
    frameAt(200000);
    frameAt(200000);
    frameAt(200000);
    EXPECT_TRUE(e->isCursorBlinkOn());
}

TEST_F(GuiTextEditCtrlTest, SelectionCursorScrollingPasswordMaskAndInactiveTextGolden) {
    // Each field shows one way of drawing: Long is wider than its box and must scroll, the second
    // is masked, Off uses the inactive font colour, and the last is justified to the right.
    run(R"(
        GuiDefaultProfile.opaque = true;
        GuiDefaultProfile.fillColor = "30 40 70 255";
        new GuiControlProfile(Field) { fontType = "DejaVu Sans"; fontSize = 14; canKeyFocus = true; opaque = true;
            fillColor = "240 240 230 255"; fillColorHL = "40 90 200 255"; border = 1; borderColor = "0 0 0 255";
            fontColor = "20 20 20 255"; fontColorHL = "255 255 255 255"; fontColorNA = "150 150 150 255";
            cursorColor = "220 0 0 255"; };
        new GuiControlProfile(RightField : Field) { justify = "right"; };
        Canvas.setContent(new GuiControl(Screen) {
            new GuiTextEditCtrl(Long) { Profile = Field; Position = "10 10"; Extent = "150 22";
                text = "The knight jumps over the pawn wall"; };
            new GuiTextEditCtrl() { Profile = Field; Position = "10 40"; Extent = "150 22"; password = true;
                text = "hunter"; };
            new GuiTextEditCtrl(Off) { Profile = Field; Position = "10 70"; Extent = "150 22"; text = "inactive"; };
            new GuiTextEditCtrl() { Profile = RightField; Position = "10 100"; Extent = "150 22"; text = "right"; };
        });
        Off.setActive(false);
        Long.makeFirstResponder(true);
    )");
    auto* e = find<GuiTextEditCtrl>("Long");
    press(E::KeyEnd);
    // Four shifted steps back from the end select "wall", so the picture has a highlight at the
    // scrolled end of the line.
    press(E::KeyLeft, kShift);
    press(E::KeyLeft, kShift);
    press(E::KeyLeft, kShift);
    press(E::KeyLeft, kShift);
    for (int i = 0; i < 4; i++)
        frameAt(100000); // the cursor blinks on
    ASSERT_TRUE(e->isCursorBlinkOn());
    // One more frame at the same clock time cannot flip the cursor, so it is still visible in the
    // picture.
    Canvas->renderFrame(false, false);
    EXPECT_TRUE(looksLike("text_edit", 170, 130));
}

// Before, an 8 Mi-character value was converted whole to 16-bit characters (16 MiB in the heaps,
// twice over while converting) before the field kept what it can show and return; the heaps
// then halted the game. Now it is cut, at a whole character, before it is converted.
TEST_F(GuiTextEditCtrlTest, AHugeValueIsCutAtAWholeCharacterBeforeItIsConverted) {
    GuiTextEditCtrl* e = field("");
    struct Case {
        const char* what;
        std::string unit;  // one character, repeated to make the value
        size_t valueBytes; // what the field's text returns of it: 1,024 whole characters
    } cases[] = {
        {"ASCII", "a", 1024},
        {"two-byte characters", "\xC3\xA9", 2048},
        {"three-byte characters", "\xE2\x82\xAC", 3072},
    };
    for (const Case& c : cases) {
        std::string value;
        // Reserving the full size avoids regrowing the string: 8 Mi characters are up to 24 MiB in
        // the three-byte case.
        value.reserve(c.unit.size() * (size_t(8) << 20));
        while (value.size() < c.unit.size() * (size_t(8) << 20))
            value += c.unit;
        // Measured after the test's own value is built, so that its memory is not charged to the
        // field.
        const Memory::HeapFigures before = Memory::heapFigures();
        // Calls the console method directly, so the huge value does not have to pass through the
        // script parser. argv[1] is the object's place in a method call.
        const char* argv[] = {"setValue", "", value.c_str()};
        Con::execute(e, 3, argv);
        const Memory::HeapFigures after = Memory::heapFigures();
        // The free space of both heaps is added up, so it does not matter which one the field
        // uses. The subtraction is signed because more may be free afterwards than before, which
        // would wrap around in unsigned arithmetic.
        EXPECT_LT(S64(before.mem1Free + before.mem2Free) - S64(after.mem1Free + after.mem2Free), S64(64) << 10)
            << c.what << ": the field took more than it keeps";
        EXPECT_LT(S64(after.hostLive) - S64(before.hostLive), S64(64) << 10) << c.what;
        // What the field keeps: 1024 whole characters.
        const std::string shown = e->getEditText();
        // The kept text must be an exact beginning of the value; a character split at the cut
        // would make the two differ.
        EXPECT_EQ(shown, value.substr(0, shown.size())) << c.what;
        EXPECT_EQ(shown.size(), c.valueBytes) << c.what;
        // Large enough for the longest case: 1024 characters of three bytes are 3072 bytes, plus
        // the terminator.
        char units[4096] = {};
        e->getText(units, sizeof units);
        EXPECT_EQ(std::string(units).size(), GuiTextCtrl::MAX_STRING_LENGTH * c.unit.size()) << c.what;
    }
    // A short value is kept whole, as before.
    run("E.setValue(\"short\");");
    EXPECT_EQ(text(), "short");
}
