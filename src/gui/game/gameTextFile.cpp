/*
 * Reads a whole file into a string inside a load scope, so a lack of memory ends as a result and a
 * console error. The caller's string is cleared first and receives text only on Ok.
 */
#include "gui/game/gameTextFile.h"

#include "console/console.h"
#include "platform/disc/fileStream.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"

GameTextFileResult readGameTextFile(const char* path, U32 maxSize, std::string& out, U32* sizeOut) {
    out.clear();
    if (!path || !*path)
        return GameTextFileResult::Missing;
    // The file is opened and its text taken inside a load scope: one the heaps cannot hold is
    // refused by name.
    GameTextFileResult result = GameTextFileResult::Missing;
    std::string text;
    U32 size = 0;
    const bool held = Memory::tryLoad([&] {
        FileStream stream;
        if (!stream.open(path, FileStream::Read))
            return;
        size = stream.getStreamSize();
        // Stored before the limit check, so a caller told TooBig still learns the size.
        if (sizeOut)
            *sizeOut = size;
        if (size > maxSize) {
            result = GameTextFileResult::TooBig;
            return;
        }
        // From here a refused block or failed read reports ReadError; an empty file is Ok without
        // reading.
        result = GameTextFileResult::ReadError;
        // One byte more than the file, for the string's closing zero.
        if (!Memory::fits(U64(size) + 1)) {
            Con::errorf("%s: not enough memory for its %u bytes", path, size);
            return;
        }
        text.assign(size, '\0');
        if (size == 0 || stream.read(size, text.data()))
            result = GameTextFileResult::Ok;
    });
    if (!held) {
        Con::errorf("%s: not enough memory for its %u bytes", path, size);
        return GameTextFileResult::ReadError;
    }
    if (result == GameTextFileResult::Ok)
        out.swap(text);
    return result;
}
