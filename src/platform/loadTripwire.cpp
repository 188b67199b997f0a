#include "platform/loadTripwire.h"

#include "sdk/os/osHostEngine.h"
#include "sdk/os/osHostMemory.h"

#include "platform/loadScope.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

enum Mode : int { kUnknown = -1, kOff = 0, kFail = 1, kRecord = 2, kTest = 3 };

std::atomic<int> gMode{kUnknown};
std::once_flag gModeOnce;
char gRecordDir[512];
// Set by the tripwire's own tests, whose readers are test code.
bool gKeepTestSites = false;

// The innermost live markers on this thread (only those made while the tripwire was armed).
thread_local Memory::BoundedReads* tBounded = nullptr;
thread_local Memory::EngineOwned* tOwned = nullptr;
thread_local bool tInside = false;

// Frames kept per site: enough to reach from the byte source past the reader to its caller.
constexpr int kFrames = 24;
// Frames that tell two sites apart: the source, the reader and its callers up to the door.
constexpr int kKeyFrames = 10;
constexpr U32 kMaxSites = 2048;

struct Site {
    void* frames[kFrames];
    int count;
    const char* what;   // "read" or "allocation"
    const char* source; // the kind of source, or null for allocations; for a breach, the marker's reason
    bool breach;        // a marked read or block past its marker's bound
    U64 bound;          // the bound it passed
    U64 times;
    U64 bytes;
};

// Fixed storage: the tripwire must not allocate from the heaps it watches.
Site gSites[kMaxSites];
U32 gSiteCount = 0;
U64 gDropped = 0;
std::mutex gLock;

void report();

void readMode() {
    const char* v = std::getenv("BRASK_TRIPWIRE");
    int mode = kOff;
    if (v && std::strcmp(v, "fail") == 0) {
        mode = kFail;
    } else if (v && std::strncmp(v, "record:", 7) == 0 && v[7]) {
        std::snprintf(gRecordDir, sizeof gRecordDir, "%s", v + 7);
        mode = kRecord;
    }
    if (mode != kOff)
        std::atexit(report);
    int expected = kUnknown;
    gMode.compare_exchange_strong(expected, mode);
}

int mode() {
    int m = gMode.load(std::memory_order_relaxed);
    if (m != kUnknown)
        return m;
    std::call_once(gModeOnce, readMode);
    return gMode.load(std::memory_order_relaxed);
}

bool sameKey(const Site& s, void* const* frames, int n, const char* what, const char* source, bool breach) {
    if (s.what != what || s.count != n || s.breach != breach ||
        (s.source != source && (!s.source || !source || std::strcmp(s.source, source))))
        return false;
    int key = n < kKeyFrames ? n : kKeyFrames;
    return std::memcmp(s.frames, frames, sizeof(void*) * key) == 0;
}

[[gnu::noinline]] void record(const char* what, const char* source, U64 bytes, bool breach = false, U64 bound = 0) {
    if (tInside)
        return;
    tInside = true;
    void* raw[kFrames + 2];
    int n = backtrace(raw, kFrames + 2);
    // Drop this function and the note that called it.
    void** frames = raw + (n > 2 ? 2 : n);
    n = n > 2 ? n - 2 : 0;
    {
        std::lock_guard<std::mutex> g(gLock);
        Site* found = nullptr;
        for (U32 i = 0; i < gSiteCount && !found; ++i)
            if (sameKey(gSites[i], frames, n, what, source, breach))
                found = &gSites[i];
        if (!found && gSiteCount < kMaxSites) {
            found = &gSites[gSiteCount++];
            std::memcpy(found->frames, frames, sizeof(void*) * n);
            found->count = n;
            found->what = what;
            found->source = source;
            found->breach = breach;
            found->bound = bound;
            found->times = 0;
            found->bytes = 0;
        }
        if (found) {
            ++found->times;
            found->bytes += bytes;
        } else {
            ++gDropped;
        }
    }
    tInside = false;
}

// ---- naming the sites at exit ----

struct Mapping {
    uintptr_t start, end, offset;
    std::string path;
};

