// The resource registry's doors against the console's heaps: folder scans and archive directories
// are registered whole or refused by name, written files and file objects are read with one block
// of their size, appends never hold the file.
#include "../support/heapTestSupport.h"
#include "../support/loadSweep.h"
#include "loadsFixture.h"

#include "core/fileObject/fileObject.h"
#include "core/res/resManager.h"
#include "core/stream.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using heaptest::PanicThrows;

class RegistryLoads : public LoadsFixture {
protected:
    void TearDown() override {
        for (void* block : mHeld)
            dFree(block);
        mHeld.clear();
        LoadsFixture::TearDown();
    }
    // A well-formed archive made by Python's zipfile: `members` stored members of one byte, named
    // d<i % 16>/m<i>.
    bool makeZip(const std::string& relative, U32 members) {
        const std::string command = "python3 -c \"import io,sys,zipfile; b=io.BytesIO(); z=zipfile.ZipFile(b,'w'); "
                                    "[z.writestr(zipfile.ZipInfo('d%d/m%05d' % (i % 16, i)), b'x') for i in range(" +
                                    std::to_string(members) +
                                    ")]; z.close(); open(sys.argv[1],'wb').write(b.getvalue())\" '" +
                                    (mRoot / relative).string() + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    // Entries whose full name starts with `prefix`.
    static U32 entriesUnder(const char* prefix) {
        U32 count = 0;
        for (ResourceObject* walk = ResourceManager->firstEntry(); walk; walk = walk->listNext)
            if (walk->path && std::strncmp(walk->path, prefix, std::strlen(prefix)) == 0)
                count++;
        return count;
    }
    // Members of `archive` ("a0.zip") in the registry.
    static U32 membersOf(const char* archive) {
        U32 count = 0;
        for (ResourceObject* walk = ResourceManager->firstEntry(); walk; walk = walk->listNext)
            if ((walk->flags & ResourceObject::ArchiveMember) && walk->zipName &&
                std::strcmp(walk->zipName, archive) == 0)
                count++;
        return count;
    }
    // Holds blocks until the largest block the heaps could give is below `bytes`, and not far below.
    void holdUntilBelow(U64 bytes) {
        for (U64 largest; (largest = Memory::largestFreeBlock()) >= bytes;) {
            void* block = dTryMalloc(std::min<U64>(largest - bytes + 1, U64(4) << 20));
            ASSERT_NE(block, nullptr);
            mHeld.push_back(block);
        }
    }
    void writeWritten(const std::string& relative, const std::string& head, U64 size) {
        std::filesystem::path path = mWrite / relative;
        std::filesystem::create_directories(path.parent_path());
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(head.data(), std::streamsize(head.size()));
        }
        std::filesystem::resize_file(path, size);
    }
    static U64 consoleFree() {
        const Memory::HeapFigures f = Memory::heapFigures();
        return f.mem1Free + f.mem2Free;
    }

    std::vector<void*> mHeld;
};

} // namespace

