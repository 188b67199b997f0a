// The control base: sizing rules, resize, profile choice at wake, the wake and sleep life cycle,
// script namespaces and callbacks, values and commands, hit testing, language strings.
#include "guiTestSupport.h"

#include "sim/sim.h"

#include <cstring>

namespace {

// Checks the behaviour controls share: geometry through resize and parentResized, and the life
// cycle through the canvas, where setting new content wakes that tree and puts the old one to
// sleep. A Sizing row holds a child's two rules, the parent's extent before and after, and the
// child's bounds before and after. Small subclasses count notifications, force a failed wake or
// record the wake's answer, which a script could not observe. Reading log() also empties it, so
// several tests call it just before the step they measure.
struct Sizing {
    const char* what;
    S32 horiz, vert;
    Point2I oldParent, newParent;
    RectI before, after;
};

// Uses EXPECT rather than ASSERT because a fatal assertion can't return from a function with a
// result. The caller must delete the control or add it to a parent that gets deleted.
GuiControl* makeControl(const char* name = nullptr) {
    GuiControl* c = new GuiControl;
    EXPECT_TRUE(name ? c->registerObject(name) : c->registerObject());
    return c;
}

// Counts the notifications a resize gives.
class RecordingCtrl : public GuiControl {
public:
    S32 childResizes = 0;
    S32 updates = 0;
    // Counts without calling the base, unlike setUpdate below, which passes the call on so that
    // the control still gets its normal update.
    void childResized(GuiControl*) override { childResizes++; }
    void setUpdate() override {
        updates++;
        GuiControl::setUpdate();
    }
};

// A control whose own wake fails.
class FailingWakeCtrl : public GuiControl {
public:
    bool onWake() override {
        // The base wake runs first, so the false answer comes from a control that has already done
        // its share of waking.
        GuiControl::onWake();
        return false;
    }
};

// Notes what the base's wake answered, touching nothing of itself afterwards.
class WakeAnswerCtrl : public GuiControl {
public:
    // Static so that the answer outlives the control, which its own script callback may delete
    // during the base's wake.
    static int sAnswer;
    bool onWake() override {
        const bool woke = GuiControl::onWake();
        sAnswer = woke ? 1 : 0;
        return woke;
    }
};
int WakeAnswerCtrl::sAnswer = -1;

} // namespace

class GuiControlTest : public GuiTest {};

