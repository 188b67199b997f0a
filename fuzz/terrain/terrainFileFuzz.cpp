// Feeds arbitrary bytes to the terrain file reader. The first byte picks the form: odd, the rest is
// a whole file; even, the rest follows a valid version byte (the second byte), heights and square
// bytes, so that short inputs reach the names, maps and scripts. A file that loads is written
// back, read again and must give the same bytes.
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "console/console.h"
#include "core/memStream.h"
#include "core/stringTable.h"
#include "terrain/terrFile.h"

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

std::vector<U8> saved(TerrainFile& file) {
    std::vector<U8> out(1 << 21);
    MemStream stream(U32(out.size()), out.data(), false, true);
    if (!file.save(stream))
        __builtin_trap();
    out.resize(stream.getPosition());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        if (!StringTable)
            _StringTable::create();
        Con::addConsumer(quiet);
        Con::init();
        return true;
    }();
    (void)started;
    if (size < 1)
        return 0;
    std::vector<U8> bytes;
    if (data[0] & 1) {
        bytes.assign(data + 1, data + size);
    } else {
        bytes.assign(1 + 3 * 65536, 0);
        bytes[0] = size > 1 ? data[1] & 3 : 3;
        for (U32 i = 0; i < 65536; i++)
            bytes[1 + 2 * i] = U8(i * 37 >> 3);
        if (size > 2)
            bytes.insert(bytes.end(), data + 2, data + size);
    }
    MemStream stream(U32(bytes.size()), bytes.data(), true, false);
    std::unique_ptr<TerrainFile> file(readTerrainFile(stream));
    if (!file)
        return 0;
    const std::vector<U8> first = saved(*file);
    MemStream again(U32(first.size()), const_cast<U8*>(first.data()), true, false);
    std::unique_ptr<TerrainFile> back(readTerrainFile(again));
    if (!back || saved(*back) != first)
        __builtin_trap();
    return 0;
}
