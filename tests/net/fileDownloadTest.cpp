/*
 * Runs file downloads between a client and a server connection in one process, from the client's
 * request to the saved file. Each test puts names on the client's missing list, sends the request,
 * and lets exchange() carry the packets. Results are read from the write directory, the console
 * lines, the connection's events and the chunk callbacks gathered in $chunks. Both ends see the
 * same disc, so a file must appear only after the client has asked for it. The later tests feed
 * the client bad announcements directly, or check the list of names that a load missed.
 */
#include "netTestSupport.h"

#include "console/console.h"
#include "core/res/resManager.h"
#include "net/missingFiles.h"
#include "net/netInterface.h"
#include "platform/platformMemory.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A local pair whose client lacks files the server has on its disc; the client saves into the
// write directory.
class FileDownloadTest : public LocalPairTest {
protected:
    // The script callback appends each progress report to $chunks, so a test can compare the whole
    // sequence as one string. Events are cleared after makePair() so that only those of the test
    // itself remain.
    void SetUp() override {
        LocalPairTest::SetUp();
        mFiles = std::make_unique<NetTestFiles>();
        Con::setBoolVariable("$NetConnection::neverUploadFiles", false);
        Con::setBoolVariable("$NetConnection::neverDownloadFiles", false);
        Con::evaluate("$chunks = \"\"; function onFileChunkReceived(%file, %got, %size) "
                      "{ $chunks = $chunks @ \"[\" @ %file @ \" \" @ %got @ \"/\" @ %size @ \"]\"; }");
        makePair();
        TestConnection::events.clear();
    }
    // The connections go first, while the mounted files they may be using still exist.
    void TearDown() override {
        TestConnection::deleteAll();
        mFiles.reset();
        LocalPairTest::TearDown();
    }
    // The pattern repeats every 26 bytes, which does not divide 63, so chunks saved in the wrong
    // order would change the content.
    static std::string bytes(size_t count) {
        std::string out;
        for (size_t i = 0; i < count; i++)
            out.push_back(char('a' + i % 26));
        return out;
    }
    // The client asks first; the server's files appear afterwards, as files the client's own
    // resource manager would not have found.
    void request(const std::vector<std::pair<std::string, std::string>>& serverFiles,
                 const std::vector<std::string>& missing) {
        for (const std::string& name : missing)
            mClient->addMissingFile(name.c_str());
        mClient->sendNextFileDownloadRequest();
        for (const auto& [name, content] : serverFiles)
            mFiles->writeDiscFile(name, content);
        // Files written to the disc directory are found by the resource manager only after this
        // remount.
        mFiles->remountDisc();
    }
    std::string saved(const std::string& name) { return NetTestFiles::readHostFile(mFiles->writePath(name)); }
    bool wasSaved(const std::string& name) { return std::filesystem::exists(mFiles->writePath(name)); }

    std::unique_ptr<NetTestFiles> mFiles;
};

} // namespace

TEST_F(FileDownloadTest, FileArrivesInChunksOfSixtyThree) {
    const std::string content = bytes(130);
    request({{"shapes/board.dts", content}}, {"shapes/board.dts"});
    exchange(10);
    EXPECT_EQ(saved("shapes/board.dts"), content);
    // 130 bytes travel as 63 + 63 + 4. The callback reports 63 and 126; the last chunk completes
    // the file and is not reported.
    EXPECT_EQ(Con::getVariable("$chunks"), std::string("[shapes/board.dts 63/130][shapes/board.dts 126/130]"));
    EXPECT_EQ(mClient->getNumDownloadedFiles(), 1u);
    EXPECT_EQ(mClient->getMissingFileCount(), 0u);
    EXPECT_EQ(TestConnection::events, std::vector<std::string>{"segment complete"});
    EXPECT_TRUE(netTestConsoleHas("Sending file 'shapes/board.dts'."));
    EXPECT_TRUE(netTestConsoleHas("Saving file shapes/board.dts."));
}

