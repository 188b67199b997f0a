// The canvas: layers and dialogs, its script methods, update regions, and the input routing
// (keys, tabbing, accelerators, pointer routing, enter and leave, the mouse lock, click counts),
// with handlers that run scripts deleting what the canvas holds.
#include "guiTestSupport.h"

#include "sim/actionMap.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace {

// Logs every handler call as "<name> <handler> <click count>" and lets the object's script
// namespace answer the same handler, the way controls with script callbacks do.
class ProbeCtrl : public GuiControl {
public:
    // What onKeyDown answers. When false, the base class decides, and it offers the key to the
    // parent, as KeysClimbFromTheFirstResponder shows.
    bool keyResult = false;
    void note(const char* what, const GuiEvent& e) {
        Con::printf("%s %s %d", getName() ? getName() : "?", what, e.mouseClickCount);
        // The script runs last because it may delete this control. The log line is already written
        // by then, and nothing after this call may touch a member.
        callScript(what);
    }
    // These overrides only log and call the script. They don't call the base handlers, so a probe
    // passes no pointer event on by itself.
    void onMouseDown(const GuiEvent& e) override { note("onMouseDown", e); }
    void onMouseUp(const GuiEvent& e) override { note("onMouseUp", e); }
    void onMouseMove(const GuiEvent& e) override { note("onMouseMove", e); }
    void onMouseDragged(const GuiEvent& e) override { note("onMouseDragged", e); }
    void onMouseEnter(const GuiEvent& e) override { note("onMouseEnter", e); }
    void onMouseLeave(const GuiEvent& e) override { note("onMouseLeave", e); }
    void onRightMouseDown(const GuiEvent& e) override { note("onRightMouseDown", e); }
    void onMiddleMouseDown(const GuiEvent& e) override { note("onMiddleMouseDown", e); }
    void onRightMouseDragged(const GuiEvent& e) override { note("onRightMouseDragged", e); }
    void onMiddleMouseDragged(const GuiEvent& e) override { note("onMiddleMouseDragged", e); }
    bool onMouseWheelUp(const GuiEvent& e) override {
        note("onMouseWheelUp", e);
        // A constant, so returning is harmless to a control that its script has just deleted. The
        // canvas still reports the wheel event as not consumed.
        return true;
    }
    bool onKeyDown(const GuiEvent& e) override {
        Con::printf("%s onKeyDown %d", getName(), e.keyCode);
        // A true keyResult ends the climb at this control, because the base class is then not
        // called.
        return keyResult || GuiControl::onKeyDown(e);
    }
    void onLoseFirstResponder() override {
        Con::printf("%s onLoseFirstResponder", getName());
        GuiControl::onLoseFirstResponder();
    }
};

// Builds a registered, active control. The returned pointer dangles once a script deletes the
// object, so tests that delete look it up by name afterwards.
ProbeCtrl* probe(const char* name, const char* parent, RectI bounds, const char* profile = nullptr) {
    ProbeCtrl* p = new ProbeCtrl;
    // Registration comes first because the profile is assigned by a script that finds the control
    // by this name.
    EXPECT_TRUE(p->registerObject(name));
    p->setActive(true);
    // Without a profile name the control keeps the default one, which is modal in these tests and
    // so stops the hit search.
    if (profile)
        Con::evaluatef("%s.Profile = %s;", name, profile);
    p->resize(bounds.point, bounds.extent);
    // Joining the parent is the last step, so the control already has its profile and size if the
    // parent is awake. A parent name that finds no GuiControl leaves the probe unattached, without
    // a message.
    if (parent)
        if (GuiControl* owner = dynamic_cast<GuiControl*>(Sim::findObject(parent)))
            owner->addObject(p);
    return p;
}

// Names are interned without regard to case, in the spelling the process met first: a test that
// compares names read back from objects compares them without case, whatever ran before it.
std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Echoes the names of the canvas's children from the bottom layer to the top. Each name is added
// after a space, so trim removes the leading one, and an empty canvas gives an empty line.
const char* kLayers = R"(
    function layers() {
        %s = "";
        for (%i = 0; %i < Canvas.getCount(); %i++)
            %s = %s SPC Canvas.getObject(%i).getName();
        echo(trim(%s));
    }
)";

} // namespace

// Controls stop the hit search when their profile is modal, as the default profile's are here.
class GuiCanvasTest : public GuiMediaTest {
protected:
    void SetUp() override {
        GuiMediaTest::SetUp();
        // If this fails, the framework skips the test body, so no test starts with a null Canvas.
        ASSERT_NE(makeCanvas(), nullptr);
        run(kLayers);
        run("new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = \"DejaVu Sans\"; fontSize = 14; };"
            "new GuiControlProfile(Plain) { modal = false; };");
    }
};

