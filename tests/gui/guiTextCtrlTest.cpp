// The static text control: where its text comes from (setText, language ids, the bound variable,
// the field), cutting, autosizing, the per-frame pull and drawing.
#include "guiTestSupport.h"

#include "gui/guiTextCtrl.h"

#include <string>

namespace {

// A language service over script objects: string N of a table is its field "sN".
void installScriptLanguage() {
    // Neither callback captures anything; the tables live in the simulation, so a test supplies
    // strings by creating script objects.
    GuiLanguage language;
    language.findTable = [](const char* mod) { return Sim::findObject(mod); };
    language.getString = [](SimObject* table, U32 id) -> const char* {
        // Id 5 is looked up as the field "s5", which is how the `common` object further down
        // spells its entries.
        const std::string field = "s" + std::to_string(id);
        const char* value = table->getDataField(Con::intern(field.c_str()), nullptr);
        // A field that was never set and one set to an empty string both come back as null, so the
        // control sees one kind of "no such string". The cases for id 9 and id 0 depend on this.
        return value && *value ? value : nullptr;
    };
    Gui::setLanguage(language);
}

} // namespace

// A test font on a scratch disc, a canvas and profiles that differ in their autosize flags, so
// that a test picks its sizing behaviour by profile name alone.
class GuiTextCtrlTest : public GuiMediaTest {
protected:
    void SetUp() override {
        GuiMediaTest::SetUp();
        // A failed ASSERT in SetUp keeps the test body from running, so the tests below may use
        // Canvas without checking it.
        ASSERT_NE(makeCanvas(), nullptr);
        // NoFontProfile has both autosize flags on. If a control using it keeps its size, the
        // missing font is the reason and not a missing flag.
        run(R"(
            new GuiControlProfile(GuiDefaultProfile) { modal = true; };
            new GuiControlProfile(TextProfile) { fontType = "DejaVu Sans"; fontSize = 14; };
            new GuiControlProfile(AutoProfile) { fontType = "DejaVu Sans"; fontSize = 14;
                autoSizeWidth = true; autoSizeHeight = true; };
            new GuiControlProfile(WideProfile) { fontType = "DejaVu Sans"; fontSize = 14; autoSizeWidth = true; };
            new GuiControlProfile(NoFontProfile) { autoSizeWidth = true; autoSizeHeight = true; };
        )");
        // A face name too long for a font cache file name gives no font at all.
        run("NoFontProfile.fontType = \"" + std::string(1100, 'f') + "\";");
    }
    // Gives null once the named control is deleted or when the name belongs to another class; the
    // deletion test relies on that.
    static GuiTextCtrl* text(const char* name) { return find<GuiTextCtrl>(name); }
    // A bound variable changed by script reaches an awake control only during a frame, so tests
    // call this between the assignment and the check.
    static void frame() { Canvas->renderFrame(true, false); }
};

// Covers both ways in: setText on an existing control, and the `text` field given at creation. T
// and U are never put on the canvas, so the cut does not depend on waking.
TEST_F(GuiTextCtrlTest, LongTextKeepsTheFirst1024Characters) {
    run("new GuiTextCtrl(T) { Profile = TextProfile; }; T.setText(\"" + std::string(1500, 'x') + "\");");
    EXPECT_EQ(std::string(text("T")->getText()), std::string(1024, 'x'));
    EXPECT_EQ(run("echo(strlen(T.getValue()) SPC strlen(T.text));"), "1024 1024\n");
    // Written into the field before the control exists, the text is cut as the control adds.
    run("new GuiTextCtrl(U) { Profile = TextProfile; text = \"" + std::string(1300, 'y') + "\"; };");
    EXPECT_EQ(std::string(text("U")->getText()), std::string(1024, 'y'));
}