TEST_F(GuiControlTest, SizingRulesFollowTheParentExtent) {
    using C = GuiControl;
    // Relative scales the edges, not the size: left 100 * 600 / 400 = 150 and right 300 * 600 /
    // 400 = 450, giving width 300. An old extent of 0 can't be divided by, so nothing changes.
    // Center rounds down, not towards zero: (641 - 100) / 2 = 270.5 becomes 270, (100 - 101) / 2 =
    // -0.5 becomes -1 and (100 - 103) / 2 = -1.5 becomes -2. The shrink asks for 200 - 300 = -100
    // and is held at the minimum width of 8.
    const Sizing cases[] = {
        {"relative scales both edges",
         C::horizResizeRelative,
         C::vertResizeBottom,
         {400, 300},
         {600, 300},
         {100, 10, 200, 50},
         {150, 10, 300, 50}},
        {"relative with old width 0 is left alone",
         C::horizResizeRelative,
         C::vertResizeBottom,
         {0, 300},
         {600, 300},
         {100, 10, 200, 50},
         {100, 10, 200, 50}},
        {"center takes the floor of half",
         C::horizResizeCenter,
         C::vertResizeBottom,
         {400, 300},
         {641, 300},
         {5, 10, 100, 50},
         {270, 10, 100, 50}},
        {"center of a wider child goes negative (floor)",
         C::horizResizeCenter,
         C::vertResizeBottom,
         {400, 300},
         {100, 300},
         {5, 10, 101, 50},
         {-1, 10, 101, 50}},
        {"center with an odd negative difference",
         C::horizResizeCenter,
         C::vertResizeBottom,
         {400, 300},
         {100, 300},
         {5, 10, 103, 50},
         {-2, 10, 103, 50}},
        {"width grows by the difference",
         C::horizResizeWidth,
         C::vertResizeBottom,
         {400, 300},
         {450, 300},
         {10, 10, 100, 50},
         {10, 10, 150, 50}},
        {"left moves by the difference",
         C::horizResizeLeft,
         C::vertResizeBottom,
         {400, 300},
         {350, 300},
         {100, 10, 100, 50},
         {50, 10, 100, 50}},
        {"right keeps everything",
         C::horizResizeRight,
         C::vertResizeBottom,
         {400, 300},
         {900, 700},
         {100, 10, 100, 50},
         {100, 10, 100, 50}},
        {"height, top, center and relative act on y",
         C::horizResizeRight,
         C::vertResizeRelative,
         {400, 400},
         {400, 600},
         {0, 100, 10, 200},
         {0, 150, 10, 300}},
        {"top", C::horizResizeRight, C::vertResizeTop, {400, 400}, {400, 380}, {0, 100, 10, 200}, {0, 80, 10, 200}},
        {"vertical center",
         C::horizResizeRight,
         C::vertResizeCenter,
         {400, 400},
         {400, 481},
         {0, 3, 10, 100},
         {0, 190, 10, 100}},
        {"height", C::horizResizeRight, C::vertResizeHeight, {400, 400}, {400, 420}, {0, 3, 10, 100}, {0, 3, 10, 120}},
        {"a shrink below the minimum extent stops there",
         C::horizResizeWidth,
         C::vertResizeBottom,
         {400, 300},
         {100, 300},
         {0, 0, 200, 50},
         {0, 0, 8, 50}},
        {"an unknown rule behaves as right", 9, 9, {400, 300}, {900, 700}, {1, 2, 30, 40}, {1, 2, 30, 40}},
    };
    for (const Sizing& c : cases) {
        GuiControl* child = makeControl();
        child->setSizing(c.horiz, c.vert);
        child->resize(c.before.point, c.before.extent);
        // The child has no parent here; the two extents are handed in directly, so the rule is
        // tested apart from any real parent's resize.
        child->parentResized(c.oldParent, c.newParent);
        EXPECT_EQ(child->getBounds(), c.after)
            << c.what << ": got " << child->getPosition().x << "," << child->getPosition().y << " " << child->getWidth()
            << "x" << child->getHeight();
        child->deleteObject();
    }
}

TEST_F(GuiControlTest, RelativeSiblingsThatTouchStillTouch) {
    GuiControl* a = makeControl();
    GuiControl* b = makeControl();
    a->setSizing(GuiControl::horizResizeRelative, 0);
    b->setSizing(GuiControl::horizResizeRelative, 0);
    a->resize(Point2I(0, 0), Point2I(133, 10));
    b->resize(Point2I(133, 0), Point2I(134, 10));
    // The shared edge at 133 scales to 133 * 640 / 267 = 318.8 for both controls. Because edges
    // are scaled and the width is taken from them, both round that edge alike and no gap or
    // overlap opens.
    a->parentResized(Point2I(267, 10), Point2I(640, 10));
    b->parentResized(Point2I(267, 10), Point2I(640, 10));
    EXPECT_EQ(a->getPosition().x + a->getWidth(), b->getPosition().x);
    a->deleteObject();
    b->deleteObject();
}

TEST_F(GuiControlTest, ResizeClampsToMinExtentAndAMoveNotifiesNobody) {
    RecordingCtrl* parent = new RecordingCtrl;
    ASSERT_TRUE(parent->registerObject());
    RecordingCtrl* child = new RecordingCtrl;
    ASSERT_TRUE(child->registerObject());
    parent->addObject(child);
    EXPECT_EQ(run(std::string("$c = ") + child->getIdString() + "; $c.MinExtent = \"20 30\"; echo($c.getMinExtent());"),
              "20 30\n");

    // The request of 3 by 4 is raised to the minimum on both axes. This change of extent tells the
    // parent once and brings the child's count of updates to 2.
    child->resize(Point2I(5, 6), Point2I(3, 4));
    EXPECT_EQ(child->getExtent(), Point2I(20, 30));
    EXPECT_EQ(parent->childResizes, 1);
    EXPECT_EQ(child->updates, 2);

    // The extent equals the current one, so this is a pure move: the position changes but both
    // counts stay where they were.
    child->resize(Point2I(50, 60), Point2I(20, 30));
    EXPECT_EQ(child->getPosition(), Point2I(50, 60));
    EXPECT_EQ(parent->childResizes, 1);
    EXPECT_EQ(child->updates, 2);
    parent->deleteObject();
}