TEST_F(GuiCanvasTest, CreateCanvasOpensTheWindowOnceAndRefusesASecond) {
    // The whole list is compared, so the order counts too: other instances are excluded before the
    // window opens, and nothing else is called.
    EXPECT_EQ(guitest::fake().calls, (std::vector<std::string>{"exclude MalvexTest", "initWindow 800x600 Test"}));
    GuiCanvas* first = Canvas;
    // The echo gives two answers: 0 because the second call is refused, and 1 because the name
    // Canvas still finds the first object.
    EXPECT_EQ(run("echo(createCanvas(\"Again\") SPC (Canvas.getId() == " + std::string(first->getIdString()) + "));"),
              "CreateCanvas: canvas has already been instantiated\n0 1\n");
    EXPECT_EQ(Canvas, first);
    EXPECT_EQ(first->getGroup(), Sim::gGuiGroup);
    run("setCanvasTitle(\"Chess\");");
    EXPECT_EQ(guitest::fake().calls.back(), "title Chess");
}

TEST_F(GuiCanvasTest, CreateCanvasFailsWithoutResolutionsOrWhenAnotherInstanceRuns) {
    // The fixture's canvas has to go first, or the calls below would be refused because one exists
    // rather than for the reasons under test.
    run("Canvas.delete();");
    guitest::fake().resolutions = false;
    EXPECT_EQ(run("echo(createCanvas(\"T\") SPC isObject(Canvas));"), "0 0\n");
    // Resolutions are available again, so the second refusal can only come from the failed
    // exclusion.
    guitest::fake().resolutions = true;
    guitest::fake().excludeOthers = false;
    EXPECT_EQ(run("echo(createCanvas(\"T\") SPC isObject(Canvas));"), "0 0\n");
}

TEST_F(GuiCanvasTest, MethodErrorsChangeNothing) {
    // One string holds all the output, so messages are checked for order as well as text. An empty
    // name, popping an empty layer and popping an empty canvas print nothing. A position may come
    // as one string or two numbers, and a missing y becomes 0, as "7" shows.
    EXPECT_EQ(run(R"(
        echo(Canvas.getContent());
        Canvas.setContent(Nope);
        Canvas.setContent("");
        Canvas.pushDialog(Nope, 2);
        Canvas.popDialog(Nope);
        Canvas.setCursor(Nope);
        new ScriptObject(NotACursor);
        Canvas.setCursor(NotACursor);
        Canvas.popLayer(3);
        Canvas.popDialog();
        echo(Canvas.getCount() SPC Canvas.getMouseControl());
        Canvas.setCursorPos("12 34");
        echo(Canvas.getCursorPos());
        Canvas.setCursorPos(5, 6);
        echo(Canvas.getCursorPos());
        Canvas.setCursorPos("7");
        echo(Canvas.getCursorPos());
        Canvas.cursorOff();
        echo(Canvas.isCursorOn());
        Canvas.cursorOn();
        echo(Canvas.isCursorOn());
    )"),
              "-1\nsetContent(): Invalid control: Nope\npushDialog(): Invalid control: Nope\n"
              "popDialog(): Invalid control: Nope\nNope is not a valid cursor.\nNotACursor is not a valid cursor.\n"
              "0 0\n12 34\n5 6\n7 0\n0\n1\n");
}

TEST_F(GuiCanvasTest, MaxFrameRateIsKeptBetweenOneAndSixty) {
    const struct {
        const char* arg;
        U32 stored;
    } cases[] = {{"0", 1}, {"100", 60}, {"30", 30}, {"-1", 60}, {"abc", 1}};
    for (const auto& c : cases) {
        run(std::string("Canvas.setMaxFrameRate(\"") + c.arg + "\");");
        EXPECT_EQ(Canvas->getMaxFrameRate(), c.stored) << c.arg;
    }
}