// Before, each member's entry was made outside any scope: the fifth or sixth archive halted in
// createZipResource ("kioAlloc: alloc failed", exit 134).
TEST_F(RegistryLoads, SixFullArchivesAreEachRegisteredWholeOrRefusedByNameAndTheReserveStaysFree) {
    SKIP_WITH_SYSTEM_MALLOC();
    PanicThrows halts;
    constexpr U32 kMembers = 65535;
    if (!makeZip("a0.zip", kMembers))
        GTEST_SKIP() << "python3 is not installed";
    ASSERT_LE(std::filesystem::file_size(mRoot / "a0.zip"), 6'800'000u);
    for (int i = 1; i < 6; i++)
        std::filesystem::copy_file(mRoot / "a0.zip", mRoot / ("a" + std::to_string(i) + ".zip"));
    remount();
    ResManager::destroy();
    ResManager::create();
    takeLog();

    EXPECT_TRUE(ResourceManager->searchPath(""));
    const std::string log = takeLog();
    U32 accepted = 0;
    std::string first;
    std::vector<std::string> refused;
    for (int i = 0; i < 6; i++) {
        const std::string archive = "a" + std::to_string(i) + ".zip";
        const U32 members = membersOf(archive.c_str());
        const bool named =
            log.find(archive + ": not enough memory for its directory of 65535 members") != std::string::npos;
        // Whole or nothing.
        EXPECT_TRUE(members == kMembers || (members == 0 && named)) << archive << ": " << members << "\n" << log;
        if (members != kMembers)
            refused.push_back(archive);
        else if (accepted++ == 0)
            first = "a" + std::to_string(i);
    }
    EXPECT_GE(accepted, 1u) << log;
    ASSERT_GE(refused.size(), 1u) << "the heaps held all six; the case needs a refusal";
    EXPECT_GE(consoleFree(), Memory::kReserve);
    std::printf("archives of %u members: %u registered, %zu refused, %llu bytes free after\n%s", kMembers, accepted,
                refused.size(), (unsigned long long)consoleFree(), log.c_str());

    // A refused archive asked again is refused again and leaves the heaps where they were.
    ResourceObject* archive = ResourceManager->find(refused.front().c_str());
    ASSERT_NE(archive, nullptr);
    sQuiet = true;
    const Memory::HeapFigures before = Memory::heapFigures();
    EXPECT_FALSE(ResourceManager->scanZip(archive));
    EXPECT_EQ(Memory::heapFigures(), before);
    sQuiet = false;

    // The game goes on: a registered member opens and reads.
    Stream* member = ResourceManager->openStream((first + "/d3/m00003").c_str());
    ASSERT_NE(member, nullptr);
    char byte = 0;
    EXPECT_TRUE(member->read(1, &byte));
    EXPECT_EQ(byte, 'x');
    ResourceManager->closeStream(member);
}

// Before, a written file was read through a vector grown by doubling outside any scope: 48 MiB of
// requests for 32 MiB, which halted beside a held 16 MiB disc file. Now one block of its size:
// it fits, or the open is refused by name with the size, the heaps back where they were.
TEST_F(RegistryLoads, AWrittenFileIsReadWithOneBlockOfItsSizeOrRefusedByName) {
    SKIP_WITH_SYSTEM_MALLOC();
    PanicThrows halts;
    constexpr U32 kSize = 33'554'400;
    useWriteDir();
    writeSparseFile("held.txt", "held\n", 16u << 20);
    writeWritten("saved/big.txt", "big\n", kSize);
    mountAll();
    FileObject held;
    ASSERT_TRUE(held.openForRead("held.txt"));

    // A file object takes no more than 16 MiB: refused by its size, before anything is read.
    {
        FileObject reader;
        const U64 free = consoleFree();
        EXPECT_FALSE(reader.openForRead("saved/big.txt"));
        EXPECT_EQ(consoleFree(), free);
        EXPECT_NE(takeLog().find("saved/big.txt is 33554400 bytes, more than the 16777216"), std::string::npos);
    }
    // The resource manager reads it with one block beside the held file, even when no more than
    // its size and a megabyte is left in one piece.
    holdUntilBelow(U64(kSize) + (1u << 20));
    ASSERT_GE(Memory::largestFreeBlock(), U64(kSize));
    const U64 free = consoleFree();
    Stream* stream = ResourceManager->openStream("saved/big.txt");
    ASSERT_NE(stream, nullptr) << takeLog();
    EXPECT_LT(free - consoleFree(), U64(kSize) + (64u << 10));
    EXPECT_EQ(stream->getStreamSize(), kSize);
    char head[4] = {};
    EXPECT_TRUE(stream->read(4, head));
    EXPECT_EQ(std::string(head, 4), "big\n");
    ResourceManager->closeStream(stream);
    EXPECT_EQ(consoleFree(), free);

    // With less free than its size it is refused by name with its size.
    holdUntilBelow(kSize);
    sQuiet = true;
    const Memory::HeapFigures before = Memory::heapFigures();
    EXPECT_EQ(ResourceManager->openStream("saved/big.txt"), nullptr);
    EXPECT_EQ(Memory::heapFigures(), before);
    sQuiet = false;
    EXPECT_STREQ(sLastLine, "saved/big.txt: not enough memory for a block of 33554400 bytes");
}

