#include "core/chunk/chunkFile.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "core/crc.h"
#include "core/memStream.h"
#include "platform/platformMemory.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sim/consoleObject.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <gtest/gtest.h>

#include "../support/loadSweep.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> gLines;
void capture(ConsoleLogEntry::Level, const char* text) {
    gLines.push_back(text);
}
std::string takeLog() {
    std::string all;
    for (auto& l : gLines)
        all += l + "\n";
    gLines.clear();
    return all;
}

void startUp() {
    static bool started = false;
    if (started)
        return;
    started = true;
    _StringTable::create();
    Sim::installObjectModel();
    SimChunk::registerClasses();
    Con::addConsumer(capture);
    Con::init();
    Sim::initializeClassRegistry();
}

// The head of a record: its header's length byte and the header.
std::string recordHead(U32 version, U32 payloadLength, const char* fourCC, U32 children, U32 crc) {
    U8 buffer[256];
    BitStream header(buffer, sizeof(buffer));
    header.writeCussedU32(version);
    header.writeCussedU32(payloadLength);
    header.writeString(fourCC, 4);
    header.writeCussedU32(children);
    header.write(crc);
    U32 length = header.getPosition();
    return std::string(1, char(length)) + std::string(reinterpret_cast<char*>(buffer), length);
}

// Builds a record by hand, for files the writer would never make.
std::string record(U32 version, const std::string& payload, const char* fourCC, U32 children,
                   U32* crcOverride = nullptr) {
    return recordHead(version, U32(payload.size()), fourCC, children,
                      crcOverride ? *crcOverride : calculateCRC(payload.data(), S32(payload.size()), 0xFFFFFFFF)) +
           payload;
}

std::string fileHeader(const char* magic = "MCHK", U32 version = 2) {
    std::string out(magic, 4);
    out.append(reinterpret_cast<const char*>(&version), 4);
    return out;
}

class ChunkFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        startUp();
        Sim::init();
        mDir =
            std::filesystem::temp_directory_path() / ("brask-chunk-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir);
        hostConfig().writeDir = mDir.string();
        ASSERT_TRUE(DVDHostMount(mDir.c_str()));
        ResManager::create();
        SimChunk::initChunkMappings();
        takeLog();
    }
    void TearDown() override {
        ResManager::destroy();
        hostConfig().writeDir.clear();
        Sim::shutdown();
        std::filesystem::remove_all(mDir);
    }
    std::string readHost(const std::string& name) {
        std::ifstream in(mDir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void writeHost(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories((mDir / name).parent_path());
        std::ofstream out(mDir / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Loads bytes as a chunk file; the root or null.
    SimChunk* loadBytes(const std::string& bytes) {
        std::string copy = bytes;
        MemStream stream(U32(copy.size()), copy.data(), true, false);
        ResourceInstance* file = ChunkFile::constructChunkFile(stream);
        if (!file)
            return nullptr;
        SimChunk* root = static_cast<ChunkFile*>(file)->getRoot();
        delete file;
        return root;
    }
    template <class T> T* make(SimChunk* parent) {
        T* chunk = new T;
        EXPECT_TRUE(chunk->registerObject());
        if (parent)
            parent->addObject(chunk);
        return chunk;
    }
    std::filesystem::path mDir;
};

TEST_F(ChunkFileTest, MappingsCoverTheChunkClasses) {
    std::vector<std::string> names;
    for (auto& r : SimChunk::smFourCCList)
        names.push_back(r.classRep->getClassName());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SimChunk", "TextChunk", "UnknownChunk"}));
}

TEST_F(ChunkFileTest, TreesRoundTripByteForByte) {
    SimChunk* root = make<SimChunk>(nullptr);
    TextChunk* text = make<TextChunk>(root);
    text->textData = StringTable->insert(std::string(300, 'x').c_str());
    SimChunk* inner = make<SimChunk>(root);
    make<TextChunk>(inner)->textData = StringTable->insert("hello");

    ChunkFile file;
    file.setRoot(root);
    ASSERT_TRUE(file.save("trees/a.chunk"));
    std::string first = readHost("trees/a.chunk");
    ASSERT_EQ(first.substr(0, 4), "MCHK");
    // The 300-byte text is a payload of 4 + 4 + 300 bytes.
    std::string payload300 = std::string("\x2c\x01\0\0\x2c\x01\0\0", 8) + std::string(300, 'x');
    EXPECT_NE(first.find(payload300), std::string::npos);

    ASSERT_TRUE(DVDHostMount(mDir.c_str()));
    Resource<ChunkFile> loaded = ResourceManager->load("trees/a.chunk");
    ASSERT_TRUE(bool(loaded));
    SimChunk* copy = loaded->getRoot();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, root);
    EXPECT_EQ(copy->getGroup(), Sim::getChunkFileGroup());
    ASSERT_EQ(copy->size(), 2u);
    EXPECT_EQ(std::strlen(static_cast<TextChunk*>((*copy)[0])->textData), 300u);
    SimChunk* innerCopy = dynamic_cast<SimChunk*>((*copy)[1]);
    ASSERT_NE(innerCopy, nullptr);
    ASSERT_EQ(innerCopy->size(), 1u);
    EXPECT_STREQ(static_cast<TextChunk*>((*innerCopy)[0])->textData, "hello");

    ChunkFile again;
    again.setRoot(copy);
    ASSERT_TRUE(again.save("trees/b.chunk"));
    EXPECT_TRUE(readHost("trees/b.chunk") == first);
    // Deleting the root clears the file's reference.
    copy->deleteObject();
    EXPECT_EQ(loaded->getRoot(), nullptr);
}

TEST_F(ChunkFileTest, UnknownAndNewerChunksComeBackUnchanged) {
    std::string v1Payload;
    {
        U8 buffer[64];
        BitStream s(buffer, sizeof(buffer));
        s.writeString("Old Text");
        v1Payload.assign(reinterpret_cast<char*>(buffer), s.getPosition());
    }
    std::string bytes = fileHeader() + record(1, "", "SCHK", 3) + record(7, "opaque\x01\x02", "ABCD", 0) +
                        record(3, "future", "TEXT", 0) + record(1, v1Payload, "TEXT", 0);
    SimChunk* root = loadBytes(bytes);
    ASSERT_NE(root, nullptr);
    std::string log = takeLog();
    EXPECT_NE(log.find("SimChunk::createChunkFromFourCC - encountered unknown fourCC 'DCBA'"), std::string::npos);
    EXPECT_NE(log.find("ChunkFile::loadInner - found a 'TEXT' chunk with version 3; highest supported version is 2. "
                       "Treating as unknown chunk..."),
              std::string::npos);
    ASSERT_EQ(root->size(), 3u);
    EXPECT_NE(dynamic_cast<UnknownChunk*>((*root)[0]), nullptr);
    EXPECT_NE(dynamic_cast<UnknownChunk*>((*root)[1]), nullptr);
    TextChunk* old = dynamic_cast<TextChunk*>((*root)[2]);
    ASSERT_NE(old, nullptr);
    EXPECT_STREQ(old->textData, "Old Text");

    ChunkFile file;
    file.setRoot(root);
    ASSERT_TRUE(file.save("out.chunk") == false); // a file must lie in a directory
    ASSERT_TRUE(file.save("x/out.chunk"));
    std::string expected = fileHeader() + record(1, "", "SCHK", 3) + record(7, "opaque\x01\x02", "ABCD", 0) +
                           record(3, "future", "TEXT", 0);
    std::string written = readHost("x/out.chunk");
    EXPECT_EQ(written.substr(0, expected.size()), expected);
    // The version-1 text is written back as version 2.
    std::string text2 = std::string("\x08\0\0\0\x08\0\0\0", 8) + "Old Text";
    EXPECT_EQ(written.substr(expected.size()), record(2, text2, "TEXT", 0));
}

TEST_F(ChunkFileTest, BadFilesAreRefused) {
    std::string good =
        fileHeader() + record(1, "", "SCHK", 1) + record(2, std::string("\x02\0\0\0\x02\0\0\0hi", 10), "TEXT", 0);
    ASSERT_NE(loadBytes(good), nullptr);
    takeLog();

    // More children than memory holds, each within the two bytes a record takes at least.
    const U32 tooMany = U32((U64(100) << 20) / sizeof(SimChunk) + 1);
    struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"children beyond memory",
         fileHeader() + record(1, "", "SCHK", tooMany) + std::string(2 * size_t(tooMany), '\0'),
         "ChunkFile::loadInner - a stream: not enough memory for "},
        {"magic", fileHeader("MCHX") + good.substr(8), "ChunkFile::load - unexpected header value!"},
        {"future", fileHeader("MCHK", 3) + good.substr(8), "from the future!"},
        {"past 1", fileHeader("MCHK", 1) + good.substr(8), "from the past!"},
        {"past 0", fileHeader("MCHK", 0) + good.substr(8), "from the past!"},
        {"empty", "", "unexpected header value!"},
        {"no root", fileHeader(), "truncated chunk header"},
        {"payload CRC", good.substr(0, good.size() - 1) + "X", "CRC mismatch"},
        {"huge child count", fileHeader() + record(1, "", "SCHK", 0x7FFFFFFF), "corrupt chunk header"},
        {"payload past the end", fileHeader() + record(1, "", "SCHK", 0).substr(0, 1) + good.substr(9, 3), "truncated"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(loadBytes(c.bytes), nullptr) << c.what;
        EXPECT_NE(takeLog().find(c.message), std::string::npos) << c.what;
    }
    // Every truncation fails cleanly.
    for (size_t cut = 0; cut < good.size(); cut++)
        EXPECT_EQ(loadBytes(good.substr(0, cut)), nullptr) << cut;
    // Deep nesting stops at the limit.
    std::string deep = fileHeader();
    for (int i = 0; i < 200; i++)
        deep += record(1, "", "SCHK", 1);
    deep += record(1, "", "SCHK", 0);
    EXPECT_EQ(loadBytes(deep), nullptr);
    takeLog();
}

TEST_F(ChunkFileTest, ScriptFunctions) {
    Con::evaluate("new SimChunk(ScriptRoot); new TextChunk(ScriptText) { textData = \"abc\"; }; "
                  "ScriptRoot.add(ScriptText);");
    EXPECT_STREQ(Con::evaluate("return saveChunkFile(ScriptRoot, \"s/t.chunk\");"), "1");
    EXPECT_STREQ(Con::evaluate("return saveChunkFile(Nobody, \"s/t.chunk\");"), "0");
    EXPECT_NE(takeLog().find("writeChunkFile - Unable to locate root chunk 'Nobody'"), std::string::npos);
    ASSERT_TRUE(DVDHostMount(mDir.c_str()));
    const char* id =
        Con::evaluate("$r = loadChunkFile(\"s/t.chunk\"); return $r.getId() SPC $r.getObject(0).textData;");
    EXPECT_NE(std::string(id).find(" abc"), std::string::npos) << id << takeLog();
    EXPECT_STREQ(Con::evaluate("return loadChunkFile(\"s/missing.chunk\");"), "0");
    EXPECT_NE(takeLog().find("loadChunkFile - failed to open 's/missing.chunk'"), std::string::npos);
    // A loaded resource of another type is no chunk file, even with chunk bytes in it.
    ResourceManager->registerExtension(".notchunk", [](Stream&) -> ResourceInstance* { return new ResourceInstance; });
    writeHost("s/t.notchunk", readHost("s/t.chunk"));
    EXPECT_STREQ(Con::evaluate("return loadChunkFile(\"s/t.notchunk\");"), "0");
    EXPECT_NE(takeLog().find("loadChunkFile - failed to open 's/t.notchunk'"), std::string::npos);
    hostConfig().writeDir.clear();
    EXPECT_STREQ(Con::evaluate("return saveChunkFile(ScriptRoot, \"s/u.chunk\");"), "0");
    EXPECT_NE(takeLog().find("ChunkFile::save - cannot open 's/u.chunk' for write."), std::string::npos);
}

// A chunk's payload is read where the file's stream holds it, never copied beside it: with room
// left for the stream's buffer and for the copy an unknown chunk keeps, and no more, the file
// loads (a third copy, of the payload beside the stream, does not fit and halted the program).
TEST_F(ChunkFileTest, PayloadsAreReadWhereTheStreamHoldsThem) {
#if BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "allocation goes to the host malloc in this build";
#endif
    const U32 payloadSize = 4u << 20;
    U8 zeros[65536] = {};
    U32 zeroCrc = 0xFFFFFFFF;
    for (U32 done = 0; done < payloadSize; done += sizeof zeros)
        zeroCrc = calculateCRC(zeros, S32(sizeof zeros), zeroCrc);
    const std::string head = fileHeader() + recordHead(1, payloadSize, "BIGX", 0, zeroCrc);
    writeHost("big/one.chunk", head);
    std::filesystem::resize_file(mDir / "big" / "one.chunk", head.size() + payloadSize);
    ASSERT_TRUE(DVDHostMount(mDir.c_str()));

    // Both heaps filled; then two holes of 5 MiB in MEM2, one for the stream and one for the copy.
    std::vector<void*> mem2;
    std::vector<void*> rest;
    for (U32 piece = 1u << 20; piece >= 4096; piece /= 2)
        while (void* p = _kioTryAllocFromMem2(piece, 0, "chunkFileTest", __LINE__))
            mem2.push_back(p);
    for (U32 piece = 1u << 20; piece >= 4096; piece /= 2)
        while (void* p = dTryMalloc(piece))
            rest.push_back(p);
    ASSERT_GE(mem2.size(), 20u);
    for (size_t i = 0; i < 5; i++) {
        _kioFree(mem2[i]);
        _kioFree(mem2[10 + i]);
        mem2[i] = mem2[10 + i] = nullptr;
    }
    {
        Resource<ChunkFile> loaded = ResourceManager->load("big/one.chunk");
        EXPECT_TRUE(bool(loaded)) << takeLog();
        SimChunk* root = loaded ? loaded->getRoot() : nullptr;
        auto* kept = dynamic_cast<UnknownChunk*>(root);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->length, payloadSize);
        EXPECT_EQ(calculateCRC(kept->data, S32(kept->length), 0xFFFFFFFF), zeroCrc);
    }
    ResourceManager->purge();
    for (void* p : mem2)
        if (p)
            _kioFree(p);
    for (void* p : rest)
        dFree(p);
    takeLog();
}