// The limits count characters, not bytes: a text of two-byte letters keeps 1024 of them, and a
// cut never leaves half a letter in the control or its variable.
TEST_F(GuiTextCtrlTest, LimitsCountCharactersAndNeverSplitOne) {
    // The single leading byte puts each two-byte letter at an odd offset. A limit of 1024 or 10
    // counted in bytes would then fall in the middle of a letter, and the comparisons below would
    // fail.
    std::string accented = "a";
    for (int i = 0; i < 1500; i++)
        accented += "\xC3\xA9";
    run("$accentedShown = \"\"; new GuiTextCtrl(T) { Profile = TextProfile; Variable = \"$accentedShown\"; }; "
        "T.setText(\"" +
        accented + "\");");
    // 1024 characters are the "a" plus 1023 letters of two bytes: 1 + 2 * 1023 = 2047 bytes.
    EXPECT_EQ(std::string(text("T")->getText()), accented.substr(0, 1 + 2 * 1023));
    // Script strlen counts bytes, hence 2047 and not 1024. The variable must hold the same cut
    // text as the control.
    EXPECT_EQ(run("echo(strlen(T.getValue()) SPC strlen($accentedShown));"), "2047 2047\n");

    // 21 characters in 41 bytes, over the maxLength of 10 used next. The variable is filled first
    // because the control takes its value on waking.
    run("$long = \"" + accented.substr(0, 1 + 2 * 20) + "\";");
    run(R"(
        Canvas.setContent(new GuiControl(Screen) {
            new GuiTextCtrl(W) { Profile = TextProfile; Variable = "$long"; maxLength = 10; };
        });
    )");
    // Ten characters: the "a" and nine letters, 1 + 2 * 9 = 19 bytes.
    EXPECT_EQ(std::string(text("W")->getText()), accented.substr(0, 1 + 2 * 9));
    // The cut also goes back into the variable, which started with 41 bytes.
    EXPECT_EQ(run("echo(strlen($long));"), "19\n");
}

TEST_F(GuiTextCtrlTest, TextFieldReadsTheTextShown) {
    EXPECT_EQ(run("new GuiTextCtrl(T) { Profile = TextProfile; text = \"A\"; }; echo(T.text);"
                  "T.setText(\"B\"); echo(T.text SPC T.getValue());"),
              "A\nB B\n");
}

TEST_F(GuiTextCtrlTest, WithoutAProfileSetTextChangesNothing) {
    // Created in C++ and registered directly, so no profile is named for it.
    GuiTextCtrl* t = new GuiTextCtrl;
    ASSERT_TRUE(t->registerObject());
    t->setConsoleVariable("$shown");
    t->setText("words");
    EXPECT_STREQ(t->getText(), "");
    // The brackets make an empty value visible in the output: setText returned before writing the
    // variable as well as before storing the text.
    EXPECT_EQ(run("echo(\"[\" @ $shown @ \"]\");"), "[]\n");
}

TEST_F(GuiTextCtrlTest, BoundVariableIsPulledOnlyOnARealChange) {
    // The control takes "ABC" as setContent wakes it. The later "abc" differs only in case, which
    // does not count as a change.
    run(R"(
        $label = "ABC";
        Canvas.setContent(new GuiControl(Screen) {
            new GuiTextCtrl(T) { Profile = TextProfile; Variable = "$label"; };
        });
        $label = "abc";
    )");
    EXPECT_STREQ(text("T")->getText(), "ABC");
    for (int i = 0; i < 3; i++)
        frame();
    EXPECT_STREQ(text("T")->getText(), "ABC");
    // The ignored difference works both ways: the control keeps "ABC", and it does not write that
    // over the script's "abc".
    EXPECT_EQ(run("echo($label);"), "abc\n");
    // One different letter is enough for the next frame to pull the value.
    run("$label = \"abd\";");
    frame();
    EXPECT_STREQ(text("T")->getText(), "abd");
    // setText writes the variable back.
    EXPECT_EQ(run("T.setText(\"Queen\"); echo($label);"), "Queen\n");
}

TEST_F(GuiTextCtrlTest, WakeTakesTheVariableCutToMaxLength) {
    // Both `text` and Variable are given, and the variable wins at wake. Its 30 characters are cut
    // to the 10 that maxLength allows.
    run(R"(
        $long = "abcdefghijklmnopqrstuvwxyz0123";
        Canvas.setContent(new GuiControl(Screen) {
            new GuiTextCtrl(T) { Profile = TextProfile; text = "initial"; Variable = "$long"; maxLength = 10; };
        });
    )");
    EXPECT_STREQ(text("T")->getText(), "abcdefghij");
    EXPECT_EQ(run("echo($long);"), "abcdefghij\n");
    // maxLength limits what is taken from the variable at wake, not what setText stores: the same
    // 30 characters now stay whole.
    run("T.setText(\"abcdefghijklmnopqrstuvwxyz0123\");");
    EXPECT_STREQ(text("T")->getText(), "abcdefghijklmnopqrstuvwxyz0123");
}

TEST_F(GuiTextCtrlTest, WakingOnAnUnsetVariableEmptiesThenPullsTheFirstValue) {
    // An unset variable reads as empty and still replaces "initial". The frame before the
    // assignment shows that the empty state is stable, and the one after it pulls the first value.
    run(R"(
        Canvas.setContent(new GuiControl(Screen) {
            new GuiTextCtrl(T) { Profile = TextProfile; text = "initial"; Variable = "$notYet"; };
        });
    )");
    EXPECT_STREQ(text("T")->getText(), "");
    frame();
    EXPECT_STREQ(text("T")->getText(), "");
    run("$notYet = \"now\";");
    frame();
    EXPECT_STREQ(text("T")->getText(), "now");
}

