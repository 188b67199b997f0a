#include "discFixture.h"

#include "core/findMatch.h"
#include "core/res/writtenFile.h"
#include "core/stream.h"
#include "sdk/os/hostConfig.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

// A loaded file: its bytes. Counts live instances so tests see what purging destroys.
struct TextResource : ResourceInstance {
    static S32 live;
    std::string bytes;
    TextResource() { live++; }
    ~TextResource() override { live--; }
};
S32 TextResource::live = 0;

ResourceInstance* constructText(Stream& stream) {
    TextResource* r = new TextResource;
    r->bytes.resize(stream.getStreamSize());
    if (!r->bytes.empty() && !stream.read(U32(r->bytes.size()), r->bytes.data())) {
        delete r;
        return nullptr;
    }
    return r;
}

std::string contentOf(ResourceObject* entry) {
    return entry && entry->instance ? static_cast<TextResource*>(entry->instance)->bytes : "<none>";
}

class ResManagerTest : public DiscFixture {
protected:
    void SetUp() override {
        DiscFixture::SetUp();
        TextResource::live = 0;
        ResourceManager->registerExtension("*.txt", constructText);
    }
    void TearDown() override {
        DiscFixture::TearDown();
        EXPECT_EQ(TextResource::live, 0);
    }
    // common.zip at the root holding shapes/x.txt and shapes/only.txt, and a loose
    // common/shapes/x.txt; game holds its own files.
    void buildModTree() {
        writeFile("build/shapes/x.txt", "zipped x");
        writeFile("build/shapes/only.txt", "zipped only");
        ASSERT_TRUE(zip("build", "-r ../common.zip shapes"));
        writeFile("common/shapes/x.txt", "loose x");
        writeFile("game/main.txt", "game main");
        writeFile("game/.svn/hidden.txt", "excluded");
        writeFile("other/far.txt", "outside");
        remount();
    }
    void setModPaths(std::vector<const char*> paths) { ResourceManager->setModPaths(U32(paths.size()), paths.data()); }
};

TEST_F(ResManagerTest, NamesIgnoreCaseAndFilesOutsideThePathsAreFound) {
    writeFile("Data/Shapes/a.TXT", "a");
    remount();
    ResourceObject* a = ResourceManager->find("data/shapes/A.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, ResourceManager->find("DATA/SHAPES/a.txt"));
    EXPECT_EQ(a->flags, U32(ResourceObject::DiskFile));
    EXPECT_EQ(a->fileSize, 1u);
    EXPECT_EQ(ResourceManager->find("data/shapes/missing.txt"), nullptr);
    EXPECT_EQ(ResourceManager->find("data/../Data/Shapes/a.TXT"), nullptr); // never leaves the disc
    EXPECT_EQ(ResourceManager->find(nullptr), nullptr);
    EXPECT_EQ(ResourceManager->find((std::string(2000, 'd') + "/a.txt").c_str()), nullptr);
}

// A file at the root is known like any other: its directory is the empty text, and only an
// unknown file has none.
TEST_F(ResManagerTest, RootFilesHaveTheEmptyTextAsTheirDirectory) {
    writeFile("root.txt", "at the root");
    writeFile("sub/leaf.txt", "below");
    remount();
    ResourceObject* root = ResourceManager->find("root.txt");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->path, nullptr);
    EXPECT_STREQ(root->path, "");
    ASSERT_NE(ResourceManager->getPathOf("root.txt"), nullptr);
    EXPECT_STREQ(ResourceManager->getPathOf("root.txt"), "");
    EXPECT_STREQ(ResourceManager->getPathOf("sub/leaf.txt"), "sub");
    EXPECT_EQ(ResourceManager->getPathOf("absent.txt"), nullptr);
    // A scan of the root meets the same entry, and the full name has no leading '/'.
    ResourceManager->searchPath("/");
    EXPECT_EQ(ResourceManager->find("root.txt"), root);
    EXPECT_EQ(ResourceManager->createResource(nullptr, StringTable->insert("root.txt")), root);
    const char* name = nullptr;
    EXPECT_EQ(ResourceManager->findMatch("root.*", &name), root);
    EXPECT_STREQ(name, "root.txt");
    Resource<TextResource> text = ResourceManager->load("root.txt");
    ASSERT_TRUE(bool(text));
    EXPECT_EQ(text->bytes, "at the root");
}