std::vector<Mapping> readMappings() {
    std::vector<Mapping> maps;
    FILE* f = std::fopen("/proc/self/maps", "r");
    if (!f)
        return maps;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long start, end, offset;
        char perms[8];
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %lx %*s %*s %n", &start, &end, perms, &offset, &pathAt) < 4 || !pathAt)
            continue;
        std::string path = line + pathAt;
        while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
            path.pop_back();
        if (path.empty() || path[0] != '/')
            continue;
        maps.push_back({start, end, offset, path});
    }
    std::fclose(f);
    return maps;
}

// Whether an ELF file is position independent (its addresses are relative to where it loaded).
bool relocatable(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return true;
    unsigned char head[18] = {};
    size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return got == sizeof head && head[16] == 3; // ET_DYN
}

// Where each frame lies: the object file and the address addr2line takes for it.
struct Place {
    std::string path;
    uintptr_t address = 0;
};

std::map<void*, Place> placeFrames(const std::vector<void*>& frames) {
    std::map<void*, Place> places;
    std::vector<Mapping> maps = readMappings();
    std::map<std::string, uintptr_t> base;
    std::map<std::string, bool> pic;
    for (const Mapping& m : maps)
        if (m.offset == 0 && !base.count(m.path))
            base[m.path] = m.start;
    for (void* frame : frames) {
        // A return address: the call lies just before it.
        uintptr_t a = reinterpret_cast<uintptr_t>(frame) - 1;
        for (const Mapping& m : maps)
            if (a >= m.start && a < m.end) {
                if (!pic.count(m.path))
                    pic[m.path] = relocatable(m.path);
                places[frame] = {m.path, pic[m.path] && base.count(m.path) ? a - base[m.path] : a};
                break;
            }
    }
    return places;
}

// "function at file:line" for each frame, from addr2line where it is installed.
std::map<void*, std::string> nameFrames(const std::map<void*, Place>& places) {
    std::map<void*, std::string> names;
    std::map<std::string, std::vector<std::pair<void*, uintptr_t>>> byObject;
    for (const auto& [frame, place] : places)
        byObject[place.path].push_back({frame, place.address});
    for (auto& [path, list] : byObject) {
        for (size_t at = 0; at < list.size(); at += 200) {
            std::string cmd = "addr2line -f -C -i -p -e '" + path + "'";
            size_t end = std::min(list.size(), at + 200);
            char hex[32];
            for (size_t i = at; i < end; ++i) {
                std::snprintf(hex, sizeof hex, " 0x%lx", static_cast<unsigned long>(list[i].second));
                cmd += hex;
            }
            cmd += " 2>/dev/null";
            FILE* p = popen(cmd.c_str(), "r");
            if (!p)
                break;
            // One answer per address; inlined frames add lines that start with " (inlined by)".
            size_t i = at;
            char line[2048];
            std::string* current = nullptr;
            while (std::fgets(line, sizeof line, p)) {
                std::string text = line;
                while (!text.empty() && text.back() == '\n')
                    text.pop_back();
                if (text.rfind(" (inlined by)", 0) == 0 && current) {
                    *current += "\n        " + text.substr(1);
                    continue;
                }
                if (i >= end)
                    break;
                current = &names[list[i++].first];
                *current = text;
            }
            pclose(p);
        }
    }
    return names;
}

// Named frames for the failing run; object and address for the record, named later in one pass.
void writeSites(FILE* out, const std::map<void*, Place>& places, const std::map<void*, std::string>* names,
                const std::vector<bool>* skip = nullptr) {
    for (U32 i = 0; i < gSiteCount; ++i) {
        const Site& s = gSites[i];
        if (skip && (*skip)[i])
            continue;
        if (s.breach)
            std::fprintf(out, "tripwire: %s past its marker's bound of %llu bytes: %s, %llu times, %llu bytes\n",
                         s.what, static_cast<unsigned long long>(s.bound), s.source,
                         static_cast<unsigned long long>(s.times), static_cast<unsigned long long>(s.bytes));
        else if (s.source)
            std::fprintf(out, "tripwire: %s of outside bytes outside a load scope: %s, %llu times, %llu bytes\n",
                         s.what, s.source, static_cast<unsigned long long>(s.times),
                         static_cast<unsigned long long>(s.bytes));
        else
            std::fprintf(out, "tripwire: %s of 64 KiB or more outside a load scope: %llu times, %llu bytes\n", s.what,
                         static_cast<unsigned long long>(s.times), static_cast<unsigned long long>(s.bytes));
        for (int f = 0; f < s.count; ++f) {
            auto named = names ? names->find(s.frames[f]) : std::map<void*, std::string>::const_iterator();
            auto placed = places.find(s.frames[f]);
            if (names && named != names->end() && !named->second.empty() && named->second[0] != '?')
                std::fprintf(out, "    #%d %s\n", f, named->second.c_str());
            else if (placed != places.end())
                std::fprintf(out, "    #%d @ %s 0x%lx\n", f, placed->second.path.c_str(),
                             static_cast<unsigned long>(placed->second.address));
            else
                std::fprintf(out, "    #%d %p\n", f, s.frames[f]);
        }
    }
    if (gDropped)
        std::fprintf(out, "tripwire: %llu more records beyond the table\n", static_cast<unsigned long long>(gDropped));
}

