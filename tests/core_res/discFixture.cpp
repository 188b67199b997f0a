/*
 * Gives each test its own scratch directory mounted as the disc, a new resource manager and an
 * empty log, then takes them down again. SetUp mounts before it creates the manager and attaches
 * the log collector before that, so messages from its creation are caught. Helpers put files or
 * archives below mRoot, and a remount must follow before the disc shows them. Console lines reach
 * sLog through a free function, which is why the log state is static, and takeLog hands them over
 * and empties it.
 */
#include "discFixture.h"

#include "console/console.h"
#include "platform/disc/fileStream.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>
#include <zlib.h>

std::vector<std::string> DiscFixture::sLog;

static void collect(ConsoleLogEntry::Level, const char* text);

void DiscFixture::SetUp() {
    // One table for the whole run: the console keeps interned names between tests.
    if (!StringTable)
        _StringTable::create();
    // Process id and test name together keep parallel runs out of each other's files.
    mRoot = std::filesystem::temp_directory_path() / ("brask-res-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(mRoot);
    std::filesystem::create_directories(mRoot);
    // A sibling of the root, not a folder in it, so written files do not turn up on the disc. It
    // is only removed here; useWriteDir creates it.
    mWrite = mRoot.parent_path() / (mRoot.filename().string() + "-write");
    std::filesystem::remove_all(mWrite);
    // A failed assertion returns from SetUp at once, leaving the consumer, hooks and manager below
    // unset.
    ASSERT_TRUE(DVDHostMount(mRoot.c_str()));
    sLog.clear();
    Con::addConsumer(collect);
    // The disc layer's own refusals reach the console, as the program's start-up arranges.
    FileStream::Hooks hooks;
    // The text is passed as an argument, so a percent sign in a file name is not taken as a
    // format.
    hooks.errorf = [](const char* text) { Con::errorf("%s", text); };
    FileStream::setHooks(hooks);
    ResManager::create();
}

void DiscFixture::TearDown() {
    // The manager goes while the consumer is still attached, so what it prints on the way out is
    // still collected.
    ResManager::destroy();
    FileStream::setHooks(FileStream::Hooks());
    Con::removeConsumer(collect);
    std::error_code error;
    // With an error code the removal reports failure instead of throwing out of TearDown.
    std::filesystem::remove_all(mRoot, error);
    // The host configuration outlives the test; left set, the next test would start with a write
    // directory.
    hostConfig().writeDir.clear();
    std::filesystem::remove_all(mWrite, error);
}

void DiscFixture::useWriteDir() {
    std::filesystem::create_directories(mWrite);
    hostConfig().writeDir = mWrite.string();
}

void DiscFixture::startConsoleOnce() {
    // The flag knows only of calls made through here, not of a Con::init a test makes itself.
    static bool started = false;
    if (!started) {
        Con::init();
        started = true;
    }
}

bool DiscFixture::sQuiet = false;
U32 DiscFixture::sQuietLines = 0;
char DiscFixture::sLastLine[1024] = "";

static void collect(ConsoleLogEntry::Level, const char* text) {
    if (DiscFixture::sQuiet) {
        ++DiscFixture::sQuietLines;
        // A fixed buffer keeps the heap untouched; a longer line is cut to 1023 characters.
        std::snprintf(DiscFixture::sLastLine, sizeof(DiscFixture::sLastLine), "%s", text);
        return;
    }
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
    // The arguments reach the shell unquoted, so they can hold several options and names. Archive
    // paths in them are relative to the directory, as in "../common.zip".
    std::string command = "cd '" + (mRoot / directory).string() + "' && zip -q -X " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void DiscFixture::remount() {
    // On failure this leaves only the helper; the calling test records the failure and runs on.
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
    // The standard fixes this generator's sequence, so a seed gives the same bytes on each run.
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = char(random() & 0xFF);
    return out;
}

void DiscFixture::writeSparseFile(const std::string& relative, const std::string& head, U64 size) {
    writeFile(relative, head);
    // Growing fills with zero bytes after the head; a size below the head's length would cut it.
    std::filesystem::resize_file(mRoot / relative, size);
}

std::string DiscFixture::handZip(const std::string& member, U16 method, const std::string& data, U32 crc,
                                 U32 compressedSize, U32 claimedSize) {
    // Low byte first: 0x04034B50 becomes the bytes 50 4B 03 04.
    auto u16 = [](U32 v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    auto u32 = [&](U32 v) { return u16(v & 0xFFFF) + u16(v >> 16); };
    const U32 nameLength = U32(member.size());
    std::string local = u32(0x04034B50) + u16(20) + u16(0) + u16(method) + u16(0) + u16(0x21) + u32(crc) +
                        u32(compressedSize) + u32(claimedSize) + u16(nameLength) + u16(0) + member + data;
    std::string directory = u32(0x02014B50) + u16(20) + u16(20) + u16(0) + u16(method) + u16(0) + u16(0x21) + u32(crc) +
                            u32(compressedSize) + u32(claimedSize) + u16(nameLength) + u16(0) + u16(0) + u16(0) +
                            u16(0) + u32(0) + u32(0) + member;
    // Directory size and offset come from the real strings, not from the claimed sizes, so the
    // archive can be walked even when those lie. For "huge.txt" the directory is 46 + 8 = 54
    // bytes.
    std::string end = u32(0x06054B50) + u16(0) + u16(0) + u16(1) + u16(1) + u32(U32(directory.size())) +
                      u32(U32(local.size())) + u16(0);
    return local + directory + end;
}

std::string DiscFixture::packDeflate(const std::string& data) {
    z_stream z{};
    // Negative window bits leave out the zlib header and checksum, giving the bare stream an
    // archive member holds.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, so one deflate call with Z_FINISH can complete;
    // the string is then cut to the bytes produced.
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

U32 DiscFixture::crcOf(const std::string& data) {
    return U32(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

std::string DiscFixture::text(size_t size) {
    std::string out;
    for (U32 i = 0; out.size() < size; i++)
        out += "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\n";
    out.resize(size);
    return out;
}
