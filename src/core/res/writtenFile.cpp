#include "core/res/writtenFile.h"
#include "platform/loadTripwire.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/res/resManager.h"
#include "core/res/resStreamBytes.h"
#include "core/stream.h"

bool readWrittenOrResource(const char* name, std::string& out, U32 limit) {
    char host[1024];
    if (ResManager::resolveWritePath(name, host, sizeof(host)) && std::filesystem::is_regular_file(host)) {
        std::error_code error;
        const std::uintmax_t hostSize = std::filesystem::file_size(host, error);
        if (error || !resWholeFileFits("readWrittenOrResource", name, hostSize, limit) ||
            !resCopyFits("readWrittenOrResource", name, U64(hostSize) + 1))
            return false;
        Memory::noteOutsideRead("written file", hostSize);
        std::ifstream in(host, std::ios::binary);
        if (!in)
            return false;
        out.resize(size_t(hostSize));
        in.read(out.data(), std::streamsize(hostSize));
        out.resize(size_t(in.gcount()));
        return !in.bad();
    }
    if (!ResourceManager)
        return false;
    Stream* stream = ResourceManager->openStream(name);
    if (!stream)
        return false;
    const U32 size = stream->getStreamSize();
    if (!resWholeFileFits("readWrittenOrResource", name, size, limit) ||
        !resCopyFits("readWrittenOrResource", name, U64(size) + 1)) {
        ResourceManager->closeStream(stream);
        return false;
    }
    out.assign(size, '\0');
    const bool ok = size == 0 || stream->read(size, out.data());
    ResourceManager->closeStream(stream);
    return ok;
}