TEST_F(FileDownloadTest, ExactChunkAndEmptyFiles) {
    // One process shares one disc: each file is asked for alone, before it appears.
    request({{"a/one.dat", bytes(63)}}, {"a/one.dat"});
    exchange(6);
    request({{"a/empty.dat", ""}}, {"a/empty.dat"});
    exchange(6);
    EXPECT_EQ(saved("a/one.dat"), bytes(63));
    EXPECT_TRUE(wasSaved("a/empty.dat"));
    EXPECT_EQ(saved("a/empty.dat"), "");
    // A file of exactly 63 bytes is complete with its first chunk and an empty one has no bytes to
    // report, so neither calls the script.
    EXPECT_EQ(Con::getVariable("$chunks"), std::string(""));
    EXPECT_EQ(mClient->getNumDownloadedFiles(), 2u);
    // Each request empties the missing list, so the segment completes once for each of the two
    // files.
    EXPECT_EQ(TestConnection::events, (std::vector<std::string>{"segment complete", "segment complete"}));
}

TEST_F(FileDownloadTest, FortyNamesAreAskedForThirtyOneAtATime) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; i++)
        names.push_back("maps/m" + std::to_string(i) + ".dat");
    request({{"maps/m35.dat", "x"}}, names);
    // The first batch, m0 to m30, is logged by the request itself, before a packet is exchanged.
    // The other nine names follow during exchange().
    EXPECT_EQ(netTestConsoleLinesStarting("Sending request for file ").size(), 31u);
    EXPECT_TRUE(netTestConsoleHas("Sending request for file maps/m30.dat"));
    EXPECT_FALSE(netTestConsoleHas("Sending request for file maps/m31.dat"));
    exchange(20);
    EXPECT_TRUE(netTestConsoleHas("Sending request for file maps/m39.dat"));
    EXPECT_EQ(saved("maps/m35.dat"), "x");
    // A name the server cannot find is answered too, and leaves the list like a saved file;
    // otherwise the other 39 would hold up the segment.
    EXPECT_TRUE(netTestConsoleHas("No such file 'maps/m0.dat'."));
    EXPECT_EQ(mClient->getMissingFileCount(), 0u);
    EXPECT_EQ(TestConnection::events, std::vector<std::string>{"segment complete"});
}

TEST_F(FileDownloadTest, NeverDownloadEmptiesTheListWithoutAsking) {
    Con::setBoolVariable("$NetConnection::neverDownloadFiles", true);
    request({{"a/b.dat", "x"}}, {"a/b.dat", "a/c.dat"});
    EXPECT_TRUE(netTestConsoleLinesStarting("Sending request").empty());
    EXPECT_EQ(mClient->getMissingFileCount(), 0u);
    // The segment completes inside request(): no exchange() runs in this test.
    EXPECT_EQ(TestConnection::events, std::vector<std::string>{"segment complete"});
}

TEST_F(FileDownloadTest, RefusedNamesAreDroppedAndTheExchangeEnds_DecidedDeviation) {
    struct Case {
        const char* name;
        bool neverUpload;
        std::vector<std::string> names;
    };
    // The first case asks for files that do exist, so only the switch can refuse them. The second
    // tries a parent path, an absolute path, a backslash and a path that climbs out after entering
    // a directory.
    const Case cases[] = {
        {"uploads switched off", true, {"a/b.dat", "a/c.dat"}},
        {"names outside the resource roots", false, {"../secret.dat", "/etc/passwd", "a\\b.dat", "a/../../x.dat"}},
    };
    for (const Case& c : cases) {
        // Set for each case, so the second one runs with uploads allowed again and its names are
        // refused for themselves.
        Con::setBoolVariable("$NetConnection::neverUploadFiles", c.neverUpload);
        TestConnection::events.clear();
        netTestConsoleLines().clear();
        request({{"a/b.dat", "x"}, {"a/c.dat", "y"}}, c.names);
        exchange(10);
        EXPECT_EQ(mClient->getMissingFileCount(), 0u) << c.name;
        EXPECT_EQ(TestConnection::events, std::vector<std::string>{"segment complete"}) << c.name;
        EXPECT_TRUE(netTestConsoleLinesStarting("Sending file").empty()) << c.name;
        EXPECT_FALSE(wasSaved("a/b.dat")) << c.name;
        // Each refusal answers once: the exchange is over.
        const size_t requests = netTestConsoleLinesStarting("Sending request").size();
        exchange(10);
        EXPECT_EQ(netTestConsoleLinesStarting("Sending request").size(), requests) << c.name;
    }
}