TEST_F(GuiControlTest, ScriptSetPositionStoresWhileTheVirtualOneResizes) {
    RecordingCtrl* parent = new RecordingCtrl;
    ASSERT_TRUE(parent->registerObject("P"));
    GuiControl* child = makeControl("C");
    parent->addObject(child);
    // The script's setPosition writes the position without going through resize, so the parent
    // hears nothing; setExtent further down does reach childResized.
    run("C.setPosition(7, 8);");
    EXPECT_EQ(child->getPosition(), Point2I(7, 8));
    EXPECT_EQ(parent->childResizes, 0);
    // The centre is the position plus half the extent: 7 + 30 / 2 = 22 and 8 + 40 / 2 = 28.
    EXPECT_EQ(run("C.setExtent(30, 40); echo(C.getExtent() @ \"|\" @ C.getCenter() @ \"|\" @ C.getPosition());"),
              "30 40|22 28|7 8\n");
    EXPECT_EQ(parent->childResizes, 1);
    // Setting the centre works backwards from it: 100 - 15 = 85 and 101 - 20 = 81.
    run("C.setCenter(100, 101);");
    EXPECT_EQ(child->getPosition(), Point2I(85, 81));
    // Moving the parent to (10, 20) shifts the global values, 85 + 10 = 95 and 81 + 20 = 101,
    // while the local position stays. Setting global (50, 50) subtracts the parent again and
    // stores (40, 30).
    parent->resize(Point2I(10, 20), Point2I(200, 200));
    EXPECT_EQ(run("echo(C.getGlobalPosition() @ \"|\" @ C.getGlobalCenter()); C.setPositionGlobal(50, 50); "
                  "echo(C.getPosition()); echo(C.getParent() == P.getId());"),
              "95 101|110 121\n40 30\n1\n");
    parent->deleteObject();
}

TEST_F(GuiControlTest, ProfileNameComesFromTheClassName) {
    // The name is cut at its first "Ctrl" and "Profile" is appended, so GuiCtrlCtrl gives
    // GuiProfile. Without "Ctrl" the whole name is kept, as for GuiCanvas. When "Ctrl" comes first
    // nothing would remain in front of it, and the call returns false.
    struct Case {
        const char* className;
        const char* profile;
    } cases[] = {
        {"GuiButtonCtrl", "GuiButtonProfile"},
        {"GuiCanvas", "GuiCanvasProfile"},
        {"GuiControl", "GuiControlProfile"},
        {"GuiTSCtrl", "GuiTSProfile"},
        {"CtrlFirst", nullptr},
        {"GuiCtrlCtrl", "GuiProfile"},
    };
    for (const Case& c : cases) {
        char name[64] = {};
        const bool formed = GuiControl::profileNameForClass(c.className, name, sizeof(name));
        if (!c.profile)
            EXPECT_FALSE(formed) << c.className;
        else
            EXPECT_STREQ(name, c.profile) << c.className;
    }
}

TEST_F(GuiControlTest, WakeTakesTheDefaultProfileOrTheBuiltInOne) {
    GuiCanvas* canvas = makeCanvas();
    ASSERT_NE(canvas, nullptr);
    // No "GuiDefaultProfile": the built-in profile, with border thickness 1 and no colours.
    run("new GuiControl(A); Canvas.setContent(A);");
    GuiControl* a = find<GuiControl>("A");
    ASSERT_TRUE(a->isAwake());
    ASSERT_NE(a->getControlProfile(), nullptr);
    EXPECT_TRUE(a->getControlProfile()->isBuiltIn());
    EXPECT_EQ(a->getControlProfile()->mBorderThickness, 1);
    // The built-in profile is used for the wake without being written to the field, so a script
    // still reads an empty name.
    EXPECT_EQ(run("echo(\"[\" @ A.Profile @ \"]\");"), "[]\n");

    // A default profile now exists, so B ends up with it in its Profile field although the script
    // never set one.
    run("new GuiControlProfile(GuiDefaultProfile) { border = 3; }; new GuiControl(B); Canvas.setContent(B);");
    EXPECT_EQ(run("echo(B.Profile);"), "GuiDefaultProfile\n");
    EXPECT_EQ(find<GuiControlProfile>("GuiDefaultProfile")->getRefCount(), 2); // field + awake
}

