// The video output's retrace callbacks as the seam check sees them, kept apart from the console
// headers: the video interface's matrix types and the C library wrappers name a vector type alike.
#pragma once

namespace seams {

bool preRetraceCallbackSet();
bool postRetraceCallbackSet();

} // namespace seams