TEST_F(GuiCanvasTest, LayerOrderFollowsPushPopAndContent) {
    run("new GuiControl(A); new GuiControl(B); new GuiControl(D0); new GuiControl(D1); new GuiControl(D2); "
        "new GuiControl(D3);");
    // A dialog pushed without a layer goes to layer 0, which it shares with the content. That is
    // why setContent(B) removes D0 along with A but keeps D1 and D2. The replaced A falls asleep
    // and returns to GuiGroup. A popDialog without a name takes the top child, at last even the
    // content B, and does nothing on an empty canvas, which gives the three empty lines.
    EXPECT_EQ(lower(run(R"(
        Canvas.setContent(A); layers();
        Canvas.pushDialog(D2, 2); Canvas.pushDialog(D0); layers();
        Canvas.pushDialog(D1, 1); layers();
        Canvas.popLayer(3); layers();
        Canvas.setContent(B); layers();
        echo(A.isAwake() SPC (A.getGroup() == GuiGroup.getId()) SPC (Canvas.getContent() == B.getId()));
        Canvas.popLayer(2); layers();
        Canvas.popDialog(D1); layers();
        Canvas.popDialog(); layers();
        Canvas.popDialog(); layers();
        Canvas.popDialog(); layers();
    )")),
              lower("A\nA D0 D2\nA D0 D1 D2\nA D0 D1 D2\nB D1 D2\n0 1 1\nB D1\nB\n\n\n\n"));
}

TEST_F(GuiCanvasTest, DialogCallbacksAndFocusReturnOnPop) {
    run("new GuiControlProfile(Field) { tab = true; canKeyFocus = true; };");
    run(R"(
        function D::onDialogPush(%this) { echo("push" SPC %this.getName()); }
        function D::onDialogPop(%this) { echo("pop" SPC %this.getName()); }
        new GuiControl(Screen) { new GuiControl(F1) { Profile = Field; }; };
        new GuiControl(Dlg) { class = D; new GuiControl(F2) { Profile = Field; }; };
        Canvas.setContent(Screen);
    )");
    // Setting the content gives the focus to its first control that can be tabbed to. The dialog
    // takes it over on the push, and the canvas must remember F1 to hand it back on the pop.
    EXPECT_TRUE(find<GuiControl>("F1")->isFirstResponder());
    EXPECT_EQ(run("Canvas.pushDialog(Dlg, 1);"), "push Dlg\n");
    EXPECT_TRUE(find<GuiControl>("F2")->isFirstResponder());
    EXPECT_EQ(run("Canvas.popDialog(Dlg);"), "pop Dlg\n");
    EXPECT_TRUE(find<GuiControl>("F1")->isFirstResponder());
    // Only the content is left, so this removes it, and no control remains to hold the focus.
    run("Canvas.popDialog();");
    EXPECT_EQ(Canvas->getFirstResponder(), nullptr);
}

TEST_F(GuiCanvasTest, UpdateRegionsUniteAndAge) {
    // Each build unites the current rectangle with those of the two builds before it, then starts
    // an empty current one. A region therefore shows up in three builds in a row before it ages
    // out.
    Canvas->resetUpdateRegions();
    RectI u;
    Canvas->buildUpdateUnion(&u);
    EXPECT_EQ(u, RectI(0, 0, 640, 480));
    Canvas->addUpdateRegion(Point2I(10, 10), Point2I(5, 5));
    Canvas->addUpdateRegion(Point2I(30, 2), Point2I(10, 10));
    // The regions span x 10 to 15 and 30 to 40, and y 10 to 15 and 2 to 12. Together that is x 10
    // to 40 and y 2 to 15, so the extent is 30 x 13.
    EXPECT_EQ(Canvas->getCurrentUpdateRect(), RectI(10, 2, 30, 13));
    Canvas->buildUpdateUnion(&u); // still the full canvas of the two frames before
    EXPECT_EQ(u, RectI(0, 0, 640, 480));
    Canvas->buildUpdateUnion(&u);
    EXPECT_EQ(u, RectI(0, 0, 640, 480));
    Canvas->buildUpdateUnion(&u);
    EXPECT_EQ(u, RectI(0, 0, 40, 15)); // the zero rectangle adds the point (0, 0)
    Canvas->buildUpdateUnion(&u);
    EXPECT_EQ(u, RectI(0, 0, 0, 0));
}

// A control as large as an S32 holds reaches past the largest coordinate: the union keeps the
// largest extent instead of wrapping round to a small or negative one.
TEST_F(GuiCanvasTest, UpdateRegionsOfHugeControlsSaturate) {
    constexpr S32 most = std::numeric_limits<S32>::max();
    Canvas->resetUpdateRegions();
    // 300 plus the largest S32 would overflow, so the far edge has to be held at the limit. The
    // second region ends at 1000000010, which still fits and must not shrink the result.
    Canvas->addUpdateRegion(Point2I(300, 200), Point2I(most, most));
    Canvas->addUpdateRegion(Point2I(10, 10), Point2I(1000000000, 1000000000));
    EXPECT_EQ(Canvas->getCurrentUpdateRect(), RectI(0, 0, most, most)); // with the whole canvas of the reset
    RectI u;
    Canvas->buildUpdateUnion(&u);
    EXPECT_EQ(u, RectI(0, 0, most, most));
}

TEST_F(GuiCanvasTest, ClickCountsUseTheirButtonsWindows) {
    probe("Pad", nullptr, RectI(0, 0, 640, 480));
    run("Canvas.setContent(Pad);");
    // Clicks are timed by the virtual clock, while the tooltip and frame rate tests set realMs.
    U32& now = guitest::fake().virtualMs;
    // The time passes before the press, so the argument is the gap since the previous press began.
    auto press = [&](U16 which, U32 after) {
        now += after;
        button(which, SI_MAKE);
        button(which, SI_BREAK);
    };
    using namespace GuiInput;
    log();
    press(MouseLeftButton, 0);
    // Exactly 500 ms after the last left press still counts as a double click, while 501 starts
    // again at 1.
    press(MouseLeftButton, 500);
    press(MouseLeftButton, 501);
    press(MouseRightButton, 5);   // the button changed: 1
    press(MouseRightButton, 60);  // right window is 50 ms: 1
    press(MouseRightButton, 50);  // 2
    press(MouseLeftButton, 10);   // changed back: 1
    press(MouseMiddleButton, 50); // continues any press within 50 ms: 2
    press(MouseMiddleButton, 51); // 1
    std::string counts;
    std::string out = log();
    // Matches the end of the left, right and middle press names alike, and skips the releases. It
    // takes one character after the space, so it reads counts up to 9 only.
    for (size_t at = 0; (at = out.find("Down ", at)) != std::string::npos; at += 5)
        counts += out.substr(at + 5, 1);
    EXPECT_EQ(counts, "121112121");
}

TEST_F(GuiCanvasTest, PressesFallThroughInactiveControlsAndStopAtModalOnes) {
    run("new GuiControlProfile(Modal) { modal = true; };");
    probe("Content", nullptr, RectI(0, 0, 640, 480));
    probe("Target", "Content", RectI(0, 0, 100, 100));
    probe("Dialog", nullptr, RectI(0, 0, 640, 480), "Plain");
    ProbeCtrl* idle = probe("Idle", "Dialog", RectI(0, 0, 100, 100), "Plain");
    run("Canvas.setContent(Content); Canvas.pushDialog(Dialog);");
    // probe makes its controls active, so these two are switched off afterwards. Being inactive
    // and not modal, they let the press through to Target on the layer below.
    idle->setActive(false);
    find<GuiControl>("Dialog")->setActive(false);
    log();
    click(10, 10);
    EXPECT_NE(log().find("Target onMouseDown 1"), std::string::npos);
    // Dialog is still inactive, yet being modal is enough to end the search there, and it receives
    // the press itself.
    run("Dialog.Profile = Modal;");
    click(10, 10);
    const std::string out = log();
    EXPECT_NE(out.find("Dialog onMouseDown"), std::string::npos) << out;
    EXPECT_EQ(out.find("Target onMouseDown"), std::string::npos) << out;
}

TEST_F(GuiCanvasTest, EnterAndLeaveUnderTheMouseLock) {
    probe("Content", nullptr, RectI(0, 0, 640, 480));
    ProbeCtrl* left = probe("LeftProbe", "Content", RectI(0, 0, 100, 100));
    probe("RightProbe", "Content", RectI(200, 0, 100, 100));
    // The content change finds the control under the pointer, at (0, 0).
    EXPECT_EQ(run("Canvas.setContent(Content);"), "LeftProbe onMouseEnter 0\n");
    moveTo(10, 10);
    EXPECT_EQ(log(), "LeftProbe onMouseMove 0\n");
    moveTo(210, 10);
    EXPECT_EQ(log(), "LeftProbe onMouseLeave 0\nRightProbe onMouseEnter 0\nRightProbe onMouseMove 0\n");
    // Brings the pointer back over LeftProbe, so the lock starts with the pointer on the control
    // that takes it.
    moveTo(10, 10);
    log();
    left->mouseLock();
    EXPECT_TRUE(left->isMouseLocked());
    moveTo(210, 10); // off the locked control: only it hears, a leave
    EXPECT_EQ(log(), "LeftProbe onMouseLeave 0\nLeftProbe onMouseMove 0\n");
    moveTo(400, 10);
    // The leave was reported when the pointer crossed the edge and is not repeated while it stays
    // outside.
    EXPECT_EQ(log(), "LeftProbe onMouseMove 0\n");
    moveTo(20, 20); // back on: an enter
    EXPECT_EQ(log(), "LeftProbe onMouseEnter 0\nLeftProbe onMouseMove 0\n");
    // The pointer now rests over RightProbe, which hears nothing while the lock lasts. Its enter
    // comes only with the unlock.
    moveTo(220, 10);
    log();
    left->mouseUnlock(); // the control under the pointer hears the enter
    EXPECT_EQ(log(), "RightProbe onMouseEnter 0\n");
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
}

TEST_F(GuiCanvasTest, PointerAxesMoveWholePixelsAndMovesClampOnlyWhenAsked) {
    probe("Content", nullptr, RectI(0, 0, 640, 480));
    run("Canvas.setContent(Content);");
    InputEvent axis;
    axis.deviceType = MouseDeviceType;
    axis.objectType = GuiInput::AxisX;
    // Half a pixel makes no whole step, so no move reaches the control, but the event still counts
    // as consumed.
    axis.value = 0.5f;
    log();
    EXPECT_TRUE(Canvas->processInputEvent(&axis));
    EXPECT_EQ(log(), "");
    // Relative movement is held to the canvas whatever the preference says: 1000 to the right ends
    // at 639, the last column of 640.
    axis.value = 1000.0f;
    EXPECT_TRUE(Canvas->processInputEvent(&axis));
    EXPECT_EQ(Canvas->getCursorPos(), Point2I(639, 0));
    moveTo(-20, 900); // unclamped by default
    EXPECT_EQ(Canvas->getCursorPos(), Point2I(-20, 900));
    run("$pref::Gui::noClampMalvexCursorToWindow = false;");
    moveTo(-20, 900);
    EXPECT_EQ(Canvas->getCursorPos(), Point2I(0, 479));
    // With the cursor off, relative and absolute moves are both ignored and the position stays as
    // it was.
    run("Canvas.cursorOff();");
    EXPECT_FALSE(Canvas->processInputEvent(&axis));
    moveTo(50, 50);
    EXPECT_EQ(Canvas->getCursorPos(), Point2I(0, 479));
}

TEST_F(GuiCanvasTest, WheelGoesToTheControlUnderThePointerAndIsNotConsumed) {
    probe("Content", nullptr, RectI(0, 0, 640, 480));
    run("Canvas.setContent(Content);");
    moveTo(5, 5);
    log();
    InputEvent wheel;
    wheel.deviceType = MouseDeviceType;
    wheel.objectType = GuiInput::AxisWheel;
    wheel.value = 1.0f;
    // The probe's handler returns true, but the canvas doesn't pass that answer on to its caller.
    EXPECT_FALSE(Canvas->processInputEvent(&wheel));
    EXPECT_EQ(log(), "Content onMouseWheelUp 0\n");
    InputEvent other = wheel;
    other.objectType = 3;
    EXPECT_FALSE(Canvas->processInputEvent(&other));
    other.deviceType = 3;
    EXPECT_FALSE(Canvas->processInputEvent(&other));
}

TEST_F(GuiCanvasTest, KeysClimbFromTheFirstResponder) {
    run("new GuiControlProfile(Field) { tab = true; canKeyFocus = true; };");
    ProbeCtrl* outer = probe("Outer", nullptr, RectI(0, 0, 640, 480));
    probe("Inner", "Outer", RectI(0, 0, 10, 10), "Field");
    run("Canvas.setContent(Outer);");
    ASSERT_TRUE(find<GuiControl>("Inner")->isFirstResponder());
    log();
    // Inner has the focus and hears the key first. Its base handler hands it to Outer, and since
    // neither consumes it the canvas answers false.
    EXPECT_FALSE(key(40));
    EXPECT_EQ(log(), "Inner onKeyDown 40\nOuter onKeyDown 40\n");
    outer->keyResult = true;
    EXPECT_TRUE(key(40, SI_REPEAT)); // a repeat is a press of the same control
    EXPECT_EQ(log(), "Inner onKeyDown 40\nOuter onKeyDown 40\n");
    EXPECT_EQ(Canvas->getLastEvent().keyCode, 40);
    // A release is not consumed, even though Outer would accept the press of the same key.
    EXPECT_FALSE(key(40, SI_BREAK));
    EXPECT_FALSE(key(40, 3));
    // Removing the content leaves the canvas without a first responder for the check below.
    run("Canvas.popDialog();");
    EXPECT_TRUE(key(40, SI_REPEAT)); // no responder, no accelerator: still consumed
}

TEST_F(GuiCanvasTest, TabSearches) {
    run("new GuiControlProfile(Tab) { tab = true; canKeyFocus = true; };"
        "new GuiControlProfile(TabOnly) { tab = true; };");
    run(R"(new GuiControl(Screen) {
        new GuiControl(Group) { Profile = Tab;
            new GuiControl(A) { Profile = Tab; };
            new GuiControl(B) { Profile = Tab; };
        };
        new GuiControl(C) { Profile = Tab; };
        new GuiControl(D) { Profile = Tab; };
    };)");
    // C is switched off on purpose, so the searches have to step over a control that is awake and
    // has a tab profile.
    run("A.setActive(true); B.setActive(true); C.setActive(false); D.setActive(true); Group.setActive(true);");
    GuiControl* screen = find<GuiControl>("Screen");
    auto name = [](GuiControl* c) { return lower(c ? c->getName() : "none"); };
    // The first tabbable is searched among the children before the control itself.
    EXPECT_EQ(name(find<GuiControl>("Group")->findFirstTabable()), "none"); // asleep
    run("Canvas.setContent(Screen);");
    EXPECT_EQ(name(find<GuiControl>("Group")->findFirstTabable()), lower("A"));
    EXPECT_EQ(name(screen->findNextTabable(find<GuiControl>("A"))), lower("B"));
    EXPECT_EQ(name(screen->findNextTabable(find<GuiControl>("B"))), lower("D")); // the inactive C is skipped
    EXPECT_EQ(name(screen->findNextTabable(find<GuiControl>("D"))), "none");
    EXPECT_EQ(name(screen->findPrevTabable(find<GuiControl>("D"))), lower("B"));
    // Going backwards, a container comes after its own children, so from the first child A the
    // search reaches Group itself.
    EXPECT_EQ(name(screen->findPrevTabable(find<GuiControl>("A"))), lower("Group"));
    run("D.setActive(false);");
    EXPECT_EQ(name(screen->findLastTabable()), lower("D")); // last takes inactive ones too
    run("D.setActive(true);");

    // The canvas: Tab wraps, Shift+Tab goes back, Ctrl+Tab does not tab.
    run("A.setFirstResponder();");
    // Starting from A. The wrap lands on A and not on Group, because children are searched before
    // their container.
    const char* order[] = {"B", "D", "A"};
    for (const char* expect : order) {
        EXPECT_TRUE(key(GuiInput::KeyTab));
        EXPECT_EQ(name(Canvas->getFirstResponder()), lower(expect));
    }
    EXPECT_TRUE(key(GuiInput::KeyTab, SI_MAKE, 0x01));
    EXPECT_EQ(name(Canvas->getFirstResponder()), lower("Group")); // Group's own tab is set and it is active
    EXPECT_FALSE(key(GuiInput::KeyTab, SI_MAKE, 0x04));
    EXPECT_EQ(name(Canvas->getFirstResponder()), lower("Group"));
    // Without the cursor the canvas doesn't handle Tab, so the focus stays where it is.
    run("Canvas.cursorOff();");
    EXPECT_FALSE(key(GuiInput::KeyTab));
    EXPECT_EQ(name(Canvas->getFirstResponder()), lower("Group"));
}