// A tree of 8 x 60,000 empty records (5.3 MB of file, far more in objects) is refused by the
// file's count of chunks before it is made whole, and the part made is taken down at once.
// (Before, each level's count was checked alone and the ordinary allocations of the tree halted
// the game, exit 134.)
TEST_F(ChunkFileTest, ATreeOfMoreChunksThanAFileMayHoldIsRefusedAndTakenDownQuickly) {
    std::string bytes = fileHeader() + record(1, "", "SCHK", 8);
    const std::string leaf = record(1, "", "SCHK", 0);
    for (int i = 0; i < 8; ++i) {
        bytes += record(1, "", "SCHK", 60000);
        for (int j = 0; j < 60000; ++j)
            bytes += leaf;
    }
    const U32 idsBefore = Sim::gNextObjectId;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loadBytes(bytes), nullptr);
    Sim::releaseDeferred();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string log = takeLog();
    EXPECT_NE(log.find("more than 65536 chunks in one file"), std::string::npos) << log;
    EXPECT_EQ(Sim::getChunkFileGroup()->size(), 0u);
    EXPECT_GT(Sim::gNextObjectId - idsBefore, 60000u) << "the first branch was made before the count ran over";
    EXPECT_EQ(Sim::findObject(idsBefore + 100), nullptr);
    std::printf("8 x 60000 records: refused after %u chunks were made, in %.3f s with their teardown\n",
                unsigned(Sim::gNextObjectId - idsBefore), seconds);
}