TEST_F(GuiControlTest, ProfileFieldFallsBackToTheDefaultProfile) {
    run("new GuiControlProfile(GuiDefaultProfile); new GuiControlProfile(Other);");
    // An unknown name falls back to GuiDefaultProfile instead of leaving the field empty. The font
    // message appears once for each of the two assignments, before the echo that follows it.
    EXPECT_EQ(run("$c = new GuiControl() { Profile = \"Missing\"; }; echo($c.Profile); $c.Profile = Other; "
                  "echo($c.Profile); $c.delete();"),
              "Failed to load/create profile font (/0)\nGuiDefaultProfile\nFailed to load/create profile font (/0)\n"
              "Other\n");
    // The field's count moved with it and went with the control's memory, at the end of the pass.
    Sim::releaseDeferred();
    EXPECT_EQ(find<GuiControlProfile>("GuiDefaultProfile")->getRefCount(), 0);
    EXPECT_EQ(find<GuiControlProfile>("Other")->getRefCount(), 0);
}

TEST_F(GuiControlTest, DeletingAProfileInUseLeavesTheBuiltInOne) {
    makeCanvas();
    run("new GuiControlProfile(P1) { opaque = true; }; new GuiControl(A) { Profile = P1; }; Canvas.setContent(A); "
        "P1.delete();");
    GuiControl* a = find<GuiControl>("A");
    // The control was awake with P1 when it was deleted, so it must be given another profile at
    // once rather than keep a pointer to the deleted one.
    ASSERT_NE(a->getControlProfile(), nullptr);
    EXPECT_TRUE(a->getControlProfile()->isBuiltIn());
    // Replacing the content makes A go to sleep with the substituted profile, which shows that the
    // release at sleep copes with the swap.
    run("Canvas.setContent(new GuiControl(B));");
    EXPECT_FALSE(a->isAwake());
}

TEST_F(GuiControlTest, SetProfileMovesTheAwakeCount) {
    makeCanvas();
    run("new GuiControlProfile(P1); new GuiControlProfile(P2); new GuiControl(A) { Profile = P1; }; "
        "Canvas.setContent(A);");
    GuiControlProfile* p1 = find<GuiControlProfile>("P1");
    GuiControlProfile* p2 = find<GuiControlProfile>("P2");
    // One count belongs to the Profile field and one to being awake.
    EXPECT_EQ(p1->getRefCount(), 2);
    // Both counts move to P2 together. The second call names no profile and changes nothing, so P2
    // keeps its 2.
    run("A.setProfile(P2); A.setProfile(NotAProfile);");
    EXPECT_EQ(p1->getRefCount(), 0);
    EXPECT_EQ(p2->getRefCount(), 2);
    run("Canvas.setContent(new GuiControl());");
    // Sleep gives back the awake count; the field's count stays as long as the control holds the
    // profile.
    EXPECT_EQ(p2->getRefCount(), 1);
}

TEST_F(GuiControlTest, TreeBuiltByScriptWakesChildrenFirstWithCallbacks) {
    makeCanvas();
    // The echoes print isAwake() inside the callbacks to fix when the state flips: it is already 1
    // in onWake and still 1 in onSleep.
    const std::string out = run(R"(
        function Panel::onAdd(%this) { echo("add" SPC %this.getName()); }
        function Panel::onWake(%this) { echo("wake" SPC %this.getName() SPC %this.isAwake()); }
        function Panel::onSleep(%this) { echo("sleep" SPC %this.getName() SPC %this.isAwake()); }
        function Panel::onRemove(%this) { echo("remove" SPC %this.getName()); }
        new GuiControl(Outer) {
            class = Panel;
            new GuiControl(Inner1) { class = Panel; };
            new GuiControl(Inner2) { class = Panel; Visible = false; };
        };
        echo("built" SPC Outer.isAwake());
        Canvas.setContent(Outer);
        echo("shown" SPC Outer.isAwake() SPC Inner2.isAwake());
        Canvas.setContent(new GuiControl());
        Outer.delete();
    )");
    // Objects are added from the outside in, but wake and sleep reach the children before their
    // parent. Inner2 wakes although it is invisible. Deletion reports Outer first, then its
    // children from last to first.
    EXPECT_EQ(out, "add Outer\nadd Inner1\nadd Inner2\nbuilt 0\nwake Inner1 1\nwake Inner2 1\nwake Outer 1\n"
                   "shown 1 1\nsleep Inner1 1\nsleep Inner2 1\nsleep Outer 1\nremove Outer\nremove Inner2\n"
                   "remove Inner1\n");
}

