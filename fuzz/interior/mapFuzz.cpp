// Feeds arbitrary text to the brush-map reader. A map that loads is written back; the written
// map must load again.
#include <memory>

#include "fuzzStart.h"
#include "interior/interiorMapRes.h"

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    interiorfuzz::startUp();
    MemStream stream(U32(size), const_cast<U8*>(data), true, false);
    std::unique_ptr<InteriorMapResource> map(static_cast<InteriorMapResource*>(constructInteriorMAP(stream)));
    if (!map)
        return 0;
    const std::vector<U8> written = interiorfuzz::written([&](Stream& s) { return map->write(s); });
    if (written.empty())
        return 0;
    MemStream again(U32(written.size()), const_cast<U8*>(written.data()), true, false);
    std::unique_ptr<InteriorMapResource> back(static_cast<InteriorMapResource*>(constructInteriorMAP(again)));
    if (!back)
        __builtin_trap();
    return 0;
}
