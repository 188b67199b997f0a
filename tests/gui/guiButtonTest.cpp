// The button state machine driven the way a player drives it: pointer presses and drags through
// the canvas, Return and Space on the focused button, accelerator keys, radio groups among
// siblings, the script value and the script methods.
#include "guiTestSupport.h"

#include "gui/guiButtonBaseCtrl.h"
#include "sim/actionMap.h"

// Menu holds one button of each type in a column, 40 pixels apart, and Box, a second parent with a
// radio button of its own. The tests reach them by position: a click at (10, 10) hits Push, (10,
// 50) Toggle, (10, 90) RadioA, (10, 130) RadioB, (10, 170) Other and (210, 10) RadioC.
class GuiButtonTest : public GuiMediaTest {
protected:
    void SetUp() override {
        GuiMediaTest::SetUp();
        ASSERT_NE(makeCanvas(), nullptr);
        // The toggle's variable is a global of the console, which outlives each test.
        run(R"(
            $toggle = 0;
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
        // Reading the log also empties it, so each test starts without the output of this setup.
        log();
    }
    // Gives null once the button has been deleted, which the deletion test relies on.
    static GuiButtonBaseCtrl* b(const char* name) { return find<GuiButtonBaseCtrl>(name); }
};

// Push has an onClick and a Command: both run, in that order, and onAction does not. Toggle has
// neither, so its click falls through to the onAction of the class. The toggle's variable follows
// its state both ways.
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
    // Off the button, with the mouse button still down: Push looks released and is no longer under
    // the pointer, yet nothing has been clicked.
    moveTo(300, 300);
    EXPECT_FALSE(b("Push")->isDepressed());
    EXPECT_FALSE(b("Push")->isMouseOver());
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(b("Push")->isDepressed());
    // The release gives up the mouse lock even though it happened away from the button.
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);

    moveTo(10, 10);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    moveTo(300, 300);
    // Coming back while still held presses the button in again, and the release then counts as one
    // click.
    moveTo(12, 12);
    EXPECT_TRUE(b("Push")->isDepressed());
    EXPECT_TRUE(b("Push")->isMouseOver());
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(log(), "push onClick\npush command\n");
    EXPECT_FALSE(b("Push")->isDepressed());
}

TEST_F(GuiButtonTest, RadioGroupsAreSiblingsWithTheSameNumber) {
    // RadioC and Other are turned on first on purpose: if groups ignored the parent or the number,
    // the later clicks on RadioA and RadioB would turn them off.
    click(210, 10); // RadioC, under another parent
    click(10, 170); // Other, group 4
    click(10, 90);  // RadioA
    EXPECT_TRUE(b("RadioA")->getStateOn());
    click(10, 130); // RadioB, same default group -1
    EXPECT_FALSE(b("RadioA")->getStateOn());
    EXPECT_TRUE(b("RadioB")->getStateOn());
    EXPECT_TRUE(b("RadioC")->getStateOn());
    EXPECT_TRUE(b("Other")->getStateOn());
    // Setting the state from script clears the siblings of the group just as a click does.
    run("RadioA.setStateOn(1);");
    EXPECT_TRUE(b("RadioA")->getStateOn());
    EXPECT_FALSE(b("RadioB")->getStateOn());
    EXPECT_TRUE(b("Other")->getStateOn());
}

