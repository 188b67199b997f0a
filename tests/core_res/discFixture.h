// A scratch disc tree for resource tests: files written by the test, archives made with the
// `zip` command, mounted as the disc; the console's lines are collected.
#pragma once

#include "core/res/resManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class DiscFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the disc root.
    void writeFile(const std::string& relative, const std::string& bytes);
    // Writes `head` and then grows the file to `size` bytes without storing them (a sparse file),
    // so a test can offer a reader a file far larger than it may load.
    void writeSparseFile(const std::string& relative, const std::string& head, U64 size);
    // A one-member archive made by hand, so every field can lie: `data` is the member's bytes as
    // stored (method 0) or raw-deflated (method 8); the two sizes and the CRC go into both headers
    // as given.
    static std::string handZip(const std::string& member, U16 method, const std::string& data, U32 crc,
                               U32 compressedSize, U32 claimedSize);
    // `data` raw-deflated (as an archive stores it) and its CRC-32.
    static std::string packDeflate(const std::string& data);
    static U32 crcOf(const std::string& data);
    // Runs `zip` in `directory` (relative to the disc root); false when zip is missing or fails.
    bool zip(const std::string& directory, const std::string& arguments);
    // Remounts the disc so the new files are seen.
    void remount();
    // Bytes of a member as `unzip -p` prints them.
    std::string unzipMember(const std::string& archive, const std::string& member);
    std::string readHost(const std::string& relative);
    // Everything printed to the console since the last call.
    std::string takeLog();

    // Points --write-dir at mWrite (created empty); TearDown clears it again.
    void useWriteDir();
    // Starts the console the first time a test asks; it stays up for the whole run.
    static void startConsoleOnce();

    static bool haveZipTools();
    static std::string pattern(size_t size, U32 seed);
    static std::string text(size_t size);

    std::filesystem::path mRoot;
    std::filesystem::path mWrite; // beside the disc root, removed before and after each test

public:
    static std::vector<std::string> sLog;
    // While set, lines are counted and the last one kept in sLastLine instead of being added to
    // sLog: a failure-injection sweep compares the heaps, which a growing log would move.
    static bool sQuiet;
    static U32 sQuietLines;
    static char sLastLine[1024];
};
