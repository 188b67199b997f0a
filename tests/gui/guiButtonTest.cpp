// The button state machine driven the way a player drives it: pointer presses and drags through
// the canvas, Return and Space on the focused button, accelerator keys, radio groups among
// siblings, the script value and the script methods.
#include "guiTestSupport.h"

#include "gui/guiButtonBaseCtrl.h"
#include "sim/actionMap.h"

class GuiButtonTest : public GuiMediaTest {
protected:
    void SetUp() override {
        GuiMediaTest::SetUp();
        ASSERT_NE(makeCanvas(), nullptr);
        run(R"(
            new GuiControlProfile(GuiDefaultProfile) { modal = true; canKeyFocus = true; };
            new GuiControlProfile(Plain) { modal = false; };
            new GuiControl(Menu) {
                Profile = Plain; Extent = "640 480";
                new GuiButtonCtrl(Push) { Position = "0 0"; Command = "echo(\"push command\");"; };
                new GuiButtonCtrl(Toggle) { Position = "0 40"; buttonType = "ToggleButton"; Variable = "$toggle"; };
                new GuiButtonCtrl(RadioA) { Position = "0 80"; buttonType = "RadioButton"; };
                new GuiButtonCtrl(RadioB) { Position = "0 120"; buttonType = "RadioButton"; };
                new GuiButtonCtrl(Other) { Position = "0 160"; buttonType = "RadioButton"; groupNum = 4; };
                new GuiControl(Box) {
                    Profile = Plain; Position = "200 0"; Extent = "200 200";
                    new GuiButtonCtrl(RadioC) { buttonType = "RadioButton"; };
                };
            };
            function Push::onClick(%this) { echo("push onClick"); }
            function GuiButtonCtrl::onAction(%this) { echo(%this.getName() SPC "onAction"); }
            Canvas.setContent(Menu);
        )");
        log();
    }
    static GuiButtonBaseCtrl* b(const char* name) { return find<GuiButtonBaseCtrl>(name); }
};

TEST_F(GuiButtonTest, ClickRunsOnClickThenCommandOrOnAction) {
    click(10, 10);
    EXPECT_EQ(log(), "push onClick\npush command\n");
    click(10, 50); // no onClick, no command: the script onAction
    EXPECT_EQ(log(), "Toggle onAction\n");
    EXPECT_TRUE(b("Toggle")->getStateOn());
    EXPECT_EQ(run("echo($toggle);"), "1\n");
    click(10, 50);
    EXPECT_FALSE(b("Toggle")->getStateOn());
    EXPECT_EQ(run("echo($toggle);"), "0\n");
}

TEST_F(GuiButtonTest, DragOffReleasesWithoutAClickDragBackClicksOnce) {
    moveTo(10, 10);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    EXPECT_TRUE(b("Push")->isDepressed());
    moveTo(300, 300);
    EXPECT_FALSE(b("Push")->isDepressed());
    EXPECT_FALSE(b("Push")->isMouseOver());
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(b("Push")->isDepressed());
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);

    moveTo(10, 10);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    moveTo(300, 300);
    moveTo(12, 12);
    EXPECT_TRUE(b("Push")->isDepressed());
    EXPECT_TRUE(b("Push")->isMouseOver());
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(log(), "push onClick\npush command\n");
    EXPECT_FALSE(b("Push")->isDepressed());
}

TEST_F(GuiButtonTest, RadioGroupsAreSiblingsWithTheSameNumber) {
    click(210, 10); // RadioC, under another parent
    click(10, 170); // Other, group 4
    click(10, 90);  // RadioA
    EXPECT_TRUE(b("RadioA")->getStateOn());
    click(10, 130); // RadioB, same default group -1
    EXPECT_FALSE(b("RadioA")->getStateOn());
    EXPECT_TRUE(b("RadioB")->getStateOn());
    EXPECT_TRUE(b("RadioC")->getStateOn());
    EXPECT_TRUE(b("Other")->getStateOn());
    run("RadioA.setStateOn(1);");
    EXPECT_TRUE(b("RadioA")->getStateOn());
    EXPECT_FALSE(b("RadioB")->getStateOn());
    EXPECT_TRUE(b("Other")->getStateOn());
}

