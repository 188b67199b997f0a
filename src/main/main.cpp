// Host entry of the game: reads the host options, then hands over to the console entry.
#include "platform/disc/platformFile.h"
#include "platform/platformMemory.h"

#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

// Until the console entry exists, the program shows what the disc holds.
int listDisc() {
    _StringTable::create();
    Vector<Platform::FileInfo> files;
    bool ok = Platform::dumpPath("/", files, -1);
    std::printf("Disc %s: %u file%s\n", hostConfig().discDir.c_str(), files.size(), files.size() == 1 ? "" : "s");
    for (const Platform::FileInfo& f : files)
        std::printf("  %s/%s  %u bytes\n", f.pFullPath, f.pFileName, f.fileSize);
    _StringTable::destroy();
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
    return listDisc();
}
