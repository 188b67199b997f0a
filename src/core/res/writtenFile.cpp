/*
 * Loads a whole file into a string, from the host's write directory or else from the resource
 * manager. Both paths check the size against the caller's limit and the heaps before allocating,
 * then fill the string inside Con::loadOrRefuse. A host copy that exists decides the result: if it
 * is too large or unreadable, the resource is not tried.
 */
#include "core/res/writtenFile.h"
#include "platform/loadTripwire.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "console/loadBoundary.h"
#include "core/res/resManager.h"
#include "core/res/resStreamBytes.h"
#include "core/stream.h"

bool readWrittenOrResource(const char* name, std::string& out, U32 limit) {
    // The copy is one block of the file's size, taken inside a load scope: a file the heaps cannot
    // hold is refused by name with its size.
    char host[1024];
    if (ResManager::resolveWritePath(name, host, sizeof(host)) && std::filesystem::is_regular_file(host)) {
        std::error_code error;
        const std::uintmax_t hostSize = std::filesystem::file_size(host, error);
        // The extra byte is for the string's terminator, added in 64 bits so that 0xFFFFFFFF does
        // not wrap to 0.
        if (error || !resWholeFileFits("readWrittenOrResource", name, hostSize, limit) ||
            !resCopyFits("readWrittenOrResource", name, U64(hostSize) + 1))
            return false;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(host, "rb"), std::fclose);
        if (!in)
            return false;
        bool ok = false;
        Con::loadOrRefuse(name, [&] {
            Memory::noteOutsideRead("written file", hostSize);
            out.resize(size_t(hostSize));
            // Shrinks the string to the bytes really read, in case the file became shorter after
            // it was measured.
            out.resize(std::fread(out.data(), 1, out.size(), in.get()));
            ok = !std::ferror(in.get());
        });
        return ok;
    }
    return ResourceManager && readResourceWhole("readWrittenOrResource", ResourceManager->find(name), name, out, limit);
}

bool readResourceWhole(const char* who, ResourceObject* entry, const char* name, std::string& out, U32 limit) {
    if (!ResourceManager || !entry)
        return false;
    Stream* stream = ResourceManager->openStream(entry);
    if (!stream)
        return false;
    const U32 size = stream->getStreamSize();
    // The stream is already open, so a refusal has to close it before leaving.
    if (!resWholeFileFits(who, name, size, limit) || !resCopyFits(who, name, U64(size) + 1)) {
        ResourceManager->closeStream(stream);
        return false;
    }
    bool ok = false;
    Con::loadOrRefuse(name, [&] {
        out.assign(size, '\0');
        ok = size == 0 || stream->read(size, out.data());
    });
    ResourceManager->closeStream(stream);
    return ok;
}