TEST_F(GuiCanvasTest, FocusRequestsNeedKeyFocusAwakeAndVisible) {
    run("new GuiControlProfile(Tab) { tab = true; canKeyFocus = true; }; new GuiControlProfile(NoFocus) { tab = true; "
        "};");
    probe("Screen", nullptr, RectI(0, 0, 640, 480));
    probe("Field", "Screen", RectI(0, 0, 10, 10), "Tab");
    probe("Label", "Screen", RectI(0, 20, 10, 10), "NoFocus");
    probe("Hidden", "Screen", RectI(0, 40, 10, 10), "Tab");
    // Hidden is made invisible before the content is set, so Field gets the first focus.
    run("Hidden.setVisible(false); Canvas.setContent(Screen);");
    GuiControl* field = find<GuiControl>("Field");
    ASSERT_TRUE(field->isFirstResponder());
    log();
    find<GuiControl>("Label")->setFirstResponder(find<GuiControl>("Label"));
    EXPECT_EQ(Canvas->getFirstResponder(), field);
    EXPECT_EQ(find<GuiControl>("Screen")->getFirstResponder(), field);
    find<GuiControl>("Hidden")->setFirstResponder();
    EXPECT_EQ(Canvas->getFirstResponder(), field);
    // A refused request must not disturb the holder: Field has not been told that it lost the
    // focus.
    EXPECT_EQ(log(), "");
    EXPECT_EQ(run("Hidden.setVisible(true); Hidden.makeFirstResponder(true);"), "Field onLoseFirstResponder\n");
    EXPECT_EQ(Canvas->getFirstResponder(), find<GuiControl>("Hidden"));
    // Giving up the focus leaves it with no control; it does not go back to Field.
    run("Hidden.makeFirstResponder(false);");
    EXPECT_EQ(Canvas->getFirstResponder(), nullptr);
}

