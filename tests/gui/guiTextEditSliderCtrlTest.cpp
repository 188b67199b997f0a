// The numeric field with step arrows: formatting and clamping, arrow presses, the accelerating
// repeat over simulation time, drag rates, the format check and drawing.
#include "guiTestSupport.h"

#include "gui/guiTextEditSliderCtrl.h"

#include <string>

class GuiTextEditSliderCtrlTest : public GuiRenderTest {
protected:
    void SetUp() override {
        GuiRenderTest::SetUp();
        ASSERT_NE(makeCanvas(), nullptr);
        run(R"(
            new GuiControlProfile(GuiDefaultProfile) { modal = true; opaque = true; fillColor = "30 40 70 255"; };
            new GuiControlProfile(NumberField) { fontType = "DejaVu Sans"; fontSize = 14; canKeyFocus = true;
                opaque = true; fillColor = "240 240 230 255"; border = 1; borderColor = "0 0 0 255";
                fontColor = "20 20 20 255"; };
        )");
    }
    // A 100 x 20 field named N at (20, y).
    GuiTextEditSliderCtrl* number(const std::string& fields, S32 y = 300) {
        run("Canvas.setContent(new GuiControl() { new GuiTextEditSliderCtrl(N) { Profile = NumberField;"
            "Position = \"20 " +
            std::to_string(y) + "\"; Extent = \"100 20\"; " + fields + " }; });");
        return find<GuiTextEditSliderCtrl>("N");
    }
    static std::string shown() { return find<GuiTextEditSliderCtrl>("N")->getEditText(); }
    static void frame() { Canvas->renderFrame(false, false); }
};

TEST_F(GuiTextEditSliderCtrlTest, ArrowsStepTheValueInsideTheRange) {
    GuiTextEditSliderCtrl* n = number("range = \"0 1\"; increment = 1; text = \"0.5\";");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(shown(), "0.50");
    click(115, 302); // up arrow
    EXPECT_EQ(shown(), "1.00");
    click(115, 318); // down arrow
    EXPECT_EQ(shown(), "0.00");
    click(115, 310); // exactly on the middle line: up
    EXPECT_EQ(shown(), "1.00");
    run("N.setText(5);");
    EXPECT_EQ(shown(), "1.00");
    run("N.setText(\"pawn\");");
    EXPECT_EQ(shown(), "0.00");
}

TEST_F(GuiTextEditSliderCtrlTest, ReleaseRunsTheCommandAndWritesTheVariable) {
    number("range = \"0 10\"; text = \"2\"; Variable = \"$picked\"; Command = \"echo(\\\"value \\\" @ $picked);\";");
    moveTo(115, 302);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    imagetest::takeLog();
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(log(), "value 3.00\n");
}

TEST_F(GuiTextEditSliderCtrlTest, HeldArrowRepeatsFasterOverTime) {
    GuiTextEditSliderCtrl* n = number("range = \"0 1000\"; text = \"500\";");
    moveTo(115, 318);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    EXPECT_EQ(n->getValue(), 499.0f);
    // Two seconds at 60 frames a second of simulation time.
    S32 stepsBefore750 = 0, stepsTo1500 = 0, stepsTo2000 = 0;
    U32 elapsed = 0;
    for (S32 k = 1; k <= 120; k++) {
        const U32 target = U32(k * 1000 / 60);
        Sim::advanceTime(target - elapsed);
        elapsed = target;
        const F32 before = n->getValue();
        frame();
        const S32 steps = S32(before - n->getValue());
        (elapsed <= 750 ? stepsBefore750 : elapsed < 1500 ? stepsTo1500 : stepsTo2000) += steps;
    }
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(stepsBefore750, 0);
    EXPECT_EQ(stepsTo1500, 6); // 0.15 a frame: about one every 7 frames
    EXPECT_EQ(stepsTo2000, 9); // 0.30 a frame: one every 3 to 4 frames
    EXPECT_EQ(n->getRate(), 0.0f);
}