// Frames where the engine is driven as the program drives it: script, the main loop, events,
// packets. A read or block under one of them is the engine's own path, whoever drove it.
bool drives(const std::string& name) {
    static const char* const kDrivers[] = {
        "CodeBlock::exec", "Con::evaluate",     "Con::execute", "Sim::advanceTime",      "processEvents",
        "DemoGame::",      "kioMain",           "AppStartup::", "NetInterface::process", "GuiCanvas::",
        "Sim::postEvent",  "SimEvent::process", "processTick",  "ProcessList::"};
    for (const char* d : kDrivers)
        if (name.find(d) != std::string::npos)
            return true;
    return false;
}

// A site reached from a test's or a fuzz target's own code before any frame that drives the
// engine: the test called the reader (or made the block) itself, and is that reader's door, as
// a fixture's buffers are its own.
bool testsOwn(const Site& s, const std::map<void*, std::string>& names) {
    for (int f = 0; f < s.count; ++f) {
        auto it = names.find(s.frames[f]);
        if (it == names.end())
            continue;
        // Inlined frames come first in the name, each on its own line.
        std::string all = it->second;
        for (size_t at = 0; at != std::string::npos;) {
            size_t end = all.find('\n', at);
            std::string one = all.substr(at, end == std::string::npos ? end : end - at);
            at = end == std::string::npos ? end : end + 1;
            for (const char* own : {"/tests/", " at tests/", "/fuzz/", " at fuzz/"})
                if (one.find(own) != std::string::npos)
                    return true;
            if (drives(one))
                return false;
        }
    }
    return false;
}

// DIR/<program>.<pid>.trip
void recordPath(char* path, size_t size) {
    char program[256] = "program";
    ssize_t len = readlink("/proc/self/exe", program, sizeof program - 1);
    program[len > 0 ? len : 7] = 0;
    const char* base = std::strrchr(program, '/');
    std::snprintf(path, size, "%s/%s.%d.trip", gRecordDir, base ? base + 1 : program, int(getpid()));
}

void report() {
    std::lock_guard<std::mutex> g(gLock);
    if (gSiteCount == 0 && gDropped == 0)
        return;
    tInside = true;
    std::vector<void*> frames;
    for (U32 i = 0; i < gSiteCount; ++i)
        frames.insert(frames.end(), gSites[i].frames, gSites[i].frames + gSites[i].count);
    std::map<void*, Place> places = placeFrames(frames);
    int m = gMode.load();
    if (m == kRecord) {
        char path[900];
        recordPath(path, sizeof path);
        if (FILE* out = std::fopen(path, "w")) {
            writeSites(out, places, nullptr);
            std::fclose(out);
        }
        return;
    }
    if (m == kFail) {
        std::map<void*, std::string> names = nameFrames(places);
        std::vector<bool> skip(gSiteCount);
        bool any = gDropped != 0;
        for (U32 i = 0; i < gSiteCount; ++i) {
            // A marker's claim is the engine's, whoever reached it: a breach counts from a test too.
            skip[i] = !gKeepTestSites && !gSites[i].breach && testsOwn(gSites[i], names);
            any = any || !skip[i];
        }
        if (!any)
            return;
        writeSites(stderr, places, &names, &skip);
        std::fflush(stderr);
        _exit(70);
    }
}

