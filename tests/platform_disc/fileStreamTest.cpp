/*
 * Checks reading a disc file through a stream whose data arrives in the background. Opening starts
 * the read of the whole file into a buffer, and read() hands out bytes as they come in, calling
 * the heartbeat hook while it waits. The tests control the simulated drive by chunk size, held
 * reads, injected failures and a drive status, all of which must be set before the open they are
 * to affect. Messages and errors reach the tests through hooks that write to globals, which the
 * fixture clears each time.
 */
#include "platform/disc/fileStream.h"

#include "platform/platformMemory.h"
#include "platform/platformTime.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The hook lambdas capture nothing, so what they see has to be collected in globals.
std::vector<std::string> gMessages;
std::vector<std::string> gErrors;
std::atomic<int> gHeartBeats{0};

// A disc with one 1000-byte file whose byte i is i mod 251.
struct FileStreamTest : ::testing::Test {
    fs::path root;
    void SetUp() override {
        root = fs::temp_directory_path() / ("brask-fs-" + std::to_string(getpid()));
        fs::create_directories(root);
        FILE* f = std::fopen((root / "Blob.bin").c_str(), "wb");
        // A period of 251 shows data copied from the wrong block: a shift by 256 bytes changes the
        // value by 5, where a period of 256 would hide it.
        for (int i = 0; i < 1000; ++i)
            std::fputc(i % 251, f);
        std::fclose(f);
        // The file has to exist before the mount, which is what makes it part of the disc.
        ASSERT_TRUE(DVDHostMount(root.c_str()));
        gMessages.clear();
        gErrors.clear();
        gHeartBeats = 0;
        FileStream::Hooks hooks;
        hooks.heartBeat = [] { ++gHeartBeats; };
        hooks.errorMsg = [](const char* text) { gMessages.push_back(text); };
        hooks.errorf = [](const char* text) { gErrors.push_back(text); };
        FileStream::setHooks(hooks);
    }
    void TearDown() override {
        // The drive settings outlive a test, so they are all put back, and the drive must be idle
        // before the files beneath it are deleted.
        DVDHostWaitIdle();
        DVDHostHoldReads(false);
        DVDHostSetChunkSize(64 * 1024);
        DVDHostSetDriveStatus(DVD_STATE_END, 0);
        FileStream::setHooks({});
        fs::remove_all(root);
    }
};

TEST_F(FileStreamTest, OnlyReadModeOpens) {
    FileStream s;
    EXPECT_EQ(s.getStatus(), Stream::Closed);
    // The disc is read-only, so each mode that could write is refused. The stream keeps the error
    // as its status and offers no capabilities.
    for (auto mode : {FileStream::Write, FileStream::ReadWrite, FileStream::WriteAppend}) {
        EXPECT_FALSE(s.open("/blob.bin", mode));
        EXPECT_EQ(s.getStatus(), Stream::IOError);
        EXPECT_FALSE(s.hasCapability(Stream::CapRead));
    }
    EXPECT_FALSE(s.open("/missing.bin", FileStream::Read));
    EXPECT_EQ(s.getStatus(), Stream::IOError);
    ASSERT_TRUE(s.open("/BLOB.BIN", FileStream::Read));
    EXPECT_TRUE(s.hasCapability(Stream::CapRead));
    EXPECT_TRUE(s.hasCapability(Stream::CapPosition));
    EXPECT_FALSE(s.hasCapability(Stream::CapWrite));
    EXPECT_FALSE(s.write(U8(1)));
    s.close();
    EXPECT_EQ(s.getStatus(), Stream::Closed);
}

TEST_F(FileStreamTest, ReadsAndTheEndOfTheFile) {
    FileStream s;
    ASSERT_TRUE(s.open("/blob.bin", FileStream::Read));
    EXPECT_EQ(s.getStreamSize(), 1000u);
    U8 buf[1000];
    // A read of nothing succeeds and leaves the position at 0, so the full read after it still
    // gets every byte.
    EXPECT_TRUE(s.read(0, buf));
    ASSERT_TRUE(s.read(1000, buf));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(buf[i], i % 251);
    // Seeking back from the end makes the stream readable again, since the whole file stays in the
    // buffer.
    EXPECT_TRUE(s.setPosition(10));
    EXPECT_EQ(s.getStatus(), Stream::Ok);
    EXPECT_TRUE(s.isLoaded());
    EXPECT_NE(s.getFilePointer(), nullptr);
}