TEST_F(GuiCanvasTest, AcceleratorsFollowTheTopLayers) {
    // The descriptors supply the key codes, so none is written into the test. Despite its name, f5
    // holds the key b.
    EventDescriptor ctrlA, f5;
    ASSERT_TRUE(ActionMap::createEventDescriptor("ctrl a", &ctrlA));
    ASSERT_TRUE(ActionMap::createEventDescriptor("b", &f5));
    run("new GuiControlProfile(Modal) { modal = true; };");
    run(R"(
        new GuiControl(Content) {
            new GuiControl(Save) { Accelerator = "ctrl a"; Command = "echo(\"save\");"; };
            new GuiControl(Bad) { Accelerator = "nonsense words here"; Command = "echo(\"bad\");"; };
        };
        new GuiControl(Dialog) { new GuiControl(Ok) { Accelerator = "b"; Command = "echo(\"ok\");"; }; };
        new GuiControl(Under) { new GuiControl(Low) { Accelerator = "b"; Command = "echo(\"low\");"; }; };
        Save.setActive(true); Ok.setActive(true); Low.setActive(true); Bad.setActive(true);
        Canvas.setContent(Content);
    )");
    // Returns whether the key was consumed, a colon, and what the command printed, so one
    // comparison checks both.
    auto press = [&](const EventDescriptor& d, U8 modifiers) {
        const bool used = key(d.eventCode, SI_MAKE, modifiers);
        return std::to_string(used) + ":" + log();
    };
    log();
    EXPECT_EQ(press(ctrlA, 0x04), "1:save\n"); // either control bit matches
    EXPECT_EQ(press(ctrlA, 0x08), "1:save\n");
    EXPECT_EQ(press(ctrlA, 0), "0:");
    EXPECT_EQ(Canvas->getAcceleratorMap().size(), 1u); // the bad description registered nothing
    run("Canvas.pushDialog(Dialog);");
    EXPECT_EQ(press(ctrlA, 0x04), "0:"); // layers below a dialog have none
    EXPECT_EQ(press(f5, 0), "1:ok\n");
    // A repeat runs the command again, while the release is consumed but runs nothing.
    EXPECT_TRUE(key(f5.eventCode, SI_REPEAT));
    EXPECT_EQ(log(), "ok\n");
    EXPECT_TRUE(key(f5.eventCode, SI_BREAK));
    EXPECT_EQ(log(), "");
    run("Canvas.popDialog(Dialog);");
    EXPECT_EQ(press(ctrlA, 0x04), "1:save\n");
    // A content change registers from the top down to the first modal layer.
    run("Canvas.pushDialog(Under, 1); Canvas.pushDialog(Dialog, 2); Dialog.Profile = Modal; "
        "Canvas.setContent(new GuiControl(Other));");
    // Dialog is modal and on top, so registering stops there. Low in Under uses the same key but
    // gets no entry, which leaves a map of one.
    EXPECT_EQ(press(f5, 0), "1:ok\n");
    EXPECT_EQ(Canvas->getAcceleratorMap().size(), 1u);
    run("Dialog.Profile = Plain; Under.Profile = Plain; Canvas.setContent(Content);");
    // With both dialogs no longer modal, the walk goes down through every layer and registers Ok,
    // Low and Save. Bad still adds nothing.
    EXPECT_EQ(Canvas->getAcceleratorMap().size(), 3u);
    run("Ok.setActive(false);");
    EXPECT_EQ(press(f5, 0), "1:"); // the first entry wins; inactive controls run nothing
}

