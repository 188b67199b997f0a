// The host window under SDL's offscreen video driver and dummy sound driver: the picture it shows
// is vi's, the mouse and keys arrive as remote samples, closing it presses the power button, and
// the sound queue stays short.
#include "sdk/window/hostWindow.h"
#include "sdk/window/windowAudio.h"
#include "sdk/window/windowPicture.h"

#include "sdk/ax/AX.h"
#include "sdk/os/os.h"
#include "sdk/vi/VI.h"
#include "sdk/wpad/kpad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class OffscreenEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
    }
};
const auto* gEnvironment = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);

// A headless screen showing a picture written straight into the external frame buffer: luma
// climbs across, chroma changes down the screen, so any shift, scaling or channel swap shows.
struct Screen {
    Screen() {
        viHostShutdown();
        VIInit();
        VIConfigure(&GXNtsc480IntDf);
        xfb.assign(size_t(640) * 480 * 2, 0);
        paint(0);
    }
    ~Screen() { viHostShutdown(); }
    void paint(U8 shift) {
        for (U32 y = 0; y < 480; ++y)
            for (U32 x = 0; x < 640; x += 2) {
                U8* p = &xfb[(size_t(y) * 640 + x) * 2];
                p[0] = U8(16 + (x + shift) % 220);
                p[1] = U8(40 + y % 170);
                p[2] = U8(16 + (x + 1 + shift) % 220);
                p[3] = U8(200 - y % 150);
            }
    }
    void present() {
        VISetNextFrameBuffer(xfb.data());
        VISetBlack(false);
        VIFlush();
        VIWaitForRetrace();
    }
    std::vector<U8> xfb;
};

struct OpenWindow {
    explicit OpenWindow(S32 width = 640, S32 height = 480, bool sound = false) {
        std::string error;
        HostWindow::Options options;
        options.width = width;
        options.height = height;
        ok = HostWindow::open(options, error) && (!sound || WindowAudio::open(error));
        EXPECT_TRUE(ok) << error;
    }
    ~OpenWindow() { HostWindow::close(); }
    bool ok = false;
};

// The part of a read-back picture at (x, y, w, h), as RGBA rows.
std::vector<U8> crop(const std::vector<U8>& rgba, S32 width, S32 x, S32 y, S32 w, S32 h) {
    std::vector<U8> out;
    for (S32 row = y; row < y + h; ++row) {
        const U8* p = &rgba[(size_t(row) * width + x) * 4];
        out.insert(out.end(), p, p + size_t(w) * 4);
    }
    return out;
}

bool allBlack(const std::vector<U8>& rgba) {
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i] || rgba[i + 1] || rgba[i + 2])
            return false;
    return true;
}

} // namespace