TEST_F(FileStreamTest, ReadPastTheEndDeliversTheRestButFailsBecauseTheBufferIsNotFilled) {
    FileStream s;
    ASSERT_TRUE(s.open("/blob.bin", FileStream::Read));
    // Four bytes are left from here. The read of ten copies those four, 243 to 246, and then
    // reports failure with the position at the end.
    ASSERT_TRUE(s.setPosition(996));
    U8 tail[10] = {};
    EXPECT_FALSE(s.read(10, tail)) << "a short read is not a success";
    EXPECT_EQ(tail[0], 996 % 251);
    EXPECT_EQ(tail[3], 999 % 251);
    EXPECT_EQ(tail[4], 0) << "nothing past the end is written";
    EXPECT_EQ(s.getStatus(), Stream::EOS);
    EXPECT_EQ(s.getPosition(), 1000u);
    EXPECT_FALSE(s.read(1, tail));
}

TEST_F(FileStreamTest, SeekToTheSizeStaysAtTheEndAndBeyondFailsBecauseSizeMinusOneRereadsTheLastByte) {
    FileStream s;
    ASSERT_TRUE(s.open("/blob.bin", FileStream::Read));
    // The end itself is a valid position with the status EOS. One further is refused and does not
    // move the position.
    EXPECT_TRUE(s.setPosition(1000));
    EXPECT_EQ(s.getStatus(), Stream::EOS);
    EXPECT_EQ(s.getPosition(), 1000u) << "size - remaining bytes stays 0";
    U8 byte = 0;
    EXPECT_FALSE(s.read(1, &byte)) << "the last byte is not read again";
    EXPECT_FALSE(s.setPosition(1001)) << "a seek beyond the end is not a success";
    EXPECT_EQ(s.getPosition(), 1000u);
    EXPECT_TRUE(s.setPosition(999));
    EXPECT_EQ(s.getStatus(), Stream::Ok);
    ASSERT_TRUE(s.read(1, &byte));
    EXPECT_EQ(byte, 999 % 251);
}

TEST_F(FileStreamTest, CopiesProgressivelyWhileTheDriveDelivers) {
    DVDHostSetChunkSize(100);
    // With reads held, nothing has arrived when open() returns, which is why the stream is not
    // loaded yet.
    DVDHostHoldReads(true);
    // Every heartbeat of a waiting read lets the drive deliver one more chunk.
    FileStream::Hooks hooks;
    hooks.heartBeat = [] {
        ++gHeartBeats;
        DVDHostAllowChunks(1);
    };
    FileStream::setHooks(hooks);
    FileStream s;
    ASSERT_TRUE(s.open("/blob.bin", FileStream::Read));
    EXPECT_FALSE(s.isLoaded());
    U8 buf[1000];
    // 250 bytes need three chunks of 100. The file takes ten, so the rest is still outstanding
    // after this read.
    ASSERT_TRUE(s.read(250, buf));
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(buf[i], i % 251);
    EXPECT_FALSE(s.isLoaded());
    ASSERT_TRUE(s.read(750, buf));
    EXPECT_EQ(buf[749], 999 % 251);
    EXPECT_TRUE(s.isLoaded());
    EXPECT_GT(gHeartBeats.load(), 3);
}

TEST_F(FileStreamTest, DriveFailureIsReportedOnTheReadersThread) {
    // The fault is armed before the open because that is where the read starts.
    DVDHostFailNextReadAfter(300);
    FileStream s;
    ASSERT_TRUE(s.open("/blob.bin", FileStream::Read));
    U8 buf[1000];
    // 300 bytes did arrive, but the request for 1000 cannot be met any more and fails as a whole.
    EXPECT_FALSE(s.read(1000, buf));
    EXPECT_EQ(s.getStatus(), Stream::UnknownError);
    ASSERT_EQ(gErrors.size(), 1u);
    EXPECT_EQ(gErrors[0], "DVD error after 300 bytes");
    // The failure sticks: even one byte, which had been delivered, is refused afterwards, and
    // there is no buffer to hand out.
    EXPECT_FALSE(s.read(1, buf));
    EXPECT_EQ(s.getFilePointer(), nullptr);
}

