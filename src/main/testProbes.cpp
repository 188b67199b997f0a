/*
 * Gives script two probe functions, one listing what the console has registered and one returning
 * memory figures. The option is first taken from argv; addTestProbes then only adds a hook, and
 * the commands are registered when that hook runs, because the console must have started by then.
 */
#include "main/testProbes.h"

#include "app/appHooks.h"
#include "console/console.h"
#include "console/consoleInternal.h"
#include "console/objectModel.h"
#include "platform/loadScope.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void listEntries(SimObject*, S32, const char**) {
    for (Namespace* ns = Namespace::getNamespaceList(); ns; ns = ns->mNextNs) {
        // Namespaces that belong to a package are passed over, so their entries are not listed.
        if (ns->mPackageName)
            continue;
        for (Namespace::Entry* e = ns->mFirstEntry; e; e = e->mNextEntry) {
            if (e->mKind < Namespace::Entry::KindScript || !e->mEntryName)
                continue;
            Con::printf("entry %s %s %d %d", ns->mNamespaceName ? ns->mNamespaceName : "-", e->mEntryName,
                        int(e->mMinArgCount), int(e->mMaxArgCount));
        }
    }
    // Globals are gathered into a vector first and then filtered: a variable without a binding to
    // engine storage is not printed.
    std::vector<Dictionary::Entry*> variables;
    gEvalState.mGlobals.getEntries(variables);
    Con::ObjectModel* model = Con::getObjectModel();
    for (Dictionary::Entry* v : variables) {
        if (v->mValueKind < 0 || !v->mBinding)
            continue;
        const char* type = model ? model->getTypeClassName(v->mValueKind) : nullptr;
        // A missing model, a null name and an empty name all print as "<unknown>", so the line
        // keeps its three fields.
        Con::printf("variable %s %s", v->mName, type && *type ? type : "<unknown>");
    }
}

// The resident size from /proc/self/status, in KiB; 0 where the host does not say.
unsigned long residentKiB() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    unsigned long kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (!std::strncmp(line, "VmRSS:", 6)) {
            // strtoul skips the blanks after the label and stops at the unit: "VmRSS:   5120 kB"
            // gives 5120.
            kib = std::strtoul(line + 6, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kib;
}

const char* heapFigures(SimObject*, S32, const char**) {
    const Memory::HeapFigures f = Memory::heapFigures();
    // The size here and in snprintf must agree. The longest text, 127 characters, fits in 160.
    char* out = Con::getReturnBuffer(160);
    std::snprintf(out, 160, "%" PRIu64 " %" PRIu64 " %u %u %u %u %" PRIu64 " %lu", f.mem1Free, f.mem2Free,
                  f.unitFree[0], f.unitFree[1], f.unitFree[2], f.unitFree[3], f.hostLive, residentKiB());
    return out;
}

void registerProbes() {
    Con::addCommand("testListEntries", listEntries, "() the registered functions, methods and bound variables", 1, 1);
    Con::addCommand("testHeapFigures", heapFigures, "() the heaps' free figures and the resident size", 1, 1);
}

} // namespace

// Removes every occurrence, not just the first, closing the gaps as it goes. An unknown argument
// stays in argv for the next parser.
bool takeTestProbesOption(int& argc, char** argv) {
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && !std::strcmp(argv[i], "--test-probes"))
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // argv must still end in a null after it shrinks.
    argv[argc] = nullptr;
    return found;
}

std::string usageWithTestProbes(const std::string& usage) {
    static const char* const kLine =
        "  --test-probes          give script testListEntries() and testHeapFigures() (tests:\n"
        "                         the surface sweep)\n";
    std::string text = usage;
    const size_t help = text.find("  --help ");
    // Text added earlier before --help stays above this line, as the search finds --help again at
    // its new place.
    text.insert(help == std::string::npos ? text.size() : help, kLine);
    return text;
}

void addTestProbes() {
    AppHooks::add(AppHooks::LibNetwork, "test probes", registerProbes);
}