TEST_F(ResManagerTest, LooseFilesBeatArchiveMembersWhateverTheScanOrder) {
    if (!haveZipTools())
        GTEST_SKIP();
    buildModTree();
    setModPaths({"common", "game"});
    EXPECT_STREQ(ResourceManager->getModPaths(), "common;game");
    Resource<TextResource> x = ResourceManager->load("common/shapes/x.txt");
    ASSERT_TRUE(bool(x));
    EXPECT_EQ(x->bytes, "loose x");
    Resource<TextResource> only = ResourceManager->load("common/shapes/only.txt");
    ASSERT_TRUE(bool(only));
    EXPECT_EQ(only->bytes, "zipped only");
    EXPECT_EQ(only.getEntry()->flags, U32(ResourceObject::ArchiveMember));
    EXPECT_EQ(ResourceManager->find("game/.svn/hidden.txt") != nullptr, true); // found on demand
    x.unlock();
    only.unlock();

    // The archive scanned after the loose file still loses.
    ResManager::destroy();
    ResManager::create();
    ResourceManager->registerExtension(".txt", constructText);
    ResourceManager->searchPath("common");
    ResourceObject* root = ResourceManager->createResource(nullptr, StringTable->insert("common.zip"));
    root->zipName = root->name;
    ASSERT_TRUE(ResourceManager->scanZip(root));
    Resource<TextResource> again = ResourceManager->load("common/shapes/x.txt");
    ASSERT_TRUE(bool(again));
    EXPECT_EQ(again->bytes, "loose x");
}

TEST_F(ResManagerTest, ModPathsReplaceTheRegistry) {
    if (!haveZipTools())
        GTEST_SKIP();
    buildModTree();
    setModPaths({"common", "nowhere", "game"});
    EXPECT_NE(takeLog().find("setModPaths: invalid mod path directory name: 'nowhere'"), std::string::npos);
    EXPECT_STREQ(ResourceManager->getModPaths(), "common;game");

    const char* name = nullptr;
    std::vector<std::string> all;
    for (ResourceObject* e = ResourceManager->findMatch("*.txt", &name); e;
         e = ResourceManager->findMatch("*.txt", &name, e))
        all.push_back(name);
    std::sort(all.begin(), all.end());
    // The loose x.txt, scanned after the archive, took over the member's entry.
    EXPECT_EQ(all, (std::vector<std::string>{"common/shapes/only.txt", "common/shapes/x.txt", "game/main.txt"}));

    // A loaded entry outlives the switch until it is purged; unloaded ones go at once.
    Resource<TextResource> main = ResourceManager->load("game/main.txt");
    ASSERT_TRUE(bool(main));
    setModPaths({"common"});
    EXPECT_STREQ(ResourceManager->getModPaths(), "common");
    EXPECT_EQ(main.getEntry()->flags, U32(ResourceObject::Transient));
    EXPECT_TRUE(bool(main));
    main.unlock();
    ResourceManager->purge();
    EXPECT_EQ(TextResource::live, 0);
    EXPECT_NE(ResourceManager->find("common/shapes/only.txt"), nullptr);

    // No path accepted: one line each, mod paths kept, entries still open.
    takeLog();
    setModPaths({"nope1", "nope2"});
    std::string log = takeLog();
    EXPECT_NE(log.find("'nope1'"), std::string::npos);
    EXPECT_NE(log.find("'nope2'"), std::string::npos);
    EXPECT_STREQ(ResourceManager->getModPaths(), "common");
    Resource<TextResource> still = ResourceManager->load("common/shapes/only.txt");
    ASSERT_TRUE(bool(still));
    EXPECT_EQ(still->bytes, "zipped only");
}

