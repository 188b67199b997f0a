// The video interface as the console entry uses it. Kept apart from the console headers: the
// video interface's matrix types and the C library wrappers name a vector type alike.
#pragma once

// Takes the host options (--shot, --shots, --every, --realtime) into the video interface.
void kioHostVideoConfigure();
void kioVideoInit();
// Writes the last screenshot and stops the retrace thread.
void kioHostVideoShutdown();
