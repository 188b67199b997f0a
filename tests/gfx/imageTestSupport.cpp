/*
 * Reads fixture bytes, gathers console lines in one process-wide list and gives a test its own
 * directory mounted as the disc. Static flags keep the log consumer and the script classes from
 * being registered twice in a process. A disc test starts the capture first, then mounts its
 * directory, and only then creates the resource manager.
 */
#include "imageTestSupport.h"

#include "console/console.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/materialPropertyMap.h"
#include "sdk/dvd/dvd.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <fstream>
#include <iterator>

#include <unistd.h>

namespace imagetest {

namespace {
std::vector<std::string> gLines;
void collect(ConsoleLogEntry::Level, const char* text) {
    gLines.push_back(text);
}
} // namespace

std::vector<U8> readFixture(const std::string& relative) {
    // A file that cannot be opened gives an empty vector, not a failure.
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/gfx/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void startLogCapture() {
    static bool started = false;
    if (!StringTable)
        _StringTable::create();
    if (!started) {
        Con::addConsumer(collect);
        started = true;
    }
    // The consumer stays registered from the first call on, so later calls only drop the lines
    // gathered so far.
    gLines.clear();
}

void startScriptSystem() {
    static bool started = false;
    startLogCapture();
    if (started)
        return;
    started = true;
    MathTypes::registerTypes();
    Sim::installObjectModel();
    MaterialPropertyMap::registerClass();
    Con::init();
    Sim::initializeClassRegistry();
}

std::string takeLog() {
    std::string all;
    for (const std::string& line : gLines)
        all += line + "\n";
    gLines.clear();
    return all;
}

void ScratchDisc::SetUp() {
    startLogCapture();
    // Process id and test name keep test processes that run side by side out of each other's
    // files.
    mRoot = std::filesystem::temp_directory_path() / ("brask-img-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(mRoot);
    std::filesystem::create_directories(mRoot);
    ASSERT_TRUE(DVDHostMount(mRoot.c_str()));
    ResManager::create();
    GBitmap::registerResourceTypes();
}

void ScratchDisc::TearDown() {
    ResManager::destroy();
    // With an error code remove_all reports a failure there and does not throw out of the
    // tear-down.
    std::error_code error;
    std::filesystem::remove_all(mRoot, error);
}

void ScratchDisc::writeFile(const std::string& relative, const std::vector<U8>& bytes) {
    std::filesystem::path path = mRoot / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void ScratchDisc::remount() {
    ASSERT_TRUE(DVDHostMount(mRoot.c_str()));
}

} // namespace imagetest
