// Xlib's answers to a lost display, which by default leave the process at once: here they call
// `lost` with the reason instead. Does nothing in a build without Xlib.
#pragma once

void watchX11Display(void (*lost)(const char* why));
