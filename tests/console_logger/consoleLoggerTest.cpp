/*
 * Runs small scripts that create ConsoleLogger objects, print at several levels and then compare
 * the log files byte for byte. The console and class registry are set up once per process, while
 * the simulation and a scratch write directory are renewed for each test. Scripts delete their
 * loggers before the files are read.
 */
#include "console/logger/consoleLogger.h"

#include "sdk/os/hostConfig.h"
#include "sim/consoleObject.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> gLines;
void capture(ConsoleLogEntry::Level, const char* text) {
    gLines.push_back(text);
}

class ConsoleLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A second pass would repeat the one-time setup, such as adding the capture consumer
        // again.
        static bool started = false;
        if (!started) {
            started = true;
            _StringTable::create();
            Sim::installObjectModel();
            ConsoleLogger::registerClass();
            Con::addConsumer(capture);
            Con::init();
            Sim::initializeClassRegistry();
        }
        Sim::init();
        // The process id keeps test processes running at the same time out of each other's
        // directories.
        mDir = std::filesystem::temp_directory_path() / ("brask-log-" + std::to_string(::getpid()));
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir);
        hostConfig().writeDir = mDir.string();
        gLines.clear();
    }
    void TearDown() override {
        Sim::shutdown();
        hostConfig().writeDir.clear();
        std::filesystem::remove_all(mDir);
    }
    std::string file(const char* name) {
        std::ifstream in(mDir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string run(const char* script) { return Con::evaluate(script); }
    std::filesystem::path mDir;
};

TEST_F(ConsoleLoggerTest, LevelsAttachAndDetach) {
    run("new ConsoleLogger(All, \"logs/all.txt\"); new ConsoleLogger(Warn, \"logs/warn.txt\"); Warn.level = "
        "\"warning\";");
    run("echo(\"plain\"); warn(\"careful\"); error(\"broken\");");
    // A new logger is already attached, so attach returns 0; the first detach returns 1 and the
    // second 0. The "late" error therefore reaches only Warn.
    EXPECT_EQ(run("return All.attach() SPC All.detach() SPC All.detach();"), "0 1 0");
    run("error(\"late\");");
    run("Warn.delete(); All.delete();");
    EXPECT_EQ(file("logs/all.txt"), "plain\r\ncareful\r\nbroken\r\n");
    EXPECT_EQ(file("logs/warn.txt"), "careful\r\nbroken\r\nlate\r\n");
}

TEST_F(ConsoleLoggerTest, AppendModeAndBadNames) {
    std::ofstream(mDir / "old.txt") << "kept\r\n";
    // A lone 1 after the file name selects append, so the existing line survives.
    run("new ConsoleLogger(A, \"old.txt\", 1); echo(\"one\"); A.delete();");
    EXPECT_EQ(file("old.txt"), "kept\r\none\r\n");
    // With a third argument the mode is write.
    run("new ConsoleLogger(B, \"old.txt\", 1, 2); echo(\"two\"); B.delete();");
    EXPECT_EQ(file("old.txt"), "two\r\n");
    // A name outside the write directory attaches but writes nothing.
    EXPECT_EQ(run("new ConsoleLogger(C, \"../escape.txt\"); return C.detach();"), "1");
    EXPECT_FALSE(std::filesystem::exists(mDir.parent_path() / "escape.txt"));
    // Without a file name the object is not created at all.
    EXPECT_EQ(run("return isObject(new ConsoleLogger(D));"), "0");
}

} // namespace