TEST_F(GuiCanvasTest, HandlersThatDeleteWhatTheCanvasHoldsAreSafe) {
    probe("Content", nullptr, RectI(0, 0, 640, 480));
    probe("Victim", "Content", RectI(0, 0, 100, 100));
    probe("Other", "Content", RectI(200, 0, 100, 100));
    run("Canvas.setContent(Content);");
    // A control that deletes itself on the press, on entering, on leaving.
    run("function Victim::onMouseDown(%this) { %this.delete(); }");
    // click also releases the button. Victim is gone by then, so the canvas must not send the
    // release to a pointer it kept.
    click(10, 10);
    EXPECT_EQ(Sim::findObject("Victim"), nullptr);
    probe("Victim", "Content", RectI(0, 0, 100, 100));
    // Deletes the parent of both the control being left and the one about to be entered, so the
    // enter that would follow has no target.
    run("function Victim::onMouseLeave(%this) { Content.delete(); }");
    moveTo(10, 10);
    moveTo(210, 10);
    EXPECT_EQ(Sim::findObject("Content"), nullptr);
    EXPECT_EQ(Canvas->getMouseControl(), nullptr);
    click(5, 5);
    // A dialog whose pop deletes it, and a command that deletes the canvas.
    run("new GuiControl(Dlg) { class = SelfPop; }; function SelfPop::onDialogPop(%this) { %this.delete(); }"
        "Canvas.pushDialog(Dlg); Canvas.popDialog(Dlg);");
    EXPECT_EQ(Sim::findObject("Dlg"), nullptr);
    EventDescriptor b;
    ASSERT_TRUE(ActionMap::createEventDescriptor("b", &b));
    run("new GuiControl(Last) { new GuiControl(Bomb) { Accelerator = \"b\"; Command = \"Canvas.delete();\"; }; };"
        "Bomb.setActive(true); Canvas.setContent(Last);");
    // Holding the lock means that deleting the canvas must also deal with a locked control. The
    // canvas goes while it is still handling the key that ran the command.
    probe("Grabber", "Last", RectI(0, 0, 50, 50))->mouseLock();
    EXPECT_TRUE(key(b.eventCode));
    EXPECT_EQ(Canvas, nullptr);
    EXPECT_EQ(Sim::findObject("Grabber"), nullptr);
}

