#include "sdk/window/windowDisplayX11.h"

#include <cstdio>

#if BRASK_HAVE_X11
#include <X11/Xlib.h>

namespace {

void (*gLost)(const char* why) = nullptr;

int connectionLost(Display*) {
    gLost("the connection to the X server broke");
    return 0;
}

// A request that failed against the window or its drawables: the window was destroyed from
// outside. Any other failed request is not fatal and is only said.
int requestFailed(Display* display, XErrorEvent* event) {
    char text[160] = {};
    XGetErrorText(display, event->error_code, text, sizeof(text));
    if (event->error_code == BadWindow || event->error_code == BadDrawable)
        gLost(text);
    std::fprintf(stderr, "brask: a request to the X server failed: %s\n", text);
    return 0;
}

} // namespace

void watchX11Display(void (*lost)(const char* why)) {
    gLost = lost;
    XSetIOErrorHandler(connectionLost);
    XSetErrorHandler(requestFailed);
}
#else
void watchX11Display(void (*)(const char*)) {}
#endif
