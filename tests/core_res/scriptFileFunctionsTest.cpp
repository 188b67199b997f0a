#include "discFixture.h"

#include "console/codeBlock.h"
#include "console/console.h"
#include "core/memStream.h"
#include "platform/game/gameInterface.h"
#include "platform/platformMemory.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

namespace {

class ScriptFileFunctionsTest : public DiscFixture {
protected:
    void SetUp() override {
        DiscFixture::SetUp();
        startConsoleOnce();
        Con::setBoolVariable("$Scripts::ignoreDSOs", false);
        writeFile("scripts/a.cs", "echo(\"a ran\");\n");
        remount();
    }
    std::string run(const char* script) { return Con::evaluate(script); }
};

// An application whose journal is a memory block that the test fills or inspects.
class JournalGame : public GameInterface {
public:
    std::vector<U8> bytes = std::vector<U8>(65536);
    MemStream stream{U32(bytes.size()), bytes.data()};
    U32 recorded = 0;

    void record() {
        stream.setPosition(0);
        setJournal(JournalSave, &stream);
    }
    void stop() {
        if (isJournalRecording())
            recorded = stream.getPosition();
        setJournal(JournalOff, nullptr);
    }
    // Plays back the first `size` bytes.
    void play(const std::string& journal) {
        std::copy(journal.begin(), journal.end(), bytes.begin());
        playStream = std::make_unique<MemStream>(U32(journal.size()), bytes.data(), true, false);
        setJournal(JournalPlay, playStream.get());
    }
    std::string written() const { return std::string(bytes.begin(), bytes.begin() + recorded); }

private:
    std::unique_ptr<MemStream> playStream;
};

std::string name8(const std::string& text) {
    return std::string(1, char(text.size())) + text;
}

std::string u32(U32 v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// name, flag 1, length, text: one journaled exec that read its script.
std::string journalEntry(const std::string& name, const std::string& text) {
    return name8(name) + '\1' + u32(U32(text.size())) + text;
}

TEST_F(ScriptFileFunctionsTest, JournaledExecRecordsItsTextsAndPlaysThemBack) {
    writeFile("scripts/j.cs", "echo(\"j ran\"); exec(\"scripts/inner.cs\");");
    writeFile("scripts/inner.cs", "echo(\"inner\");");
    writeFile("scripts/outer.cs", "exec(\"scripts/inner.cs\", 0, 1);");
    writeFile("m/empty.cs", "");
    remount();
    JournalGame game;
    game.record();
    // The flagged call and the exec inside it are journaled and run from their text; later and
    // outer calls are not; a journaled call inside a plain one is.
    EXPECT_EQ(run("return exec(\"scripts/j.cs\", 0, 1) SPC exec(\"scripts/a.cs\") SPC exec(\"scripts/outer.cs\") SPC "
                  "exec(\"gone.cs\", 0, 1) SPC exec(\"m/empty.cs\", 0, true);"),
              "1 1 1 0 0");
    EXPECT_EQ(takeLog(), "Executing scripts/j.cs.\nj ran\nExecuting scripts/inner.cs.\ninner\n"
                         "Compiling scripts/a.cs...\nLoading compiled script scripts/a.cs.\na ran\n"
                         "Compiling scripts/outer.cs...\nLoading compiled script scripts/outer.cs.\n"
                         "Executing scripts/inner.cs.\ninner\n"
                         "Missing file: gone.cs!\nexec: invalid script file m/empty.cs.\n");
    game.stop();
    std::string journal = journalEntry("scripts/j.cs", "echo(\"j ran\"); exec(\"scripts/inner.cs\");") +
                          journalEntry("scripts/inner.cs", "echo(\"inner\");") +
                          journalEntry("scripts/inner.cs", "echo(\"inner\");") + name8("gone.cs") + '\0' +
                          name8("m/empty.cs") + '\0';
    EXPECT_EQ(game.written(), journal);

    // Playback runs what the journal holds, whatever the disc says now; only journaled calls
    // read it. A call that failed while recording fails again.
    writeFile("scripts/j.cs", "echo(\"changed\");");
    std::filesystem::remove(mRoot / "scripts/inner.cs");
    remount();
    game.play(journal);
    EXPECT_EQ(run("return exec(\"scripts/j.cs\", 0, 1) SPC exec(\"scripts/a.cs\") SPC exec(\"scripts/outer.cs\") SPC "
                  "exec(\"gone.cs\", 0, 1) SPC exec(\"m/empty.cs\", 0, 1);"),
              "1 1 1 0 0");
    EXPECT_EQ(takeLog(), "Executing (journal-read) scripts/j.cs.\nj ran\nExecuting (journal-read) scripts/inner.cs.\n"
                         "inner\nCompiling scripts/a.cs...\nLoading compiled script scripts/a.cs.\na ran\n"
                         "Compiling scripts/outer.cs...\nLoading compiled script scripts/outer.cs.\n"
                         "Executing (journal-read) scripts/inner.cs.\ninner\n"
                         "Journal script read (failed) for gone.cs\nJournal script read (failed) for m/empty.cs\n");
    // At the end of the journal nothing is left to read.
    EXPECT_EQ(run("return exec(\"scripts/j.cs\", 0, 1);"), "0");
    EXPECT_EQ(takeLog(), "Journal script read (failed) for \n");
    game.stop();
}

TEST_F(ScriptFileFunctionsTest, DamagedJournalFailsTheExecCleanly) {
    JournalGame game;
    const std::string entry = journalEntry("scripts/a.cs", "echo(\"from journal\");");
    struct {
        const char* what;
        std::string journal;
    } cases[] = {
        {"empty", ""},
        {"name cut short", entry.substr(0, 5)},
        {"no flag", name8("scripts/a.cs")},
        {"no length", name8("scripts/a.cs") + '\1'},
        {"length beyond the journal", name8("scripts/a.cs") + '\1' + u32(0xFFFFFFF0u) + "echo(1);"},
        {"text cut short", entry.substr(0, entry.size() - 3)},
    };
    for (auto& c : cases) {
        game.play(c.journal);
        EXPECT_EQ(run("return exec(\"scripts/a.cs\", 0, 1);"), "0") << c.what;
        std::string log = takeLog();
        EXPECT_EQ(log.rfind("Journal script read (failed) for ", 0), 0u) << c.what << ": " << log;
    }
    game.play(entry);
    EXPECT_EQ(run("return exec(\"scripts/a.cs\", 0, 1);"), "1");
    EXPECT_EQ(takeLog(), "Executing (journal-read) scripts/a.cs.\nfrom journal\n");
    game.stop();
}

TEST_F(ScriptFileFunctionsTest, ExecCompilesAndUsesCompiledFilesOnlyWithAWriteDir) {
    EXPECT_EQ(run("return exec(\"scripts/a.cs\");"), "1");
    EXPECT_EQ(takeLog(), "Compiling scripts/a.cs...\nLoading compiled script scripts/a.cs.\na ran\n");
    EXPECT_FALSE(std::filesystem::exists(mWrite));

    useWriteDir();
    EXPECT_EQ(run("return exec(\"scripts/a.cs\");"), "1");
    ASSERT_TRUE(std::filesystem::exists(mWrite / "scripts/a.cs.dso"));
    takeLog();
    // The next run takes the compiled file, not the changed source.
    writeFile("scripts/a.cs", "echo(\"changed\");\n");
    remount();
    EXPECT_EQ(run("return exec(\"scripts/a.cs\");"), "1");
    EXPECT_EQ(takeLog(), "Loading compiled script scripts/a.cs.\na ran\n");
    run("$Scripts::ignoreDSOs = 1;");
    EXPECT_EQ(run("return exec(\"scripts/a.cs\");"), "1");
    EXPECT_EQ(takeLog(), "Executing scripts/a.cs.\nchanged\n");
    run("$Scripts::ignoreDSOs = 0;");

    // An old compiled file is ignored and replaced.
    std::string dso = readHost("../" + mWrite.filename().string() + "/scripts/a.cs.dso");
    dso[0] = 35;
    std::ofstream(mWrite / "scripts/a.cs.dso", std::ios::binary | std::ios::trunc) << dso;
    EXPECT_EQ(run("return exec(\"scripts/a.cs\");"), "1");
    EXPECT_EQ(takeLog(), "exec: Found an old DSO (scripts/a.cs.dso, ver 35 < 36), ignoring.\nCompiling "
                         "scripts/a.cs...\nLoading compiled script scripts/a.cs.\nchanged\n");

    // A damaged compiled file is refused, not run.
    std::ofstream(mWrite / "scripts/a.cs.dso", std::ios::binary | std::ios::trunc)
        << std::string("\x24\0\0\0\xff\xff", 6);
    EXPECT_EQ(run("return exec(\"scripts/a.cs\");"), "0");
    EXPECT_NE(takeLog().find("exec: damaged compiled script scripts/a.cs."), std::string::npos);
}

TEST_F(ScriptFileFunctionsTest, ExecFailuresAndSpecialExtensions) {
    writeFile("m/level.mis", "echo(\"mission\");");
    writeFile("m/empty.cs", "");
    remount();
    struct {
        const char* script;
        const char* result;
        const char* log;
    } cases[] = {
        {"return exec(\"noext\");", "0", "exec: invalid script file name noext.\n"},
        {"return exec(\"gone.cs\");", "0", "Missing file: gone.cs!\n"},
        {"return exec(\"m/empty.cs\");", "0", "exec: invalid script file m/empty.cs.\n"},
        {"return exec(\"m/level.mis\");", "1", "Executing m/level.mis.\nmission\n"},
        {"return compile(\"gone.cs\");", "0", "compile: invalid script file gone.cs.\n"},
        {"return compile(\"scripts/a.cs\");", "0", "Compiling scripts/a.cs...\n"}, // nowhere to write
    };
    for (auto& c : cases) {
        EXPECT_EQ(run(c.script), c.result) << c.script;
        EXPECT_EQ(takeLog(), c.log) << c.script;
    }
    useWriteDir();
    EXPECT_EQ(run("return compile(\"scripts/a.cs\");"), "1");
    ASSERT_TRUE(std::filesystem::exists(mWrite / "scripts/a.cs.dso"));
    // A compiled file under its .edso name runs directly.
    std::filesystem::copy_file(mWrite / "scripts/a.cs.dso", mRoot / "scripts/b.edso");
    remount();
    takeLog();
    EXPECT_EQ(run("return exec(\"scripts/b.edso\");"), "1");
    EXPECT_EQ(takeLog(), "Loading compiled script scripts/b.edso.\na ran\n");
    // It is compiled code only, so it is not run while compiled files are ignored.
    run("$Scripts::ignoreDSOs = 1;");
    EXPECT_EQ(run("return exec(\"scripts/b.edso\");"), "0");
    EXPECT_EQ(takeLog(), "Missing file: scripts/b.edso!\n");
    run("$Scripts::ignoreDSOs = 0;");
}

// Files too large to read whole: exec and compile refuse them by name (the largest already when
// the disc layer opens them); getFileCRC reads in pieces, so any file that opens has a CRC, while
// an archive member whose claim cannot be true has none.
TEST_F(ScriptFileFunctionsTest, FilesTooLargeToReadWholeAreRefusedByName) {
    const std::string script = "echo(\"big ran\");\n";
    writeSparseFile("big/huge.cs", script, 100ull << 20);
    writeSparseFile("big/over.cs", script, (8ull << 20) + 1);
    writeSparseFile("big/edge.mis", script, 8ull << 20);
    writeSparseFile("big/huge.txt", "", 30ull << 20);
    writeFile("big/claims.zip",
              handZip("m.txt", 8, packDeflate(script), crcOf(script), U32(packDeflate(script).size()), 0xFFFFFFFFu));
    remount();
    ResourceManager->searchPath("big");
    run("$Scripts::ignoreDSOs = 1;");
    struct {
        const char* script;
        const char* result;
        const char* logged;
    } cases[] = {
        {"return exec(\"big/huge.cs\");", "0", "big/huge.cs is 104857600 bytes"},
        {"return exec(\"big/over.cs\");", "0", "exec: big/over.cs is 8388609 bytes"},
        {"return compile(\"big/over.cs\");", "0", "exec: big/over.cs is 8388609 bytes"},
        {"return exec(\"big/edge.mis\");", "1", "big ran"},
        // 30 MiB of zero bytes: zlib.crc32 gives 4187775654; the running CRC is its complement.
        {"return getFileCRC(\"big/huge.txt\");", "107191641", ""},
        {"return getFileCRC(\"big/claims/m.txt\");", "-1", "claims 4294967295 bytes"},
    };
    for (auto& c : cases) {
        takeLog();
        EXPECT_EQ(run(c.script), c.result) << c.script;
        std::string log = takeLog();
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.script << ": " << log;
    }
    run("$Scripts::ignoreDSOs = 0;");
}

// exec holds a script's text beside the file's stream while it compiles: when the heaps hold the
// stream but not that copy, the exec fails by name and the game goes on; with the memory back the
// same file runs.
TEST_F(ScriptFileFunctionsTest, ExecOfAScriptWhoseTextDoesNotFitFailsByName) {
#if BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "allocation goes to the host malloc in this build";
#endif
    writeSparseFile("big/tight.cs", "echo(\"tight ran\");\n", 4u << 20);
    remount();
    run("$Scripts::ignoreDSOs = 1;");
    takeLog();
    // Both heaps filled, then a hole of 5 MiB in MEM2: room for the file's stream, not for a copy.
    std::vector<void*> mem2;
    std::vector<void*> rest;
    for (U32 piece = 1u << 20; piece >= 4096; piece /= 2)
        while (void* p = _kioTryAllocFromMem2(piece, 0, "scriptFileFunctionsTest", __LINE__))
            mem2.push_back(p);
    for (U32 piece = 1u << 20; piece >= 4096; piece /= 2)
        while (void* p = dTryMalloc(piece))
            rest.push_back(p);
    ASSERT_GE(mem2.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        _kioFree(mem2[i]);
        mem2[i] = nullptr;
    }
    const std::string tight = run("return exec(\"big/tight.cs\");");
    const std::string log = takeLog();
    for (void* p : mem2)
        if (p)
            _kioFree(p);
    for (void* p : rest)
        dFree(p);
    EXPECT_EQ(tight, "0");
    EXPECT_NE(log.find("exec: big/tight.cs: not enough memory for its 4194305 bytes"), std::string::npos) << log;
    EXPECT_EQ(log.find("tight ran"), std::string::npos) << log;
    EXPECT_EQ(run("return exec(\"big/tight.cs\");"), "1");
    EXPECT_NE(takeLog().find("tight ran"), std::string::npos);
    run("$Scripts::ignoreDSOs = 0;");
}

TEST_F(ScriptFileFunctionsTest, ExecChoosesTheGrammarByExtension) {
    writeFile("scripts/lib.cs", "function csTwice(%x) { return basHalf(%x) * 4; }\n");
    writeFile("scripts/lib.bas", "rem the second syntax\n"
                                 "function basHalf(%x) return %x / 2 end\n"
                                 "function basCalls(%x) return csTwice(%x) + 1 end\n"
                                 "echo(\"bas ran\")\n");
    writeFile("scripts/bad.BAS", "echo(\"not run\")\nif 1 then\n");
    remount();
    run("$Scripts::ignoreDSOs = 1;");
    EXPECT_EQ(run("return exec(\"scripts/lib.cs\") SPC exec(\"scripts/lib.bas\");"), "1 1");
    EXPECT_EQ(takeLog(), "Executing scripts/lib.cs.\nExecuting scripts/lib.bas.\nbas ran\n");
    EXPECT_EQ(run("return basCalls(10) SPC csTwice(3);"), "21 6");

    // Compiled in memory (no write directory) and loaded from that form.
    run("$Scripts::ignoreDSOs = 0;");
    EXPECT_EQ(run("return exec(\"scripts/lib.bas\");"), "1");
    EXPECT_EQ(takeLog(), "Compiling scripts/lib.bas...\nLoading compiled script scripts/lib.bas.\nbas ran\n");
    EXPECT_EQ(run("return exec(\"scripts/bad.BAS\");"), "0");
    EXPECT_EQ(takeLog(), "Compiling scripts/bad.BAS...\nscripts/bad.BAS Line: 3 - Syntax error.\n");
}

TEST_F(ScriptFileFunctionsTest, FileNamesAndSearches) {
    writeFile("f/one.txt", "1");
    writeFile("f/two.txt", "22");
    remount();
    ResourceManager->searchPath("f");
    struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return fileBase(\"a/b.c.d\");", "b.c"},
        {"return fileExt(\"a/b.c.d\");", ".d"},
        {"return filePath(\"a/b.c.d\");", "a"},
        {"return fileName(\"a/b.c.d\");", "b.c.d"},
        {"return fileExt(\"noext\") @ \"|\" @ filePath(\"noext\") @ \"|\" @ fileBase(\"noext\");", "||noext"},
        {"return getFileCount(\"f/*.txt\");", "2"},
        {"return isFile(\"f/one.txt\") SPC isFile(\"f/three.txt\");", "1 0"},
        {"return fileSize(\"f/two.txt\") SPC fileSize(\"f/none\");", "2 -1"},
        {"return getFileCRC(\"f/none\");", "-1"},
        {"return isWriteableFileName(\"f/one.txt\");", "0"},
        {"return createPath(\"out/dir/\") SPC fileDelete(\"f/one.txt\") SPC pathCopy(\"f/one.txt\", \"x/y.txt\");",
         "0 0 0"},
    };
    for (auto& c : cases)
        EXPECT_EQ(run(c.script), c.result) << c.script;

    // A search that has ended, or was counted, starts again at the first match.
    std::string first = run("return findFirstFile(\"f/*.txt\");");
    std::string second = run("return findNextFile(\"f/*.txt\");");
    EXPECT_NE(first, second);
    EXPECT_EQ(run("return findNextFile(\"f/*.txt\");"), "");
    EXPECT_EQ(run("return findNextFile(\"f/*.txt\");"), first);
    run("getFileCount(\"f/*.txt\");");
    EXPECT_EQ(run("return findNextFile(\"f/*.txt\");"), first);
    EXPECT_EQ(run("return findNextFile(\"f/*.txt\");"), second);
    EXPECT_EQ(run("return findFirstFile(\"f/*.txt\");"), first);

    useWriteDir();
    EXPECT_EQ(run("return isWriteableFileName(\"out/new.txt\") SPC isWriteableFileName(\"../out.txt\");"), "1 0");
    EXPECT_EQ(run("return createPath(\"out/dir/\");"), "1");
    EXPECT_TRUE(std::filesystem::is_directory(mWrite / "out/dir"));
    std::ofstream(mWrite / "out/a.txt") << "a";
    EXPECT_EQ(run("return pathCopy(\"out/a.txt\", \"out/b.txt\") SPC pathCopy(\"out/a.txt\", \"out/b.txt\");"), "1 0");
    EXPECT_EQ(run("return fileDelete(\"out/b.txt\") SPC fileDelete(\"out/b.txt\") SPC fileDelete(\"../x\");"), "1 0 0");
}

// A search keeps its place by name between calls: whatever script does to the registry meanwhile
// (the last match's entry removed, its folder scanned again, the mod paths changed, everything
// removed), the search goes on without reaching a freed entry and never repeats a name.
TEST_F(ScriptFileFunctionsTest, AFileSearchGoesOnWhateverTheRegistryLosesBetweenCalls) {
    const std::set<std::string> files = {"f/a.txt", "f/b.txt", "f/c.txt", "f/d.txt"};
    for (const std::string& name : files)
        writeFile(name, "x");
    struct {
        const char* between; // %last is the first match
        bool allFound;
    } cases[] = {
        {"removeResPath(%last);", true},
        {"removeResPath(%last); addResPath(\"f\");", true},
        {"removeResPath(\"f/*\"); addResPath(\"f\");", true},
        {"setModPaths(\"f\");", true},
        {"purgeResources();", true},
        {"removeResPath(\"f/*\");", false},
    };
    for (auto& c : cases) {
        remount();
        ResourceManager->searchPath("f");
        std::vector<std::string> found = {run("return findFirstFile(\"f/*.txt\");")};
        run((std::string("%last = \"") + found[0] + "\";" + c.between).c_str());
        for (int i = 0; i < 10; ++i) {
            std::string next = run("return findNextFile(\"f/*.txt\");");
            if (next.empty())
                break;
            found.push_back(next);
        }
        // Names are interned without regard to case: an earlier test may have spelled one otherwise.
        for (std::string& name : found)
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::set<std::string> distinct(found.begin(), found.end());
        EXPECT_EQ(distinct.size(), found.size()) << c.between << ": a name came twice";
        if (c.allFound)
            EXPECT_EQ(distinct, files) << c.between;
        else
            EXPECT_EQ(found.size(), 1u) << c.between;
    }
}

} // namespace