// ---- the record of a halted run ----

// A halt ends the process without its exit handlers, often with the heaps full and their lock
// held: the record is written at once, taking nothing from the heaps. Its frames are addresses,
// followed by the process's map, from which tools/tripwire/summary.py names them.
void writeHalt(FILE* out, const char* message) {
    std::fprintf(out, "tripwire: the run halted: %s\n", message);
    const std::map<void*, Place> unplaced;
    writeSites(out, unplaced, nullptr);
    std::fprintf(out, "tripwire: memory map of the halted run\n");
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, maps))
            std::fputs(line, out);
        std::fclose(maps);
    }
}

void halting(const char* message) {
    const int m = mode();
    if (m != kRecord && m != kFail)
        return;
    std::lock_guard<std::mutex> g(gLock);
    tInside = true;
    if (m == kRecord) {
        char path[900];
        recordPath(path, sizeof path);
        if (FILE* out = std::fopen(path, "w")) {
            writeHalt(out, message);
            std::fclose(out);
        }
    } else if (gSiteCount || gDropped) {
        writeHalt(stderr, message);
        std::fflush(stderr);
    }
}

struct InstallSystemHooks {
    InstallSystemHooks() {
        OSHostEngine().noteRead = Memory::noteOutsideRead;
        OSHostEngine().halting = halting;
    }
} gInstallSystemHooks;

} // namespace

// Neither note may end in a jump to record: the stack it takes would then lose the note's frame,
// and with it the frame it drops to reach the reader.
[[gnu::optimize("no-optimize-sibling-calls")]] void Memory::noteOutsideRead(const char* source, U64 bytes) {
    if (mode() == kOff || inLoadScope())
        return;
    if (!tBounded)
        record("read", source, bytes);
    else if (bytes > tBounded->bound())
        record("read", tBounded->reason(), bytes, true, tBounded->bound());
}

[[gnu::optimize("no-optimize-sibling-calls")]] void Memory::noteLargeAllocation(U64 bytes, bool fallible) {
    if (bytes < kLargeAllocation || mode() == kOff || tInside || inLoadScope())
        return;
    // The system layer's claim answers for what it takes, as the engine's does.
    if (OSHostOwned* host = OSHostOwnedInnermost()) {
        if (!host->take(bytes))
            record("allocation", host->reason(), bytes, true, host->bound());
        return;
    }
    if (!tOwned) {
        // A fallible request is a door of its own; under a marker it still counts against the claim.
        if (!fallible)
            record("allocation", nullptr, bytes);
        return;
    }
    // The claim is checked against what the marker has excused so far, this block included.
    EngineOwned& own = *tOwned;
    own.mTaken += bytes;
    if (own.mTaken > own.mBound)
        record("allocation", own.mReason, bytes, true, own.mBound);
}

// Unarmed, a marker only tests the flag: it links itself in only when there is a tripwire to ask.
Memory::BoundedReads::BoundedReads(const char* reason, U64 bound) : mReason(reason), mBound(bound) {
    if (mode() == kOff)
        return;
    mOuter = tBounded;
    tBounded = this;
    mLinked = true;
}
Memory::BoundedReads::~BoundedReads() {
    if (mLinked)
        tBounded = mOuter;
}
Memory::EngineOwned::EngineOwned(const char* reason, U64 bound) : mReason(reason), mBound(bound) {
    if (mode() == kOff)
        return;
    mOuter = tOwned;
    tOwned = this;
    mLinked = true;
}
Memory::EngineOwned::~EngineOwned() {
    if (mLinked)
        tOwned = mOuter;
}

void Memory::armTripwireForTest(bool failAtExit) {
    std::call_once(gModeOnce, [] {});
    if (failAtExit && gMode.load() != kFail)
        std::atexit(report);
    gKeepTestSites = failAtExit;
    gMode.store(failAtExit ? kFail : kTest);
}
U32 Memory::tripwireSites() {
    std::lock_guard<std::mutex> g(gLock);
    return gSiteCount;
}
void Memory::clearTripwire() {
    std::lock_guard<std::mutex> g(gLock);
    gSiteCount = 0;
    gDropped = 0;
}
