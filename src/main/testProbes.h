// Two script functions for the test tools that drive the whole script surface (the surface sweep),
// given to script only when the host is started with --test-probes; a normal run has neither:
//   testListEntries()    prints, one line each, every function and method as its registration
//                        holds it: "entry NAMESPACE NAME MIN MAX" (NAMESPACE "-" for the global
//                        one; MIN and MAX count argv as the callback receives it, the name first
//                        and a method's object second; MAX 0 takes any number), then every
//                        variable bound to engine storage: "variable NAME TYPE"
//   testHeapFigures()    answers "MEM1FREE MEM2FREE UNIT0 UNIT1 UNIT2 UNIT3 HOSTLIVE RSS": the heaps'
//                        free bytes and free unit blocks, the host allocator's live bytes (host-
//                        allocator builds, else 0) and the process's resident size in KiB
#pragma once

#include <string>

// Takes --test-probes out of argv (argc shrinks); true when it was there.
bool takeTestProbesOption(int& argc, char** argv);

// The option's line for the usage text, inserted before --help.
std::string usageWithTestProbes(const std::string& usage);

// Registers the two functions once the console has started.
void addTestProbes();
