#include "sdk/window/windowDisplayX11.h"

#include <cstdio>

#if BRASK_HAVE_X11
#include <X11/Xlib.h>

namespace {

void (*gLost)(const char* why) = nullptr;
void (*gGone)() = nullptr;
bool gWindowGone = false;

int connectionLost(Display*) {
    gLost("the connection to the X server broke");
    return 0;
}

// A request that failed against the window or its drawables: the window was destroyed from
// outside, and the server that answered is still there. Once it is gone, the window's own
// requests (drawing, and its end at close) fail on; that is expected. Any other failed request is
// not fatal and is only said.
int requestFailed(Display* display, XErrorEvent* event) {
    if (gWindowGone)
        return 0;
    char text[160] = {};
    XGetErrorText(display, event->error_code, text, sizeof(text));
    if (event->error_code == BadWindow || event->error_code == BadDrawable) {
        gWindowGone = true;
        gGone();
        return 0;
    }
    std::fprintf(stderr, "brask: a request to the X server failed: %s\n", text);
    return 0;
}

} // namespace

void watchX11Display(void (*lost)(const char* why), void (*gone)()) {
    gLost = lost;
    gGone = gone;
    gWindowGone = false;
    XSetIOErrorHandler(connectionLost);
    XSetErrorHandler(requestFailed);
}
#else
void watchX11Display(void (*)(const char*), void (*)()) {}
#endif