// A tree within the count that memory cannot hold is refused by name inside its load scope; everything it made goes
// again, quickly, and the heaps return to where they were. (Before, the chunks' ordinary allocations halted the game
// once the heaps were full.)
TEST_F(ChunkFileTest, ATreeMemoryCannotHoldIsRefusedByNameAndGivesEverythingBack) {
#if BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "needs the console heaps full";
#endif
    // Each record's count of children fits what is free; the whole tree does not.
    std::string bytes = fileHeader() + record(1, "", "SCHK", 2000);
    const std::string leaf = record(1, "", "SCHK", 0);
    for (int i = 0; i < 2000; ++i) {
        bytes += record(1, "", "SCHK", 11);
        for (int j = 0; j < 11; ++j)
            bytes += leaf;
    }
    std::vector<std::string>().swap(gLines);

    // The heaps filled but for a few megabytes above the reserve: far less than 24,001 chunks take.
    std::vector<void*> mem2;
    std::vector<void*> taken;
    mem2.reserve(4096);
    taken.reserve(8192);
    for (U32 piece = 16u << 20; piece >= 4096; piece /= 2)
        while (void* p = _kioTryAllocFromMem2(piece, 0, "chunkFileTest", __LINE__))
            mem2.push_back(p);
    for (U64 largest = Memory::largestFreeBlock(); largest > (U64(4) << 20); largest = Memory::largestFreeBlock()) {
        void* p = dTryMalloc(dsize_t(largest - (U64(3) << 20)));
        if (!p)
            break;
        taken.push_back(p);
    }
    // One refused load first, then the heaps' figures: a second refusal gives back all it took.
    auto refuse = [&](double& seconds) {
        const auto start = std::chrono::steady_clock::now();
        SimChunk* root = loadBytes(bytes);
        Sim::releaseDeferred();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bool named = false;
        for (const std::string& line : gLines)
            named = named || line.find("a stream: not enough memory for") != std::string::npos;
        EXPECT_TRUE(named) << (gLines.empty() ? std::string("no line") : gLines.front());
        std::vector<std::string>().swap(gLines);
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(Sim::getChunkFileGroup()->size(), 0u);
    };
    double seconds = 0;
    refuse(seconds);
    const Memory::HeapFigures before = Memory::heapFigures();
    refuse(seconds);
    const Memory::HeapFigures after = Memory::heapFigures();
    for (void* p : taken)
        dFree(p);
    for (void* p : mem2)
        _kioFree(p);
    EXPECT_EQ(after, before);
    std::printf("a tree memory could not hold: refused and taken down in %.3f s\n", seconds);
}

