/*
 * Checks the file queries that run against a mounted disc: existence, size, listing, and the
 * refusal of everything that would change it. The fixture creates the string table and mounts a
 * directory of test data as the disc; the exclusions a test adds are cleared when it ends. The
 * mount test stands apart and builds its own small tree, to show which host entries become part of
 * a disc.
 */
#include "platform/disc/platformFile.h"

#include "sdk/dvd/dvd.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct DiscQueryTest : ::testing::Test {
    void SetUp() override {
        _StringTable::create();
        ASSERT_TRUE(DVDHostMount(BRASK_TEST_DATA "/disc"));
    }
    void TearDown() override {
        // Exclusions are global state. Left in place, "common" would be missing from later
        // listings.
        Platform::clearExcludedDirectories();
        _StringTable::destroy();
    }
};

// Lists a path as sorted "directory|name|size" strings, so the tests need not rely on the order of
// the walk. A depth of -1 goes through all subdirectories.
std::vector<std::string> listing(const char* path, S32 depth = -1) {
    Vector<Platform::FileInfo> list;
    EXPECT_TRUE(Platform::dumpPath(path, list, depth));
    std::vector<std::string> out;
    for (const Platform::FileInfo& f : list)
        out.push_back(std::string(f.pFullPath) + "|" + f.pFileName + "|" + std::to_string(f.fileSize));
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(DiscQueryTest, NamesMatchIgnoringCase) {
    // A size of -1 means "no file" and is also the answer for a directory, which keeps it apart
    // from the valid size 0 of zero.bin. A "." component is skipped, while ".." is not resolved,
    // so "/data/../main.cs" finds nothing.
    struct {
        const char* path;
        bool file, dir;
        S32 size;
    } cases[] = {
        {"main.cs", true, false, 20},
        {"/MAIN.CS", true, false, 20},
        {"/data/README.txt", true, false, 11},
        {"Data/./Sounds/click.WAV", true, false, 4},
        {"/data/zero.bin", true, false, 0},
        {"/DATA", false, true, -1},
        {"/", false, true, -1},
        {"/missing.cs", false, false, -1},
        {"/data/readme.txt/x", false, false, -1},
        {"/data/../main.cs", false, false, -1},
        {"", false, false, -1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Platform::isFile(c.path), c.file) << c.path;
        EXPECT_EQ(Platform::isDirectory(c.path), c.dir) << c.path;
        EXPECT_EQ(Platform::getFileSize(c.path), c.size) << c.path;
    }
    EXPECT_FALSE(Platform::isFile(nullptr));
    EXPECT_EQ(Platform::getFileSize(nullptr), -1);
}

TEST_F(DiscQueryTest, SubDirectoryComparesNamesExactly) {
    EXPECT_TRUE(Platform::isSubDirectory("/", "Data"));
    EXPECT_TRUE(Platform::isSubDirectory("/", "main.cs")) << "a file counts too";
    // The directory on disc is called "Data". Path lookup would accept "data", but here the
    // child's name has to match letter for letter.
    EXPECT_FALSE(Platform::isSubDirectory("/", "data"));
    EXPECT_TRUE(Platform::isSubDirectory("/data", "Sounds"));
    EXPECT_FALSE(Platform::isSubDirectory("/nowhere", "Sounds"));
    EXPECT_FALSE(Platform::isSubDirectory("", "Data"));
}

TEST_F(DiscQueryTest, DumpPathListsFilesWithTheirDirectories) {
    EXPECT_EQ(listing("/"), (std::vector<std::string>{"/Data/Sounds|Click.wav|4", "/Data|readme.txt|11",
                                                      "/Data|zero.bin|0", "/common|skip.txt|1", "|main.cs|20"}));
    // The exclusion is given as a bare name and takes the directory with its files out of the
    // walk.
    Platform::addExcludedDirectory("common");
    EXPECT_EQ(listing("/"), (std::vector<std::string>{"/Data/Sounds|Click.wav|4", "/Data|readme.txt|11",
                                                      "/Data|zero.bin|0", "|main.cs|20"}));
    // Depth 0 stays in the directory itself, so Click.wav in Sounds is absent.
    EXPECT_EQ(listing("/Data", 0), (std::vector<std::string>{"/Data|readme.txt|11", "/Data|zero.bin|0"}));
    Vector<Platform::FileInfo> list;
    EXPECT_FALSE(Platform::dumpPath("/nowhere", list));
    EXPECT_FALSE(Platform::dumpPath("/main.cs", list));
    // Neither the missing path nor the plain file added an entry to the list.
    EXPECT_TRUE(list.empty());
    EXPECT_STREQ(Platform::getWorkingDirectory(), "/");
}

TEST_F(DiscQueryTest, WritesFailAndTimesCompare) {
    EXPECT_FALSE(Platform::createPath("/new"));
    EXPECT_FALSE(dFileDelete("/main.cs"));
    EXPECT_FALSE(dFileTouch("/main.cs"));
    EXPECT_FALSE(dPathCopy("/main.cs", "/copy.cs"));
    U64 a = 1, b = 2;
    EXPECT_FALSE(Platform::getFileTimes("/main.cs", &a, &b));
    // The failed query left the caller's value alone.
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(Platform::compareFileTimes(2, 1), 1);
    EXPECT_EQ(Platform::compareFileTimes(1, 1), 0);
    // Times compare unsigned. As a signed number ~0 would be -1 and the result would turn round.
    EXPECT_EQ(Platform::compareFileTimes(0, ~0ull), -1);
    EXPECT_TRUE(Platform::isFile("/main.cs"));
}

TEST(DiscMount, LinksAreNotPartOfTheDisc) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directory.
    fs::path root = fs::temp_directory_path() / ("brask-disc-" + std::to_string(getpid()));
    fs::create_directories(root / "dir");
    {
        FILE* f = std::fopen((root / "dir" / "real.txt").c_str(), "w");
        std::fputs("x", f);
        std::fclose(f);
    }
    fs::create_symlink("/etc/passwd", root / "passwd");
    // This link leads back to the root, so a scan that followed it would enter the same tree again
    // and again.
    fs::create_directory_symlink(root, root / "dir" / "loop");
    ASSERT_TRUE(DVDHostMount(root.c_str()));
    EXPECT_EQ(DVDConvertPathToEntrynum("/passwd"), -1);
    EXPECT_EQ(DVDConvertPathToEntrynum("/dir/loop"), -1);
    EXPECT_GE(DVDConvertPathToEntrynum("/dir/real.txt"), 0);
    EXPECT_FALSE(DVDHostMount((root / "dir" / "real.txt").c_str())) << "a file is no disc";
    EXPECT_FALSE(DVDHostMount((root / "absent").c_str()));
    // remove_all deletes the links themselves and does not follow them to their targets.
    fs::remove_all(root);
}

} // namespace