TEST_F(GuiButtonTest, StateOnScriptValueAndInactiveButtons) {
    run("Push.setStateOn(1);");
    EXPECT_FALSE(b("Push")->getStateOn());
    run("Push.setValue(1);");
    EXPECT_EQ(run("echo(Push.getValue());"), "1\n");
    run("Toggle.setActive(0); Toggle.setStateOn(1); Toggle.performClick();");
    EXPECT_FALSE(b("Toggle")->getStateOn());
    click(10, 50);
    EXPECT_EQ(log(), "");
    run("$toggle = 7; Toggle.setActive(1); Toggle.setStateOn(1);");
    EXPECT_TRUE(b("Toggle")->getStateOn());
    EXPECT_EQ(run("echo($toggle);"), "7\n"); // setStateOn leaves the variable alone
    EXPECT_EQ(run("Toggle.setText(\"Go\"); echo(Toggle.getText());"), "Go\n");
    run("Toggle.setOver(1);");
    EXPECT_TRUE(b("Toggle")->isMouseOver());
}

TEST_F(GuiButtonTest, ReturnAloneOnlySoundsAcceleratorPressThenReturnClicks) {
    run("Push.makeFirstResponder(1);");
    EXPECT_TRUE(key(GuiInput::KeyReturn, SI_MAKE));
    key(GuiInput::KeyReturn, SI_BREAK); // not depressed: goes on to the parent
    EXPECT_TRUE(key(GuiInput::KeySpace, SI_MAKE));
    key(GuiInput::KeySpace, SI_BREAK);
    EXPECT_EQ(log(), "");
    b("Push")->acceleratorKeyPress(0);
    EXPECT_TRUE(b("Push")->isDepressed());
    EXPECT_TRUE(key(GuiInput::KeySpace, SI_BREAK));
    EXPECT_EQ(log(), "push onClick\npush command\n");
    b("Push")->acceleratorKeyRelease(0); // still depressed: the release clicks again
    EXPECT_EQ(log(), "push onClick\npush command\n");
    EXPECT_FALSE(b("Push")->isDepressed());
}

TEST_F(GuiButtonTest, AcceleratorKeyClicksOnRelease) {
    EventDescriptor g;
    ASSERT_TRUE(ActionMap::createEventDescriptor("g", &g));
    run("Push.Accelerator = \"g\"; Canvas.setContent(Menu);");
    log();
    EXPECT_TRUE(key(g.eventCode, SI_MAKE));
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(key(g.eventCode, SI_BREAK));
    EXPECT_EQ(log(), "push onClick\npush command\n");
}

TEST_F(GuiButtonTest, MadeInactiveWhileHeldGivesTheMouseLockBack) {
    moveTo(10, 10);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    EXPECT_EQ(Canvas->getMouseLockedControl(), b("Push"));
    run("Push.setActive(0);");
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(log(), "");
}

TEST_F(GuiButtonTest, CallbacksThatDeleteTheButton) {
    run("function Push::onClick(%this) { %this.delete(); echo(\"gone\"); }"
        "function RadioA::onRightClick(%this) { %this.delete(); }"
        "Toggle.useMouseEvents = 1; function Toggle::onMouseEnter(%this) { %this.delete(); }");
    click(10, 10);
    EXPECT_EQ(log(), "gone\n");
    EXPECT_EQ(b("Push"), nullptr);
    moveTo(10, 90);
    button(GuiInput::MouseRightButton, SI_MAKE);
    button(GuiInput::MouseRightButton, SI_BREAK);
    EXPECT_EQ(b("RadioA"), nullptr);
    moveTo(10, 50);
    EXPECT_EQ(b("Toggle"), nullptr);
    run("RadioB.performClick(); Menu.performClick(); RadioB.setStateOn();");
}
