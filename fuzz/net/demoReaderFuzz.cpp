// Plays arbitrary bytes back as a demo file: the start block (protocol state, strings, pending
// packets, events) and then every block, recorded packets going through the packet reader.
#include "core/res/resManager.h"
#include "core/stream.h"
#include "netFuzzSupport.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

void startFiles() {
    static bool started = false;
    if (started)
        return;
    started = true;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("brask-demo-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    hostConfig().writeDir = dir.string();
    DVDHostMount(dir.c_str());
    ResManager::create();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    netFuzzStartUp();
    startFiles();
    Stream* file = ResourceManager->openFileForWrite("fuzz.dem");
    if (!file)
        return 0;
    file->write(U32(size), data);
    delete file;

    FuzzConnection* connection = new FuzzConnection;
    if (!connection->registerObject())
        return 0;
    connection->setTranslatesStrings(true);
    SimObjectPtr<NetConnection> alive(connection);
    if (connection->replayDemoRecord("fuzz.dem")) {
        // Every block consumes at least its header, so this ends with the file.
        for (size_t i = 0; alive && i <= size / 2 + 1; i++)
            if (!connection->processNextBlock())
                break;
    }
    if (alive)
        connection->deleteObject();
    return 0;
}