TEST_F(FileDownloadTest, ServerChoosesNoSizeOrChunkBeyondTheLimits) {
    struct Case {
        const char* name;
        U32 size;
        U32 chunk;
        const char* error;
    };
    // A size of 0xFFFFFFFF means that no size is announced in that case, and a chunk of 0 that no
    // chunk is sent. The last case announces 10 bytes and then delivers 20.
    const Case cases[] = {
        {"chunk without a size", 0xFFFFFFFF, 5, "Invalid file chunk from server."},
        {"size above the cap", NetConnection::MaxDownloadFileSize + 1, 0, "Invalid file size from server."},
        {"chunk beyond the size", 10, 20, "Invalid file chunk from server."},
    };
    for (const Case& c : cases) {
        mClient->errors.clear();
        mClient->addMissingFile("a/x.dat");
        if (c.size != 0xFFFFFFFF)
            mClient->handleConnectionMessage(5, c.size, 0);
        if (c.chunk) {
            std::vector<U8> data(c.chunk, 7);
            mClient->chunkReceived(data.data(), c.chunk);
        }
        EXPECT_STREQ(NetConnection::getLastError(), c.error) << c.name;
        // Cleared after each case, so that a leftover message cannot satisfy the next one.
        NetConnection::setLastError("%s", "");
    }
    EXPECT_FALSE(wasSaved("a/x.dat"));
}

// A size the server announces that memory cannot hold is refused with its file's name, as a bad
// size is, and the connection goes on: nothing is allocated for it.
TEST_F(FileDownloadTest, ASizeMemoryCannotHoldIsRefusedByName) {
#if BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "allocation goes to the host malloc in this build";
#else
    // Fills the heap until no free block exceeds 256 KiB. Taking half of the largest block plus
    // one byte leaves less than half of it, so the largest size keeps shrinking.
    std::vector<void*> held;
    while (Memory::largestFreeBlock() > (256u << 10))
        held.push_back(dTryMalloc(dsize_t(Memory::largestFreeBlock() / 2 + 1)));
    mClient->errors.clear();
    mClient->addMissingFile("a/big.dat");
    // Announces 1 MiB, four times the largest block that can still be free.
    mClient->handleConnectionMessage(5, 1u << 20, 0);
    // The memory is given back before the checks, so that a failing one leaves the heap usable for
    // later tests.
    for (void* p : held)
        dFree(p);
    EXPECT_STREQ(NetConnection::getLastError(), "Not enough memory for a file from the server.");
    NetConnection::setLastError("%s", "");
    EXPECT_FALSE(wasSaved("a/big.dat"));
#endif
}

// The names a load missed are handed over and freed as the resource manager allocated them; a
// second take finds none.
TEST_F(FileDownloadTest, MissedFileNamesAreTakenOnceAndFreedAsAllocated) {
    mFiles->writeDiscFile("skins/present.png", "x");
    mFiles->remountDisc();
    // Logging has to be on before the lookups, since take() is expected to return the names missed
    // from here on, in lookup order.
    NetMissingFiles::setLogging(true);
    EXPECT_EQ(ResourceManager->find("skins/absent.png"), nullptr);
    EXPECT_NE(ResourceManager->find("skins/present.png"), nullptr);
    EXPECT_EQ(ResourceManager->find("shapes/gone.dts"), nullptr);
    std::vector<std::string> names;
    EXPECT_TRUE(NetMissingFiles::take(&names));
    EXPECT_EQ(names, (std::vector<std::string>{"skins/absent.png", "shapes/gone.dts"}));
    names.clear();
    EXPECT_FALSE(NetMissingFiles::take(&names));
    EXPECT_TRUE(names.empty());
    // The switch outlives the fixture, so it is turned off for the tests that follow.
    NetMissingFiles::setLogging(false);
}