TEST_F(ResManagerTest, LocksPurgesAndAdds) {
    writeFile("a.txt", "first");
    remount();
    ResourceObject* e1 = ResourceManager->load("a.txt");
    ResourceObject* e2 = ResourceManager->load("a.txt");
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1, e2);
    ResourceManager->unlock(e1);
    EXPECT_EQ(e1->lockCount, 1);
    EXPECT_FALSE(ResourceManager->isInPurgeList(e1));
    ResourceManager->purge();
    EXPECT_EQ(TextResource::live, 1);
    ResourceManager->unlock(e1);
    EXPECT_TRUE(ResourceManager->isInPurgeList(e1));
    // Unlocked but not yet purged: loading again reuses the instance.
    ResourceInstance* kept = e1->instance;
    ResourceManager->load("a.txt");
    EXPECT_EQ(e1->instance, kept);
    ResourceManager->unlock(e1);
    ResourceManager->purge();
    EXPECT_EQ(TextResource::live, 0);
    EXPECT_FALSE(e1->isLoaded());
    writeFile("a.txt", "second");
    remount();
    ASSERT_EQ(ResourceManager->load("a.txt"), e1);
    EXPECT_EQ(contentOf(e1), "second");
    ResourceManager->unlock(e1);

    // Handles copy locks.
    {
        Resource<TextResource> h = ResourceManager->load("a.txt");
        Resource<TextResource> copy = h;
        EXPECT_EQ(e1->lockCount, 2);
        copy.purge();
        EXPECT_TRUE(bool(h));
    }
    EXPECT_EQ(e1->lockCount, 0);

    // add: refused over a loaded entry; unlocked additions die at the next purge, entry and all.
    ResourceManager->load("a.txt");
    TextResource* extra = new TextResource;
    EXPECT_FALSE(ResourceManager->add("a.txt", extra));
    ASSERT_TRUE(ResourceManager->add("mem/made.txt", extra, false));
    ResourceObject* made = ResourceManager->find("mem/made.txt");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->instance, extra);
    EXPECT_EQ(extra->owner, made);
    EXPECT_TRUE(made->flags & ResourceObject::Transient);
    EXPECT_EQ(ResourceManager->openStream(made), nullptr);
    ResourceManager->purge();
    EXPECT_EQ(ResourceManager->find("mem/made.txt"), nullptr);
    ResourceManager->unlock(e1);
}

// A second type, loaded from its own extension: a handle of one type never takes the other's.
struct NumberResource : ResourceInstance {
    U32 value = 7;
};
struct LongTextResource : TextResource {};

// A name belongs to the type its creator made; a handle of another type (however it was asked:
// by load, by an entry the manager already holds, by assignment) takes nothing, gives the lock
// back, and the log names both types. A handle of a base type still takes a derived instance.
TEST_F(ResManagerTest, HandlesOfAnotherTypeTakeNothing) {
    writeFile("owned.txt", "text");
    writeFile("owned.num", "1");
    remount();
    ResourceManager->registerExtension(".num", [](Stream&) -> ResourceInstance* { return new NumberResource; });
    takeLog();
    {
        Resource<NumberResource> wrong = ResourceManager->load("owned.txt");
        EXPECT_FALSE(bool(wrong));
        EXPECT_EQ(wrong.getObject(), nullptr);
        std::string log = takeLog();
        EXPECT_NE(log.find("TextResource"), std::string::npos) << log;
        EXPECT_NE(log.find("NumberResource"), std::string::npos) << log;
        EXPECT_NE(log.find("owned.txt"), std::string::npos) << log;
        EXPECT_EQ(ResourceManager->find("owned.txt")->lockCount, 0);

        Resource<TextResource> right = ResourceManager->load("owned.txt");
        ASSERT_TRUE(bool(right));
        EXPECT_EQ(right->bytes, "text");
        Resource<LongTextResource> derived;
        derived = ResourceManager->load("owned.txt");
        EXPECT_FALSE(bool(derived));
        EXPECT_EQ(ResourceManager->find("owned.txt")->lockCount, 1);

        Resource<TextResource> other(ResourceManager->load("owned.num"));
        EXPECT_FALSE(bool(other));
        EXPECT_EQ(ResourceManager->find("owned.num")->lockCount, 0);
        Resource<ResourceInstance> any = ResourceManager->load("owned.num");
        EXPECT_TRUE(bool(any));
    }
    EXPECT_EQ(ResourceManager->find("owned.txt")->lockCount, 0);
    EXPECT_EQ(ResourceManager->find("owned.num")->lockCount, 0);
    ResourceManager->purge();
}