// Failure injection over a small tree of every chunk kind: each allocation of the load fails in
// turn, each run refuses by name or loads, and the heaps end where they began.
TEST_F(ChunkFileTest, SweepOfASmallTree) {
    const std::string text = std::string("\x05\0\0\0\x05\0\0\0hello", 13);
    const std::string bytes = fileHeader() + record(1, "", "SCHK", 3) + record(2, text, "TEXT", 0) +
                              record(7, std::string(64, 'u'), "ABCD", 0) + record(1, "", "SCHK", 1) +
                              record(2, text, "TEXT", 0);
    SimChunk* root = nullptr;
    bool named = false;
    std::vector<std::string>().swap(gLines);
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            root = loadBytes(bytes);
            Sim::releaseDeferred();
            // The captured lines are heap memory too: read, then let go before the heaps are compared.
            for (const std::string& line : gLines)
                named = named || line.find("a stream: not enough memory for a block of") != std::string::npos;
            std::vector<std::string>().swap(gLines);
            return root != nullptr;
        },
        [&] {
            root->deleteObject();
            Sim::releaseDeferred();
            std::vector<std::string>().swap(gLines);
        },
        [&] {
            SimChunk* again = loadBytes(bytes);
            ASSERT_NE(again, nullptr);
            ASSERT_EQ(again->size(), 3u);
            EXPECT_STREQ(static_cast<TextChunk*>((*again)[0])->textData, "hello");
            EXPECT_EQ(static_cast<UnknownChunk*>((*again)[1])->length, 64u);
            EXPECT_EQ(static_cast<SimChunk*>((*again)[2])->size(), 1u);
            again->deleteObject();
            Sim::releaseDeferred();
            std::vector<std::string>().swap(gLines);
        });
    EXPECT_TRUE(named);
    std::printf("chunk file: %llu allocations, %llu refused, %llu survived\n", (unsigned long long)r.allocations,
                (unsigned long long)r.refused, (unsigned long long)r.survived);
    RecordProperty("sweepAllocations", std::to_string(r.allocations));
}

// A text chunk's payload: version 2 (length twice, then the text) or version 1 (a bit-stream string).
std::string textRecord(U32 version, const std::string& text) {
    if (version == 1) {
        U8 buffer[300];
        BitStream payload(buffer, sizeof(buffer));
        payload.writeString(text.c_str());
        return record(1, std::string(reinterpret_cast<char*>(buffer), payload.getPosition()), "TEXT", 0);
    }
    const U32 n = U32(text.size());
    std::string payload(reinterpret_cast<const char*>(&n), 4);
    payload.append(reinterpret_cast<const char*>(&n), 4);
    return record(2, payload + text, "TEXT", 0);
}

