// The video interface as the console entry uses it. Kept apart from the console headers: the
// video interface's matrix types and the C library wrappers name a vector type alike.
#pragma once

// Takes the host options (--shot, --shots, --every, --realtime) into the video interface.
void kioHostVideoConfigure();
void kioVideoInit();
// Writes the last screenshot and stops the retrace thread.
void kioHostVideoShutdown();
// The retraces so far; with the count taken at the start of a main-loop pass, ends the pass: on
// the virtual clock a pass that presented no frame still lasts one field.
unsigned kioVideoRetraces();
void kioVideoEndPass(unsigned retracesAtStart);