TEST_F(GuiButtonTest, StateOnScriptValueAndInactiveButtons) {
    // A plain push button ignores setStateOn, but setValue stores the state and getValue reads it
    // back.
    run("Push.setStateOn(1);");
    EXPECT_FALSE(b("Push")->getStateOn());
    run("Push.setValue(1);");
    EXPECT_EQ(run("echo(Push.getValue());"), "1\n");
    // While inactive, Toggle ignores the script setter and performClick alike, and the pointer
    // click after it leaves no output.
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

// A key release clicks only a button that is depressed, and pressing Return or Space does not
// depress it. The key press is still reported as handled.
TEST_F(GuiButtonTest, ReturnAloneOnlySoundsAcceleratorPressThenReturnClicks) {
    run("Push.makeFirstResponder(1);");
    EXPECT_TRUE(key(GuiInput::KeyReturn, SI_MAKE));
    key(GuiInput::KeyReturn, SI_BREAK); // not depressed: goes on to the parent
    EXPECT_TRUE(key(GuiInput::KeySpace, SI_MAKE));
    key(GuiInput::KeySpace, SI_BREAK);
    EXPECT_EQ(log(), "");
    // Depresses the button without the pointer, so that the Space release that follows has
    // something to complete.
    b("Push")->acceleratorKeyPress(0);
    EXPECT_TRUE(b("Push")->isDepressed());
    EXPECT_TRUE(key(GuiInput::KeySpace, SI_BREAK));
    EXPECT_EQ(log(), "push onClick\npush command\n");
    // The log was emptied by the check before, so finding the same two lines again shows a second
    // click. The first one, by Space, had left the button depressed; this release is what clears
    // it.
    b("Push")->acceleratorKeyRelease(0); // still depressed: the release clicks again
    EXPECT_EQ(log(), "push onClick\npush command\n");
    EXPECT_FALSE(b("Push")->isDepressed());
}

TEST_F(GuiButtonTest, AcceleratorKeyClicksOnRelease) {
    EventDescriptor g;
    ASSERT_TRUE(ActionMap::createEventDescriptor("g", &g));
    // The accelerator is assigned after SetUp made Menu the content, so Menu is set as the content
    // once more.
    run("Push.Accelerator = \"g\"; Canvas.setContent(Menu);");
    log();
    EXPECT_TRUE(key(g.eventCode, SI_MAKE));
    // Nothing is logged on the press; the click comes with the release.
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(key(g.eventCode, SI_BREAK));
    EXPECT_EQ(log(), "push onClick\npush command\n");
}

TEST_F(GuiButtonTest, MadeInactiveWhileHeldGivesTheMouseLockBack) {
    moveTo(10, 10);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    EXPECT_EQ(Canvas->getMouseLockedControl(), b("Push"));
    // Deactivating has to drop the lock at once. If Push kept it, later pointer events would still
    // go to a button that can't react.
    run("Push.setActive(0);");
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(log(), "");
}

TEST_F(GuiButtonTest, CallbacksThatDeleteTheButton) {
    // Replaces the handlers with ones that delete their own button, so each event below returns
    // into a control that is gone.
    const ScriptPackage deleting("ButtonsDeleteThemselves",
                                 "function Push::onClick(%this) { %this.delete(); echo(\"gone\"); }"
                                 "function RadioA::onRightClick(%this) { %this.delete(); }"
                                 "function Toggle::onMouseEnter(%this) { %this.delete(); }");
    // Turned on so that Toggle gets onMouseEnter.
    run("Toggle.useMouseEvents = 1;");
    click(10, 10);
    // Push's Command is not in the log: once onClick has deleted the button, the click must stop
    // there.
    EXPECT_EQ(log(), "gone\n");
    EXPECT_EQ(b("Push"), nullptr);
    moveTo(10, 90);
    button(GuiInput::MouseRightButton, SI_MAKE);
    button(GuiInput::MouseRightButton, SI_BREAK);
    EXPECT_EQ(b("RadioA"), nullptr);
    moveTo(10, 50);
    EXPECT_EQ(b("Toggle"), nullptr);
    // Calls on what is left: a radio button whose sibling has gone, a control that is no button,
    // and setStateOn without its argument.
    run("RadioB.performClick(); Menu.performClick(); RadioB.setStateOn();");
}

// ---- check boxes, radio, icon, toolbox and bitmap buttons ----

#include "gfx/gBitmap.h"
#include "gui/guiBitmapButtonCtrl.h"
#include "gui/guiCheckBoxCtrl.h"

namespace {
// A bitmap for tests that look at its size or at which texture was picked; nothing reads its
// pixels.
GBitmap* plain(U32 w, U32 h) {
    GBitmap* bm = new GBitmap(w, h, false, GBitmap::RGBA);
    bm->fullColour = true;
    return bm;
}
} // namespace

// Clicks step the value from 0 to -1 (inactive), then 1 (on), then back to 0 (off). onClick logs
// the value after the step.
TEST_F(GuiButtonTest, ThreeStateBoxCyclesInactiveOnOff) {
    run("new GuiCheckBoxCtrl(Box3) { Position = \"300 300\"; useInactiveState = 1; }; Menu.add(Box3);"
        "function Box3::onClick(%this) { echo(\"box\" SPC %this.getValue()); }");
    log();
    GuiCheckBoxCtrl* box = find<GuiCheckBoxCtrl>("Box3");
    EXPECT_EQ(run("echo(Box3.getValue());"), "0\n");
    click(310, 310);
    click(310, 310); // an inactive three-state box still takes the pointer
    click(310, 310);
    EXPECT_EQ(log(), "box -1\nbox 1\nbox 0\n");
    EXPECT_TRUE(box->isActive());
    // The script setter takes text: "-1" selects the inactive state and "TRUE" the on state,
    // whatever the case of the letters.
    run("Box3.setStateOn(\"-1\");");
    EXPECT_EQ(run("echo(Box3.getValue());"), "-1\n");
    run("Box3.setStateOn(\"TRUE\");");
    EXPECT_EQ(run("echo(Box3.getValue());"), "1\n");
    run("Box3.setActive(0); Box3.setValue(\"-1\");"); // the base's setter: stateOn, active untouched
    EXPECT_TRUE(box->getStateOn());
    EXPECT_FALSE(box->isActive());
    // Keys keep the active test.
    run("new GuiCheckBoxCtrl(Box2) { Position = \"300 400\"; }; Menu.add(Box2); Box2.setStateOn(\"false\");");
    // A number other than 0 or 1 turns the box on and reads back as 1.
    EXPECT_EQ(run("Box2.setStateOn(5); echo(Box2.getValue());"), "1\n");
}

TEST_F(GuiButtonTest, RadioControlsFormGroupsAndThreeStateRadioOnlyCallsOnClick) {
    run("new GuiRadioCtrl(R1) { Position = \"300 300\"; }; new GuiRadioCtrl(R2) { Position = \"300 340\"; };"
        "Menu.add(R1); Menu.add(R2);");
    click(310, 310);
    click(310, 350);
    EXPECT_FALSE(find<GuiCheckBoxCtrl>("R1")->getStateOn());
    EXPECT_TRUE(find<GuiCheckBoxCtrl>("R2")->getStateOn());
    // With three states turned on, a click on the radio runs onClick but leaves its state as it
    // was, off after R2 was chosen.
    run("R1.useInactiveState = 1; function R1::onClick(%this) { echo(\"r1\"); }");
    log();
    click(310, 310);
    EXPECT_EQ(log(), "r1\n");
    EXPECT_FALSE(find<GuiCheckBoxCtrl>("R1")->getStateOn());
}

// The index picks the piece to draw: 0 off, 1 on, 2 inactive, 3 depressed. With three pieces the
// control has no complete set and answers -1.
TEST_F(GuiButtonTest, CheckBoxImageIndexNeedsFourImages) {
    TextureHandle three = texture("box3", charPicture({"......", "a.b.c.", "......"}));
    TextureHandle four = texture("box4", charPicture({"........", "a.b.c.d.", "........"}));
    run("new GuiControlProfile(Three) { bitmap = \"box3\"; }; new GuiControlProfile(Four) { bitmap = \"box4\"; };"
        "new GuiCheckBoxCtrl(C3) { Profile = Three; }; new GuiCheckBoxCtrl(C4) { Profile = Four; };"
        "Menu.add(C3); Menu.add(C4);");
    GuiCheckBoxCtrl* c3 = find<GuiCheckBoxCtrl>("C3");
    GuiCheckBoxCtrl* c4 = find<GuiCheckBoxCtrl>("C4");
    EXPECT_EQ(c3->boxIndex(), -1);
    EXPECT_EQ(c4->boxIndex(), 0);
    run("C4.setStateOn(1);");
    EXPECT_EQ(c4->boxIndex(), 1);
    // The box is still on here, so 3 shows that depressed takes precedence over on; after
    // setActive(0) the inactive piece replaces it.
    c4->acceleratorKeyPress(0);
    EXPECT_EQ(c4->boxIndex(), 3);
    run("C4.setActive(0);");
    EXPECT_EQ(c4->boxIndex(), 2);
}

// The button is 140 x 30 and keeps 4 pixels free at its edges, the icon is 16 x 12, and captions
// are 40 or 8 wide and 10 high. The expected values are written as sums of these.
TEST_F(GuiButtonTest, IconPlacementAndCaptionPositions) {
    TextureHandle icon = texture("icon", plain(16, 12), PlainTexture, true);
    run("new GuiIconButtonCtrl(Icon) { Position = \"300 300\"; iconBitmap = \"icon\"; sizeIconToButton = 1; };"
        "Icon.setActive(0); Menu.add(Icon);");
    GuiIconButtonCtrl* b = find<GuiIconButtonCtrl>("Icon");
    EXPECT_TRUE(b->isActive()); // every wake activates
    // Sized to the button, the icon fills what the edges leave: 140 - 8 = 132 by 30 - 8 = 22.
    EXPECT_EQ(b->iconRect(), RectI(4, 4, 132, 22));
    // The default placement: the caption at the left edge, the icon after it (decided).
    run("Icon.sizeIconToButton = 0;");
    EXPECT_EQ(b->textPosition(40, 10), Point2I(4, 10));
    // The icon starts after the caption and another gap: 4 + 40 + 4 = 48.
    EXPECT_EQ(b->iconRect(40), RectI(4 + 40 + 4, 4, 16, 12));
    EXPECT_EQ(b->iconRect(0), RectI(4, 4, 16, 12)) << "no caption: the icon at the edge";
    run("Icon.textLocation = \"Right\"; Icon.textMargin = 3;");
    EXPECT_EQ(b->iconRect(), RectI(4, 4, 16, 12));
    EXPECT_EQ(b->iconRect(40), RectI(4, 4, 16, 12));
    // The caption clears the icon and the margin of 3: 4 + 3 + 16 = 23.
    EXPECT_EQ(b->textPosition(40, 10), Point2I(4 + 3 + 16, 10));
    run("Icon.textLocation = \"Center\";");
    // Centred in the room beside the icon, not in the whole button: 16 + (140 - 40 - 16) / 2 = 58.
    EXPECT_EQ(b->textPosition(40, 10), Point2I(16 + (140 - 40 - 16) / 2, 10));
    run("Icon.iconLocation = \"Right\"; Icon.textLocation = \"Left\";");
    // At the right the icon goes to the lower corner, (120, 14), and a left caption ends 3 pixels
    // before it, so it starts at 77.
    EXPECT_EQ(b->iconRect(), RectI(140 - 4 - 16, 30 - 4 - 12, 16, 12));
    EXPECT_EQ(b->textPosition(40, 10), Point2I(120 - 3 - 40, 10));
    run("Icon.iconLocation = \"Left\"; Icon.textLocation = \"Bottom\";");
    // Centred under the icon: its middle is at 4 + 8 = 12, and half of the 8-pixel caption takes
    // that to 8. Vertically, 4 + 12 + 3 = 19.
    EXPECT_EQ(b->textPosition(8, 10), Point2I(4 + 4, 4 + 12 + 3));
    run("Icon.textLocation = \"Top\";");
    // The result is y = -9; a caption above an icon at the top edge is not held inside the button.
    EXPECT_EQ(b->textPosition(8, 10), Point2I(8, 4 - 3 - 10));
    // The script setBitmap loads the icon (decided: the method is not a no-op).
    run("Icon.setBitmap(\"\");");
    EXPECT_FALSE(b->getIcon());
    run("Icon.setBitmap(\"icon\");");
    EXPECT_TRUE(b->getIcon());
}

// Two names are set up: "menu" exists with _n and _h alone, "solo" exists bare and with _n.
TEST_F(GuiButtonTest, BitmapButtonSuffixFallbacks) {
    TextureHandle n = texture("menu_n", plain(8, 8), PlainTexture, true);
    TextureHandle h = texture("menu_h", plain(8, 8), PlainTexture, true);
    TextureHandle bare = texture("solo", plain(8, 8), PlainTexture, true);
    TextureHandle soloN = texture("solo_n", plain(8, 8), PlainTexture, true);
    run("new GuiBitmapButtonCtrl(Bb) { Position = \"300 300\"; bitmap = \"menu\"; buttonType = \"ToggleButton\"; };"
        "Menu.add(Bb);");
    GuiBitmapButtonCtrl* b = find<GuiBitmapButtonCtrl>("Bb");
    using S = GuiBitmapButtonCtrl;
    EXPECT_EQ(b->getTexture(S::Normal), n);
    EXPECT_EQ(b->getTexture(S::Highlighted), h);
    // Without an image of its own, pressed takes the highlighted one and inactive the normal one.
    EXPECT_EQ(b->getTexture(S::Pressed), h);
    EXPECT_EQ(b->getTexture(S::Inactive), n);
    EXPECT_EQ(b->drawState(), S::Normal);
    run("Bb.performClick();"); // on: the pressed image
    EXPECT_EQ(b->drawState(), S::Pressed);
    run("Bb.setBitmap(\"solo\");");
    // The bare name wins: solo_n exists too, yet both states checked get the picture without a
    // suffix.
    EXPECT_EQ(b->getTexture(S::Normal), bare);
    EXPECT_EQ(b->getTexture(S::Pressed), bare);
    run("Bb.setBitmap(\"\");");
    for (S::State s : {S::Normal, S::Highlighted, S::Pressed, S::Inactive})
        EXPECT_FALSE(b->getTexture(s));
    run("new GuiBitmapButtonCtrl(Asleep); Asleep.setBitmap(\"menu\");");
    // A sleeping control keeps the name but loads nothing; the images come when Menu.add wakes it.
    EXPECT_FALSE(find<S>("Asleep")->getTexture(S::Normal));
    run("Menu.add(Asleep);");
    EXPECT_EQ(find<S>("Asleep")->getTexture(S::Normal), n);
    b->setBitmap(std::string(1100, 'x').c_str()); // too long for a suffix: no images, no crash
    EXPECT_FALSE(b->getTexture(S::Normal));
}
