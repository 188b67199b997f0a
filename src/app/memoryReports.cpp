/*
 * Writes the memory reports to the console and the report channel. The per-file report walks the
 * two console heaps, adds each block to a fixed table keyed by its source file, then sorts and
 * prints that table. The unit-heap report computes its figures from the block counts and sizes of
 * each class. The two kioDumpHeap functions string these parts together and call the hooks other
 * layers have set, skipping the null ones.
 */
#include "app/memoryReports.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/res/resManager.h"
#include "core/res/writeFileStream.h"
#include "platform/frameAllocator.h"
#include "platform/platformMemory.h"
#include "platform/platformString.h"

#include "sdk/mem/mem.h"
#include "sdk/os/os.h"

#include <cstdlib>
#include <cstring>

namespace {

MemoryReportHooks gHooks;

// One source file's share of the heaps: bytes, number of blocks, and the line numbers of the first
// eight blocks visited. A null file stands for blocks that carry no file name.
struct FileAllocInfo {
    const char* file;
    U32 size;
    U32 count;
    U32 lines[8];
};

// The report runs on the way to a halt when memory is exhausted, so its table is fixed: files
// beyond it are counted together under the last entry's neighbour "<MORE>".
constexpr U32 kMaxFiles = 512;

struct FileReport {
    FileAllocInfo entries[kMaxFiles];
    U32 count = 0;
    FileAllocInfo more{"<MORE>", 0, 0, {}};
};

// The pointer test settles the common case and two nulls; the text is compared because equal paths
// may lie at different addresses. A null matches only another null, so unnamed blocks share one
// entry.
bool sameFile(const char* a, const char* b) {
    return a == b || (a && b && !std::strcmp(a, b));
}

// Called by the heap walk for each allocated block, with the report's address passed through
// param. It reads the THeapAllocHeader at the start of the block, so it suits only heaps whose
// blocks begin with one.
void visitBlock(void* block, MEMHeapHandle, uintptr_t param) {
    FileReport& report = *reinterpret_cast<FileReport*>(param);
    const THeapAllocHeader* header = static_cast<const THeapAllocHeader*>(block);
    U32 size = MEMGetSizeForMBlockExpHeap(block);
    FileAllocInfo* entry = nullptr;
    for (U32 i = 0; i < report.count; ++i)
        if (sameFile(report.entries[i].file, header->file)) {
            entry = &report.entries[i];
            break;
        }
    if (!entry) {
        // The table is full and this file is not in it: only its bytes and its block are counted,
        // without a line number. Files already listed keep growing as usual.
        if (report.count == kMaxFiles) {
            report.more.size += size;
            report.more.count++;
            return;
        }
        entry = &report.entries[report.count++];
        *entry = FileAllocInfo{header->file, 0, 0, {}};
    }
    entry->size += size;
    // The count goes on past eight while the lines stop there: a file with 11 blocks shows 11
    // allocations and eight lines.
    if (entry->count < 8)
        entry->lines[entry->count] = header->line;
    entry->count++;
}

// Compares instead of subtracting, since a difference of two unsigned sizes would not fit the int
// result.
int bySizeDescending(const void* a, const void* b) {
    U32 sa = static_cast<const FileAllocInfo*>(a)->size;
    U32 sb = static_cast<const FileAllocInfo*>(b)->size;
    return sa > sb ? -1 : sa < sb ? 1 : 0;
}

void printEntry(const FileAllocInfo& entry) {
    char line[1024];
    S32 n = dSprintf(line, sizeof line, "%s size %d in %d allocations, lines ", entry.file ? entry.file : "<UNKNOWN>",
                     S32(entry.size), S32(entry.count));
    U32 stored = entry.count < 8 ? entry.count : 8;
    // The test on n keeps the remaining length from wrapping below zero once the buffer is used
    // up.
    for (U32 i = 0; i < stored && n > 0 && U32(n) < sizeof line; ++i)
        n += dSprintf(line + n, sizeof line - n, "%d ", S32(entry.lines[i]));
    Con::printf("%s", line);
}

void heapLine(const char* name, MEMHeapHandle heap) {
    if (!heap)
        return;
    // Used is the whole span less the free bytes, so the heap's own bookkeeping counts as used.
    U32 total = U32(static_cast<U8*>(MEMGetHeapEndAddress(heap)) - static_cast<U8*>(MEMGetHeapStartAddress(heap)));
    U32 used = total - MEMGetTotalFreeSizeForExpHeap(heap);
    OSReport("%s Heap - %d / %d\n", name, S32(used), S32(total));
}

void heapUsageLines() {
    heapLine("MEM1", kioGetMem1Heap());
    heapLine("MEM2", kioGetMem2Heap());
    U32 vertices = gHooks.meshVertexCount ? gHooks.meshVertexCount() : 0;
    OSReport("TSMesh vertex count - %d (%d bytes)\n", S32(vertices), S32(vertices * 32));
    OSReport("FrameAllocator max - %d\n", S32(FrameAllocator::smMaxAllocation));
}

void reportsBeforeFiles() {
    heapUsageLines();
    if (gHooks.graphics)
        gHooks.graphics();
    if (gHooks.audio)
        gHooks.audio();
    dumpMemToConsole();
}

void dumpResources() {
    if (ResourceManager)
        ResourceManager->dumpLoadedResources();
}

} // namespace