TEST_F(GuiCanvasTest, SleepingControlsLetGoOfTheLock) {
    probe("Content", nullptr, RectI(0, 0, 640, 480));
    ProbeCtrl* grab = probe("Grab", "Content", RectI(0, 0, 100, 100));
    run("Canvas.setContent(Content);");
    grab->mouseLock();
    grab->mouseLock(find<GuiControl>("Content")); // a second lock is ignored
    EXPECT_EQ(Canvas->getMouseLockedControl(), grab);
    // Replacing the content puts Grab to sleep without deleting it, and that alone has to release
    // the lock.
    run("Canvas.setContent(new GuiControl());");
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
}

// A held button is reported held on every pass until it is let go: those repeats are no
// releases, so the press stays down, moves are drags, and only the break releases.
TEST_F(GuiCanvasTest, DecidedDeviationHeldButtonRepeatsAreNoReleases) {
    probe("Content", nullptr, RectI(0, 0, 640, 480));
    probe("Target", "Content", RectI(0, 0, 100, 100));
    run("Canvas.setContent(Content);");
    for (U16 code : {GuiInput::MouseLeftButton, GuiInput::MouseRightButton, GuiInput::MouseMiddleButton}) {
        SCOPED_TRACE(code);
        moveTo(10, 10);
        log();
        button(code, SI_MAKE);
        EXPECT_TRUE(button(code, SI_REPEAT)) << "the repeat is the GUI's, as its press was";
        EXPECT_TRUE(button(code, SI_REPEAT));
        const std::string held = log();
        // ProbeCtrl logs a release for the left button only. For the other two, the drag below is
        // what shows that the press is still down.
        EXPECT_EQ(held.find("Up"), std::string::npos) << held;
        moveTo(20, 20);
        const std::string moved = log();
        // This part of the name is common to the handlers of all three buttons.
        EXPECT_NE(moved.find("Dragged"), std::string::npos) << moved;
        button(code, SI_BREAK);
        log();
        moveTo(30, 30);
        const std::string after = log();
        EXPECT_NE(after.find("Target onMouseMove"), std::string::npos) << "released by the break: " << after;
    }
}

