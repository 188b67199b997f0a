#include "discFixture.h"

#include "console/codeBlock.h"
#include "console/console.h"
#include "sdk/os/hostConfig.h"

#include <fstream>

namespace {

class ScriptFileFunctionsTest : public DiscFixture {
protected:
    void SetUp() override {
        DiscFixture::SetUp();
        static bool started = false;
        if (!started) {
            Con::init();
            started = true;
        }
        Con::setBoolVariable("$Scripts::ignoreDSOs", false);
        writeFile("scripts/a.cs", "echo(\"a ran\");\n");
        remount();
        mWrite = mRoot.parent_path() / (mRoot.filename().string() + "-write");
        std::filesystem::remove_all(mWrite);
    }
    void TearDown() override {
        hostConfig().writeDir.clear();
        std::filesystem::remove_all(mWrite);
        DiscFixture::TearDown();
    }
    void useWriteDir() {
        std::filesystem::create_directories(mWrite);
        hostConfig().writeDir = mWrite.string();
    }
    std::string run(const char* script) { return Con::evaluate(script); }
    std::filesystem::path mWrite;
};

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

    // Counting resets the search: the next findNextFile starts at the first match again.
    std::string first = run("return findFirstFile(\"f/*.txt\");");
    std::string second = run("return findNextFile(\"f/*.txt\");");
    EXPECT_NE(first, second);
    EXPECT_EQ(run("return findNextFile(\"f/*.txt\");"), "");
    run("getFileCount(\"f/*.txt\");");
    EXPECT_EQ(run("return findNextFile(\"f/*.txt\");"), "");
    EXPECT_EQ(run("return findFirstFile(\"f/*.txt\");"), first);

    useWriteDir();
    EXPECT_EQ(run("return isWriteableFileName(\"out/new.txt\") SPC isWriteableFileName(\"../out.txt\");"), "1 0");
    EXPECT_EQ(run("return createPath(\"out/dir/\");"), "1");
    EXPECT_TRUE(std::filesystem::is_directory(mWrite / "out/dir"));
    std::ofstream(mWrite / "out/a.txt") << "a";
    EXPECT_EQ(run("return pathCopy(\"out/a.txt\", \"out/b.txt\") SPC pathCopy(\"out/a.txt\", \"out/b.txt\");"), "1 0");
    EXPECT_EQ(run("return fileDelete(\"out/b.txt\") SPC fileDelete(\"out/b.txt\") SPC fileDelete(\"../x\");"), "1 0 0");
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