// The hooks are copied, so the caller's structure need not outlive the call.
void setMemoryReportHooks(const MemoryReportHooks& hooks) {
    gHooks = hooks;
}

const MemoryReportHooks& memoryReportHooks() {
    return gHooks;
}

void dumpMemToConsole() {
    static FileReport report; // static: too large for the stack of a failing allocation
    // The table outlives the call, so both the count and the overflow entry start afresh; old
    // entries beyond the count are never read.
    report.count = 0;
    report.more = FileAllocInfo{"<MORE>", 0, 0, {}};
    // Both walks run under one lock, so no block comes or goes between them. Sorting and printing
    // need only the table and wait until the heaps are unlocked.
    kioLockHeaps();
    if (MEMHeapHandle heap = kioGetMem1Heap())
        MEMVisitAllocatedForExpHeap(heap, visitBlock, reinterpret_cast<uintptr_t>(&report));
    if (MEMHeapHandle heap = kioGetMem2Heap())
        MEMVisitAllocatedForExpHeap(heap, visitBlock, reinterpret_cast<uintptr_t>(&report));
    kioUnlockHeaps();
    std::qsort(report.entries, report.count, sizeof(FileAllocInfo), bySizeDescending);
    Con::printf("%s", "");
    Con::printf("kioMemory report");
    for (U32 i = 0; i < report.count; ++i)
        printEntry(report.entries[i]);
    // Printed after the sorted files whatever its size, as it is not part of the sorted array.
    if (report.more.count)
        printEntry(report.more);
}

namespace Memory {
void dumpMemToConsole() {
    Con::printf("%s", "");
    Con::printf("*** Malvex Memory manager report ***");
    Con::printf("total memory used: %d", 0);
    Con::printf("%s", "");
    Con::printf("*** Unit heap report ***");
    U32 usedBytes = 0, totalBytes = 0;
    for (U32 i = 0; i < kUnitHeapClasses; ++i) {
        MEMHeapHandle heap = kioGetUnitHeap(i);
        U32 nominal = g_unitHeapBlockCount[i];
        // A class without a heap shows no used blocks but still adds its nominal size to the
        // total. With 100 blocks of 32 bytes and 40 free, 60 are used, which adds 1920 to the used
        // bytes and 3200 to the total.
        U32 used = heap ? nominal - MEMCountFreeBlockForUnitHeap(heap) : 0;
        Con::printf("   Unit heap %d: %d / %d blocks used at %d bytes per block", S32(i), S32(used), S32(nominal),
                    S32(g_unitHeapBlockSize[i]));
        usedBytes += used * g_unitHeapBlockSize[i];
        totalBytes += nominal * g_unitHeapBlockSize[i];
    }
    Con::printf("%d / %d bytes allocated to unit heaps", S32(usedBytes), S32(totalBytes));
}
} // namespace Memory

void kioDumpHeapLite() {
    reportsBeforeFiles();
    dumpResources();
}

void kioDumpHeap() {
    reportsBeforeFiles();
    Memory::dumpMemToConsole();
    dumpResources();
}

// The engine's block-tracking allocator holds no blocks in this program: the four diagnostics
// report an empty allocator.
ConsoleFunction(FreeMemoryDump, void, 1, 1, "()") {
    Con::printf("Total free blocks: %d  Max Depth: %d  Min Depth: %d  Average Depth: %g", 0, 0, 1000, 0.0);
}

ConsoleFunction(FlagCurrentAllocs, void, 1, 1, "()") {}

ConsoleFunction(DumpUnflaggedAllocs, void, 2, 2, "(fileName)") {
    // The listing is empty; it is written only inside the write directory, and elsewhere the
    // call fails silently as a write to the disc does.
    char path[1024];
    if (!ResManager::resolveWritePath(argv[1], path, sizeof path))
        return;
    WriteFileStream file;
    if (file.open(path))
        file.close();
}

ConsoleFunction(dumpMemSnapshot, void, 2, 2, "(fileName)") {
    Con::errorf("total memory used: %d", 0);
}
