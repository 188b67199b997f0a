// FileObject driven through scripts: reading loose files and archive members line by line,
// writing and appending only inside the write directory.
#include "../core_res/discFixture.h"

#include "console/console.h"
#include "core/fileObject/fileObject.h"
#include "sim/consoleObject.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <fstream>
#include <sstream>

namespace {

// Builds small scripts as text, has the console evaluate them and compares the returned string
// with files on the host or with the collected log. Input files are laid below the disc root and
// need a remount before a script opens them; output is read back from mWrite with plain host
// streams, so the code under test does not check itself. Class registration and console start-up
// happen once per process, while the simulation starts after the fixture and shuts down before it
// in each test.
class FileObjectTest : public DiscFixture {
protected:
    void SetUp() override {
        DiscFixture::SetUp();
        static bool started = false;
        if (!started) {
            started = true;
            Sim::installObjectModel();
            FileObject::registerClass();
            Con::init();
            Sim::initializeClassRegistry();
        }
        Sim::init();
    }
    void TearDown() override {
        Sim::shutdown();
        DiscFixture::TearDown();
    }
    // Runs the statements as the body of a function, so they may use local variables.
    std::string run(const char* body) {
        // The body is pasted straight before the closing brace, so its last statement needs its
        // own semicolon. The same function name is defined again on each call.
        std::string script = std::string("function fileObjectCase() {") + body + "} return fileObjectCase();";
        return Con::evaluate(script.c_str());
    }
    std::string readWritten(const char* name) {
        // Binary mode keeps "\r\n" visible to the comparisons. A file that cannot be opened reads
        // as the empty string.
        std::ifstream in(mWrite / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every line of the file as "[line]", then the end flag.
    std::string readAll(const char* name) {
        // The digit before the colon is what openForRead returned, and "next" is one more read
        // past the end. The loop stops after ten lines, so an end flag that never rises fails the
        // comparison instead of hanging. The name goes into a script literal unescaped.
        std::string script = std::string("%f = new FileObject(); %out = %f.openForRead(\"") + name +
                             "\") @ \":\";"
                             "for (%i = 0; %i < 10 && !%f.isEOF(); %i++) %out = %out @ \"[\" @ %f.readLine() @ \"]\";"
                             "%out = %out @ \"eof=\" @ %f.isEOF() @ \" next=[\" @ %f.readLine() @ \"]\";"
                             "%f.delete(); return %out;";
        return run(script.c_str());
    }
};

} // namespace

TEST_F(FileObjectTest, ReadsLinesWithAnyLineEnd) {
    // Holds all three line ends at once, and its last line has none: "a\r\nb\nc\rd" must give
    // [a][b][c][d]. In final.txt the closing newline ends "two" and must not yield a third, empty
    // line.
    writeFile("data/mixed.txt", std::string("a\r\nb\nc\rd"));
    writeFile("data/empty.txt", "");
    writeFile("data/final.txt", "one\ntwo\n");
    remount();
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"data/mixed.txt", "1:[a][b][c][d]eof=1 next=[]"},
        {"data/empty.txt", "1:eof=1 next=[]"},
        {"data/final.txt", "1:[one][two]eof=1 next=[]"},
        {"data/missing.txt", "0:eof=1 next=[]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAll(c.name), c.expected) << c.name;
    // The missing file is among the cases, so a failed open for that reason shows in its return
    // value and prints nothing.
    EXPECT_EQ(takeLog(), "");
}

TEST_F(FileObjectTest, NothingOpenReadsAsEmptyAtTheEnd) {
    EXPECT_EQ(run("%f = new FileObject(); %r = %f.isEOF() @ \"[\" @ %f.readLine() @ \"]\"; %f.delete(); return %r;"),
              "1[]")
        << takeLog();
}

TEST_F(FileObjectTest, ReadsArchiveMembers) {
    if (!haveZipTools())
        GTEST_SKIP() << "zip is not installed";
    // zip runs inside build and writes one level up, so pack.zip lands at the disc root and its
    // member appears as pack/inside/notes.txt.
    writeFile("build/inside/notes.txt", "first\nsecond\n");
    ASSERT_TRUE(zip("build", "-r ../pack.zip inside"));
    writeFile("pack/loose.txt", "loose");
    remount();
    const char* mod = "pack";
    ResourceManager->setModPaths(1, &mod);
    ASSERT_NE(ResourceManager->find("pack/inside/notes.txt"), nullptr);
    // Proves that the read below goes through the archive and not through a loose file.
    EXPECT_EQ(ResourceManager->find("pack/inside/notes.txt")->flags, U32(ResourceObject::ArchiveMember));
    EXPECT_EQ(readAll("pack/inside/notes.txt"), "1:[first][second]eof=1 next=[]");
}

// A file a script cannot hold whole is refused with a message naming it: an archive member
// claiming 4 GiB (the size once wrapped the buffer to nothing), loose files past the bound. A
// file at the bound still opens.
TEST_F(FileObjectTest, FilesTooLargeToHoldAreRefusedByName) {
    const std::string line = "first\n";
    // Only the claimed size lies; the packed size and the CRC match the data. The member goes by
    // data/claims/huge.txt, the archive's path without its extension followed by the member's
    // name.
    writeFile("data/claims.zip",
              handZip("huge.txt", 8, packDeflate(line), crcOf(line), U32(packDeflate(line).size()), 0xFFFFFFFFu));
    writeSparseFile("data/big.txt", line, 100ull << 20);
    // 16 << 20 is 16777216, so this file is one byte past the bound and edge.txt sits exactly on
    // it.
    writeSparseFile("data/over.txt", line, (16ull << 20) + 1);
    writeSparseFile("data/edge.txt", line, 16ull << 20);
    remount();
    ResourceManager->searchPath("data");
    const struct {
        const char* name;
        const char* result;
        const char* logged;
    } cases[] = {
        {"data/claims/huge.txt", "0", "huge.txt"},
        {"data/big.txt", "0", "data/big.txt is 104857600 bytes"}, // refused by the disc layer
        {"data/over.txt", "0", "data/over.txt is 16777217 bytes"},
        {"data/edge.txt", "1", ""},
    };
    for (const auto& c : cases) {
        // Drops what the previous case logged, so a message can only satisfy its own row.
        takeLog();
        std::string script = std::string("%f = new FileObject(); %ok = %f.openForRead(\"") + c.name +
                             "\"); %first = %f.readLine(); %f.delete(); return %ok @ \":\" @ %first;";
        std::string result = run(script.c_str());
        std::string log = takeLog();
        // A refused open must also leave nothing to read: "0:" against "1:first".
        EXPECT_EQ(result, std::string(c.result) + (c.result[0] == '1' ? ":first" : ":")) << c.name;
        // Finding an empty string succeeds at position 0, so the edge.txt row accepts whatever was
        // logged.
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
    }
}

TEST_F(FileObjectTest, WritesOnlyInsideTheWriteDirectory) {
    const char* write = "%f = new FileObject(); %ok = %f.openForWrite(\"logs/out.txt\");"
                        "%f.writeLine(\"hello\"); %f.close(); %f.delete(); return %ok;";
    // No write directory is set yet. The open returns 0, and the script still runs writeLine and
    // close on the unopened object.
    EXPECT_EQ(run(write), "0");

    useWriteDir();
    EXPECT_EQ(run(write), "1") << takeLog();
    // writeLine ends its line with "\r\n" whatever the host uses.
    EXPECT_EQ(readWritten("logs/out.txt"), "hello\r\n");
    EXPECT_EQ(run("%f = new FileObject(); %ok = %f.openForAppend(\"logs/out.txt\");"
                  "%f.writeLine(\"again\"); %f.close(); %f.delete(); return %ok;"),
              "1");
    EXPECT_EQ(readWritten("logs/out.txt"), "hello\r\nagain\r\n");
    // Appending to a file that does not exist yet makes it.
    EXPECT_EQ(run("%f = new FileObject(); %ok = %f.openForAppend(\"logs/new.txt\");"
                  "%f.writeLine(\"x\"); %f.delete(); return %ok;"),
              "1");
    // This script never calls close, so deleting the object has to finish the file.
    EXPECT_EQ(readWritten("logs/new.txt"), "x\r\n");

    // One name climbs out at once, one is absolute, and one enters a folder first: "a/../.." still
    // ends one level above the write directory.
    for (const char* bad : {"../escape.txt", "/tmp/escape.txt", "a/../../escape.txt"}) {
        std::string script = std::string("%f = new FileObject(); %ok = %f.openForWrite(\"") + bad +
                             "\"); %f.writeLine(\"x\"); %f.delete(); return %ok;";
        EXPECT_EQ(run(script.c_str()), "0") << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(mWrite.parent_path() / "escape.txt"));
}

TEST_F(FileObjectTest, WritesObjectDefinitions) {
    useWriteDir();
    takeLog();
    run("new SimObject(Knightly); %f = new FileObject(); %f.openForWrite(\"saved/objects.cs\");"
        "%f.writeObject(Knightly); %f.writeObject(Knightly, \"// kept\\r\\n\");"
        "%f.writeObject(NoSuchObject); %f.close(); %f.delete();");
    // One line for three calls: the two valid objects log nothing. The newline at the end comes
    // from takeLog.
    EXPECT_EQ(takeLog(), "FileObject::writeObject - Invalid Object!\n");
    std::string written = readWritten("saved/objects.cs");
    // rfind with position 0 matches only at the start, so this is a prefix test. Without a second
    // argument the definition follows an empty line; with one, that text stands directly before
    // it.
    EXPECT_EQ(written.rfind("\r\nnew SimObject(Knightly)", 0), 0u) << written;
    EXPECT_NE(written.find("// kept\r\nnew SimObject(Knightly)"), std::string::npos) << written;
}