// Texts that only the file of one run holds: a long one and a short one, the same lengths every run.
struct RunTexts {
    std::string longText, shortText;
    explicit RunTexts(U32 run) {
        char tag[32];
        std::snprintf(tag, sizeof(tag), "chunkRun%06u_", run);
        longText = tag + std::string(4000, 'l');
        shortText = tag + std::string(100, 's');
    }
    // A root holding both texts; `damaged` adds a last child whose CRC is wrong.
    std::string file(bool damaged) const {
        U32 badCrc = 1;
        return fileHeader() + record(1, "", "SCHK", damaged ? 3 : 2) + textRecord(2, longText) +
               textRecord(1, shortText) + (damaged ? record(1, "x", "SCHK", 0, &badCrc) : "");
    }
    bool interned() const { return StringTable->lookup(longText.c_str()) || StringTable->lookup(shortText.c_str()); }
};

// A file refused for what it holds interns none of its texts, so a hundred such files in a row
// leave the heaps where the first left them; the whole file interns them. (Before, each text was
// interned as its chunk was read: every refused file kept its 4 KB text.)
TEST_F(ChunkFileTest, ARefusedFileInternsNoTextAndAHundredLeaveTheHeapsAtTheirBaseline) {
    auto refuse = [&](U32 run) {
        const RunTexts texts(run);
        EXPECT_EQ(loadBytes(texts.file(true)), nullptr);
        Sim::releaseDeferred();
        std::vector<std::string>().swap(gLines);
        EXPECT_FALSE(texts.interned()) << "run " << run;
    };
    refuse(0);
    const Memory::HeapFigures before = Memory::heapFigures();
    for (U32 run = 1; run <= 100; ++run)
        refuse(run);
    const Memory::HeapFigures after = Memory::heapFigures();
    std::printf("100 refused chunk files of new texts: MEM1 free %llu -> %llu, MEM2 free %llu -> %llu\n",
                (unsigned long long)before.mem1Free, (unsigned long long)after.mem1Free,
                (unsigned long long)before.mem2Free, (unsigned long long)after.mem2Free);
    EXPECT_EQ(after, before);

    const RunTexts texts(101);
    SimChunk* root = loadBytes(texts.file(false));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->size(), 2u);
    EXPECT_EQ(static_cast<TextChunk*>((*root)[0])->textData, StringTable->lookup(texts.longText.c_str()));
    EXPECT_EQ(static_cast<TextChunk*>((*root)[1])->textData, StringTable->lookup(texts.shortText.c_str()));
    EXPECT_NE(StringTable->lookup(texts.shortText.c_str()), nullptr);
    root->deleteObject();
    Sim::releaseDeferred();
}

// Failure injection with texts no run has seen: whichever allocation fails, a refused file interns
// none of its texts and gives the heaps back to the byte; a file that still loads holds interned texts.
TEST_F(ChunkFileTest, EveryRefusalOfAFileOfNewTextsInternsNone) {
    SimChunk* root = loadBytes(RunTexts(0).file(false));
    ASSERT_NE(root, nullptr);
    root->deleteObject();
    Sim::releaseDeferred();
    Memory::failScopedAllocation(0);
    root = loadBytes(RunTexts(1).file(false));
    const U64 allocations = Memory::scopedAllocations();
    ASSERT_NE(root, nullptr);
    root->deleteObject();
    Sim::releaseDeferred();
    std::vector<std::string>().swap(gLines);
    U64 refused = 0;
    for (U64 k = 1; k <= allocations; ++k) {
        SCOPED_TRACE(k);
        const RunTexts texts(U32(k + 1));
        const Memory::HeapFigures before = Memory::heapFigures();
        Memory::failScopedAllocation(k);
        root = loadBytes(texts.file(false));
        Memory::failScopedAllocation(0);
        Sim::releaseDeferred();
        std::vector<std::string>().swap(gLines);
        if (root) {
            // A text whose own buffer was refused is left empty; what the chunks hold is interned.
            for (U32 i = 0; i < root->size(); ++i) {
                const char* text = static_cast<TextChunk*>((*root)[i])->textData;
                EXPECT_EQ(StringTable->lookup(text), text);
            }
            root->deleteObject();
            Sim::releaseDeferred();
            continue;
        }
        ++refused;
        EXPECT_FALSE(texts.interned());
        EXPECT_EQ(Memory::heapFigures(), before);
        if (HasFailure())
            break;
    }
    EXPECT_GT(refused, 0u);
    std::printf("chunk file of new texts: %llu allocations, %llu refused\n", (unsigned long long)allocations,
                (unsigned long long)refused);
}

} // namespace
