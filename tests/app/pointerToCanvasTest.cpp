// The remote's pointer through the controller code and the main loop's dispatch into the real
// canvas: the canvas follows the absolute pointer moves, so a control under the pointer is the
// one that hears it; the pointer-axis deltas go past the canvas to the action maps.
#include "app/appHooks.h"
#include "app/kioInput.h"
#include "appTestSupport.h"

#include "gui/guiCanvas.h"
#include "gui/guiControl.h"
#include "sdk/wpad/kpad.h"
#include "sdk/wpad/wpad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gHeard;

class Probe : public GuiControl {
public:
    void note(const char* what, const GuiEvent& e) {
        gHeard.push_back(std::string(getName()) + " " + what + " " + std::to_string(e.mousePoint.x) + " " +
                         std::to_string(e.mousePoint.y));
    }
    void onMouseEnter(const GuiEvent& e) override { note("enter", e); }
    void onMouseLeave(const GuiEvent& e) override { note("leave", e); }
    void onMouseDown(const GuiEvent& e) override { note("down", e); }
    void onMouseUp(const GuiEvent& e) override { note("up", e); }
};

Probe* probe(const char* name, GuiControl* parent, RectI bounds) {
    Probe* p = new Probe;
    EXPECT_TRUE(p->registerObject(name));
    p->setActive(true);
    p->resize(bounds.point, bounds.extent);
    if (parent)
        parent->addObject(p);
    return p;
}

class PointerToCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        KPADHostResetAll();
        WPADHostReset();
        Input::init();
        kioInitControllers();
        gHeard.clear();
        AppTest::clearLog();
        // Controls stop the hit search when their profile is modal.
        AppTest::eval("if (!isObject(PointerProfile)) new GuiControlProfile(PointerProfile) { modal = true; };");
        auto* canvas = new GuiCanvas;
        ASSERT_TRUE(canvas->registerObject("Canvas"));
        Canvas = canvas;
        CanvasHooks hooks;
        hooks.exists = [] { return Canvas != nullptr; };
        hooks.processInputEvent = [](const InputEvent* e) { return Canvas && Canvas->processInputEvent(e); };
        hooks.processMouseMoveEvent = [](const MouseMoveEvent* e) {
            if (Canvas)
                Canvas->processMouseMoveEvent(e);
        };
        AppHooks::setCanvas(hooks);
        Probe* content = probe("PointerContent", nullptr, RectI(0, 0, 640, 480));
        probe("PointerTarget", content, RectI(470, 350, 20, 20));
        probe("PointerCorner", content, RectI(620, 460, 20, 20));
        AppTest::eval("PointerContent.setProfile(PointerProfile); PointerTarget.setProfile(PointerProfile);"
                      "PointerCorner.setProfile(PointerProfile);");
        canvas->setContentControl(content);
        gHeard.clear();
    }
    void TearDown() override {
        AppHooks::setCanvas(CanvasHooks());
        if (Canvas)
            Canvas->deleteObject();
        KPADHostResetAll();
    }
    // One pass of the remote: a sample with the pointer at (x, y) in -1..1 and the buttons held,
    // read by the controller code, its events dispatched.
    static void pass(TestGame& game, F32 x, F32 y, U32 buttons) {
        KPADStatus s;
        s.pos = {x, y};
        s.dpdValid = 1;
        s.hold = buttons;
        KPADHostPush(0, s);
        Input::process();
        game.processEvents();
    }
};

} // namespace

TEST_F(PointerToCanvasTest, TheControlUnderThePointerHearsTheMoveAndTheClick) {
    TestGame game;
    AppTest::eval("function onPointerX(%v) { echo(\"pointer x axis \" @ %v); }"
                  "new ActionMap(PointerMap); PointerMap.bind(mouse, xaxis, onPointerX); PointerMap.push();");
    pass(game, 0.5f, 0.5f, 0); // screen (480, 360)
    EXPECT_EQ(Canvas->getCursorPos(), Point2I(480, 360));
    EXPECT_EQ(gHeard, (std::vector<std::string>{"PointerContent leave 480 360", "PointerTarget enter 480 360"}));
    EXPECT_TRUE(AppTest::logHas("pointer x axis 480")) << "the delta still reaches the action maps";
    gHeard.clear();
    pass(game, 0.5f, 0.5f, WPAD_BUTTON_A);
    pass(game, 0.5f, 0.5f, 0);
    EXPECT_EQ(gHeard, (std::vector<std::string>{"PointerTarget down 480 360", "PointerTarget up 480 360"}));
    gHeard.clear();
    pass(game, 0.0f, 0.0f, 0); // back to the centre, (320, 240)
    EXPECT_EQ(Canvas->getCursorPos(), Point2I(320, 240));
    EXPECT_EQ(gHeard, (std::vector<std::string>{"PointerTarget leave 320 240", "PointerContent enter 320 240"}));
    AppTest::eval("PointerMap.pop(); PointerMap.delete();");
}
