// The load scopes' failure hook and heap figures reached from the command line, so that a whole
// disc's loads can be swept one failing allocation at a time (tools/load-sweep):
//   --fail-load-alloc K  the K-th allocation made inside a load scope, counted from the start, fails
//   --load-report        at exit, the count of those allocations and the heaps' figures on stderr
//
// The figures are taken at two points. At exit the engine still holds what it made at start-up
// (the command FIFO, frame buffers, the frame allocator's block: some 9.5 MB of MEM1) and a little
// that depends on the run (textures the graphics layer keeps, an event still queued), so exit
// figures are equal only between runs that did the same things. The last main-loop pass is the
// finer point: a load refused at any of its allocations must leave the game in the same state, so
// every run that refused the same load ends its last pass with the same figures, and a run in
// which the failure was survived ends it as the clean run does.
#pragma once

#include "platform/types.h"

#include <string>

struct LoadFaultOptions {
    U64 failAt = 0; // 0: nothing fails
    bool report = false;
};

// Takes these options out of argv (argc shrinks), leaving the others for the host's parser. False
// with `error` set when one of them is malformed.
bool takeLoadFaultOptions(int& argc, char** argv, LoadFaultOptions& options, std::string& error);

// The host's usage text with these options listed before --help.
std::string usageWithLoadFaultOptions(const char* usage);

// Arms the failure hook (the count of scoped allocations starts here) and, for the report, takes
// the heaps' figures at the end of every main-loop pass.
void armLoadFaults(const LoadFaultOptions& options);

// "load report: scoped allocations N; failed in load L; last pass FIGURES; exit FIGURES", where L
// numbers the load the failure fell in (0: none failed) and FIGURES is
// "MEM1 free B, MEM2 free B, unit blocks free A B C D, host live B" (host live: the host-allocator
// builds). Called once the program has released what it holds.
std::string loadReport();
