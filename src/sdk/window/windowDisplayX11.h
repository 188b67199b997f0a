// Xlib's answers to a lost display, which by default leave the process at once: here they call
// `lost` with the reason instead. A request that fails against the window itself while the
// connection holds means the window was destroyed from outside (a desktop's "close window" that
// does not ask): `gone` is called once, and the failures that follow from it are not said.
// Does nothing in a build without Xlib.
#pragma once

void watchX11Display(void (*lost)(const char* why), void (*gone)());