TEST_F(GuiTextCtrlTest, TextIdNamesAVariableHoldingTheStringId) {
    installScriptLanguage();
    // T sits two levels below the control that names the table, so the lookup has to get past the
    // plain container between them. Screen is not on the canvas yet; setTextID works on a sleeping
    // control.
    run(R"(
        new ScriptObject(common) { s5 = "Checkmate"; s2 = "Stalemate"; };
        $id::five = 5; $id::minus = -1; $id::missing = 9; $id::word = "two";
        new GuiControl(Screen) { langTableMod = "common";
            new GuiControl() { new GuiTextCtrl(T) { Profile = TextProfile; text = "start"; }; };
        };
    )");
    // The cases run in order on one control, so each starts from what the last one left. The one
    // that changes the text comes last, and the two that must leave textID empty come before any
    // that sets it.
    struct Case {
        const char* variable;
        const char* text;
        const char* textID;
    } cases[] = {
        {"$id::unset", "start", ""},             // unset: nothing changes
        {"id::minus", "start", ""},              // -1: nothing changes
        {"id::missing", "start", "id::missing"}, // no string 9: the name stays, the text does not change
        {"id::word", "start", "id::word"},       // not a number reads as 0, which has no string
        {"id::five", "Checkmate", "id::five"},
    };
    for (const Case& c : cases) {
        run(std::string("T.setTextID(\"") + c.variable + "\");");
        EXPECT_STREQ(text("T")->getText(), c.text) << c.variable;
        // textID returns the variable's name as it was passed, not the number it holds.
        EXPECT_EQ(run("echo(T.textID);"), std::string(c.textID) + "\n") << c.variable;
    }
    // At wake the id variable is read again; a bound variable overrides it.
    run("$id::five = 2; Canvas.setContent(Screen);");
    // The name kept by the last case, id::five, now leads to 2, and so to the field s2.
    EXPECT_STREQ(text("T")->getText(), "Stalemate");
    // Showing another screen first puts Screen to sleep, so that the second setContent wakes it
    // again. The variable is bound and filled in between, while T is asleep.
    run("Canvas.setContent(new GuiControl()); T.Variable = \"$over\"; $over = \"Draw\"; Canvas.setContent(Screen);");
    EXPECT_STREQ(text("T")->getText(), "Draw");
}

TEST_F(GuiTextCtrlTest, AutosizeFollowsTheProfileFlags) {
    // Each control isolates one rule: both flags, width only, no flags, no text, a larger minimum,
    // and no font.
    run(R"(
        Canvas.setContent(new GuiControl(Screen) {
            new GuiTextCtrl(Both) { Profile = AutoProfile; Position = "30 40"; Extent = "5 5"; text = "Rook to e4"; };
            new GuiTextCtrl(Wide) { Profile = WideProfile; Position = "3 4"; Extent = "100 33"; text = "Pawn"; };
            new GuiTextCtrl(Fixed) { Profile = TextProfile; Extent = "100 33"; text = "Knight"; };
            new GuiTextCtrl(Empty) { Profile = WideProfile; Extent = "100 33"; };
            new GuiTextCtrl(Tall) { Profile = WideProfile; Extent = "100 33"; MinExtent = "20 2"; };
            new GuiTextCtrl(NoFont) { Profile = NoFontProfile; Extent = "100 33"; text = "Bishop"; };
        });
    )");
    GFont* font = text("Both")->getFont();
    ASSERT_NE(font, nullptr);
    // The automatic height is the font's height plus 4; the width is the text's width with nothing
    // added.
    const S32 height = S32(font->getHeight()) + 4;
    // Only the extent follows the text, in place of "5 5"; the position stays at 30 40.
    EXPECT_EQ(text("Both")->getBounds(), RectI(30, 40, S32(font->getStrWidth("Rook to e4")), height));
    EXPECT_EQ(text("Wide")->getBounds(), RectI(3, 4, S32(font->getStrWidth("Pawn")), 33));
    EXPECT_EQ(text("Fixed")->getExtent(), Point2I(100, 33));
    // An empty text measures 0 wide, so the minimum extent decides: 8 when none is given, and 20
    // for Tall, which sets MinExtent. The height stays 33 because WideProfile sizes the width
    // only.
    EXPECT_EQ(text("Empty")->getExtent(), Point2I(8, 33));
    EXPECT_EQ(text("Tall")->getExtent(), Point2I(20, 33));
    // Without a font nothing is measured.
    EXPECT_EQ(text("NoFont")->getExtent(), Point2I(100, 33));
    run("Both.setText(\"Queen\");");
    // setText measures again on an awake control, not just at wake.
    EXPECT_EQ(text("Both")->getBounds(), RectI(30, 40, S32(font->getStrWidth("Queen")), height));
}

