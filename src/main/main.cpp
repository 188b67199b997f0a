// Host entry of the game: reads the host options, then hands over to the console entry.
#include "console/console.h"
#include "console/logger/consoleLogger.h"
#include "core/chunk/chunkFile.h"
#include "core/fileObject/fileObject.h"
#include "core/res/resManager.h"
#include "platform/disc/fileStream.h"
#include "platform/disc/platformFile.h"
#include "platform/game/gameInterface.h"
#include "platform/platformMemory.h"
#include "platform/platformProcess.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "ts/tsShape.h"
#include "ts/tsShapeConstruct.h"

#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

// The platform's console consumer: silent as on the console, or every line to stderr with --log.
void hostConsoleConsumer(ConsoleLogEntry::Level, const char* text) {
    if (hostConfig().log)
        std::fprintf(stderr, "%s\n", text);
}

// Until the application shell exists, the program runs the disc's entry script through the
// console: main.cs read whole and evaluated under its own name. A quit asked for by the scripts
// takes effect when the entry script returns: the program shuts down in its normal order and
// exits with the quit's code.
int runEntryScript() {
    GameInterface game;
    _StringTable::create();
    Con::addConsumer(hostConsoleConsumer);
    ResManager::create();
    SimChunk::registerClasses();
    ConsoleLogger::registerClass();
    FileObject::registerClass();
    TSShapeConstructor::registerClass();
    registerShapeResources();
    MathTypes::registerTypes();
    Sim::installObjectModel();
    Con::init();
    Sim::init();
    SimChunk::initChunkMappings();
    const char* fileName = "main.cs";
    FileStream file;
    bool ok = file.open(fileName, FileStream::Read);
    if (ok) {
        U32 size = file.getStreamSize();
        std::string text(size, '\0');
        ok = file.read(size, text.data());
        file.close();
        if (ok)
            Con::evaluate(text.c_str(), false, fileName);
    }
    if (!ok)
        Con::errorf("Failed to open \"%s\".", fileName);
    Sim::shutdown();
    Con::shutdown();
    ResManager::destroy();
    _StringTable::destroy();
    if (Platform::isQuitRequested())
        return Platform::getQuitCode();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    HostConfig& config = hostConfig();
    std::string error;
    switch (parseHostOptions(argc, argv, config, error)) {
    case HostParse::Help:
        std::fputs(hostUsage(), stdout);
        return 0;
    case HostParse::Error:
        std::fprintf(stderr, "brask: %s\nTry 'brask --help' for the options.\n", error.c_str());
        return 2;
    case HostParse::Run:
        break;
    }
    struct stat st;
    if (stat(config.discDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "brask: disc directory '%s' not found\n", config.discDir.c_str());
        return 2;
    }
    if (config.flashDir.empty())
        config.flashDir = defaultFlashDir();
    if (config.log)
        OSHostSetReportEnabled(true);

    kioAllocInit();
    if (!DVDInit()) {
        std::fprintf(stderr, "brask: cannot read the disc directory '%s'\n", config.discDir.c_str());
        return 2;
    }
    return runEntryScript();
}
