#include "core/res/writtenFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/res/resManager.h"
#include "core/stream.h"

bool readWrittenOrResource(const char* name, std::string& out, U32 limit) {
    char host[1024];
    if (ResManager::resolveWritePath(name, host, sizeof(host)) && std::filesystem::is_regular_file(host)) {
        std::error_code error;
        const std::uintmax_t hostSize = std::filesystem::file_size(host, error);
        if (error || !resWholeFileFits("readWrittenOrResource", name, hostSize, limit))
            return false;
        std::ifstream in(host, std::ios::binary);
        if (!in)
            return false;
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    }
    if (!ResourceManager)
        return false;
    Stream* stream = ResourceManager->openStream(name);
    if (!stream)
        return false;
    const U32 size = stream->getStreamSize();
    if (!resWholeFileFits("readWrittenOrResource", name, size, limit)) {
        ResourceManager->closeStream(stream);
        return false;
    }
    out.assign(size, '\0');
    const bool ok = size == 0 || stream->read(size, out.data());
    ResourceManager->closeStream(stream);
    return ok;
}
