// Memory reports: heap usage lines on the report channel, a per-source-file summary of the console
// heaps' blocks, the unit-heap usage and the loaded resources.
#pragma once

#include "platform/types.h"

// Heap lines, the graphics and audio layers' reports, the per-file report, the resource list.
void kioDumpHeapLite();
// The same with the unit-heap report before the resource list.
void kioDumpHeap();
// Per-file allocation report of the console heaps.
void dumpMemToConsole();

namespace Memory {
// Unit-heap report.
void dumpMemToConsole();
} // namespace Memory

// What the graphics and audio layers add to the reports; they set these when they land. Neither
// may allocate.
struct MemoryReportHooks {
    void (*graphics)() = nullptr;
    void (*audio)() = nullptr;
    // The 3-D shape layer's vertex counter.
    U32 (*meshVertexCount)() = nullptr;
};
void setMemoryReportHooks(const MemoryReportHooks& hooks);
const MemoryReportHooks& memoryReportHooks();
