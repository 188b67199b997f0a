#include "gui/game/gameTextFile.h"

#include "console/console.h"
#include "platform/disc/fileStream.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"

GameTextFileResult readGameTextFile(const char* path, U32 maxSize, std::string& out, U32* sizeOut) {
    out.clear();
    if (!path || !*path)
        return GameTextFileResult::Missing;
    FileStream stream;
    if (!stream.open(path, FileStream::Read))
        return GameTextFileResult::Missing;
    const U32 size = stream.getStreamSize();
    if (sizeOut)
        *sizeOut = size;
    if (size > maxSize) {
        stream.close();
        return GameTextFileResult::TooBig;
    }
    // The text is taken inside a load scope: a file the heaps cannot hold is refused by name.
    std::string text;
    if (!Memory::fits(U64(size) + 1) || !Memory::tryLoad([&] { text.assign(size, '\0'); })) {
        Con::errorf("%s: not enough memory for its %u bytes", path, size);
        stream.close();
        return GameTextFileResult::ReadError;
    }
    const bool ok = size == 0 || stream.read(size, text.data());
    stream.close();
    if (!ok)
        return GameTextFileResult::ReadError;
    out.swap(text);
    return GameTextFileResult::Ok;
}
