// The remote's pointer through the controller code and the main loop's dispatch into the real
// canvas: the canvas follows the absolute pointer moves, so a control under the pointer is the
// one that hears it; the pointer-axis deltas go past the canvas to the action maps. A button held
// over several passes (the remote's A, the window's left mouse button) drags.
#include "app/appHooks.h"
#include "app/kioInput.h"
#include "appTestSupport.h"

#include "gui/guiCanvas.h"
#include "gui/guiControl.h"
#include "gui/guiServices.h"
#include "gui/guiSliderCtrl.h"
#include "gui/guiTextEditCtrl.h"
#include "sdk/window/hostWindow.h"
#include "sdk/wpad/kpad.h"
#include "sdk/wpad/wpad.h"
#include "sim/sim.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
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
    // One pass of the window: its events pushed, its remote sample taken and dispatched.
    static void windowPass(TestGame& game, std::vector<SDL_Event> events) {
        for (SDL_Event& e : events)
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        HostWindow::step();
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

// The A button held down over several passes, through the controller code: every pass in
// between reports it held, which must not release it. Pressed on a button and slid off, it
// clicks nothing; pressed on a slider and moved, the thumb follows and the command runs once.
TEST_F(PointerToCanvasTest, HeldAButtonDragsAndSlidOffButtonsDoNotClick) {
    TestGame game;
    AppTest::eval("new GuiButtonCtrl(HeldButton) { position = \"100 100\"; extent = \"100 40\";"
                  "    command = \"echo(\\\"held click\\\");\"; };"
                  "new GuiSliderCtrl(HeldSlider) { position = \"100 300\"; extent = \"200 20\";"
                  "    command = \"echo(\\\"held slider \\\" @ HeldSlider.getValue());\"; };"
                  "HeldButton.setProfile(PointerProfile); HeldSlider.setProfile(PointerProfile);"
                  "PointerContent.add(HeldButton); PointerContent.add(HeldSlider);");
    const U32 A = WPAD_BUTTON_A;
    AppTest::clearLog();
    // On the button (150, 120), held for three passes, slid off to (320, 420) and let go.
    pass(game, -0.53125f, -0.5f, 0);
    for (int i = 0; i < 3; i++)
        pass(game, -0.53125f, -0.5f, A);
    pass(game, 0.0f, 0.75f, A);
    pass(game, 0.0f, 0.75f, A);
    pass(game, 0.0f, 0.75f, 0);
    EXPECT_FALSE(AppTest::logHas("held click")) << AppTest::logText();
    // Held and let go on it: one click.
    pass(game, -0.53125f, -0.5f, 0);
    for (int i = 0; i < 3; i++)
        pass(game, -0.53125f, -0.5f, A);
    pass(game, -0.53125f, -0.5f, 0);
    EXPECT_EQ(AppTest::logText(), "held click");
    AppTest::clearLog();
    // On the slider's track start (105, 312), held, moved to its middle (200) and end (295).
    pass(game, -0.671875f, 0.3f, 0);
    pass(game, -0.671875f, 0.3f, A);
    pass(game, -0.671875f, 0.3f, A);
    pass(game, -0.375f, 0.3f, A);
    auto* slider = dynamic_cast<GuiSliderCtrl*>(Sim::findObject("HeldSlider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
    pass(game, -0.078125f, 0.3f, A);
    pass(game, -0.078125f, 0.3f, A);
    EXPECT_EQ(AppTest::logText(), "") << "no command before the release";
    pass(game, -0.078125f, 0.3f, 0);
    EXPECT_EQ(AppTest::logText(), "held slider 1");
    EXPECT_EQ(Canvas->getMouseLockedControl(), nullptr);
    AppTest::eval("HeldButton.delete(); HeldSlider.delete();");
}

namespace {

SDL_Event windowMotion(S32 x, S32 y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event windowButton(bool down, S32 x, S32 y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

} // namespace

// A click that comes with the pointer's moves onto and off a button, in one pass of the window
// (the mouse moved and pressed between two frames, or a tap shorter than a frame there), opens
// what the button opens: the press and the release reach the canvas where they happened.
TEST_F(PointerToCanvasTest, AClickThatComesWithTheMoveLandsUnderThePointer) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    std::string error;
    ASSERT_TRUE(HostWindow::open(HostWindow::Options(), error)) << error;
    TestGame game;
    AppTest::eval("new GuiButtonCtrl(OpenButton) { position = \"100 100\"; extent = \"100 40\";"
                  "    command = \"echo(\\\"screen opened\\\");\"; };"
                  "OpenButton.setProfile(PointerProfile); PointerContent.add(OpenButton);");
    auto step = [&](std::vector<SDL_Event> events) { windowPass(game, std::move(events)); };
    struct Row {
        const char* what;
        std::vector<std::vector<SDL_Event>> passes;
    };
    const Row rows[] = {
        {"moved and pressed in one pass, let go later",
         {{windowMotion(150, 120), windowButton(true, 150, 120)}, {}, {windowButton(false, 150, 120)}, {}, {}}},
        {"moved, pressed and let go in one pass",
         {{windowMotion(150, 120), windowButton(true, 150, 120), windowButton(false, 150, 120)}, {}, {}, {}}},
        {"pressed, let go and moved off in one pass",
         {{windowButton(true, 150, 120), windowButton(false, 150, 120), windowMotion(400, 400)}, {}, {}, {}, {}}},
        {"moved, pressed, let go and moved off in one pass",
         {{windowMotion(150, 120), windowButton(true, 150, 120), windowButton(false, 150, 120), windowMotion(420, 400)},
          {},
          {},
          {},
          {}}},
        {"pressed with a move off, then back, and let go with a move off",
         {{windowMotion(150, 120), windowButton(true, 150, 120), windowMotion(300, 300)},
          {windowMotion(160, 130), windowButton(false, 160, 130), windowMotion(400, 420)},
          {},
          {},
          {}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        step({windowMotion(400, 400)});
        step({});
        AppTest::clearLog();
        for (const auto& events : row.passes)
            step(events);
        EXPECT_EQ(AppTest::logText(), "screen opened");
    }
    AppTest::eval("OpenButton.delete();");
    HostWindow::close();
}

namespace {

SDL_Event windowKey(bool down, SDL_Keycode sym);

} // namespace

// The scripts put the canvas's cursor on the control the keys focus, while the window's mouse
// stays where it is or moves elsewhere. A click with the mouse lands under the mouse all the
// same, pressed and let go in one pass or over several; Enter lands on what the keys focused,
// even after the mouse moved (the first box at start-up, which the arriving pointer left); after
// a click of the mouse, with nothing focused since, Enter lands under the mouse too. The remote
// (whose aim the game follows only when it changes) acts where the canvas's cursor is.
TEST_F(PointerToCanvasTest, AClickLandsWhereItsSourcePointsWhateverTheOtherDidToTheCursor) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    std::string error;
    ASSERT_TRUE(HostWindow::open(HostWindow::Options(), error)) << error;
    const GuiPlatform saved = Gui::platform();
    GuiPlatform platform = saved;
    platform.setCursorPos = Input::setCursorPos;
    Gui::setPlatform(platform);
    TestGame game;
    AppTest::eval("new GuiButtonCtrl(MenuUnderMouse) { position = \"100 100\"; extent = \"100 40\";"
                  "    command = \"echo(\\\"menu\\\");\"; };"
                  "new GuiButtonCtrl(YesUnderCursor) { position = \"400 300\"; extent = \"100 40\";"
                  "    command = \"echo(\\\"yes\\\");\"; };"
                  "MenuUnderMouse.setProfile(PointerProfile); YesUnderCursor.setProfile(PointerProfile);"
                  "PointerContent.add(MenuUnderMouse); PointerContent.add(YesUnderCursor);");
    auto step = [&](std::vector<SDL_Event> events) { windowPass(game, std::move(events)); };
    auto keysFocusYes = [] { Canvas->setCursorPos(Point2I(450, 320)); };
    const std::vector<SDL_Event> enter[] = {{windowKey(true, SDLK_RETURN)}, {windowKey(false, SDLK_RETURN)}};
    struct Row {
        const char* what;
        std::vector<std::vector<SDL_Event>> passes;
        const char* clicked;
    };
    const Row rows[] = {
        {"mouse pressed and let go in one pass",
         {{windowButton(true, 150, 120), windowButton(false, 150, 120)}, {}, {}},
         "menu"},
        {"mouse pressed, held, let go",
         {{windowButton(true, 150, 120)}, {}, {windowButton(false, 150, 120)}, {}},
         "menu"},
        {"Enter", {enter[0], enter[1], {}}, "yes"},
        {"the mouse moved, then Enter", {{windowMotion(160, 125)}, {}, enter[0], enter[1], {}}, "yes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        step({windowMotion(150, 120)});
        step({});
        keysFocusYes();
        AppTest::clearLog();
        for (const auto& events : row.passes)
            step(events);
        EXPECT_EQ(AppTest::logText(), row.clicked);
        // Focused by the keys once more: a click without a move lands under the mouse.
        keysFocusYes();
        AppTest::clearLog();
        step({windowButton(true, 150, 120), windowButton(false, 150, 120)});
        step({});
        step({});
        EXPECT_EQ(AppTest::logText(), "menu");
        // Nothing focused since that click: Enter lands under the mouse as well.
        AppTest::clearLog();
        step(enter[0]);
        step(enter[1]);
        EXPECT_EQ(AppTest::logText(), "menu");
    }
    HostWindow::close();

    // The remote: its aim still, its A acts where the cursor is.
    pass(game, -0.53125f, -0.5f, 0); // (150, 120)
    keysFocusYes();
    AppTest::clearLog();
    pass(game, -0.53125f, -0.5f, WPAD_BUTTON_A);
    pass(game, -0.53125f, -0.5f, 0);
    EXPECT_EQ(AppTest::logText(), "yes");
    Gui::setPlatform(saved);
    AppTest::eval("MenuUnderMouse.delete(); YesUnderCursor.delete();");
}

// The left mouse button held in the window (SDL's offscreen driver, a 640 x 480 window showing
// the screen 1:1): the slider under it is dragged, and a button slid off clicks nothing.
TEST_F(PointerToCanvasTest, TheWindowsHeldMouseButtonDrags) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    std::string error;
    ASSERT_TRUE(HostWindow::open(HostWindow::Options(), error)) << error;
    TestGame game;
    AppTest::eval("new GuiButtonCtrl(HeldButton) { position = \"100 100\"; extent = \"100 40\";"
                  "    command = \"echo(\\\"held click\\\");\"; };"
                  "new GuiSliderCtrl(HeldSlider) { position = \"100 300\"; extent = \"200 20\";"
                  "    command = \"echo(\\\"held slider \\\" @ HeldSlider.getValue());\"; };"
                  "HeldButton.setProfile(PointerProfile); HeldSlider.setProfile(PointerProfile);"
                  "PointerContent.add(HeldButton); PointerContent.add(HeldSlider);");
    auto step = [&](std::vector<SDL_Event> events) { windowPass(game, std::move(events)); };
    AppTest::clearLog();
    step({windowMotion(150, 120)});
    step({windowButton(true, 150, 120)});
    step({});
    step({windowMotion(320, 420)});
    step({});
    step({windowButton(false, 320, 420)});
    step({});
    EXPECT_FALSE(AppTest::logHas("held click")) << AppTest::logText();

    step({windowMotion(105, 312)});
    step({windowButton(true, 105, 312)});
    step({});
    step({windowMotion(200, 312)});
    auto* slider = dynamic_cast<GuiSliderCtrl*>(Sim::findObject("HeldSlider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
    step({windowMotion(295, 312)});
    step({});
    EXPECT_EQ(AppTest::logText(), "");
    step({windowButton(false, 295, 312)});
    step({});
    EXPECT_EQ(AppTest::logText(), "held slider 1");
    HostWindow::close();
    AppTest::eval("HeldButton.delete(); HeldSlider.delete();");
}

namespace {

// A text field that notes the keys it gets.
class TypingField : public GuiTextEditCtrl {
public:
    bool onKeyDown(const GuiEvent& e) override {
        gHeard.push_back("key " + std::to_string(e.keyCode) + " " + std::to_string(e.ascii));
        return true;
    }
};

SDL_Event windowKey(bool down, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event windowText(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    return e;
}

} // namespace

// The window's keys while a text field has the keyboard focus: the typed characters (UTF-8 from
// SDL's text input), Backspace, Enter and Escape reach the field as key events and press no
// remote button (H is no HOME, Enter no A); the arrows stay the pad. Without the focus, Enter is
// A and H opens the HOME-button menu, and nothing is typed.
TEST_F(PointerToCanvasTest, TheWindowsKeysTypeIntoAFocusedTextFieldAndPlayButtonsOtherwise) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    std::string error;
    ASSERT_TRUE(HostWindow::open(HostWindow::Options(), error)) << error;
    KPADHostTextFocus = Input::textControlHasFocus;
    static int homeStarts = 0;
    homeStarts = 0;
    const auto savedHomeMenuStart = Input::smHomeMenuStart;
    const bool savedHomeButtonEnable = kioMoteHomeButtonEnable;
    Input::smHomeMenuStart = [] { ++homeStarts; };
    kioMoteHomeButtonEnable = true;
    TestGame game;
    AppTest::eval("if (!isObject(TypingProfile)) new GuiControlProfile(TypingProfile) { canKeyFocus = true; };");
    auto* field = new TypingField;
    ASSERT_TRUE(field->registerObject("TypingFieldUnderTest"));
    field->setActive(true);
    field->resize(Point2I(100, 100), Point2I(200, 30));
    Canvas->getContentControl()->addObject(field);
    AppTest::eval("TypingFieldUnderTest.setProfile(TypingProfile);");
    U32 held = 0;
    auto step = [&](std::vector<SDL_Event> events) {
        for (SDL_Event& e : events)
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        HostWindow::step();
        Input::process();
        game.processEvents();
        held = g_lastButton[0];
    };

    field->makeFirstResponder(true);
    ASSERT_TRUE(Input::textControlHasFocus());
    gHeard.clear();
    step({windowKey(true, SDLK_h), windowText("h"), windowKey(false, SDLK_h)});
    step({windowKey(true, SDLK_RETURN)});
    EXPECT_EQ(held, 0u);
    step({windowKey(false, SDLK_RETURN), windowText("\xc3\xa9"), windowKey(true, SDLK_BACKSPACE),
          windowKey(false, SDLK_BACKSPACE), windowKey(true, SDLK_ESCAPE), windowKey(false, SDLK_ESCAPE)});
    step({windowKey(true, SDLK_LEFT)});
    EXPECT_EQ(held, U32(WPAD_BUTTON_LEFT));
    step({windowKey(false, SDLK_LEFT)});
    // The arrow reaches the field only as the key the pad imitates (L), with no character.
    EXPECT_EQ(gHeard,
              (std::vector<std::string>{"key 0 104", "key 3 0", "key 0 233", "key 1 0", "key 9 0", "key 44 0"}));
    EXPECT_EQ(homeStarts, 0);

    field->clearFirstResponder();
    ASSERT_FALSE(Input::textControlHasFocus());
    gHeard.clear();
    step({windowKey(true, SDLK_RETURN), windowText("x")});
    EXPECT_EQ(held, U32(WPAD_BUTTON_A));
    step({windowKey(false, SDLK_RETURN)});
    step({windowKey(true, SDLK_h)});
    step({windowKey(false, SDLK_h)});
    EXPECT_EQ(homeStarts, 1);
    for (const std::string& heard : gHeard)
        EXPECT_EQ(heard.rfind("key", 0), std::string::npos) << heard;

    KPADHostTextFocus = nullptr;
    Input::smHomeMenuStart = savedHomeMenuStart;
    kioMoteHomeButtonEnable = savedHomeButtonEnable;
    HostWindow::close();
    field->deleteObject();
}