TEST_F(ResManagerTest, MissingCreatorsAndUnreadableFiles) {
    writeFile("data/thing.xyz", "x");
    writeFile("data/noext", "x");
    remount();
    EXPECT_EQ(ResourceManager->load("data/thing.xyz"), nullptr);
    EXPECT_NE(takeLog().find("ResourceObject::construct: NULL resource create function for 'thing.xyz'."),
              std::string::npos);
    EXPECT_EQ(ResourceManager->loadInstance("data/noext"), nullptr);
    ResourceObject* e = ResourceManager->find("data/thing.xyz");
    EXPECT_EQ(e->lockCount, 0);
    EXPECT_FALSE(ResourceManager->isInPurgeList(e));
    // The newest registration wins.
    ResourceManager->registerExtension(".xyz", [](Stream&) -> ResourceInstance* { return nullptr; });
    ResourceManager->registerExtension(".XYZ", constructText);
    Resource<TextResource> r = ResourceManager->load("data/thing.xyz");
    EXPECT_TRUE(bool(r));
}

TEST_F(ResManagerTest, CrcNeedsAnUnlockedEntry) {
    writeFile("c.txt", "123456789");
    remount();
    U32 crc = 1;
    ResourceObject* e = ResourceManager->load("c.txt");
    EXPECT_FALSE(ResourceManager->getCrc("c.txt", crc));
    EXPECT_EQ(crc, 1u);
    ResourceManager->unlock(e);
    ASSERT_TRUE(ResourceManager->getCrc("c.txt", crc));
    EXPECT_EQ(~crc, 0xCBF43926u); // the standard check value once inverted
    EXPECT_FALSE(e->isLoaded());
    EXPECT_FALSE(ResourceManager->getCrc("none.txt", crc));
}

TEST_F(ResManagerTest, DictionaryGrowsAndKeepsEveryEntry) {
    ResDictionary& d = ResourceManager->getDictionary();
    EXPECT_EQ(d.getSize(), 3571u);
    StringTableEntry dir = StringTable->insert("many");
    for (U32 i = 0; i < 3572; i++)
        ResourceManager->createResource(dir, StringTable->insert(std::string("f").append(std::to_string(i)).c_str()));
    EXPECT_EQ(d.getSize(), 7141u);
    for (U32 i = 0; i < 3572; i += 97)
        EXPECT_NE(ResourceManager->find(("MANY/F" + std::to_string(i)).c_str()), nullptr) << i;
}

TEST_F(ResManagerTest, RemovePathKeepsLoadedEntries) {
    writeFile("s/keep.txt", "a");
    writeFile("s/drop.txt", "b");
    writeFile("s/other.dat", "c");
    remount();
    ResourceManager->searchPath("s");
    Resource<TextResource> a = ResourceManager->load("s/keep.txt");
    ResourceManager->removePath("*.txt");
    const char* name;
    std::vector<std::string> left;
    for (ResourceObject* e = ResourceManager->findMatch("s/*", &name); e;
         e = ResourceManager->findMatch("s/*", &name, e))
        left.push_back(name);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"s/keep.txt", "s/other.dat"}));

    FindMatch matcher("s/*", 10);
    EXPECT_EQ(ResourceManager->findMatches(&matcher), 2);
}

