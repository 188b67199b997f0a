// The video output as the tests see it, kept apart from the console headers: the video interface's
// matrix types and the C library wrappers name a vector type alike.
#pragma once

#include "platform/types.h"

#include <vector>

namespace AppTest {

// Retraces of the video output so far.
U32 retraceCount();
// The picture on screen, 640 x 480 RGBA.
std::vector<U8> shownFrame();
// Lifts the blanking a caught exit leaves on the output; on the console the program is gone by then.
void unblankOutput();

} // namespace AppTest