TEST_F(GuiControlTest, NamespacesSearchNameThenClassThenSuperclass) {
    // who() exists at three levels and mid() at two, so each result names the first level that
    // answers: object name, class, superclass. isVisible() is in none of them and is found in the
    // control's own engine class.
    const std::string out = run(R"(
        function Named::who(%this) { return "name"; }
        function Cls::who(%this) { return "class"; }
        function Cls::mid(%this) { return "class"; }
        function Sup::who(%this) { return "super"; }
        function Sup::mid(%this) { return "super"; }
        function Sup::low(%this) { return "super"; }
        new GuiControl(Named) { class = Cls; superclass = Sup; };
        echo(Named.who() SPC Named.mid() SPC Named.low() SPC Named.isVisible());
        Named.delete();
        echo(isObject(Named));
    )");
    EXPECT_EQ(out, "name class super 1\n0\n");
}

TEST_F(GuiControlTest, OnlyControlsBecomeChildren) {
    // Neither add nor addGuiControl accepts the script object, and a refused object keeps its old
    // group, RootGroup, instead of being left without one. An unknown name leaves the count at 1.
    EXPECT_EQ(run(R"(
        $g = new GuiControl();
        $s = new ScriptObject();
        $g.add($s);
        $g.addGuiControl($s);
        echo($g.getCount() SPC ($s.getGroup() == RootGroup.getId()));
        $c = new GuiControl();
        $g.addGuiControl($c);
        $g.addGuiControl("NoSuchThing");
        echo($g.getCount() SPC ($c.getParent() == $g));
    )"),
              "0 1\n1 1\n");
}

TEST_F(GuiControlTest, FailedWakeDeletesTheControlAfterTheWalk) {
    makeCanvas();
    GuiControl* parent = makeControl("Parent");
    GuiControl* first = makeControl("First");
    FailingWakeCtrl* failing = new FailingWakeCtrl;
    ASSERT_TRUE(failing->registerObject("Failing"));
    GuiControl* last = makeControl("Last");
    parent->addObject(first);
    parent->addObject(failing);
    parent->addObject(last);
    log();
    Canvas->setContentControl(parent);
    // The failed control is deleted only after the walk over the children, so the list doesn't
    // change under the loop and Last, which comes after it, still wakes.
    EXPECT_EQ(log(), "GuiControl::awaken: failed onWake for obj: Failing\n");
    EXPECT_EQ(Sim::findObject("Failing"), nullptr);
    EXPECT_TRUE(first->isAwake());
    EXPECT_TRUE(last->isAwake());
    EXPECT_EQ(parent->size(), 2u);
}

TEST_F(GuiControlTest, OnActionRunsTheCommandWithThisControlOrTheCallback) {
    run(R"(
        function Act::onAction(%this) { echo("callback" SPC %this.getName()); }
        new GuiControl(WithCommand) { Command = "echo(\"command\" SPC $ThisControl.getName());"; };
        new GuiControl(WithoutCommand) { class = Act; };
    )");
    GuiControl* withCommand = find<GuiControl>("WithCommand");
    GuiControl* withoutCommand = find<GuiControl>("WithoutCommand");
    // Both controls start inactive, and onAction does nothing for them, whether they have a
    // command or a callback.
    withCommand->onAction(); // inactive: nothing
    withoutCommand->onAction();
    EXPECT_EQ(log(), "");
    run("WithCommand.setActive(true); WithoutCommand.setActive(true);");
    // A Command runs with $ThisControl set to the control that acted; without a Command the
    // onAction script callback is called instead.
    withCommand->onAction();
    withoutCommand->onAction();
    EXPECT_EQ(log(), "command WithCommand\ncallback WithoutCommand\n");
    EXPECT_EQ(run("echo(WithCommand.isActive() SPC WithoutCommand.isActive());"), "1 1\n");
}

TEST_F(GuiControlTest, BoundVariableReadsAndWrites) {
    GuiControl* c = makeControl();
    EXPECT_EQ(c->getVariable(), nullptr);
    // Without a bound variable the text getter answers null, but the number getter answers 0.
    EXPECT_EQ(c->getIntVariable(), 0);
    c->setIntVariable(5); // unbound: nothing
    c->setConsoleVariable("$gui::value");
    c->setIntVariable(42);
    EXPECT_EQ(run("echo($gui::value);"), "42\n");
    run("$gui::value = 2.5;");
    EXPECT_FLOAT_EQ(c->getFloatVariable(), 2.5f);
    // The variable holds 2.5, and reading it as an integer drops the fraction.
    EXPECT_EQ(c->getIntVariable(), 2);
    c->setVariable("text");
    EXPECT_STREQ(c->getVariable(), "text");
    c->deleteObject();
}

