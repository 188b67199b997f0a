// Feeds arbitrary bytes to the mission lighting cache reader. The first byte picks the mode:
// bit 0 vertex lighting (the interior light maps skipped by size), bit 1 a reduced profile (the
// engine's own bitmap form instead of PNG). A file that reads is written back and read again,
// and the second write must give the same bytes.
#include <cstddef>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "core/memStream.h"
#include "core/stringTable.h"
#include "lighting/lightManager.h"
#include "lighting/persistInfo.h"
#include "lighting/sceneLighting.h"

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

bool written(PersistInfo& info, std::vector<U8>& out) {
    out.assign(8 << 20, 0);
    MemStream stream(U32(out.size()), out.data(), false, true);
    if (!info.write(stream))
        return false;
    out.resize(stream.getPosition());
    return true;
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
    SceneLighting::smUseVertexLighting = (data[0] & 1) != 0;
    LightManager::lkLightingProfileQuality = (data[0] & 2) ? 1 : 0;
    std::vector<U8> bytes(data + 1, data + size);
    MemStream stream(U32(bytes.size()), bytes.data(), true, false);
    PersistInfo info;
    if (!info.read(stream))
        return 0;
    // Interior chunks read in vertex mode lack their light maps; a write of them is not whole.
    std::vector<U8> first, second;
    if (!written(info, first))
        return 0;
    MemStream again(U32(first.size()), first.data(), true, false);
    PersistInfo back;
    if (!back.read(again) || !written(back, second) || first != second)
        __builtin_trap();
    return 0;
}
