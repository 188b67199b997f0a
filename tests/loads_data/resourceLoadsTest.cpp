// The resource manager's creator call runs inside a load scope, and a stored archive member's CRC
// is taken where the archive's bytes lie.
#include "../support/heapTestSupport.h"
#include "../support/loadSweep.h"
#include "loadsFixture.h"

#include "core/res/resManager.h"
#include "core/stream.h"
#include "gfx/gBitmap.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using heaptest::PanicThrows;

// A resource whose reader asks for far more than the heaps hold, as a file's counts may make it.
struct Greedy : ResourceInstance {
    std::vector<char> bytes;
};
ResourceInstance* constructGreedy(Stream&) {
    auto greedy = std::make_unique<Greedy>();
    greedy->bytes.resize(size_t(OS_MEM1_ARENA_SIZE) + OS_MEM2_ARENA_SIZE);
    return greedy.release();
}

// An 8-bit 2 x 2 bitmap with a palette of two colours.
std::string smallBitmap() {
    std::string b;
    auto u16 = [&](U16 v) { b.append({char(v), char(v >> 8)}); };
    auto u32 = [&](U32 v) { b.append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)}); };
    b += "BM";
    u32(14 + 40 + 8 + 8);
    u32(0);
    u32(14 + 40 + 8);
    u32(40);
    u32(2);
    u32(2);
    u16(1);
    u16(8);
    u32(0);
    u32(8);
    u32(0);
    u32(0);
    u32(2);
    u32(0);
    b += std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8);
    b += std::string("\x00\x01\x00\x00\x01\x00\x00\x00", 8);
    return b;
}

// A text file's bytes.
struct Text : ResourceInstance {
    std::string bytes;
};
ResourceInstance* constructText(Stream& stream) {
    auto text = std::make_unique<Text>();
    text->bytes.resize(stream.getStreamSize());
    if (!text->bytes.empty() && !stream.read(U32(text->bytes.size()), text->bytes.data()))
        return nullptr;
    return text.release();
}
std::string textOf(ResourceObject* entry) {
    auto* text = entry ? dynamic_cast<Text*>(entry->instance) : nullptr;
    return text ? text->bytes : "<none>";
}

using ResourceLoads = LoadsFixture;

} // namespace

TEST_F(ResourceLoads, ACreatorTheHeapsCannotHoldRefusesTheResourceByName) {
    // Before, the creator ran outside every scope: the request halted the game (exit 134).
    PanicThrows halts;
    writeFile("data/one.greedy", "x");
    mountAll();
    ResourceManager->registerExtension(".greedy", constructGreedy);
    ResourceObject* entry = ResourceManager->load("data/one.greedy");
    EXPECT_EQ(entry, nullptr);
    EXPECT_NE(takeLog().find("data/one.greedy: not enough memory for a block of"), std::string::npos);
    // The entry is as for a damaged file: known, with no instance, and the next load tries again
    // and gives back all it took.
    ResourceObject* known = ResourceManager->find("data/one.greedy");
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->instance, nullptr);
    EXPECT_EQ(known->lockCount, 0u);
    sQuiet = true;
    const Memory::HeapFigures before = Memory::heapFigures();
    EXPECT_EQ(ResourceManager->load("data/one.greedy"), nullptr);
    EXPECT_EQ(Memory::heapFigures(), before);
    EXPECT_NE(std::string(sLastLine).find("data/one.greedy: not enough memory"), std::string::npos);
}

TEST_F(ResourceLoads, FailureInjectionOverABitmapThroughTheCreator) {
    GBitmap::registerResourceTypes();
    writeFile("art/dot.bmp", smallBitmap());
    mountAll();
    GBitmap::registerResourceTypes();
    sQuiet = true;
    const loadSweep::Result r = loadSweep::sweep(
        [] {
            ResourceObject* entry = ResourceManager->load("art/dot.bmp");
            auto* bitmap = entry ? dynamic_cast<GBitmap*>(entry->instance) : nullptr;
            const bool ok = bitmap && bitmap->getWidth() == 2 && bitmap->getHeight() == 2;
            if (entry)
                ResourceManager->unlock(entry);
            return ok;
        },
        [] { ResourceManager->purge(); });
    sQuiet = false;
    std::printf("reader bitmap (.bmp through the creator): %llu allocations, %llu refused, %llu survived\n",
                (unsigned long long)r.allocations, (unsigned long long)r.refused, (unsigned long long)r.survived);
    RecordProperty("allocations", int(r.allocations));
}