TEST_F(GuiControlTest, HitTestingStopsAtModalControlsOnly) {
    // A modal profile makes a control eligible as a hit; a plain one lets the search go on to
    // whatever lies beneath it.
    run("new GuiControlProfile(Modal) { modal = true; }; new GuiControlProfile(Plain);");
    run(R"(
        new GuiControl(Root) { Extent = "300 300";
            new GuiControl(Under) { Profile = Modal; Position = "0 0"; Extent = "200 200";
                new GuiControl(UnderChild) { Profile = Plain; Position = "10 10"; Extent = "50 50"; };
            };
            new GuiControl(Over) { Profile = Plain; Position = "100 100"; Extent = "150 150";
                new GuiControl(OverModal) { Profile = Modal; Position = "50 50"; Extent = "20 20"; };
            };
            new GuiControl(Hidden) { Profile = Modal; Position = "0 0"; Extent = "300 300"; Visible = false; };
        };
    )");
    // Over covers 100 to 250 and OverModal 150 to 170 in Root's coordinates. At (220, 220) just
    // the plain Over matches, so Root itself is the answer. Hidden is modal and covers the whole
    // area, yet it never wins because it is invisible.
    struct Case {
        Point2I at;
        const char* hit;
    } cases[] = {
        {{20, 20}, "Under"},                              // a plain child of a modal control: the modal one
        {{155, 155}, "OverModal"}, {{120, 120}, "Under"}, // the plain Over lets the search fall through
        {{220, 220}, "Root"},      {{299, 299}, "Root"},
    };
    GuiControl* root = find<GuiControl>("Root");
    for (const Case& c : cases)
        EXPECT_STREQ(root->findHitControl(c.at)->getName(), c.hit) << c.at.x << "," << c.at.y;
    // The point is in the parent's coordinates. The left edge counts as inside and the right edge
    // does not: 100 + 150 = 250 is already out.
    EXPECT_EQ(run("echo(Over.pointInControl(100, 100) SPC Over.pointInControl(250, 100));"), "1 0\n");
}

TEST_F(GuiControlTest, LanguageStringsComeFromTheNearestTableAndForgetDeletedOnes) {
    GuiLanguage language;
    language.findTable = [](const char* mod) { return Sim::findObject(mod); };
    language.getString = [](SimObject* table, U32 id) -> const char* {
        // Static because the caller gets a bare pointer into the text; the next lookup overwrites
        // it, so a result has to be used before then.
        static std::string text;
        text = std::string(table->getName()) + ":" + std::to_string(id);
        return text.c_str();
    };
    Gui::setLanguage(language);
    run("new ScriptObject(Menus); new GuiControl(Top) { langTableMod = Menus; new GuiControl(Leaf); };");
    GuiControl* leaf = find<GuiControl>("Leaf");
    // Leaf names no table of its own, so the search climbs to Top and uses the one given there.
    EXPECT_STREQ(leaf->getGUIString(7), "Menus:7");
    run("Menus.delete();");
    // A deleted table must give null rather than a stale pointer. Once a new object takes the same
    // name, the lookup works again without langTableMod being set a second time.
    EXPECT_EQ(leaf->getGUIString(7), nullptr);
    run("new ScriptObject(Menus);");
    EXPECT_STREQ(leaf->getGUIString(3), "Menus:3");
    GuiControl* lone = makeControl();
    EXPECT_EQ(lone->getGUIString(1), nullptr);
    lone->deleteObject();
}

TEST_F(GuiControlTest, ActivityAndVisibilityClearFocusAndMarkRepaints) {
    makeCanvas();
    run("new GuiControlProfile(Focus) { canKeyFocus = true; tab = true; };"
        "new GuiControl(Screen) { new GuiControl(Field) { Profile = Focus; }; };"
        "Field.setActive(true); Canvas.setContent(Screen);");
    GuiControl* field = find<GuiControl>("Field");
    // Field gets the focus just by being shown, since nothing in the script asks for it.
    EXPECT_TRUE(field->isFirstResponder());
    run("Field.setActive(false);");
    EXPECT_FALSE(field->isFirstResponder());
    run("Field.setActive(true); Field.setFirstResponder();");
    EXPECT_TRUE(field->isFirstResponder());
    // Hiding the parent takes the focus from a control inside it, but does not put that control to
    // sleep.
    run("Screen.setVisible(false);");
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(run("echo(Screen.isVisible() SPC Field.isAwake());"), "0 1\n");
}