TEST(HostWindowPicture, FitsTheWindowWithItsAspectKept) {
    struct {
        S32 w, h;
        WindowPicture expected;
    } rows[] = {
        {640, 480, {0, 0, 640, 480}},  {1280, 960, {0, 0, 1280, 960}},  {800, 480, {80, 0, 640, 480}},
        {640, 600, {0, 60, 640, 480}}, {1400, 960, {60, 0, 1280, 960}}, {321, 100, {94, 0, 133, 100}},
        {0, 480, {0, 0, 0, 0}},        {-5, -5, {0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        const WindowPicture p = WindowPicture::fit(row.w, row.h);
        EXPECT_EQ((std::vector<S32>{p.x, p.y, p.w, p.h}),
                  (std::vector<S32>{row.expected.x, row.expected.y, row.expected.w, row.expected.h}))
            << row.w << "x" << row.h;
    }
}

// Each window size shows the headless frame at one to one, centred, with black bars; a picture
// changed in memory shows only once vi presents it.
TEST(HostWindowPicture, ShowsThePresentedHeadlessFrame) {
    struct {
        S32 w, h;
    } sizes[] = {{640, 480}, {800, 480}, {640, 600}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        Screen screen;
        screen.present();
        std::vector<U8> headless;
        viHostFrame(headless);
        OpenWindow window(size.w, size.h);
        ASSERT_TRUE(window.ok);
        HostWindow::step();
        std::vector<U8> shown;
        S32 w = 0, h = 0;
        ASSERT_TRUE(HostWindow::readBack(shown, w, h));
        ASSERT_EQ(w, size.w);
        ASSERT_EQ(h, size.h);
        const WindowPicture p = WindowPicture::fit(w, h);
        EXPECT_TRUE(crop(shown, w, p.x, p.y, 640, 480) == headless);
        // The bars: left and right, or top and bottom.
        if (p.x) {
            EXPECT_TRUE(allBlack(crop(shown, w, 0, 0, p.x, h)));
            EXPECT_TRUE(allBlack(crop(shown, w, p.x + 640, 0, w - p.x - 640, h)));
        }
        if (p.y) {
            EXPECT_TRUE(allBlack(crop(shown, w, 0, 0, w, p.y)));
            EXPECT_TRUE(allBlack(crop(shown, w, 0, p.y + 480, w, h - p.y - 480)));
        }

        screen.paint(37);
        HostWindow::step();
        ASSERT_TRUE(HostWindow::readBack(shown, w, h));
        EXPECT_TRUE(crop(shown, w, p.x, p.y, 640, 480) == headless) << "shown before it was presented";
        screen.present();
        viHostFrame(headless);
        HostWindow::step();
        ASSERT_TRUE(HostWindow::readBack(shown, w, h));
        EXPECT_TRUE(crop(shown, w, p.x, p.y, 640, 480) == headless);
    }
}

namespace {

SDL_Event motion(S32 x, S32 y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event mouse(U8 button, bool down, S32 x, S32 y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event key(SDL_Keycode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = code;
    return e;
}

SDL_Event windowEvent(U8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

// Pressed and let go within one pass.
std::vector<SDL_Event> tap(SDL_Keycode code) {
    return {key(code, true), key(code, false)};
}

struct Pass {
    const char* what;
    std::vector<SDL_Event> events;
    U32 hold, trig, release;
    S32 px, py; // the screen pixel the controller code makes of the pointer; -1: not valid
};

} // namespace

// A 1400 x 960 window: the picture is drawn twice as large from x = 60, bars to the left and right.
// Pass by pass, the sample remote 0 receives.
TEST(HostWindowRemote, WindowEventsArriveAsRemoteSamples) {
    constexpr S32 X0 = 60;
    const U32 A = WPAD_BUTTON_A, B = WPAD_BUTTON_B;
    const std::vector<Pass> passes = {
        {"nothing yet", {}, 0, 0, 0, -1, -1},
        {"pointer over the picture", {motion(X0 + 960, 720)}, 0, 0, 0, 480, 360},
        {"pointer on the picture's corners", {motion(X0, 0)}, 0, 0, 0, 0, 0},
        {"last pixel", {motion(X0 + 1279, 959)}, 0, 0, 0, 639, 479},
        {"left button down where the pointer was not: the pointer goes first",
         {mouse(SDL_BUTTON_LEFT, true, X0 + 960, 720)},
         0,
         0,
         0,
         480,
         360},
        {"then the press, where the pointer now is", {}, A, A, 0, 480, 360},
        {"held", {}, A, 0, 0, 480, 360},
        {"Enter as well", {key(SDLK_RETURN, true)}, A, 0, 0, 480, 360},
        {"Enter up, the mouse still holds A", {key(SDLK_RETURN, false)}, A, 0, 0, 480, 360},
        {"left button up", {mouse(SDL_BUTTON_LEFT, false, X0 + 960, 720)}, 0, 0, A, 480, 360},
        {"right click within one pass, away from the pointer: the pointer first",
         {mouse(SDL_BUTTON_RIGHT, true, X0 + 2, 4), mouse(SDL_BUTTON_RIGHT, false, X0 + 2, 4)},
         0,
         0,
         0,
         1,
         2},
        {"then the press", {}, B, B, 0, 1, 2},
        {"let go in the next", {}, 0, 0, B, 1, 2},
        {"pointer over the left bar", {motion(30, 100)}, 0, 0, 0, -1, -1},
        {"over the right bar", {motion(X0 + 1280, 100)}, 0, 0, 0, -1, -1},
        {"back, then out of the window", {motion(X0 + 640, 480), windowEvent(SDL_WINDOWEVENT_LEAVE)}, 0, 0, 0, -1, -1},
        {"back in", {motion(X0 + 641, 481)}, 0, 0, 0, 320, 240},
        {"Enter", tap(SDLK_RETURN), A, A, 0, 320, 240},
        {"Escape", tap(SDLK_ESCAPE), B, B, A, 320, 240},
        {"keypad Enter", tap(SDLK_KP_ENTER), A, A, B, 320, 240},
        {"left arrow", tap(SDLK_LEFT), WPAD_BUTTON_LEFT, WPAD_BUTTON_LEFT, A, 320, 240},
        {"right arrow", tap(SDLK_RIGHT), WPAD_BUTTON_RIGHT, WPAD_BUTTON_RIGHT, WPAD_BUTTON_LEFT, 320, 240},
        {"down arrow", tap(SDLK_DOWN), WPAD_BUTTON_DOWN, WPAD_BUTTON_DOWN, WPAD_BUTTON_RIGHT, 320, 240},
        {"up arrow", tap(SDLK_UP), WPAD_BUTTON_UP, WPAD_BUTTON_UP, WPAD_BUTTON_DOWN, 320, 240},
        {"1", tap(SDLK_1), WPAD_BUTTON_1, WPAD_BUTTON_1, WPAD_BUTTON_UP, 320, 240},
        {"2", tap(SDLK_2), WPAD_BUTTON_2, WPAD_BUTTON_2, WPAD_BUTTON_1, 320, 240},
        {"+", tap(SDLK_PLUS), WPAD_BUTTON_PLUS, WPAD_BUTTON_PLUS, WPAD_BUTTON_2, 320, 240},
        {"= (the + key unshifted): first the tap's release",
         {key(SDLK_EQUALS, true)},
         0,
         0,
         WPAD_BUTTON_PLUS,
         320,
         240},
        {"then = holds Plus", {}, WPAD_BUTTON_PLUS, WPAD_BUTTON_PLUS, 0, 320, 240},
        {"= up, keypad + tapped: the release shows first",
         {key(SDLK_EQUALS, false), key(SDLK_KP_PLUS, true), key(SDLK_KP_PLUS, false)},
         0,
         0,
         WPAD_BUTTON_PLUS,
         320,
         240},
        {"then the keypad tap's press", {}, WPAD_BUTTON_PLUS, WPAD_BUTTON_PLUS, 0, 320, 240},
        {"-", tap(SDLK_MINUS), WPAD_BUTTON_MINUS, WPAD_BUTTON_MINUS, WPAD_BUTTON_PLUS, 320, 240},
        {"H is HOME", tap(SDLK_h), WPAD_BUTTON_HOME, WPAD_BUTTON_HOME, WPAD_BUTTON_MINUS, 320, 240},
        {"other keys and buttons are nothing",
         {key(SDLK_a, true), key(SDLK_SPACE, true), mouse(SDL_BUTTON_MIDDLE, true, X0 + 641, 481)},
         0,
         0,
         WPAD_BUTTON_HOME,
         320,
         240},
        {"two buttons at once",
         {key(SDLK_1, true), key(SDLK_2, true)},
         WPAD_BUTTON_1 | WPAD_BUTTON_2,
         WPAD_BUTTON_1 | WPAD_BUTTON_2,
         0,
         320,
         240},
        {"key repeats change nothing",
         {key(SDLK_1, true), key(SDLK_2, true)},
         WPAD_BUTTON_1 | WPAD_BUTTON_2,
         0,
         0,
         320,
         240},
        {"focus lost lets every button go",
         {windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
         0,
         0,
         WPAD_BUTTON_1 | WPAD_BUTTON_2,
         320,
         240},
    };
    KPADHostResetAll();
    OpenWindow window(1400, 960);
    ASSERT_TRUE(window.ok);
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.what);
        for (SDL_Event e : pass.events)
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        HostWindow::step();
        KPADStatus samples[KPAD_MAX_READ_BUFS];
        ASSERT_EQ(KPADRead(0, samples, KPAD_MAX_READ_BUFS), 1);
        const KPADStatus& s = samples[0];
        EXPECT_EQ(s.hold, pass.hold);
        EXPECT_EQ(s.trig, pass.trig);
        EXPECT_EQ(s.release, pass.release);
        if (pass.px < 0) {
            EXPECT_LE(s.dpdValid, 0);
        } else {
            EXPECT_GT(s.dpdValid, 0);
            // The controller code's mapping of the pointer to the screen.
            EXPECT_EQ(S32(s.pos.x * 640.0f * 0.5f + 320.0f), pass.px);
            EXPECT_EQ(S32(s.pos.y * 480.0f * 0.5f + 240.0f), pass.py);
        }
    }
    KPADHostResetAll();
}

// A pointer that goes on moving holds a button change back for one sample only.
TEST(HostWindowRemote, AMovingPointerDelaysAPressByOneSampleAtMost) {
    KPADHostResetAll();
    OpenWindow window;
    ASSERT_TRUE(window.ok);
    std::string seen;
    for (S32 i = 0; i < 4; ++i) {
        std::vector<SDL_Event> events = {motion(100 + 10 * i, 100)};
        if (i == 0)
            events.push_back(mouse(SDL_BUTTON_LEFT, true, 100, 100));
        for (SDL_Event e : events)
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        HostWindow::step();
        KPADStatus samples[KPAD_MAX_READ_BUFS];
        ASSERT_EQ(KPADRead(0, samples, KPAD_MAX_READ_BUFS), 1);
        seen += samples[0].trig & WPAD_BUTTON_A ? 'P' : samples[0].hold & WPAD_BUTTON_A ? 'h' : '-';
    }
    EXPECT_EQ(seen, "-Phh");
    KPADHostResetAll();
}

// Taps quicker than the passes (three Down presses 12 ms apart, two of them between the same
// two passes) each reach a pass as a press of their own: every press is kept until a pass has
// seen it, and so is every release.
TEST(HostWindowRemote, EveryTapReachesAPassOfItsOwn) {
    KPADHostResetAll();
    OpenWindow window;
    ASSERT_TRUE(window.ok);
    const std::vector<std::vector<SDL_Event>> passes = {
        tap(SDLK_DOWN),
        {key(SDLK_DOWN, true), key(SDLK_DOWN, false), key(SDLK_DOWN, true), key(SDLK_DOWN, false)},
        {},
        {},
        {},
        {},
        {},
    };
    std::string seen;
    for (const std::vector<SDL_Event>& events : passes) {
        for (SDL_Event e : events)
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        HostWindow::step();
        KPADStatus samples[KPAD_MAX_READ_BUFS];
        ASSERT_EQ(KPADRead(0, samples, KPAD_MAX_READ_BUFS), 1);
        seen += samples[0].trig & WPAD_BUTTON_DOWN ? 'P' : samples[0].release & WPAD_BUTTON_DOWN ? 'r' : '-';
    }
    EXPECT_EQ(seen, "PrPrPr-");
    KPADHostResetAll();
}

namespace {

// What the controller code makes of remote 0's samples, pass by pass: a sample's button changes
// are heard where the sample before left the pointer, then its pointer is taken. Notes each press
// and release of A at the screen pixel where it is heard.
struct Listener {
    void hear(const KPADStatus& s) {
        if (s.trig & WPAD_BUTTON_A)
            heard += "down " + at() + ", ";
        if (s.release & WPAD_BUTTON_A)
            heard += "up " + at() + ", ";
        valid = s.dpdValid > 0;
        if (valid) {
            x = S32(s.pos.x * 640.0f * 0.5f + 320.0f);
            y = S32(s.pos.y * 480.0f * 0.5f + 240.0f);
        }
    }
    std::string at() const { return valid ? std::to_string(x) + " " + std::to_string(y) : "nowhere"; }
    std::string heard;
    bool valid = false;
    S32 x = 0, y = 0;
};

// Pushes the events, `perPass` of them before each pass (all of them in one pass for 0), then
// passes on until the remote is still; every sample goes to the listener.
void play(Listener& listener, const std::vector<SDL_Event>& events, size_t perPass) {
    const size_t chunk = perPass ? perPass : events.size();
    for (size_t i = 0; i < events.size() || i == 0; i += chunk) {
        for (size_t j = i; j < std::min(events.size(), i + chunk); ++j) {
            SDL_Event e = events[j];
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        }
        HostWindow::step();
        KPADStatus samples[KPAD_MAX_READ_BUFS];
        ASSERT_EQ(KPADRead(0, samples, KPAD_MAX_READ_BUFS), 1);
        listener.hear(samples[0]);
    }
    for (int i = 0; i < 40; ++i) {
        HostWindow::step();
        KPADStatus samples[KPAD_MAX_READ_BUFS];
        ASSERT_EQ(KPADRead(0, samples, KPAD_MAX_READ_BUFS), 1);
        listener.hear(samples[0]);
    }
}

} // namespace

// Moves and button changes in every order, all within one pass, one to a pass, or two to a
// pass (a brisk hand at a slow frame rate, a slow hand at a fast one): each press and release
// of the left button or Enter is heard where the pointer was when it happened, and the pointer
// ends where it went last.
TEST(HostWindowRemote, EachPressAndReleaseLandsWhereThePointerWasWhenItHappened) {
    const bool down = true, up = false;
    struct Row {
        const char* what;
        std::vector<SDL_Event> events;
        const char* heard;
    };
    const Row rows[] = {
        {"a move, then a click",
         {motion(100, 100), mouse(SDL_BUTTON_LEFT, down, 100, 100), mouse(SDL_BUTTON_LEFT, up, 100, 100)},
         "down 100 100, up 100 100, at 100 100"},
        {"a click, then a move",
         {mouse(SDL_BUTTON_LEFT, down, 100, 100), mouse(SDL_BUTTON_LEFT, up, 100, 100), motion(300, 200)},
         "down 100 100, up 100 100, at 300 200"},
        {"a press, then a drag",
         {mouse(SDL_BUTTON_LEFT, down, 100, 100), motion(120, 110), motion(160, 130), motion(200, 150),
          mouse(SDL_BUTTON_LEFT, up, 200, 150)},
         "down 100 100, up 200 150, at 200 150"},
        {"two moves and clicks",
         {motion(100, 100), mouse(SDL_BUTTON_LEFT, down, 100, 100), mouse(SDL_BUTTON_LEFT, up, 100, 100),
          motion(300, 300), mouse(SDL_BUTTON_LEFT, down, 300, 300), mouse(SDL_BUTTON_LEFT, up, 300, 300)},
         "down 100 100, up 100 100, down 300 300, up 300 300, at 300 300"},
        {"a release with a flick",
         {mouse(SDL_BUTTON_LEFT, down, 100, 100), motion(200, 100), mouse(SDL_BUTTON_LEFT, up, 200, 100),
          motion(215, 120), motion(230, 140)},
         "down 100 100, up 200 100, at 230 140"},
        {"a button event is its own move",
         {mouse(SDL_BUTTON_LEFT, down, 101, 100), mouse(SDL_BUTTON_LEFT, up, 103, 100)},
         "down 101 100, up 103 100, at 103 100"},
        {"Enter pressed and let go where the pointer stood, between moves",
         {motion(50, 60), key(SDLK_RETURN, down), motion(70, 80), key(SDLK_RETURN, up), motion(90, 100)},
         "down 50 60, up 70 80, at 90 100"},
        {"out of the window and back with a click",
         {windowEvent(SDL_WINDOWEVENT_LEAVE), mouse(SDL_BUTTON_LEFT, down, 10, 20), mouse(SDL_BUTTON_LEFT, up, 10, 20),
          windowEvent(SDL_WINDOWEVENT_LEAVE)},
         "down 10 20, up 10 20, at nowhere"},
        {"away and back before a click",
         {motion(600, 20), motion(400, 400), mouse(SDL_BUTTON_LEFT, down, 400, 400),
          mouse(SDL_BUTTON_LEFT, up, 400, 400)},
         "down 400 400, up 400 400, at 400 400"},
    };
    KPADHostResetAll();
    OpenWindow window;
    ASSERT_TRUE(window.ok);
    for (const Row& row : rows) {
        for (size_t perPass : {0, 1, 2}) {
            SCOPED_TRACE(std::string(row.what) + ", events a pass: " + std::to_string(perPass));
            Listener listener;
            play(listener, {motion(400, 400)}, 1);
            listener.heard.clear();
            play(listener, row.events, perPass);
            EXPECT_EQ(listener.heard + "at " + listener.at(), row.heard);
        }
    }
    KPADHostResetAll();
}

// A hundred clicks, each at a place of its own, within one pass: a button's changes wait up to
// sixteen, beyond that each new change cancels the last one queued. What is heard is still heard
// where it happened and in its order: the first seven clicks, the eighth press, and the last
// release at the last place.
TEST(HostWindowRemote, AFloodOfClicksWithinOnePassKeepsTheOrderAndEndsLetGo) {
    std::vector<SDL_Event> events;
    std::string expected;
    for (S32 i = 0; i < 100; ++i) {
        const S32 x = 10 + 5 * i, y = 20 + 3 * i;
        events.push_back(motion(x, y));
        events.push_back(mouse(SDL_BUTTON_LEFT, true, x, y));
        events.push_back(mouse(SDL_BUTTON_LEFT, false, x, y));
        if (i < 7)
            expected += "down " + std::to_string(x) + " " + std::to_string(y) + ", up " + std::to_string(x) + " " +
                        std::to_string(y) + ", ";
    }
    KPADHostResetAll();
    OpenWindow window;
    ASSERT_TRUE(window.ok);
    Listener listener;
    play(listener, events, 0);
    EXPECT_EQ(listener.heard + "at " + listener.at(), expected + "down 45 41, up 505 317, at 505 317");
    KPADHostResetAll();
}

TEST(HostWindowRemote, AnInputScriptKeepsTheRemote) {
    KPADHostResetAll();
    std::string error;
    ASSERT_TRUE(KPADHostLoadScript("0 buttons 0400\n", error)) << error;
    OpenWindow window;
    ASSERT_TRUE(window.ok);
    SDL_Event e = key(SDLK_RETURN, true);
    SDL_PushEvent(&e);
    HostWindow::step();
    KPADStatus samples[KPAD_MAX_READ_BUFS];
    EXPECT_EQ(KPADRead(0, samples, KPAD_MAX_READ_BUFS), 0);
    KPADHostScriptStep();
    ASSERT_EQ(KPADRead(0, samples, KPAD_MAX_READ_BUFS), 1);
    EXPECT_EQ(samples[0].hold, U32(WPAD_BUTTON_B));
    KPADHostResetAll();
}

namespace {
int gPowerPresses = 0;
}

TEST(HostWindowPower, ClosingTheWindowPressesThePowerButtonOnce) {
    gPowerPresses = 0;
    OSPowerCallback previous = OSSetPowerCallback([] { ++gPowerPresses; });
    {
        OpenWindow window;
        ASSERT_TRUE(window.ok);
        HostWindow::step();
        EXPECT_EQ(gPowerPresses, 0);
        SDL_Event close = windowEvent(SDL_WINDOWEVENT_CLOSE);
        SDL_PushEvent(&close);
        HostWindow::step();
        EXPECT_EQ(gPowerPresses, 1);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        HostWindow::step();
        EXPECT_EQ(gPowerPresses, 1);
    }
    {
        OpenWindow window;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        HostWindow::step();
        EXPECT_EQ(gPowerPresses, 2);
    }
    OSSetPowerCallback(previous);
}

// The mix reaches the device's queue; a dry queue starts with a short silence, and a burst (a
// stalled game catching up two seconds) is cut to the queue's length.
TEST(HostWindowSound, TheQueueStartsWithSilenceAndStaysShort) {
    OpenWindow window(640, 480, true);
    ASSERT_TRUE(window.ok);
    ASSERT_TRUE(WindowAudio::isOpen());
    WindowAudio::pause(true);
    AXInit();
    EXPECT_EQ(WindowAudio::queuedMs(), 0u);
    AXHostRunFrames(1);
    EXPECT_EQ(WindowAudio::queuedMs(), WindowAudio::kRestartSilenceMs + 3);
    AXHostRunFrames(2000 * AX_OUTPUT_RATE / 1000 / AX_FRAME_SAMPLES);
    EXPECT_LE(WindowAudio::queuedMs(), WindowAudio::kMaxQueuedMs);
    EXPECT_GE(WindowAudio::queuedMs(), WindowAudio::kMaxQueuedMs - 3);
    AXQuit();
    HostWindow::close();
    EXPECT_FALSE(WindowAudio::isOpen());
    AXInit();
    AXHostRunFrames(10); // nothing listens any more
    AXQuit();
}
