#include "discFixture.h"

#include "console/console.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

std::vector<std::string> DiscFixture::sLog;

static void collect(ConsoleLogEntry::Level, const char* text);

void DiscFixture::SetUp() {
    // One table for the whole run: the console keeps interned names between tests.
    if (!StringTable)
        _StringTable::create();
    mRoot = std::filesystem::temp_directory_path() / ("brask-res-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(mRoot);
    std::filesystem::create_directories(mRoot);
    mWrite = mRoot.parent_path() / (mRoot.filename().string() + "-write");
    std::filesystem::remove_all(mWrite);
    ASSERT_TRUE(DVDHostMount(mRoot.c_str()));
    sLog.clear();
    Con::addConsumer(collect);
    ResManager::create();
}

void DiscFixture::TearDown() {
    ResManager::destroy();
    Con::removeConsumer(collect);
    std::error_code error;
    std::filesystem::remove_all(mRoot, error);
    hostConfig().writeDir.clear();
    std::filesystem::remove_all(mWrite, error);
}

void DiscFixture::useWriteDir() {
    std::filesystem::create_directories(mWrite);
    hostConfig().writeDir = mWrite.string();
}

void DiscFixture::startConsoleOnce() {
    static bool started = false;
    if (!started) {
        Con::init();
        started = true;
    }
}

static void collect(ConsoleLogEntry::Level, const char* text) {
    DiscFixture::sLog.push_back(text);
}

void DiscFixture::writeFile(const std::string& relative, const std::string& bytes) {
    std::filesystem::path path = mRoot / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool DiscFixture::haveZipTools() {
    return std::system("command -v zip >/dev/null 2>&1 && command -v unzip >/dev/null 2>&1") == 0;
}

bool DiscFixture::zip(const std::string& directory, const std::string& arguments) {
    std::string command = "cd '" + (mRoot / directory).string() + "' && zip -q -X " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void DiscFixture::remount() {
    ASSERT_TRUE(DVDHostMount(mRoot.c_str()));
}

std::string DiscFixture::unzipMember(const std::string& archive, const std::string& member) {
    std::string command = "unzip -p '" + (mRoot / archive).string() + "' '" + member + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string DiscFixture::readHost(const std::string& relative) {
    std::ifstream in(mRoot / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string DiscFixture::takeLog() {
    std::string all;
    for (const std::string& line : sLog)
        all += line + "\n";
    sLog.clear();
    return all;
}

std::string DiscFixture::pattern(size_t size, U32 seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = char(random() & 0xFF);
    return out;
}

std::string DiscFixture::text(size_t size) {
    std::string out;
    for (U32 i = 0; out.size() < size; i++)
        out += "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\n";
    out.resize(size);
    return out;
}