TEST_F(GuiTextCtrlTest, SetTextOfNullKeepsTheTextAndStillWritesTheVariable) {
    // The variable is bound and the width set to 200 after the control has woken. Wake can then
    // explain neither the measured width nor the value of $echoed checked below; both must come
    // from setText.
    run(R"(
        Canvas.setContent(new GuiControl(Screen) {
            new GuiTextCtrl(T) { Profile = WideProfile; text = "Castle"; };
        });
        T.Variable = "$echoed";
        T.resize(0, 0, 200, 20);
    )");
    text("T")->setText(nullptr);
    EXPECT_STREQ(text("T")->getText(), "Castle");
    EXPECT_EQ(text("T")->getWidth(), S32(text("T")->getFont()->getStrWidth("Castle")));
    EXPECT_EQ(run("echo($echoed);"), "Castle\n");
}

TEST_F(GuiTextCtrlTest, SleepReleasesTheFontAndScriptsMayDeleteTheControlWhileItWakes) {
    // Both deletions happen inside setContent, in the middle of waking or putting to sleep the
    // children of Screen. V also has a bound variable, so its wake has text to fetch besides
    // calling the script that deletes it.
    run(R"(
        function Gone::onWake(%this) { %this.delete(); }
        function GoneToSleep::onSleep(%this) { %this.delete(); }
        Canvas.setContent(new GuiControl(Screen) {
            new GuiTextCtrl(T) { Profile = TextProfile; text = "x"; };
            new GuiTextCtrl(V) { class = Gone; Profile = TextProfile; Variable = "$v"; };
            new GuiTextCtrl(S) { class = GoneToSleep; Profile = TextProfile; };
        });
    )");
    EXPECT_NE(text("T")->getFont(), nullptr);
    EXPECT_EQ(text("V"), nullptr);
    // The pointer is taken before the switch and used after it: replacing the content puts the old
    // screen to sleep but does not delete it.
    GuiTextCtrl* t = text("T");
    run("Canvas.setContent(new GuiControl());");
    EXPECT_EQ(t->getFont(), nullptr);
    EXPECT_EQ(text("S"), nullptr);
}

TEST_F(GuiTextCtrlTest, WrongObjectsAndArgumentCountsAreRefused) {
    // Three bad calls: on an object of another class, with no text, and with one argument too
    // many. The script must run on to the final echo after them.
    const std::string out = run(R"(
        new ScriptObject(Thing);
        new GuiTextCtrl(T) { Profile = TextProfile; text = "kept"; };
        GuiTextCtrl::setText(Thing, "x");
        T.setText();
        T.setTextID("a", "b");
        echo(T.getValue());
    )");
    // "kept" is printed by the last echo, so the text survived all three calls.
    EXPECT_NE(out.find("kept"), std::string::npos) << out;
    EXPECT_NE(out.find("wrong number of arguments"), std::string::npos) << out;
}

class GuiTextCtrlRenderTest : public GuiRenderTest {};

TEST_F(GuiTextCtrlRenderTest, JustifiedTextWithColourCodesGolden) {
    ASSERT_NE(makeCanvas(), nullptr);
    // The raw string hands \c1 and \c2 to the script as written; they switch to fontColors[1] and
    // fontColors[2]. The last box is 40 wide, narrower than its right-justified text, so the
    // golden also fixes how overflow looks.
    run(R"(
        new GuiControlProfile(GuiDefaultProfile) { modal = true; opaque = true; fillColor = "30 40 70 255"; };
        new GuiControlProfile(Left) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "255 255 255 255";
            fontColors[1] = "255 80 80 255"; fontColors[2] = "90 255 90 255"; };
        new GuiControlProfile(Right : Left) { justify = "right"; };
        new GuiControlProfile(Centre : Left) { justify = "center"; };
        Canvas.setContent(new GuiControl() {
            new GuiTextCtrl() { Profile = Left; Position = "10 10"; Extent = "220 24"; text = "White \c1red\c2 green"; };
            new GuiTextCtrl() { Profile = Right; Position = "10 40"; Extent = "220 24"; text = "Right edge"; };
            new GuiTextCtrl() { Profile = Centre; Position = "10 70"; Extent = "220 24"; text = "Centred \c2move"; };
            new GuiTextCtrl() { Profile = Right; Position = "10 100"; Extent = "40 24"; text = "Too wide for the box"; };
        });
    )");
    Canvas->renderFrame(false, false);
    // The compared area takes in all four boxes: they reach x = 10 + 220 = 230 and y = 100 + 24 =
    // 124.
    EXPECT_TRUE(looksLike("text_justified", 240, 130));
}
