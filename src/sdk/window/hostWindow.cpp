#include "sdk/window/hostWindow.h"

#include "sdk/nand/nand.h"
#include "sdk/os/os.h"
#include "sdk/os/osHostMemory.h"
#include "sdk/vi/VI.h"
#include "sdk/window/windowAudio.h"
#include "sdk/window/windowDisplayX11.h"
#include "sdk/window/windowPicture.h"
#include "sdk/window/windowRemote.h"
#include "sdk/wpad/kpad.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The window library and its renderers take their memory from the host's own allocator; what
// reaches the game's heaps (the frame's copy aside, which the video stand-in claims) is the C++
// part of a GL driver, if it has one.
constexpr U64 kRendererLargeBlocks = 0;

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    WindowRemote remote;
    std::vector<U8> frame;
    U32 shownPresent = 0;
    bool haveFrame = false;
    bool repaint = true;
    bool powerPressed = false;
    // Destroyed from outside: nothing more is drawn into it.
    bool gone = false;
};

Window* gWindow = nullptr;

// The display went away under the window (its server ended, or the connection broke): nothing can
// be shown any more and the window library cannot go on. The end is taken here, as a power-off is
// when the main loop cannot answer: the flash memory finishes the commit it may be in, the reason
// is said, and the process leaves without running the exit-time destructors, which would find
// threads still running.
[[noreturn]] void displayLost(const char* why) {
    NANDHostSettle(HostWindow::kDisplayLostSettleMs);
    std::fflush(stdout);
    std::fprintf(stderr, "brask: the display was lost (%s); the game ends\n", why);
    std::fflush(stderr);
    std::_Exit(HostWindow::kDisplayLostExit);
}

// The power button is pressed once; the main loop carries the request out.
void pressPower(Window& w) {
    if (w.powerPressed)
        return;
    w.powerPressed = true;
    OSHostPressPower();
}

// The desktop destroyed the window while its display stays: nothing was lost, and the game ends
// as when the window is closed, by the power button.
void windowGone() {
    if (!gWindow)
        return;
    Window& w = *gWindow;
    w.gone = true;
    std::fflush(stdout);
    std::fprintf(stderr, "brask: the window was closed by the desktop; the game ends\n");
    std::fflush(stderr);
    pressPower(w);
}

// Only the X11 driver reaches the display through Xlib, whose default answer to a lost display
// is to leave the process at once.
void watchDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::string(driver) == "x11")
        watchX11Display(displayLost, windowGone);
}

void draw(Window& w) {
    S32 outW = 0, outH = 0;
    SDL_GetRendererOutputSize(w.renderer, &outW, &outH);
    const WindowPicture picture = WindowPicture::fit(outW, outH);
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    const SDL_Rect dst{picture.x, picture.y, picture.w, picture.h};
    SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
}

void takeFrame(Window& w) {
    w.shownPresent = viHostPresentCount();
    viHostFrame(w.frame);
    SDL_UpdateTexture(w.texture, nullptr, w.frame.data(), S32(VI_SCREEN_WIDTH * 4));
    w.haveFrame = true;
}

void show(Window& w) {
    if (w.gone)
        return;
    OSHostOwned own("the host's renderer presenting the frame", kRendererLargeBlocks);
    draw(w);
    SDL_RenderPresent(w.renderer);
    w.repaint = false;
}

// Mouse events are in window coordinates, which differ from the renderer's pixels on dense
// displays.
WindowPicture windowPicture(Window& w) {
    S32 width = 0, height = 0;
    SDL_GetWindowSize(w.window, &width, &height);
    return WindowPicture::fit(width, height);
}

void takeEvents(Window& w) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        const bool closing =
            event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
        if (closing) {
            pressPower(w);
            continue;
        }
        if (event.type == SDL_WINDOWEVENT &&
            (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            w.repaint = true;
        w.remote.take(event, windowPicture(w));
    }
}

} // namespace

namespace HostWindow {

bool open(const Options& options, std::string& error) {
    if (gWindow)
        return true;
    // The host's window and GL driver (which may compile its shaders as it starts) are the host's.
    OSHostOwned own("the host's window, renderer and GL driver", kRendererLargeBlocks);
    // Ctrl-C and SIGTERM keep their meaning of the headless program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    auto w = new Window;
    w->window = SDL_CreateWindow("Brask Zarod", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                 options.height, SDL_WINDOW_RESIZABLE);
    if (w->window) {
        w->renderer = SDL_CreateRenderer(w->window, -1, 0);
        if (!w->renderer)
            w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (w->renderer)
        w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                       S32(VI_SCREEN_WIDTH), S32(VI_SCREEN_HEIGHT));
    if (!w->texture) {
        error = SDL_GetError();
        gWindow = w;
        close();
        return false;
    }
    gWindow = w;
    watchDisplay();
    // Typed characters for the text controls (windowRemote.h).
    SDL_StartTextInput();
    takeFrame(*w);
    show(*w);
    return true;
}

bool isOpen() {
    return gWindow != nullptr;
}

void step() {
    if (!gWindow)
        return;
    Window& w = *gWindow;
    takeEvents(w);
    const KPADStatus sample = w.remote.sample();
    if (!KPADHostHasScript())
        KPADHostPush(0, sample);
    if (viHostPresentCount() != w.shownPresent) {
        takeFrame(w);
        w.repaint = true;
    }
    if (w.repaint)
        show(w);
}

void present() {
    OSHostOwned own("the host's renderer presenting the frame", kRendererLargeBlocks);
    if (!gWindow)
        return;
    takeFrame(*gWindow);
    show(*gWindow);
}

bool readBack(std::vector<U8>& rgba, S32& width, S32& height) {
    if (!gWindow || gWindow->gone)
        return false;
    Window& w = *gWindow;
    draw(w);
    SDL_GetRendererOutputSize(w.renderer, &width, &height);
    rgba.assign(size_t(width) * size_t(height) * 4, 0);
    const bool ok = SDL_RenderReadPixels(w.renderer, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), width * 4) == 0;
    SDL_RenderPresent(w.renderer);
    return ok;
}

void close() {
    Window* w = gWindow;
    if (!w)
        return;
    gWindow = nullptr;
    WindowAudio::close();
    if (w->texture)
        SDL_DestroyTexture(w->texture);
    if (w->renderer)
        SDL_DestroyRenderer(w->renderer);
    if (w->window)
        SDL_DestroyWindow(w->window);
    delete w;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace HostWindow