TEST_F(FileStreamTest, DriveProblemsShowAfterNineSilentPolls) {
    DVDHostSetChunkSize(100);
    DVDHostHoldReads(true);
    // The cover counts as open for 12 polls. The first nine pass in silence and the remaining
    // three each report "disc"; once the drive has recovered, a single blank text clears the
    // message.
    DVDHostSetDriveStatus(DVD_STATE_COVER_OPEN, 12);
    FileStream::Hooks hooks;
    // The read's own first heartbeat comes before any wait: the drive starts delivering only after
    // the first wait has polled the drive.
    hooks.heartBeat = [] {
        if (++gHeartBeats > 1)
            DVDHostAllowChunks(100);
    };
    hooks.errorMsg = [](const char* text) { gMessages.push_back(text); };
    FileStream::setHooks(hooks);
    FileStream s;
    ASSERT_TRUE(s.open("/blob.bin", FileStream::Read));
    U8 buf[10];
    ASSERT_TRUE(s.read(10, buf));
    EXPECT_EQ(gMessages, (std::vector<std::string>{"disc", "disc", "disc", " "}));
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
}

TEST_F(FileStreamTest, ReopenAndCloseWhileReading) {
    DVDHostSetChunkSize(10);
    DVDHostHoldReads(true);
    FileStream s;
    ASSERT_TRUE(s.open("/blob.bin", FileStream::Read));
    // The first read is still held at this point, so the second open has to cancel it before
    // starting its own.
    ASSERT_TRUE(s.open("/blob.bin", FileStream::Read)) << "an open stream closes first";
    s.close(); // cancels the read in flight
    // After the cancelled reads the drive must accept a new one, and this open shows that it does.
    DVDHostHoldReads(false);
    ASSERT_TRUE(s.open("/blob.bin", FileStream::Read));
    EXPECT_NE(s.getFilePointer(), nullptr);
}

// The whole-file buffer comes from what MEM2 still holds: a file that does not fit fails its open
// by name and leaves the stream failed but usable, and opens once the memory is back.
TEST_F(FileStreamTest, AFileThatDoesNotFitInMemoryFailsItsOpenByName) {
#if BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "allocation goes to the host malloc in this build";
#endif
    // The file grows to 1048576 bytes. Mounting again makes the disc take up the new size.
    fs::resize_file(root / "Blob.bin", 1u << 20);
    ASSERT_TRUE(DVDHostMount(root.c_str()));
    std::vector<void*> hogs;
    // Uses up the heap with ever smaller pieces, from 1 MiB halved down to 4 KiB, each size until
    // it no longer fits. No gap is then left that could take the file's buffer.
    for (U32 piece = 1u << 20; piece >= 4096; piece /= 2)
        while (void* p = _kioTryAllocFromMem2(piece, 0, "fileStreamTest", __LINE__))
            hogs.push_back(p);
    FileStream s;
    EXPECT_FALSE(s.open("/blob.bin", FileStream::Read));
    EXPECT_EQ(s.getStatus(), Stream::IOError);
    EXPECT_EQ(s.getStreamSize(), 0u);
    U8 byte = 0;
    EXPECT_FALSE(s.read(1, &byte));
    ASSERT_EQ(gErrors.size(), 1u);
    EXPECT_EQ(gErrors[0], "FileStream: /blob.bin: not enough memory for its 1048576 bytes");
    for (void* p : hogs)
        _kioFree(p);
    // The same stream object is used again, to show that the failed open left nothing behind in
    // it.
    ASSERT_TRUE(s.open("/blob.bin", FileStream::Read));
    ASSERT_TRUE(s.read(1, &byte));
    EXPECT_EQ(byte, 0);
}

} // namespace
