// Small controls: the input-capture control's device and action strings, pointer events reported
// to scripts, the control hit tests never find, and the tick switch.
#include "guiTestSupport.h"

#include "gui/guiTickCtrl.h"
#include "sim/actionMap.h"

class GuiSmallCtrlTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_NE(makeCanvas(), nullptr);
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; };"
            "new GuiControl(Root) { Extent = \"640 480\"; };"
            "Canvas.setContent(Root);");
        log();
    }
};

TEST_F(GuiSmallCtrlTest, InputCaptureReportsPressesAndLoneModifierReleases) {
    run("function Grab::onInputEvent(%this, %device, %action, %down) { echo(%device @ \"|\" @ %action @ \"|\" @ %down); }"
        "new GuiControlProfile(GuiInputCtrlProfile) { canKeyFocus = true; modal = true; };"
        "Canvas.pushDialog(new GuiInputCtrl(Grab));");
    EXPECT_EQ(Canvas->getMouseLockedControl(), find<GuiControl>("Grab"));
    EventDescriptor a;
    ASSERT_TRUE(ActionMap::createEventDescriptor("a", &a));
    key(117, SI_MAKE, 0x01); // left shift alone: nothing yet
    EXPECT_EQ(log(), "");
    EXPECT_EQ(Canvas->getFirstResponder(), find<GuiControl>("Grab"));
    key(a.eventCode, SI_MAKE, 0x01);
    const std::string press = log();
    ASSERT_GT(press.size(), 9u) << a.eventCode;
    EXPECT_EQ(press.substr(0, 9), "keyboard|") << press;
    EXPECT_NE(press.find("shift"), std::string::npos) << press;
    EXPECT_EQ(press.substr(press.size() - 3), "|1\n") << press;
    key(a.eventCode, SI_BREAK);
    EXPECT_EQ(log(), "");
    key(117, SI_BREAK);
    EXPECT_EQ(log(), "keyboard|lshift|0\n");
    button(GuiInput::MouseLeftButton, SI_MAKE);
    EXPECT_EQ(log().substr(0, 7), "mouse0|");
    run("Canvas.popDialog(Grab);");
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
}

TEST_F(GuiSmallCtrlTest, MouseEventsReachScriptsWithModifiersPositionAndClicks) {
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
    EXPECT_EQ(log(), "down 0 110 120 1\ndrag 300 300\nup 300 300\n");
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
}

TEST_F(GuiSmallCtrlTest, NoMouseControlLetsTheControlBehindItTakeThePress) {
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
    run("Ticker.setProcessTicks();");
    EXPECT_TRUE(t->isProcessingTicks());
    run("Ticker.setProcessTicks(0);");
    EXPECT_FALSE(t->isProcessingTicks());
}