TEST_F(GuiControlTest, WakeFailsWhenTheScriptCallbackDeletedTheControl) {
    makeCanvas();
    run(R"(
        function Kept::onWake(%this) { echo("kept wakes"); }
        function Doomed::onWake(%this) { echo("doomed wakes"); %this.delete(); }
    )");
    struct Case {
        const char* name;
        int answer;
        bool alive;
    } const cases[] = {{"Kept", 1, true}, {"Doomed", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiControl* parent = makeControl();
        WakeAnswerCtrl* ctrl = new WakeAnswerCtrl;
        ASSERT_TRUE(ctrl->registerObject(c.name));
        parent->addObject(ctrl);
        // Reset to a value that onWake never stores, so a wake that did not run can't pass for an
        // answer of 0 or 1.
        WakeAnswerCtrl::sAnswer = -1;
        log();
        Canvas->setContentControl(parent);
        // Subclasses stop their own wake on a false answer; no failure is reported for a control
        // that is already gone.
        EXPECT_EQ(WakeAnswerCtrl::sAnswer, c.answer);
        EXPECT_EQ(log(), std::string(c.name[0] == 'K' ? "kept" : "doomed") + " wakes\n");
        EXPECT_EQ(Sim::findObject(c.name) != nullptr, c.alive);
        // The doomed control has also left its parent's list, so the parent holds no entry for a
        // deleted child.
        EXPECT_EQ(parent->size(), c.alive ? 1u : 0u);
        // Takes the parent off the canvas first, so that it is asleep and no longer the content
        // when it is deleted.
        Canvas->setContentControl(makeControl());
        parent->deleteObject();
    }
}

// A script's onSleep may delete its control: the callback runs once, and neither the base nor the
// class's own sleep goes on with the deleted control (run under a memory checker to see the
// latter). A chunked bitmap also sleeps and wakes inside setBitmap.
TEST_F(GuiControlTest, SleepRunsTheScriptOnceWhenItsCallbackDeletesTheControl) {
    makeCanvas();
    // The callback belongs to the object name, so every class in the list below runs it, as long
    // as the control is called Sleeper.
    run(R"(function Sleeper::onSleep(%this) { echo("sleeps " @ %this.getClassName()); %this.delete(); })");
    const char* const classes[] = {"GuiControl",           "GuiScrollCtrl", "GuiPaneControl", "GuiInputCtrl",
                                   "GuiChunkedBitmapCtrl", "GuiBitmapCtrl", "GuiTextEditCtrl"};
    for (const char* cls : classes) {
        SCOPED_TRACE(cls);
        GuiControl* screen = makeControl();
        // The name can be used again on each pass because the callback deleted the previous
        // Sleeper.
        run(std::string("new ") + cls + "(Sleeper);");
        GuiControl* doomed = find<GuiControl>("Sleeper");
        ASSERT_NE(doomed, nullptr);
        screen->addObject(doomed);
        Canvas->setContentControl(screen);
        log();
        // New content puts the old screen to sleep, and the callback deletes Sleeper in the middle
        // of that walk. One line in the log shows that onSleep was not run again by the deletion.
        Canvas->setContentControl(makeControl());
        EXPECT_EQ(log(), std::string("sleeps ") + cls + "\n");
        EXPECT_EQ(Sim::findObject("Sleeper"), nullptr);
        EXPECT_EQ(screen->size(), 0u);
        screen->deleteObject();
    }
    GuiControl* screen = makeControl();
    run("new GuiChunkedBitmapCtrl(Sleeper);");
    screen->addObject(find<GuiControl>("Sleeper"));
    Canvas->setContentControl(screen);
    log();
    // Here the sleep comes from within setBitmap, so the control is gone before that call ends. It
    // must stop there instead of waking a deleted control.
    EXPECT_EQ(run("Sleeper.setBitmap(\"missing\"); echo(isObject(Sleeper));"), "sleeps GuiChunkedBitmapCtrl\n0\n");
}
