// The report debugBreak was given, for checks of the start-up.
#pragma once

namespace Platform {
using DebugBreakReport = void (*)();
DebugBreakReport getDebugBreakReport();
} // namespace Platform