TEST_F(GuiTextEditSliderCtrlTest, DragAboveOrBelowSetsTheRateByDistance) {
    GuiTextEditSliderCtrl* n = number("range = \"0 100\"; text = \"50\";", 300);
    moveTo(30, 310);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    moveTo(30, 250);
    EXPECT_EQ(n->getTextAreaHit(), GuiTextEditSliderCtrl::Slider);
    EXPECT_FLOAT_EQ(n->getRate(), 0.5f);
    moveTo(30, 100);
    EXPECT_FLOAT_EQ(n->getRate(), 1.0f);
    moveTo(30, 340); // 20 below the bottom, 100 of reach
    EXPECT_FLOAT_EQ(n->getRate(), -0.2f);
    frame();
    frame();
    frame();
    frame();
    frame();
    EXPECT_EQ(shown(), "49.00");
    moveTo(30, 310);
    EXPECT_EQ(n->getTextAreaHit(), GuiTextEditSliderCtrl::None);
    button(GuiInput::MouseLeftButton, SI_BREAK);
}

TEST_F(GuiTextEditSliderCtrlTest, WithoutAParentAPressOnlyReadsTheText) {
    run("new GuiControlProfile(Plain) { fontType = \"DejaVu Sans\"; fontSize = 14; };");
    auto* n = new GuiTextEditSliderCtrl;
    ASSERT_TRUE(n->registerObject("Loose"));
    run("Loose.range = \"0 1\"; Loose.setValue(\"7\");");
    GuiEvent event;
    event.mousePoint = Point2I(60, 2);
    n->onMouseDown(event);
    EXPECT_EQ(n->getValue(), 7.0f); // read, not clamped
    EXPECT_EQ(n->getTextAreaHit(), GuiTextEditSliderCtrl::None);
    EXPECT_EQ(n->getEditText(), "7");
}

// A format with one floating conversion (with or without the long flag) prints the value; one
// with no conversion, the empty one too, prints as given.
TEST_F(GuiTextEditSliderCtrlTest, FormatPrintsTheValueOrItsOwnText) {
    struct Case {
        const char* format;
        const char* shown;
    } cases[] = {
        {"%3.2f", "0.25"},
        {"%.1f", "0.2"},
        {"%+08.3f", "+000.250"},
        {"value %g%%", "value 0.25%"},
        {"%e", "2.500000e-01"},
        {"%5.3lf", "0.250"},
        {"%-10.4f|", "0.2500    |"},
        {"%lg", "0.25"},
        {"no conversion", "no conversion"},
        {"", ""},
        {"100%%", "100%"},
    };
    for (const Case& c : cases) {
        char buffer[20];
        GuiTextEditSliderCtrl::formatValue(buffer, c.format, 0.25f);
        EXPECT_STREQ(buffer, c.shown) << c.format;
    }
    // The result is cut to 19 characters.
    char buffer[20];
    GuiTextEditSliderCtrl::formatValue(buffer, "%40f", 1.0f);
    EXPECT_EQ(std::string(buffer), std::string(19, ' '));
    GuiTextEditSliderCtrl::formatValue(buffer, "a text of more than nineteen characters", 1.0f);
    EXPECT_STREQ(buffer, "a text of more than");
}

// Only a format with at most one floating conversion reaches the formatter; any other (other
// conversions, several, widths taken from arguments, long ones) is shown as its own text.
TEST_F(GuiTextEditSliderCtrlTest, UnsafeFormatsShowTheirOwnText_DecidedDeviation) {
    const char* formats[] = {"%s", "%n", "%f %f", "%*f", "%d", "%", "%Lf", "%999f", "%.999f", "%hf", "%.*f", "%p"};
    for (const char* format : formats) {
        char buffer[20];
        GuiTextEditSliderCtrl::formatValue(buffer, format, 0.25f);
        EXPECT_STREQ(buffer, format);
    }
    char buffer[20];
    GuiTextEditSliderCtrl::formatValue(buffer, "%s and then some more text", 0.25f);
    EXPECT_STREQ(buffer, "%s and then some mo");
    GuiTextEditSliderCtrl::formatValue(buffer, nullptr, 0.25f);
    EXPECT_STREQ(buffer, "");
}

TEST_F(GuiTextEditSliderCtrlTest, ArrowBoxGolden) {
    number("range = \"0 10\"; text = \"3\";", 10);
    run("Canvas.getContent().add(new GuiTextEditSliderCtrl(M) { Profile = NumberField; Position = \"20 40\";"
        "Extent = \"100 24\"; range = \"0 10\"; text = \"7.5\"; format = \"%.1f\"; });");
    moveTo(115, 58);
    button(GuiInput::MouseLeftButton, SI_MAKE); // the down arrow of M is drawn held
    frame();
    EXPECT_TRUE(looksLike("text_edit_slider", 140, 75));
    button(GuiInput::MouseLeftButton, SI_BREAK);
}