// Scripts that delete the canvas when the pointer enters or leaves a control, with and without
// the mouse lock: the canvas stops there.
TEST_F(GuiCanvasTest, EnterAndLeaveThatDeleteTheCanvasAreSafe) {
    struct Case {
        const char* what;
        const char* handler;
        bool lock;
        // The pointer starts at the first point and moves to the second with the handler in place.
        // Bomb covers x 0 to 99, so 10 is on it and 210 is over Other.
        Point2I from, to;
    } cases[] = {
        {"leaving", "onMouseLeave", false, {10, 10}, {210, 10}},
        {"entering", "onMouseEnter", false, {210, 10}, {10, 10}},
        {"leaving under the lock", "onMouseLeave", true, {10, 10}, {210, 10}},
        {"entering under the lock", "onMouseEnter", true, {210, 10}, {10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case ends with the canvas deleted, so each one after the first needs a new one.
        if (!Canvas) {
            ASSERT_NE(makeCanvas(), nullptr);
        }
        probe("Content", nullptr, RectI(0, 0, 640, 480));
        ProbeCtrl* bomb = probe("Bomb", "Content", RectI(0, 0, 100, 100));
        probe("Other", "Content", RectI(200, 0, 100, 100));
        run("Canvas.setContent(Content);");
        // The starting move comes before the handler is defined, because it may itself enter Bomb
        // and would then delete the canvas too early.
        moveTo(c.from.x, c.from.y);
        if (c.lock)
            bomb->mouseLock();
        run(std::string("function Bomb::") + c.handler + "(%this) { Canvas.delete(); }");
        moveTo(c.to.x, c.to.y);
        EXPECT_EQ(Canvas, nullptr);
        EXPECT_EQ(Sim::findObject("Bomb"), nullptr);
        // Script functions outlive the canvas, and the next case has a Bomb again. Left in place,
        // the onMouseEnter of the second case would fire while the third moves its pointer to (10,
        // 10), before the lock is taken.
        run(std::string("function Bomb::") + c.handler + "(%this) {}");
    }
}
