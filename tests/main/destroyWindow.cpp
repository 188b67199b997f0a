// Destroys the top-level window with the given title on $DISPLAY, as a desktop's "close window"
// that does not ask the program does; exits 1 when no such window is found.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

Window findNamed(Display* display, Window window, const char* title, int depth) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool same = std::strcmp(name, title) == 0;
        XFree(name);
        if (same)
            return window;
    }
    if (depth > 3)
        return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = findNamed(display, children[i], title, depth + 1);
        if (children)
            XFree(children);
    }
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: destroyWindow TITLE\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "destroyWindow: no display\n");
        return 2;
    }
    const Window window = findNamed(display, DefaultRootWindow(display), argv[1], 0);
    if (!window) {
        XCloseDisplay(display);
        return 1;
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
