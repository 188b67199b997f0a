/*
 * Takes the load-fault options out of the command line, arms the allocation failure they ask for
 * and words the report printed at exit. Parsing only fills a LoadFaultOptions; armLoadFaults
 * passes it on and, for a report, hooks a function that samples the heaps each pass. loadReport
 * then sets that last sample beside figures read at the moment of the call.
 */
#include "main/loadFaults.h"

#include "app/appHooks.h"
#include "platform/loadScope.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool parseIndex(const std::string& text, U64& out) {
    // strtoull would accept leading blanks and a sign, so the first character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // Refuses overflow (errno), trailing text such as "12x", and 0, which in failAt means that
    // nothing fails.
    if (errno != 0 || *end != 0 || v == 0)
        return false;
    out = U64(v);
    return true;
}

} // namespace

// Kept arguments are moved down over the removed ones. On failure argc keeps its old value, though
// part of argv may already have moved.
bool takeLoadFaultOptions(int& argc, char** argv, LoadFaultOptions& options, std::string& error) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "--load-report") {
            options.report = true;
        } else if (arg.rfind("--load-report=", 0) == 0) {
            error = "option --load-report takes no value";
            return false;
        } else if (arg == "--fail-load-alloc" || arg.rfind("--fail-load-alloc=", 0) == 0) {
            std::string value;
            if (arg.size() > std::strlen("--fail-load-alloc")) {
                // "--fail-load-alloc=" with nothing after it gives an empty value, which
                // parseIndex refuses.
                value = arg.substr(std::strlen("--fail-load-alloc="));
            } else if (i + 1 < argc && argv[i + 1]) {
                // Stepping i here keeps the value from being read as an argument of its own.
                value = argv[++i];
            } else {
                error = "option --fail-load-alloc needs a value";
                return false;
            }
            if (!parseIndex(value, options.failAt)) {
                error = "option --fail-load-alloc: '" + value + "' is not a count from 1";
                return false;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // Restores the null that ends argv, now at the shortened count.
    argv[argc] = nullptr;
    return true;
}

std::string usageWithLoadFaultOptions(const char* usage) {
    static const char* const kLines =
        "  --fail-load-alloc K    the Kth allocation made inside a load scope, counted from the\n"
        "                         start, fails (tests: sweeps a disc's loads)\n"
        "  --load-report          at exit print the allocations made inside load scopes and the\n"
        "                         heaps' free figures to stderr\n";
    std::string text = usage;
    const size_t help = text.find("  --help ");
    // Without a --help line the text goes at the end.
    text.insert(help == std::string::npos ? text.size() : help, kLines);
    return text;
}

namespace {
Memory::HeapFigures gLastPass;
bool gPassed = false;

// Each pass overwrites the sample, so the one left at exit is from the last pass that got this
// far.
void takeLastPass() {
    gLastPass = Memory::heapFigures();
    gPassed = true;
}

std::string figures(const Memory::HeapFigures& f) {
    // The longest text, with 20 digits for each 64-bit figure and 10 for each unit count, is 156
    // characters.
    char text[200];
    std::snprintf(text, sizeof text,
                  "MEM1 free %" PRIu64 ", MEM2 free %" PRIu64 ", unit blocks free %u %u %u %u, host live %" PRIu64,
                  f.mem1Free, f.mem2Free, f.unitFree[0], f.unitFree[1], f.unitFree[2], f.unitFree[3], f.hostLive);
    return text;
}
} // namespace

void armLoadFaults(const LoadFaultOptions& options) {
    Memory::failScopedAllocation(options.failAt);
    if (options.report)
        AppHooks::add(AppHooks::PassAudio, "load report", takeLastPass);
}

std::string loadReport() {
    std::string text = "load report: scoped allocations " + std::to_string(Memory::scopedAllocations());
    text += "; failed in load " + std::to_string(Memory::failedLoad());
    // gPassed tells a run that ended before any pass from one whose figures are all zero.
    text += "; last pass " + (gPassed ? figures(gLastPass) : std::string("none"));
    text += "; exit " + figures(Memory::heapFigures());
    return text;
}