// A disc file opened as a stream by a load (an object's registration reads its file's CRC so):
// every allocation of the open fails in turn, also those after the stream's buffer was taken, and
// the refused open keeps neither the stream nor its buffer. (Before, a refusal after the buffer
// kept both: 262,240 bytes of MEM2 for a 256 KiB terrain file.)
TEST_F(ResourceLoads, EveryFailingAllocationOfADiscFileOpenGivesBackTheStream) {
    writeFile("data/plain.bin", std::string(100000, 'p'));
    mountAll();
    sQuiet = true;
    const loadSweep::Result r = loadSweep::sweep(
        [] {
            Stream* stream = nullptr;
            const bool held = Memory::tryLoad([&] { stream = ResourceManager->openStream("data/plain.bin"); });
            const bool ok = held && stream && stream->getStreamSize() == 100000;
            if (stream)
                ResourceManager->closeStream(stream);
            return ok;
        },
        [] {});
    sQuiet = false;
    std::printf("disc file opened as a stream: %llu allocations, %llu refused, %llu survived\n",
                (unsigned long long)r.allocations, (unsigned long long)r.refused, (unsigned long long)r.survived);
    EXPECT_GE(r.refused, 2u);
}

// While missing files are logged (a client loading a mission's objects), a load looks up names
// that are not there, such as a texture's other extensions. Each allocation of forty such look-ups
// fails in turn; once the log is read, the heaps are where they were, whichever look-up was
// refused. (Before, a name copied for a log that could not grow was dropped, and the log's room
// stayed as large as the refused load had made it.)
TEST_F(ResourceLoads, EveryFailingAllocationOfLoggedMissingNamesIsGivenBackWithTheLog) {
    mountAll();
    auto lookUp = [] {
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(ResourceManager->find(("art/missing" + std::to_string(i) + ".png").c_str()), nullptr);
    };
    // The names interned once, unlogged: the heaps as a log that has not yet been used leaves them.
    lookUp();
    const Memory::HeapFigures unused = Memory::heapFigures();
    ResourceManager->setMissingFileLogging(true);
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            const bool held = Memory::tryLoad(lookUp);
            ResourceManager->clearMissingFileList();
            return held;
        },
        [] {});
    ResourceManager->setMissingFileLogging(false);
    EXPECT_EQ(Memory::heapFigures(), unused) << "the log keeps room after it was read";
    std::printf("forty missing names logged: %llu allocations, %llu refused, %llu survived\n",
                (unsigned long long)r.allocations, (unsigned long long)r.refused, (unsigned long long)r.survived);
    EXPECT_GE(r.refused, 40u);
}

// A file met for the first time inside a load (a datablock's shape): every allocation of the load
// fails in turn, and the registry is left as it was, so the next load finds and reads the file.
// (Before, a refusal after the entry was made but before it was sized kept an entry that named no
// file: every later load of the shape failed, and a mission's objects using it were not made.)
TEST_F(ResourceLoads, AFirstLoadRefusedAtAnyAllocationLeavesNoHalfMadeEntry) {
    writeFile("data/disc.txt", "disc bytes");
    remount();
    ResManager::destroy();
    ResManager::create();
    ResourceManager->registerExtension(".txt", constructText);
    useWriteDir();
    std::filesystem::create_directories(mWrite / "data");
    std::ofstream(mWrite / "data/written.txt", std::ios::binary) << "written bytes";
    const struct {
        const char* name;
        const char* bytes;
    } cases[] = {{"data/disc.txt", "disc bytes"}, {"data/written.txt", "written bytes"}};
    ResDictionary& dictionary = ResourceManager->getDictionary();
    sQuiet = true;
    for (const auto& c : cases) {
        const StringTableEntry path = StringTable->insert("data", false);
        const StringTableEntry name = StringTable->insert(std::strchr(c.name, '/') + 1, false);
        U32 refused = 0;
        for (U64 k = 1;; ++k) {
            ResourceObject* entry = nullptr;
            Memory::failScopedAllocation(k);
            const bool ok = Memory::tryLoad([&] { entry = ResourceManager->load(c.name); });
            const U64 made = Memory::scopedAllocations();
            Memory::failScopedAllocation(0);
            if (!ok) {
                refused++;
                EXPECT_EQ(dictionary.find(path, name), nullptr) << c.name << " refused at allocation " << k;
            }
            ResourceObject* again = ResourceManager->load(c.name);
            EXPECT_EQ(textOf(again), c.bytes) << c.name << " after a failure at allocation " << k;
            ResourceManager->unlock(entry);
            ResourceManager->unlock(again);
            ResourceManager->freeResource(dictionary.find(path, name));
            if (made < k || HasFailure())
                break;
        }
        EXPECT_GE(refused, 1u) << c.name;
    }
}