// Before, an append copied the file into a vector grown by doubling outside any scope, which halted
// when the heaps could not hold it. Now the file is copied across in pieces and never held.
TEST_F(RegistryLoads, AnAppendCopiesTheFileAcrossWithoutHoldingIt) {
    SKIP_WITH_SYSTEM_MALLOC();
    PanicThrows halts;
    constexpr U32 kSize = 16u << 20;
    useWriteDir();
    writeWritten("saved/log.txt", "first\n", kSize);
    mountAll();
    holdUntilBelow(kSize / 2);
    const U64 free = consoleFree();
    {
        FileObject writer;
        ASSERT_TRUE(writer.openForWrite("saved/log.txt", true)) << takeLog();
        EXPECT_LT(free - consoleFree(), U64(64) << 10);
        writer.writeLine("more");
    }
    EXPECT_EQ(consoleFree(), free);
    EXPECT_EQ(std::filesystem::file_size(mWrite / "saved/log.txt"), U64(kSize) + 6);
    std::ifstream in(mWrite / "saved/log.txt", std::ios::binary);
    std::string first(6, '\0');
    in.read(first.data(), 6);
    EXPECT_EQ(first, "first\n");
    in.seekg(std::streamoff(kSize));
    std::string last(6, '\0');
    in.read(last.data(), 6);
    EXPECT_EQ(last, "more\r\n");
}

// Failure injection: each allocation of a folder's scan, an archive's directory and a written
// file's read fails in turn; each run registers all or nothing, the heaps back where they were.
TEST_F(RegistryLoads, FailureInjectionOverAFolderScanAnArchiveDirectoryAndAWrittenFileRead) {
    if (!haveZipTools())
        GTEST_SKIP() << "zip is not installed";
    for (int i = 0; i < 40; i++)
        writeFile("pack/inside/f" + std::to_string(i) + ".txt", "member " + std::to_string(i) + "\n");
    ASSERT_TRUE(zip("pack", "-r ../pack.zip inside"));
    std::filesystem::remove_all(mRoot / "pack");
    for (int i = 0; i < 30; i++)
        writeFile("data/sub" + std::to_string(i % 3) + "/file" + std::to_string(i) + ".txt", "x");
    useWriteDir();
    writeWritten("saved/note.txt", std::string(100000, 'n'), 100000);
    mountAll();
    ResourceManager->removePath("data/*");
    ResourceManager->removePath("pack/*");
    ResourceObject* archive = ResourceManager->find("pack.zip");
    ASSERT_NE(archive, nullptr);

    const struct {
        const char* reader;
        std::function<bool()> load;
        std::function<void()> undo;
    } cases[] = {
        {"folder scan",
         [] {
             const bool ok = ResourceManager->searchPath("data");
             EXPECT_EQ(entriesUnder("data"), ok ? 30u : 0u);
             return ok;
         },
         [] { ResourceManager->removePath("data/*"); }},
        {"archive directory",
         [archive] {
             const bool ok = ResourceManager->scanZip(archive);
             EXPECT_EQ(membersOf("pack.zip"), ok ? 40u : 0u);
             return ok;
         },
         [] { ResourceManager->removePath("pack/*"); }},
        {"written file read",
         [] {
             Stream* stream = ResourceManager->openStream("saved/note.txt");
             char last = 0;
             const bool ok = stream && stream->setPosition(99999) && stream->read(1, &last) && last == 'n';
             if (stream)
                 ResourceManager->closeStream(stream);
             return ok;
         },
         [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reader);
        sQuiet = true;
        const loadSweep::Result r = loadSweep::sweep(c.load, c.undo);
        sQuiet = false;
        report(c.reader, r);
        EXPECT_GT(r.refused, 0u);
    }
}