TEST_F(ScriptFileFunctionsTest, ExportWritesOnlyInsideTheWriteDirectoryAndDeleteVariablesRemoves) {
    run("$Board::size = 8; $Board::name = \"main\\tboard\"; $Other = 1;");
    takeLog();
    // Without a file name the variables are printed, sorted by name.
    run("export(\"$Board::*\");");
    EXPECT_EQ(takeLog(), "$Board::name = \"main\\tboard\";\n$Board::size = 8;\n");

    run("export(\"$Board::*\", \"saved/prefs.cs\");");
    EXPECT_EQ(takeLog(), "export: cannot write 'saved/prefs.cs' outside the write directory.\n");

    useWriteDir();
    run("export(\"$Board::*\", \"saved/prefs.cs\"); export(\"$Other\", \"saved/prefs.cs\", true);");
    EXPECT_EQ(readHost("../" + mWrite.filename().string() + "/saved/prefs.cs"),
              "$Board::name = \"main\\tboard\";\r\n$Board::size = 8;\r\n$Other = 1;\r\n");
    run("export(\"$Board::*\", \"../escape.cs\");");
    EXPECT_NE(takeLog().find("cannot write"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(mWrite.parent_path() / "escape.cs"));

    run("deleteVariables(\"$Board::*\");");
    EXPECT_EQ(run("return $Board::size @ \"|\" @ $Board::name @ \"|\" @ $Other;"), "||1");
}