TEST_F(ResourceLoads, AStoredMemberAsLargeAsTheHeapsAllowIsCheckedWithoutACopy) {
#if BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "needs the console heaps";
#endif
    // Before, the CRC check copied the member beside the archive the stream holds: a member of
    // 32 MiB less 256 bytes halted in the copy (exit 134). The archive is written sparse.
    PanicThrows halts;
    const U32 size = (U32(32) << 20) - 256;
    const std::string name = "big.bin";
    U32 crc = U32(crc32(0, nullptr, 0));
    {
        std::vector<U8> zeros(1 << 16, 0);
        for (U32 left = size; left;) {
            const U32 step = left < zeros.size() ? left : U32(zeros.size());
            crc = U32(crc32(crc, zeros.data(), step));
            left -= step;
        }
    }
    std::string head, tail;
    auto u16 = [](std::string& b, U16 v) { b.append({char(v), char(v >> 8)}); };
    auto u32 = [](std::string& b, U32 v) { b.append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)}); };
    u32(head, 0x04034B50);
    for (U16 v : {U16(20), U16(0), U16(0), U16(0), U16(0x21)})
        u16(head, v);
    u32(head, crc);
    u32(head, size);
    u32(head, size);
    u16(head, U16(name.size()));
    u16(head, 0);
    head += name;
    u32(tail, 0x02014B50);
    for (U16 v : {U16(20), U16(20), U16(0), U16(0), U16(0), U16(0x21)})
        u16(tail, v);
    u32(tail, crc);
    u32(tail, size);
    u32(tail, size);
    for (U16 v : {U16(name.size()), U16(0), U16(0), U16(0), U16(0)})
        u16(tail, v);
    u32(tail, 0);
    u32(tail, 0);
    tail += name;
    const U32 directory = U32(head.size()) + size;
    const U32 directorySize = U32(tail.size());
    u32(tail, 0x06054B50);
    for (U16 v : {U16(0), U16(0), U16(1), U16(1)})
        u16(tail, v);
    u32(tail, directorySize);
    u32(tail, directory);
    u16(tail, 0);
    {
        std::ofstream out(mRoot / "pack.zip", std::ios::binary);
        out.write(head.data(), std::streamsize(head.size()));
        out.seekp(std::streamoff(directory));
        out.write(tail.data(), std::streamsize(tail.size()));
    }
    mountAll();
    // A stored member opens only when its bytes match the directory's CRC.
    auto openAndRead = [&] {
        Stream* stream = ResourceManager->openStream("pack/big.bin");
        ASSERT_NE(stream, nullptr);
        U8 first[4] = {1, 1, 1, 1};
        EXPECT_TRUE(stream->read(4, first));
        EXPECT_EQ(first[0] | first[1] | first[2] | first[3], 0);
        ResourceManager->closeStream(stream);
    };
    openAndRead();
    const Memory::HeapFigures before = Memory::heapFigures();
    U32 got = 0;
    EXPECT_TRUE(ResourceManager->getCrc("pack/big.bin", got));
    openAndRead();
    EXPECT_EQ(Memory::heapFigures(), before);
}