TEST_F(ResManagerTest, MissingFileList) {
    ResourceManager->setMissingFileLogging(true);
    ResourceManager->find("gone.txt");
    ResourceManager->find("gone.txt");
    ResourceManager->find("lost.txt");
    Vector<char*> list;
    list.push_back(dStrdup("lost.txt"));
    EXPECT_TRUE(ResourceManager->getMissingFileList(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[1], "gone.txt");
    EXPECT_FALSE(ResourceManager->getMissingFileList(list));
    for (char* s : list)
        dFree(s);
}

// What the program may have written itself (compiled scripts, lighting caches) is read from the
// write directory first, else from the disc; a folder of that name in the write directory does
// not hide the disc's file.
TEST_F(ResManagerTest, WrittenFilesAreReadFromTheWriteDirectoryFirst) {
    writeFile("data/both.txt", "disc copy");
    writeFile("data/disc.txt", "only on disc");
    remount();
    useWriteDir();
    std::filesystem::create_directories(mWrite / "data/disc.txt");
    std::ofstream(mWrite / "data/both.txt", std::ios::binary) << "written copy";
    std::ofstream(mWrite / "data/empty.txt", std::ios::binary).flush();
    const struct {
        const char* name;
        bool found;
        const char* bytes;
    } cases[] = {{"data/both.txt", true, "written copy"},
                 {"data/disc.txt", true, "only on disc"},
                 {"data/empty.txt", true, ""},
                 {"data/none.txt", false, ""}};
    for (const auto& c : cases) {
        std::string bytes = "left over";
        EXPECT_EQ(readWrittenOrResource(c.name, bytes, 1024), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(bytes, c.bytes) << c.name;
        }
    }
}

// A file the program writes is found, sized and read at once, however often it is written
// again; a file written past the registry (straight to the write directory) is found too, and a
// disc file written over is read as written.
TEST_F(ResManagerTest, WrittenFilesAreSeenWithTheirRealSizeAtOnce) {
    writeFile("data/old.txt", "disc text");
    remount();
    useWriteDir();
    auto write = [](const char* name, const std::string& bytes) {
        Stream* s = ResourceManager->openFileForWrite(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_TRUE(s->write(U32(bytes.size()), bytes.data()));
        delete s;
    };
    auto read = [](const char* name) {
        Stream* s = ResourceManager->openStream(name);
        if (!s)
            return std::string("<none>");
        std::string bytes(s->getStreamSize(), '\0');
        EXPECT_TRUE(bytes.empty() || s->read(U32(bytes.size()), bytes.data()));
        ResourceManager->closeStream(s);
        return bytes;
    };
    write("data/new.txt", "twelve bytes");
    EXPECT_EQ(ResourceManager->getSize("data/new.txt"), 12u);
    EXPECT_EQ(read("data/new.txt"), "twelve bytes");
    ResourceObject* loaded = ResourceManager->load("data/new.txt");
    EXPECT_EQ(contentOf(loaded), "twelve bytes");
    ResourceManager->unlock(loaded);
    ResourceManager->purge();

    write("data/new.txt", "four");
    EXPECT_EQ(ResourceManager->getSize("data/new.txt"), 4u);
    EXPECT_EQ(read("data/new.txt"), "four");
    write("data/empty.txt", "");
    EXPECT_EQ(ResourceManager->getSize("data/empty.txt"), 0u);
    EXPECT_EQ(read("data/empty.txt"), "");

    write("data/old.txt", "written over");
    EXPECT_EQ(ResourceManager->getSize("data/old.txt"), 12u);
    EXPECT_EQ(read("data/old.txt"), "written over");

    std::ofstream(mWrite / "data/direct.txt", std::ios::binary) << "seven b";
    EXPECT_EQ(ResourceManager->getSize("data/direct.txt"), 7u);
    EXPECT_EQ(read("data/direct.txt"), "seven b");

    // A written file that is gone again reads as nothing.
    std::filesystem::remove(mWrite / "data/new.txt");
    EXPECT_EQ(read("data/new.txt"), "<none>");
    EXPECT_EQ(ResourceManager->getSize("data/new.txt"), 0u);
}

TEST_F(ResManagerTest, WritesStayInsideTheWriteDirectory) {
    EXPECT_EQ(ResourceManager->openFileForWrite("out/a.txt"), nullptr); // no write directory
    // The write directory sits one level inside a folder of this test's own, so that a file
    // written just outside it cannot be confused with another program's in the shared temp folder.
    const std::filesystem::path own = mRoot.parent_path() / (mRoot.filename().string() + "-write");
    const std::filesystem::path dir = own / "w";
    hostConfig().writeDir = dir.string();
    struct {
        const char* name;
        bool ok;
    } cases[] = {{"out/a.txt", true},     {"a.txt", false},           {"/abs/a.txt", false}, {"c:/a.txt", false},
                 {"../out/a.txt", false}, {"out/../../a.txt", false}, {"out/./b.txt", true}};
    for (auto& c : cases) {
        Stream* s = ResourceManager->openFileForWrite(c.name);
        EXPECT_EQ(s != nullptr, c.ok) << c.name;
        if (s) {
            EXPECT_TRUE(s->write(U32(3), "abc"));
            delete s;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "out/a.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "a.txt"));
    EXPECT_TRUE(ResourceManager->isValidWriteFileName("a.txt"));
    hostConfig().writeDir.clear();
    std::filesystem::remove_all(own);
}

} // namespace
